/*
 * Puts the stage's time, keys and picture onto the window. Waits run on the window's clock, while
 * wall time is separate and can be corrected. present() records the frame number that keys()
 * compares with a pending hold.
 */
#include "host.h"

#include <chrono>

#include "host/when.h"

namespace sparkshow::windows {

std::int64_t ShowHost::now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               PictureWindow::clock::now().time_since_epoch())
        .count();
}

std::int64_t ShowHost::wall_us() {
    return wall_clock_us() + (clock_ != nullptr ? clock_->offset_us() : 0);
}

std::int64_t ShowHost::system_wall_us() { return wall_clock_us(); }

// `us` counts on now_us()'s clock, not wall_us()'s.
void ShowHost::wait_until(std::int64_t us) {
    window_.wait_until(PictureWindow::clock::time_point(std::chrono::microseconds(us)));
}

std::vector<DosKey> ShowHost::keys() {
    std::vector<DosKey> typed = window_.take_keys();
    if (!hold_ || presented_frame_ != *hold_) return typed;
    // Standing still on the held frame until its keys are typed.
    hold_.reset();
    if (!hold_picture_.empty()) window_.save_picture(hold_picture_);
    // Keys already taken count: with 3 wanted and 1 typed, it waits for 2 more. Quitting ends the
    // wait early.
    while (typed.size() < hold_keys_ && !window_.quitting()) {
        window_.wait_for_message();
        for (const DosKey& k : window_.take_keys()) typed.push_back(k);
    }
    return typed;
}

void ShowHost::present(EmulatedPc& pc, double show_ms, bool between_frames) {
    // The crt look fades by the show's time since the last present.
    window_.present(view_frame(pc, show_ms - shown_ms_));
    // Also updated between frames, so presents at 100 and 120 ms fade by 20.
    shown_ms_ = show_ms;
    if (!between_frames) presented_frame_ = pc.frame_count();
}

}  // namespace sparkshow::windows
