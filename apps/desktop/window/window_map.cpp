// Mapping the show's own window with a limit on the wait (see window_map.h).
#include "window/window_map.h"

#include <SDL_syswm.h>

#if defined(SPARKSHOW_X11)
#include <X11/Xlib.h>
#include <poll.h>
#endif

namespace sparkshow::desktop {

#if defined(SPARKSHOW_X11)
namespace {

// IsUnmapped, IsUnviewable or IsViewable; -1 for a window that is gone.
int map_state(Display* display, Window w) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, w, &attributes) != 0 ? attributes.map_state : -1;
}

// The notice SDL_ShowWindow would wait for. It is taken off the queue, as SDL
// takes it.
Bool is_map_notify(Display*, XEvent* event, XPointer window) {
    return event->type == MapNotify &&
           event->xmap.window == *reinterpret_cast<const Window*>(window);
}

}  // namespace

bool map_window(SDL_Window* window, std::chrono::milliseconds limit) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display* display = info.info.x11.display;
    Window w = info.info.x11.window;
    // A window destroyed already would have SDL wait for ever too.
    const int state = map_state(display, w);
    if (state != IsUnmapped) return state != -1;
    XMapRaised(display, w);
    XFlush(display);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + limit;
    XEvent event;
    for (;;) {
        if (XCheckIfEvent(display, &event, is_map_notify, reinterpret_cast<XPointer>(&w)) != 0)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        // Woken by whatever the display sends, or a signal; looked at again
        // at least every 100 ms, in case another reader took the data off the
        // connection.
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        (void)poll(&ready, 1, static_cast<int>(left < 100 ? left : 100));
    }
    if (const int now = map_state(display, w); now != IsUnmapped) return now != -1;
    XMapRaised(display, w);
    XFlush(display);
    return false;
}

#else

bool map_window(SDL_Window*, std::chrono::milliseconds) { return true; }

#endif

}  // namespace sparkshow::desktop
