#include "host/shared_pacer.h"

#include <algorithm>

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
    const std::int64_t deadline = schedule_.deadline(frame_);
    const std::int64_t period = schedule_.deadline(frame_ + 1) - deadline;
    const std::int64_t slew_step = period / 10;
    // Off the grid while frames are being shown: slewed when near, else jumped.
    if (shown_ != 0 && !behind_) {
        const std::int64_t due = deadline + slew_us_;
        // The longest wait of a screen on its grid: a frame's length, and a
        // slewing screen's tenth.
        if (now_us >= due + period || due - now_us > period + slew_step + 1) {
            const std::int64_t off = now_us - deadline;
            slew_us_ = off > -slew_limit_us && off < slew_limit_us ? off : 0;
        }
    }
    const std::int64_t due = deadline + slew_us_;
    Step out;
    if (now_us < due) {
        out.fate = ShowSchedule::Fate::wait;
        out.until_us = due;
        return out;
    }
    // What a frame run unseen wrote is shown with the next frame that is.
    behind_ = now_us >= due + period;
    if (behind_) {
        out.fate = ShowSchedule::Fate::skip;
        return out;
    }
    out.countdown_over = shown_ == 0 && countdown_said_ >= 0;
    ++shown_;
    // The next frame comes a tenth of a period nearer its deadline, at most.
    slew_us_ -= std::clamp(slew_us_, -slew_step, slew_step);
    return out;
}

std::optional<std::int64_t> SharedPacer::paused(std::uint16_t iterations) {
    pause_us_ += iterations;
    return pause_due();
}

std::optional<std::int64_t> SharedPacer::pause_due() const {
    if (behind_) return std::nullopt;
    return schedule_.deadline(frame_) + slew_us_ + pause_us_;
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
