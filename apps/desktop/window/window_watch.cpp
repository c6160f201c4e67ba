#include "window/window_watch.h"

#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if defined(SPARKSHOW_X11)
#include <X11/Xlib.h>
#endif

namespace sparkshow::desktop {
namespace {

std::atomic<bool> gone{false};

#if defined(SPARKSHOW_X11)
Display* display = nullptr;
Window watched = 0;
XErrorHandler next_handler = nullptr;
XIOErrorHandler next_io_handler = nullptr;

// Errors about the window once it was destroyed (every call on it fails with
// BadWindow or BadDrawable), and any error after that, which is the same
// loss playing out, are dropped; anything else goes to the handler before.
int on_error(Display* d, XErrorEvent* error) {
    const bool vanished = error->resourceid == watched &&
                          (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (vanished || gone.load()) {
        gone.store(true);
        return 0;
    }
    return next_handler != nullptr ? next_handler(d, error) : 0;
}

// The connection is gone (killed by a window manager or XKillClient): nothing
// can be shown any more, and Xlib does not let the program go on after this
// handler returns. What was written is flushed; the process ends as a closed
// window ends it.
int on_io_error(Display*) { end_without_window(0); }
#endif

}  // namespace

void watch_window(SDL_Window* window) {
#if defined(SPARKSHOW_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    display = info.info.x11.display;
    watched = info.info.x11.window;
    next_handler = XSetErrorHandler(on_error);
    next_io_handler = XSetIOErrorHandler(on_io_error);
    // SDL hands on the display's own events only when asked.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#else
    (void)window;
#endif
}

void unwatch_window() {
#if defined(SPARKSHOW_X11)
    if (display == nullptr) return;
    XSync(display, False);
    XSetErrorHandler(next_handler);
    XSetIOErrorHandler(next_io_handler);
    display = nullptr;
    watched = 0;
#endif
}

bool window_destroyed(const SDL_Event& event) {
#if defined(SPARKSHOW_X11)
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
        event.syswm.msg->subsystem != SDL_SYSWM_X11) {
        return false;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify || x.xdestroywindow.window != watched) return false;
    gone.store(true);
    return true;
#else
    (void)event;
    return false;
#endif
}

bool window_gone() { return gone.load(); }

void end_without_window(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace sparkshow::desktop
