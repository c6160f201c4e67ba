#include "host.h"

#include <algorithm>

#include "host/when.h"
#include "pc/crc32.h"

namespace sparkshow::windows {

void ShowHost::take_keys() {
    for (const DosKey& k : window_.take_keys()) {
        // A shared show takes Escape alone: any other key would take this
        // screen's show away from the others'.
        if (!shared_ || k == escape_key) typed_.push_back(k);
    }
}

void ShowHost::feed_keys(EmulatedPc& pc) {
    take_keys();
    if (shared_ && !typed_.empty()) ending_ = true;
    for (const DosKey& k : typed_) push_dos_key(pc, k);
    typed_.clear();
}

bool ShowHost::frame_start(EmulatedPc& pc) {
    in_frame_ = true;
    if (shared_) {
        shared_->started();
        window_.pump();
    } else {
        window_.wait_until(pacer_.next(FramePacer::clock::now()));
    }
    feed_keys(pc);
    return !window_.quitting();
}

void ShowHost::frame_end(EmulatedPc& pc, bool key_seen) {
    in_frame_ = false;
    if (!shared_) {
        show_frame(pc, key_seen);
        return;
    }
    shared_->ended(pc.frame_count());
    // Once Escape is in, the show ends without waiting for its deadlines.
    while (!ending_) {
        const SharedPacer::Step step = shared_->step(wall_clock_us());
        if (step.fate == ShowSchedule::Fate::wait) {
            wait_until_wall(step.until_us);
            // Escape, typed meanwhile, ends the show at the next frame.
            if (window_.quitting() || !typed_.empty()) return;
            continue;
        }
        if (step.fate == ShowSchedule::Fate::skip) return;
        if (step.countdown_over) window_.set_title("sparkshow");
        show_frame(pc, key_seen);
        return;
    }
}

void ShowHost::show_frame(EmulatedPc& pc, bool key_seen) {
    // The frames run unseen since the last present faded the crt look too.
    const std::uint64_t frame = pc.frame_count();
    const auto frames = static_cast<double>(std::max<std::uint64_t>(1, frame - presented_frame_));
    presented_frame_ = frame;
    window_.present(view_frame(pc, frame_ms_ * frames));
    pc.clear_video_writes();
    sound_.play_frame(pc);
    ++shown_;
    if (report_ != nullptr) {
        std::fprintf(report_, "%llu %08x %d %lld\n", static_cast<unsigned long long>(frame),
                     crc32(pc.index_image()), key_seen ? 1 : 0,
                     static_cast<long long>(wall_clock_us()));
        std::fflush(report_);
    }
    if (hold_ && frame == *hold_) hold(pc);
}

void ShowHost::wait_until_wall(std::int64_t until_us) {
    for (;;) {
        take_keys();
        const std::int64_t now = wall_clock_us();
        if (window_.quitting() || ending_ || !typed_.empty() || now >= until_us) return;
        if (const auto title = shared_->countdown(now, until_us)) window_.set_title(*title);
        // Short waits: a wall clock set anew meanwhile is noticed.
        const std::int64_t wait_us = std::min<std::int64_t>(until_us - now, 50000);
        window_.wait_until(PictureWindow::clock::now() + std::chrono::microseconds(wait_us));
    }
}

void ShowHost::hold(EmulatedPc& pc) {
    if (!hold_picture_.empty()) window_.save_picture(hold_picture_);
    std::vector<DosKey> held;
    while (held.size() < hold_keys_ && !window_.quitting()) {
        window_.wait_for_message();
        for (const DosKey& k : window_.take_keys()) held.push_back(k);
    }
    for (const DosKey& k : held) push_dos_key(pc, k);
}

// The busy waits inside a frame are the frame's pacing, which the timer does
// instead. The finale's pause after each letter spark comes between frames;
// it takes about a microsecond an iteration, so the letters appear in turn.
void ShowHost::idle(EmulatedPc& pc, std::uint16_t iterations) {
    if (in_frame_ || window_.quitting()) return;
    if (shared_) {
        // The pause is the show's own time on the schedule.
        const auto due = shared_->paused(iterations);
        if (!due) return;
        wait_until_wall(*due);
    } else {
        window_.wait_until(FramePacer::clock::now() + std::chrono::microseconds(iterations));
    }
    if (window_.quitting()) return;
    // A present between frames: the show's time stands still.
    window_.present(view_frame(pc, 0));
    pc.clear_video_writes();
}

}  // namespace sparkshow::windows
