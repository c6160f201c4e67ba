#include "host/show_schedule.h"

#include <algorithm>

namespace sparkshow {

namespace {

constexpr std::int64_t per_second = 1000000;

}  // namespace

ShowSchedule::ShowSchedule(std::int64_t start_us, int fps)
    : start_us_(start_us), fps_(std::max(1, fps)) {}

std::int64_t ShowSchedule::deadline(std::uint64_t frame) const {
    // Whole seconds and the rest apart, so that the product never overflows.
    const auto n = static_cast<std::int64_t>(frame == 0 ? 0 : frame - 1);
    const std::int64_t seconds = n / fps_;
    const std::int64_t rest = n % fps_;
    return start_us_ + seconds * per_second + rest * per_second / fps_;
}

std::uint64_t ShowSchedule::frame_at(std::int64_t now_us) const {
    if (now_us < start_us_) return 0;
    const std::int64_t since = now_us - start_us_;
    const std::int64_t seconds = since / per_second;
    const std::int64_t rest = since % per_second;
    // An estimate from below, then forward to the last deadline that has come.
    auto frame = static_cast<std::uint64_t>(seconds * fps_ + rest * fps_ / per_second + 1);
    while (frame > 1 && deadline(frame) > now_us) --frame;
    while (deadline(frame + 1) <= now_us) ++frame;
    return frame;
}

ShowSchedule::Step ShowSchedule::step(std::uint64_t frame, std::int64_t now_us) const {
    const std::int64_t due = deadline(frame);
    if (now_us < due) return {Fate::wait, due};
    if (now_us >= deadline(frame + 1)) return {Fate::skip, 0};
    return {Fate::show, 0};
}

}  // namespace sparkshow
