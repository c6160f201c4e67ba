// The desktop show's settings, from the environment. The command line belongs
// to the program itself and is passed to it untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sparkshow::desktop {

enum class Drawing : std::uint8_t {
    automatic,  // the GPU where there is one, else the cheap software path
    gpu,        // always SDL's accelerated renderer, even on a software GL
    software,   // always the window surface with our own scaling
};

struct Settings {
    int fps = 60;                          // SPARKSHOW_FPS: 10..240
    bool mute = false;                     // SPARKSHOW_MUTE=1: no sound device at all
    std::optional<std::uint16_t> seed;     // SPARKSHOW_SEED: the DOS clock word, 0..65535
    Drawing drawing = Drawing::automatic;  // SPARKSHOW_RENDER: auto, gpu, software
};

inline constexpr int min_fps = 10;
inline constexpr int max_fps = 240;

// Reads the settings through `lookup` (getenv, or a test's table: nullptr for
// a variable that is not set). A variable that is set must be valid; on the
// first that is not, returns nullopt with `error` telling why, e.g.
// SPARKSHOW_FPS must be a whole number from 10 to 240, not "abc"
std::optional<Settings> read_settings(const std::function<const char*(const char*)>& lookup,
                                      std::string& error);

}  // namespace sparkshow::desktop
