/*
 * Measures the clock over and over on a thread of its own and holds the last result for other
 * threads to read. Each round opens a link, measures, closes the link, publishes the offset and
 * the note, and then waits for the next. mutex_ guards stop_ and note_, while the offset is
 * atomic. The destructor sets stop_, wakes the thread and joins it.
 */
#include "clock_watch.h"

#include <chrono>
#include <utility>

#include "host/when.h"

namespace sparkshow::clock {

ClockWatch::ClockWatch(ClockSource source, std::function<void(const std::string&)> say)
    : source_(std::move(source)), say_(std::move(say)) {
    // Started in the body, when the other members are ready for run() to use.
    thread_ = std::thread([this] { run(); });
}

ClockWatch::~ClockWatch() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, or run() could test stop_ and then miss the wake-up just before it
        // waits.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::string ClockWatch::note() const {
    const std::lock_guard lock(mutex_);
    return note_;
}

bool ClockWatch::sleep_until(std::int64_t us) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) return false;
        const std::int64_t left = us - wall_clock_us();
        if (left <= 0) return true;
        wake_.wait_for(lock, std::chrono::microseconds(left));
    }
}

void ClockWatch::run() {
    bool failing = false;
    bool measured = false;
    for (;;) {
        std::string error;
        std::unique_ptr<ClockLink> link = open_link(
            source_, [this](std::int64_t us) { return sleep_until(us); }, error);
        ClockResult result;
        if (link) {
            result = measure_clock(source_, *link);
        } else {
            result.error = error;
        }
        link.reset();
        {
            const std::lock_guard lock(mutex_);
            // A measurement cut short by stopping is neither published nor reported.
            if (stop_) return;
        }
        if (result.reading) {
            offset_.store(result.reading->offset_us, std::memory_order_relaxed);
            const std::string said = clock_note(*result.reading, source_.name);
            {
                const std::lock_guard lock(mutex_);
                note_ = said;
            }
            // Called without the lock, so that say_ may itself call note().
            if (!measured) say_(said);
            measured = true;
            failing = false;
        } else if (!failing) {
            say_("--clock " + source_.given + ": " + result.error +
                 (measured ? "; the clock stays as last measured"
                           : "; the show goes by the system clock"));
            failing = true;
        }
        // Waited on the steady clock: the wall clock may be set anew meanwhile.
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::microseconds(measure_every_us),
                           [this] { return stop_; }))
            return;
    }
}

}  // namespace sparkshow::clock
