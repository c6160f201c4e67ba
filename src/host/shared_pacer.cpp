#include "host/shared_pacer.h"

#include <algorithm>

#include "host/when.h"

namespace sparkshow {

void SharedPacer::started() {
    const std::int64_t period = 1000000 / schedule_.fps();
    // The gap between two deadlines already covers one period: at 50 fps a pause of 50000 moves
    // the schedule by 30000.
    if (pause_us_ > period) schedule_.pause(pause_us_ - period);
    pause_us_ = 0;
}

void SharedPacer::ended(std::uint64_t frame) {
    frame_ = frame;
    pause_us_ = 0;
}

void SharedPacer::follow(std::int64_t now_us, std::int64_t steady_us) {
    const std::int64_t reading = now_us - steady_us;
    const std::int64_t moved = wall_less_steady_ ? reading - *wall_less_steady_ : 0;
    wall_less_steady_ = reading;
    // Before the first frame and while catching up there is nothing to slew.
    if (moved == 0 || shown_ == 0 || behind_) return;
    slew_us_ += moved;
    if (slew_us_ <= -slew_limit_us || slew_us_ >= slew_limit_us) slew_us_ = 0;
}

SharedPacer::Step SharedPacer::step(std::int64_t now_us, std::int64_t steady_us) {
    follow(now_us, steady_us);
    const std::int64_t deadline = schedule_.deadline(frame_);
    const std::int64_t period = schedule_.deadline(frame_ + 1) - deadline;
    const std::int64_t slew_step = period / 10;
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
    if (behind_) return std::nullopt;
    // Slewing in a pause as between frames: a tenth of the time nearer the grid.
    const std::int64_t give = iterations / 10;
    slew_us_ -= std::clamp(slew_us_, -give, give);
    return schedule_.deadline(frame_) + slew_us_ + pause_us_;
}

std::optional<std::int64_t> SharedPacer::pause_due(std::int64_t now_us, std::int64_t steady_us) {
    follow(now_us, steady_us);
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
