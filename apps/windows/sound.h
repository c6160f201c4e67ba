// The PC speaker's clicks through waveOut: each frame's samples (host/
// click_sound.h) queued as one buffer, a few frames ahead of the device.
#pragma once

// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <mmsystem.h>
// clang-format on

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/click_sound.h"
#include "pc/emulated_pc.h"

namespace sparkshow::windows {

class Sound {
public:
    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound() { close(); }

    // Opens the default device; false with the reason when there is none.
    bool open(int fps, std::string& error);
    // Queues the clicks of the frame that just ended.
    void play_frame(const EmulatedPc& pc);
    // Lets what is queued play out, then closes the device.
    void finish();

private:
    // Frames queued at most; a frame finding none free is dropped (the device
    // has fallen behind).
    static constexpr std::size_t buffers = 8;
    struct Buffer {
        WAVEHDR header{};
        std::vector<std::int16_t> samples;
        bool queued = false;
    };
    Buffer* free_buffer();
    void queue(Buffer& b, std::size_t n);
    void close();

    HWAVEOUT device_ = nullptr;
    std::array<Buffer, buffers> buffers_{};
    ClickSound clicks_;
    std::optional<FrameSamples> lengths_;
};

}  // namespace sparkshow::windows
