// Full screen where no window manager makes it (see full_screen.h).
#include "window/full_screen.h"

#include <SDL_syswm.h>

#include <optional>

#if defined(SPARKSHOW_X11)
#include <X11/Xlib.h>
#endif

namespace sparkshow::desktop {

#if defined(SPARKSHOW_X11)

void follow_full_screen(SDL_Window* window, bool full) {
    // Where the window was before it covered the display.
    static std::optional<SDL_Rect> windowed;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const Window w = info.info.x11.window;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, w, &attributes) == 0) return;
    // A window manager is the client that redirects the root's children's
    // requests; with one, placing the window is its business.
    XWindowAttributes root{};
    if (XGetWindowAttributes(display, attributes.root, &root) == 0 ||
        (root.all_event_masks & SubstructureRedirectMask) != 0)
        return;
    if (full) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &bounds) != 0) return;
        windowed = SDL_Rect{attributes.x, attributes.y, attributes.width, attributes.height};
        XMoveResizeWindow(display, w, bounds.x, bounds.y, static_cast<unsigned>(bounds.w),
                          static_cast<unsigned>(bounds.h));
        XRaiseWindow(display, w);
    } else if (windowed) {
        XMoveResizeWindow(display, w, windowed->x, windowed->y, static_cast<unsigned>(windowed->w),
                          static_cast<unsigned>(windowed->h));
        windowed.reset();
    }
    XFlush(display);
}

#else

void follow_full_screen(SDL_Window*, bool) {}

#endif

}  // namespace sparkshow::desktop
