// The desktop host's side of the PC's hooks: paces the frames, feeds the keys,
// shows each frame and plays its clicks.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "host/frame_pacer.h"
#include "host/shared_pacer.h"
#include "keys.h"
#include "pc/emulated_pc.h"
#include "present/video.h"
#include "sound/sound.h"

namespace sparkshow::desktop {

// SIGINT and SIGTERM, from now on, ask the show to end at the next look at
// the window's events instead of ending the process.
void catch_stop_signals();

class ShowHost final : public PcListener {
public:
    // `keyboard`: keys reach the show (not in another program's window, whose
    // owner has the keyboard). `shared`: a shared show's schedule, by which
    // frames are shown on the wall clock instead of one period apart; only
    // Escape of the keys reaches it.
    ShowHost(Video& video, Sound& sound, int fps, bool keyboard = true,
             std::optional<SharedPacer> shared = std::nullopt)
        : video_(video),
          sound_(sound),
          pacer_(fps),
          frame_ms_(1000.0 / fps),
          keyboard_(keyboard),
          shared_(shared) {}

    bool frame_start(EmulatedPc& pc) override;
    void frame_end(EmulatedPc& pc, bool key_seen) override;
    void idle(EmulatedPc& pc, std::uint16_t iterations) override;

    // The window was closed or a signal asked the program to end.
    bool quitting() const { return quit_; }
    // Frames shown so far (a shared show joined after its end shows none).
    std::uint64_t frames_shown() const { return shown_; }
    // For tests: a line for each frame shown, "FRAME WALL_US CRC" (the wall
    // clock in microseconds when it was shown, the CRC-32 of its index image).
    void report_frames_to(std::FILE* report) { report_ = report; }

private:
    void pump_events(EmulatedPc& pc);
    // Shows the screen; what was written is then shown. The crt look fades
    // by the show's time: a frame's length for each frame run since the last
    // present, nothing for a present between frames.
    void present(EmulatedPc& pc, bool only_if_changed);
    // A frame's picture is shown: presents it, plays its clicks and counts it.
    void show_frame(EmulatedPc& pc);
    // A shared show's frame end: waits for the frame's deadline, then shows
    // it, or goes on unseen when the next one is due already.
    void shared_frame_end(EmulatedPc& pc);
    // Waits until `until_us` on the wall clock, looking at the window's
    // events meanwhile; before the show begins the title counts down.
    void wait_until(EmulatedPc& pc, std::int64_t until_us);

    Video& video_;
    Sound& sound_;
    FramePacer pacer_;
    double frame_ms_;
    std::uint64_t presented_frame_ = 0;  // the frame of the last present
    KeyTranslator keys_;
    bool keyboard_;
    bool in_frame_ = false;
    bool quit_ = false;
    std::uint64_t shown_ = 0;
    std::optional<SharedPacer> shared_;
    std::FILE* report_ = nullptr;
};

}  // namespace sparkshow::desktop
