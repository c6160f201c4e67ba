// The Windows platform under the stage: the window's messages, keys, timer
// and picture, waveOut, and the title.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock_watch.h"
#include "host/stage.h"
#include "sound.h"
#include "window.h"

namespace sparkshow::windows {

class ShowHost final : public StagePlatform {
public:
    ShowHost(PictureWindow& window, Sound& sound) : window_(window), sound_(sound) {}

    std::int64_t now_us() override;
    // The system's wall clock, corrected by `clock`'s measurement when set.
    std::int64_t wall_us() override;
    std::int64_t system_wall_us() override;
    void correct_by(const clock::ClockWatch* clock) { clock_ = clock; }
    void wait_until(std::int64_t us) override;
    std::vector<DosKey> keys() override;
    bool quitting() override { return window_.quitting(); }
    void present(EmulatedPc& pc, double show_ms, bool between_frames) override;
    void play_sound(EmulatedPc& pc) override { sound_.play_frame(pc); }
    void set_title(std::string_view text) override { window_.set_title(std::string(text)); }
    bool visible() override { return window_.display_on(); }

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
    const clock::ClockWatch* clock_ = nullptr;
    PictureWindow& window_;
    Sound& sound_;
    double shown_ms_ = 0;                // the show's time at the last present
    std::uint64_t presented_frame_ = 0;  // the frame last presented
    std::optional<std::uint64_t> hold_;
    std::size_t hold_keys_ = 1;
    std::string hold_picture_;
};

}  // namespace sparkshow::windows
