// Whether the monitor shows the picture at all. Under X11 the DPMS
// extension's power level says so: in standby, suspend or off the monitor is
// dark, and the show stands still until it is on again (StagePlatform's
// visible()). The extension has no events for it, so it is asked: once a
// second while the monitor is on, at each look while it is off (the stage
// looks a few times a second then). Where there is no DPMS (Wayland, a
// server without the extension) the monitor counts as on.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace sparkshow::desktop {

// DPMS's power levels (DPMSModeOn ... DPMSModeOff in X11/extensions/dpms.h).
enum class DpmsLevel : std::uint16_t { on = 0, standby = 1, suspend = 2, off = 3 };

// Whether a monitor at `level` shows a picture; with DPMS disabled
// (`enabled` false) the server never powers it down, whatever it says.
constexpr bool dpms_shows_picture(bool enabled, DpmsLevel level) {
    return !enabled || level == DpmsLevel::on;
}

class DisplayPower {
public:
    // Asks the display of `window` from now on (nothing for another kind of
    // window, or a server without DPMS).
    void watch(SDL_Window* window);
    // Whether the monitor is on, at `now_us` on the steady clock: the last
    // answer while it is not yet due to be asked again.
    bool on(std::int64_t now_us);

    // How long an answer of "on" holds.
    static constexpr std::int64_t on_holds_us = 1000000;

private:
    void* display_ = nullptr;  // X11's Display, when it has DPMS
    bool on_ = true;
    std::int64_t ask_at_ = 0;
};

}  // namespace sparkshow::desktop
