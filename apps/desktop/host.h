// The desktop's platform under the stage: the window's events and keys, its
// clocks and sleeping, the presenter and the sound device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock_watch.h"
#include "host/stage.h"
#include "keys.h"
#include "present/video.h"
#include "sound/sound.h"
#include "window/display_power.h"

namespace sparkshow::desktop {

// SIGINT and SIGTERM, from now on, ask the show to end at the next look at
// the window's events instead of ending the process.
void catch_stop_signals();
// Whether such a signal came.
bool stop_requested();

// For tests: the frame SPARKSHOW_HOLD_FRAME names (a whole number from 1), at
// which the show stands still; none when it is not set or not such a number.
std::optional<std::uint64_t> held_frame();

class ShowHost final : public StagePlatform {
public:
    // `keyboard`: keys reach the show (not in another program's window, whose
    // owner has the keyboard).
    ShowHost(Video& video, Sound& sound, bool keyboard)
        : video_(video), sound_(sound), keyboard_(keyboard) {
        power_.watch(video.window());
    }

    std::int64_t now_us() override;
    // The system's wall clock, corrected by `clock`'s measurement when set.
    std::int64_t wall_us() override;
    std::int64_t system_wall_us() override;
    void correct_by(const clock::ClockWatch* clock) { clock_ = clock; }
    void wait_until(std::int64_t us) override;
    std::vector<DosKey> keys() override;
    // The window was closed, destroyed from outside, or a signal came.
    bool quitting() override;
    void present(EmulatedPc& pc, double show_ms, bool between_frames) override;
    void play_sound(EmulatedPc& pc) override { sound_.play_frame(pc); }
    void set_title(std::string_view text) override;
    // The monitor is on (DisplayPower); the sound device stands still while
    // it is not.
    bool visible() override;

    // Until the first frame (a shared show's countdown) the window is black,
    // drawn from a PC at power-on: from the start, and again whenever it was
    // resized, exposed or reset, so that neither the desktop nor a stale
    // picture shows through. Called at every look at the window's events.
    void show_black();

    // For tests: stand still after frame `frame` is shown, the window still
    // followed, until a key is typed (which then reaches the show) or the
    // show is asked to end.
    void hold_at(std::uint64_t frame) { hold_ = frame; }

private:
    const clock::ClockWatch* clock_ = nullptr;
    void pump_events();

    Video& video_;
    Sound& sound_;
    double presented_ms_ = 0;  // the show's time at the last present
    KeyTranslator keys_;
    bool keyboard_;
    std::vector<DosKey> typed_;
    bool quit_ = false;
    std::unique_ptr<EmulatedPc> black_;  // none once a frame was shown
    bool black_shown_ = false;
    bool frame_shown_ = false;
    DisplayPower power_;
    bool dark_ = false;  // the monitor was off at the last look
    std::optional<std::uint64_t> hold_;
    EmulatedPc* shown_pc_ = nullptr;  // whose frame was presented last
    std::uint64_t presented_frame_ = 0;
};

}  // namespace sparkshow::desktop
