// The desktop host's side of the PC's hooks: paces the frames, feeds the keys,
// shows each frame and plays its clicks.
#pragma once

#include <chrono>
#include <cstdint>

#include "keys.h"
#include "pc/emulated_pc.h"
#include "present/video.h"
#include "sound/sound.h"

namespace sparkshow::desktop {

// A steady frame clock: each frame starts one period after the last, however
// long the work took; the process sleeps in between.
class FramePacer {
public:
    using clock = std::chrono::steady_clock;
    explicit FramePacer(int fps) : period_(std::chrono::nanoseconds(1'000'000'000 / fps)) {}
    // Sleeps until the next frame is due.
    void wait();
    // When the next frame is due, asked at `now` (a frame is about to start):
    // `now` or later. A frame that is late starts at once, and the ones after
    // it catch up on the beat; after a stall of more than two periods the beat
    // starts afresh instead of racing.
    clock::time_point next(clock::time_point now);

private:
    clock::duration period_;
    clock::time_point next_{};
    bool started_ = false;
};

// SIGINT and SIGTERM, from now on, ask the show to end at the next look at
// the window's events instead of ending the process.
void catch_stop_signals();

class ShowHost final : public PcListener {
public:
    // `keyboard`: keys reach the show (not in another program's window, whose
    // owner has the keyboard).
    ShowHost(Video& video, Sound& sound, int fps, bool keyboard = true)
        : video_(video), sound_(sound), pacer_(fps), keyboard_(keyboard) {}

    bool frame_start(EmulatedPc& pc) override;
    void frame_end(EmulatedPc& pc, bool key_seen) override;
    void idle(EmulatedPc& pc, std::uint16_t iterations) override;

    // The window was closed or a signal asked the program to end.
    bool quitting() const { return quit_; }

private:
    void pump_events(EmulatedPc& pc);
    Screen screen(const EmulatedPc& pc) const {
        return Screen{pc.index_image(), &pc.argb_table(), pc.video_writes()};
    }
    // Shows the screen; what was written is then shown.
    void present(EmulatedPc& pc, bool only_if_changed);

    Video& video_;
    Sound& sound_;
    FramePacer pacer_;
    KeyTranslator keys_;
    bool keyboard_;
    bool in_frame_ = false;
    bool quit_ = false;
};

}  // namespace sparkshow::desktop
