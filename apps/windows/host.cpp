#include "host.h"

#include "pc/crc32.h"

namespace sparkshow::windows {
void ShowHost::feed_keys(EmulatedPc& pc) {
    for (const DosKey& k : window_.take_keys()) push_dos_key(pc, k);
}

bool ShowHost::frame_start(EmulatedPc& pc) {
    in_frame_ = true;
    window_.wait_until(pacer_.next(FramePacer::clock::now()));
    feed_keys(pc);
    return !window_.quitting();
}

void ShowHost::frame_end(EmulatedPc& pc, bool key_seen) {
    in_frame_ = false;
    window_.present(pc.index_image(), pc.argb_table(), pc.video_writes(), frame_ms_);
    pc.clear_video_writes();
    sound_.play_frame(pc);
    if (report_ != nullptr) {
        std::fprintf(report_, "%llu %08x %d\n", static_cast<unsigned long long>(pc.frame_count()),
                     crc32(pc.index_image()), key_seen ? 1 : 0);
        std::fflush(report_);
    }
    if (hold_ && pc.frame_count() == *hold_) hold(pc);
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
    const auto pause = std::chrono::microseconds(iterations);
    window_.wait_until(FramePacer::clock::now() + pause);
    if (window_.quitting()) return;
    window_.present(pc.index_image(), pc.argb_table(), pc.video_writes(),
                    static_cast<double>(iterations) / 1000.0);
    pc.clear_video_writes();
}

}  // namespace sparkshow::windows
