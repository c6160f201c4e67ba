/*
 * Finds out through X11's DPMS extension whether the monitor is lit: watch() picks the display to
 * ask, and on() asks it, reusing its last answer until the next question is due.
 */
#include "window/display_power.h"

#include <SDL_syswm.h>

#if defined(SPARKSHOW_X11_DPMS)
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#endif

namespace sparkshow::desktop {

void DisplayPower::watch(SDL_Window* window) {
    // Reset first, so that every early return below leaves no display to ask and the monitor
    // counted as on.
    display_ = nullptr;
    on_ = true;
#if defined(SPARKSHOW_X11_DPMS)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return;
    Display* display = info.info.x11.display;
    int event_base = 0;
    int error_base = 0;
    if (DPMSQueryExtension(display, &event_base, &error_base) && DPMSCapable(display))
        display_ = display;
#else
    (void)window;
#endif
}

bool DisplayPower::on(std::int64_t now_us) {
    // An answer of "on" at 5000000 is repeated until 6000000.
    if (display_ == nullptr || now_us < ask_at_) return on_;
#if defined(SPARKSHOW_X11_DPMS)
    // If the query fails, on_ keeps the previous answer.
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (DPMSInfo(static_cast<Display*>(display_), &level, &enabled))
        on_ = dpms_shows_picture(enabled != False, static_cast<DpmsLevel>(level));
#endif
    // Off, it is asked at each look, so that the show is back soon after the
    // monitor.
    ask_at_ = on_ ? now_us + on_holds_us : now_us;
    return on_;
}

}  // namespace sparkshow::desktop
