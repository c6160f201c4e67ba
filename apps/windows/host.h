// The Windows host's side of the PC's hooks: paces the frames, feeds the
// keys, shows each frame and plays its clicks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/frame_pacer.h"
#include "pc/emulated_pc.h"
#include "sound.h"
#include "window.h"

namespace sparkshow::windows {

class ShowHost final : public PcListener {
public:
    ShowHost(PictureWindow& window, Sound& sound, int fps)
        : window_(window), sound_(sound), pacer_(fps), frame_ms_(1000.0 / fps) {}

    bool frame_start(EmulatedPc& pc) override;
    void frame_end(EmulatedPc& pc, bool key_seen) override;
    void idle(EmulatedPc& pc, std::uint16_t iterations) override;

    // For tests: a line for each frame shown, "FRAME CRC KEY" (the CRC-32 of
    // its index image; KEY 1 when the show read a key in it, else 0).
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
    void feed_keys(EmulatedPc& pc);
    void hold(EmulatedPc& pc);

    PictureWindow& window_;
    Sound& sound_;
    FramePacer pacer_;
    // The show's time a frame, by which the crt look fades: the picture of
    // frame N is the same however late it was drawn, as the recorder's is.
    double frame_ms_;
    bool in_frame_ = false;
    std::FILE* report_ = nullptr;
    std::optional<std::uint64_t> hold_;
    std::size_t hold_keys_ = 1;
    std::string hold_picture_;
};

}  // namespace sparkshow::windows
