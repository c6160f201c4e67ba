// --clock for the desktop and Windows programs: the network under the kit's
// clock measurement (UDP for NTP, TCP for a web host; POSIX sockets or
// Winsock), and the watch that measures at the start and again every few
// minutes on a thread of its own, so that a shared show's schedule runs on
// the corrected clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/clock_measure.h"

namespace sparkshow::clock {

// How long a request waits for its answer.
inline constexpr std::int64_t answer_timeout_us = 1000000;
// How often a long show measures again.
inline constexpr std::int64_t measure_every_us = 300000000;

// The network link to `source`'s host, on the system's wall clock;
// `sleep_until` waits (false: stop). Nullptr with `error` when the host's
// name is not found.
std::unique_ptr<ClockLink> open_link(const ClockSource& source,
                                     std::function<bool(std::int64_t)> sleep_until,
                                     std::string& error);

class ClockWatch {
public:
    // Measures against `source` now and every measure_every_us; `say` gets
    // a line for the first measurement, and one for the first failure of a
    // run of them (it is called on the watch's thread).
    ClockWatch(ClockSource source, std::function<void(const std::string&)> say);
    ~ClockWatch();
    ClockWatch(const ClockWatch&) = delete;
    ClockWatch& operator=(const ClockWatch&) = delete;

    // What to add to the system's wall clock: the last measured offset (0
    // until the first measurement, or when none succeeded).
    std::int64_t offset_us() const { return offset_.load(std::memory_order_relaxed); }
    // The last measurement, as the title says it ("clock +412 ms ± 9 ms
    // against HOST"); empty before the first.
    std::string note() const;

private:
    void run();
    // Waits until the wall clock reaches `us`; false when stopping.
    bool sleep_until(std::int64_t us);

    ClockSource source_;
    std::function<void(const std::string&)> say_;
    std::atomic<std::int64_t> offset_{0};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::string note_;
    std::thread thread_;
};

}  // namespace sparkshow::clock
