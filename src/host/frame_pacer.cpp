#include "host/frame_pacer.h"

#include <thread>

namespace sparkshow {

FramePacer::clock::time_point FramePacer::next(clock::time_point now) {
    if (!started_) {
        started_ = true;
        next_ = now + period_;
        return now;
    }
    if (now < next_) {
        const clock::time_point due = next_;
        next_ += period_;
        return due;
    }
    if (now - next_ > stall_) {
        // Far behind (a stall, the finale's pauses): start afresh rather than race.
        next_ = now + period_;
    } else {
        next_ += period_;
    }
    return now;
}

void FramePacer::woke(clock::time_point now) {
    // next() left next_ a period after the moment it gave.
    if (started_ && now - (next_ - period_) > stall_) next_ = now + period_;
}

void FramePacer::wait() {
    const clock::time_point now = clock::now();
    const clock::time_point due = next(now);
    if (due > now) std::this_thread::sleep_until(due);
}

}  // namespace sparkshow
