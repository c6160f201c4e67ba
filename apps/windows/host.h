// The Windows host's side of the PC's hooks: paces the frames (one period
// apart, or on the wall clock in a shared show), feeds the keys, shows each
// frame and plays its clicks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/frame_pacer.h"
#include "host/shared_pacer.h"
#include "pc/emulated_pc.h"
#include "sound.h"
#include "window.h"

namespace sparkshow::windows {

class ShowHost final : public PcListener {
public:
    // `shared`: a shared show's pacing, by which frames are shown on the wall
    // clock instead of one period apart; only Escape of the keys reaches it.
    ShowHost(PictureWindow& window, Sound& sound, int fps,
             std::optional<SharedPacer> shared = std::nullopt)
        : window_(window), sound_(sound), pacer_(fps), frame_ms_(1000.0 / fps), shared_(shared) {}

    bool frame_start(EmulatedPc& pc) override;
    void frame_end(EmulatedPc& pc, bool key_seen) override;
    void idle(EmulatedPc& pc, std::uint16_t iterations) override;

    // Frames shown so far (a shared show joined after its end shows none).
    std::uint64_t frames_shown() const { return shown_; }

    // For tests: a line for each frame shown, "FRAME CRC KEY WALL_US" (the
    // CRC-32 of its index image; KEY 1 when the show read a key in it, else
    // 0; the wall clock in microseconds when it was shown).
    void report_frames_to(std::FILE* report) { report_ = report; }
    // For tests: after frame `frame` is shown the show stands still on it
    // until `keys` keys have been typed (or the window closes); then they all
    // reach the show at once, as a burst of typing between two frames would.
    // `picture`, when not empty, is where the window's picture is saved
    // (PictureWindow::save_picture) when the show stands still.
    void hold_at(std::uint64_t frame, std::size_t keys, std::string picture) {
        hold_ = frame;
        hold_keys_ = keys;
        hold_picture_ = std::move(picture);
    }

private:
    // Takes the keys typed from the window (in a shared show, Escape alone).
    void take_keys();
    void feed_keys(EmulatedPc& pc);
    void show_frame(EmulatedPc& pc, bool key_seen);
    // Waits until `until_us` on the wall clock, or until Escape is typed,
    // handling the window's messages meanwhile; before a shared show begins
    // the title counts down.
    void wait_until_wall(std::int64_t until_us);
    void hold(EmulatedPc& pc);

    PictureWindow& window_;
    Sound& sound_;
    FramePacer pacer_;
    // The show's time a frame, by which the crt look fades: the picture of
    // frame N is the same however late it was drawn, as the recorder's is.
    double frame_ms_;
    std::optional<SharedPacer> shared_;
    std::vector<DosKey> typed_;  // taken from the window, for the next frame
    bool ending_ = false;        // a shared show was given Escape: no more waiting
    bool in_frame_ = false;
    std::uint64_t shown_ = 0;
    std::uint64_t presented_frame_ = 0;  // the frame whose picture was last presented
    std::FILE* report_ = nullptr;
    std::optional<std::uint64_t> hold_;
    std::size_t hold_keys_ = 1;
    std::string hold_picture_;
};

}  // namespace sparkshow::windows
