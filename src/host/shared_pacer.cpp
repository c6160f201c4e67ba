#include "host/shared_pacer.h"

#include "host/when.h"

namespace sparkshow {

void SharedPacer::started() {
    const std::int64_t period = 1000000 / schedule_.fps();
    if (pause_us_ > period) schedule_.pause(pause_us_ - period);
    pause_us_ = 0;
}

void SharedPacer::ended(std::uint64_t frame) {
    frame_ = frame;
    pause_us_ = 0;
}

SharedPacer::Step SharedPacer::step(std::int64_t now_us) {
    const ShowSchedule::Step s = schedule_.step(frame_, now_us);
    Step out{s.fate, s.until_us, false};
    if (s.fate == ShowSchedule::Fate::wait) return out;
    // What a frame run unseen wrote is shown with the next frame that is.
    behind_ = s.fate == ShowSchedule::Fate::skip;
    if (!behind_) {
        out.countdown_over = shown_ == 0 && countdown_said_ >= 0;
        ++shown_;
    }
    return out;
}

std::optional<std::int64_t> SharedPacer::paused(std::uint16_t iterations) {
    pause_us_ += iterations;
    if (behind_) return std::nullopt;
    return schedule_.deadline(frame_) + pause_us_;
}

std::optional<std::int64_t> SharedPacer::countdown_seconds(std::int64_t now_us,
                                                           std::int64_t until_us) {
    if (shown_ != 0 || frame_ != 1 || now_us >= until_us) return std::nullopt;
    const std::int64_t left = (until_us - now_us + 999999) / 1000000;
    if (left == countdown_said_) return std::nullopt;
    countdown_said_ = left;
    return left;
}

std::optional<std::string> SharedPacer::countdown(std::int64_t now_us, std::int64_t until_us) {
    const auto left = countdown_seconds(now_us, until_us);
    if (!left) return std::nullopt;
    return countdown_title(*left, schedule_.start_us());
}

std::string countdown_title(std::int64_t seconds_left, std::int64_t start_us) {
    return "sparkshow: the show begins in " + std::to_string(seconds_left) + " s, at " +
           when_text(start_us / 10000);
}

}  // namespace sparkshow
