#include "window/foreign_window.h"

#include <SDL_syswm.h>

#include <cstdio>

#if defined(SPARKSHOW_X11)
#include <X11/Xlib.h>
#endif

namespace sparkshow::desktop {

#if defined(SPARKSHOW_X11)
namespace {

bool failed = false;
int note_failure(Display*, XErrorEvent*) {
    failed = true;
    return 0;
}

std::string hex(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(id));
    return text;
}

// The X window an SDL window stands for, with its attributes.
struct X11Window {
    Display* display = nullptr;
    Window window = 0;
    XWindowAttributes attributes{};
};

std::optional<X11Window> x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    X11Window x;
    x.display = info.info.x11.display;
    x.window = info.info.x11.window;
    if (XGetWindowAttributes(x.display, x.window, &x.attributes) == 0) return std::nullopt;
    return x;
}

}  // namespace

std::optional<std::uint32_t> find_foreign_window(std::uint32_t id, std::string& error) {
    // A connection of its own: a window that does not exist would otherwise
    // end the program with Xlib's message about the failed request.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = XDisplayName(nullptr);
        error = std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"";
        return std::nullopt;
    }
    const Window window = id != 0 ? static_cast<Window>(id) : DefaultRootWindow(display);
    XSync(display, False);
    failed = false;
    const XErrorHandler before = XSetErrorHandler(note_failure);
    XWindowAttributes attributes{};
    const Status found = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    XSetErrorHandler(before);
    XCloseDisplay(display);
    if (found == 0 || failed) {
        error = "there is no window " + hex(id);
        return std::nullopt;
    }
    // A window for input only has no pixels: drawing into it would end the
    // program with Xlib's message about the failed request.
    if (attributes.c_class == InputOnly) {
        error = hex(id) + " is an input-only window";
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(window);
}

void follow_foreign_window(SDL_Window* window) {
    const auto x = x11_window(window);
    if (!x) return;
    // Events that any number of programs may select on one window: SDL then
    // follows the size (ConfigureNotify) and redraws what was exposed; the
    // destruction ends the show. Keys and the pointer stay the daemon's.
    XSelectInput(x->display, x->window,
                 x->attributes.your_event_mask | StructureNotifyMask | ExposureMask);
    XFlush(x->display);
}

std::optional<SDL_Point> foreign_window_position(std::uint32_t id) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    const Window window = id != 0 ? static_cast<Window>(id) : DefaultRootWindow(display);
    XSync(display, False);
    failed = false;
    const XErrorHandler before = XSetErrorHandler(note_failure);
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = 0;
    const bool found =
        XGetWindowAttributes(display, window, &attributes) != 0 &&
        XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) != 0;
    XSync(display, False);
    XSetErrorHandler(before);
    XCloseDisplay(display);
    if (!found || failed) return std::nullopt;
    return SDL_Point{x, y};
}

void blacken_foreign_window(SDL_Window* window) {
    const auto x = x11_window(window);
    if (!x) return;
    const GC gc = XCreateGC(x->display, x->window, 0, nullptr);
    XSetForeground(x->display, gc, BlackPixelOfScreen(x->attributes.screen));
    XFillRectangle(x->display, x->window, gc, 0, 0, static_cast<unsigned>(x->attributes.width),
                   static_cast<unsigned>(x->attributes.height));
    XFreeGC(x->display, gc);
    // Drawn before the program goes; a window destroyed meanwhile fails
    // quietly (window_watch).
    XSync(x->display, False);
}

#else

std::optional<std::uint32_t> find_foreign_window(std::uint32_t, std::string& error) {
    error = "drawing into another program's window needs X11, which this build lacks";
    return std::nullopt;
}

void follow_foreign_window(SDL_Window*) {}

std::optional<SDL_Point> foreign_window_position(std::uint32_t) { return std::nullopt; }

void blacken_foreign_window(SDL_Window*) {}

#endif

}  // namespace sparkshow::desktop
