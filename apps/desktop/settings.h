// The desktop show's settings: from its command line's host options and from
// the environment. Everything else on the command line belongs to the program
// itself and is passed to it untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/clock_measure.h"
#include "host/show_settings.h"
#include "host/when.h"
#include "look/look.h"

namespace sparkshow::desktop {

enum class Drawing : std::uint8_t {
    automatic,  // the GPU where there is one, else the cheap software path
    gpu,        // always SDL's accelerated renderer, even on a software GL
    software,   // always the window surface with our own scaling
};

// Where the show is drawn.
enum class Target : std::uint8_t {
    own_window,      // a window of its own
    root_window,     // the screen's root window (-root without XSCREENSAVER_WINDOW)
    foreign_window,  // a window of another program: window_id
    layer,           // Wayland's layer shell, over every output (--layer)
};

struct Settings {
    int fps = default_fps;                 // --fps, SPARKSHOW_FPS: min_fps..max_fps
    bool mute = false;                     // --mute, SPARKSHOW_MUTE=1: no sound device at all
    std::optional<std::uint16_t> seed;     // --seed, SPARKSHOW_SEED: the DOS clock word, 0..65535
    Drawing drawing = Drawing::automatic;  // --render, SPARKSHOW_RENDER: auto, gpu, software
    bool full_screen = false;              // --fullscreen: the own window starts full screen
    Target target = Target::own_window;    // -root, --window-id, --layer
    std::uint32_t window_id = 0;           // the X window, for Target::foreign_window
    look::Look look = look::Look::exact;   // --look, SPARKSHOW_LOOK: exact, crt or long
    bool sync_test = false;                // --sync-test: the sync test pattern over the show
    std::optional<ClockSource> clock;      // --clock SOURCE: the clock measured against it
    Tile tile;                             // --tile CxR+X+Y: this screen's part of a wall
    // --different-per-screen: the screen's position is mixed into the clock
    // word (show_clock_word), for a screensaver on each of several monitors.
    bool different_per_screen = false;
    // --at WHEN: a shared show, its frame 1 at that moment and each frame on
    // the wall clock's grid after it; seeded from it unless a seed is given;
    // keys other than Escape do not reach it.
    std::optional<Centis> at;
    // A clock time's moment that has passed (clock_time_passed): joined when
    // its show is still on (joined_start).
    std::optional<Centis> at_passed;

    // A screensaver (another program's window, or the layer shell): the show
    // repeats without end and reads no keys.
    bool screensaver() const { return target != Target::own_window; }
};

// The environment's lookup: getenv, or a test's table (nullptr for a variable
// that is not set).
using Lookup = std::function<const char*(const char*)>;

// Reads the settings from the environment alone. A variable that is set must
// be valid; on the first that is not, returns nullopt with `error` telling
// why, e.g.
//   SPARKSHOW_FPS must be a whole number from 10 to 240, not "abc"
std::optional<Settings> read_settings(const Lookup& lookup, std::string& error);

// What the command line asks for.
struct Invocation {
    enum class Action : std::uint8_t { play, help, version };
    Action action = Action::play;
    Settings settings;
    // The program's own arguments, in order (its name not included).
    std::vector<std::string> show_args;
};

// Reads the command line (`args`: the arguments after the program's name) and
// the environment. Host options are the exact words listed in usage_text(),
// anywhere on the line up to a "--", which ends them; an option wins over its
// variable, and a variable an option overrides is not looked at. Any other
// word beginning with "--" is an error; everything else, "-c" included, goes
// to the show. In screensaver mode (-root, --window-id, --layer) the show repeats
// without end and plays sound only with --sound. On an error returns nullopt
// with `error` telling why in one line.
std::optional<Invocation> read_invocation(std::span<const char* const> args, const Lookup& lookup,
                                          std::string& error);

// The text --help prints.
std::string usage_text();

// The DOS clock word the show is seeded from: settings.seed, else that of a PC
// started at settings.at, or none for the real clock as the show reads it. With
// different_per_screen, the position (x, y) of the screen's window on the root window (where the
// screensaver daemon puts the window of each monitor) is mixed in, so that the shows the daemon
// starts on several monitors at the same moment differ: a seed becomes a fixed word for each
// position, and the real clock's word, read from `clock_now` (seconds and hundredths, as DOS gives
// them), becomes another time of the same minute. Position (0, 0) changes neither.
std::optional<std::uint16_t> show_clock_word(const Settings& settings, int x, int y,
                                             const std::function<std::uint16_t()>& clock_now);

}  // namespace sparkshow::desktop
