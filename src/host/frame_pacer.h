// A steady frame clock for hosts that pace the show themselves: each frame
// starts one period after the last, however long the work took.
#pragma once

#include <chrono>

namespace sparkshow {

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

}  // namespace sparkshow
