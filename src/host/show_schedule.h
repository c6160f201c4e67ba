// When each frame of a shared show is due on the wall clock: frame n at
// start + (n - 1) / fps, each deadline counted from the start so that none
// drifts however long the show runs. A host paces by it: it waits for a
// frame's deadline, shows the frame, and a frame whose successor is already
// due (a late start, a suspended machine, a busy one) is run but not shown,
// so the show catches up instead of slowing down.
#pragma once

#include <cstdint>

namespace sparkshow {

class ShowSchedule {
public:
    // `start_us`: frame 1's deadline, in microseconds of the wall clock;
    // `fps`: frames a second (at least 1).
    ShowSchedule(std::int64_t start_us, int fps);

    std::int64_t start_us() const { return start_us_; }
    int fps() const { return fps_; }

    // Frame n's deadline (n >= 1).
    std::int64_t deadline(std::uint64_t frame) const;
    // The frame due at `now_us`: the last whose deadline has come; 0 before the start.
    std::uint64_t frame_at(std::int64_t now_us) const;

    // What to do with frame n, just run, at `now_us`.
    enum class Fate {
        wait,  // too early: wait until `until_us` and ask again
        show,  // show it now
        skip,  // the next frame is due already: go on without showing this one
    };
    struct Step {
        Fate fate = Fate::show;
        std::int64_t until_us = 0;
    };
    Step step(std::uint64_t frame, std::int64_t now_us) const;

    // A pause of the show's own between two frames (the finale's waits,
    // longer than a frame): every later deadline moves on by `us`. Every
    // screen meets the same pauses at the same frames, so they stay together.
    void pause(std::int64_t us) { start_us_ += us; }

private:
    std::int64_t start_us_;
    int fps_;
};

}  // namespace sparkshow
