// A steady frame clock for hosts that pace the show themselves: each frame
// starts one period after the last, however long the work took.
#pragma once

#include <chrono>
#include <cstdint>

namespace sparkshow {

class FramePacer {
public:
    using clock = std::chrono::steady_clock;
    // `stall_periods`: how far behind the beat may fall and still be caught
    // up (a host whose waits end only at a display's ticks allows more).
    explicit FramePacer(int fps, int stall_periods = 2)
        : period_(std::chrono::nanoseconds(1'000'000'000 / fps)), stall_(stall_periods * period_) {}
    // Sleeps until the next frame is due.
    void wait();
    // When the next frame is due, asked at `now` (a frame is about to start):
    // `now` or later. A frame that is late starts at once, and the ones after
    // it catch up on the beat; after a stall of more than the stall periods
    // the beat starts afresh instead of racing.
    clock::time_point next(clock::time_point now);
    // A wait for the moment next() gave ended at `now`: one that overslept by
    // more than the stall periods (a suspended machine, a hidden page) starts
    // the beat afresh from this frame, as a stall in the work does.
    void woke(clock::time_point now);

    // The same in microseconds of a host's steady clock.
    std::int64_t next_us(std::int64_t now_us) { return us_of(next(at_us(now_us))); }
    void woke_us(std::int64_t now_us) { woke(at_us(now_us)); }

private:
    static clock::time_point at_us(std::int64_t us) {
        return clock::time_point(std::chrono::microseconds(us));
    }
    static std::int64_t us_of(clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    }

    clock::duration period_;
    clock::duration stall_;
    clock::time_point next_{};
    bool started_ = false;
};

}  // namespace sparkshow
