// A virtual X display of a test's own: Xvfb (started with -displayfd, so it
// picks a free display itself, and -noreset, so it stays up while programs
// open and close their connections), with openbox where a window manager is
// needed, waited for until it frames a probe window. Looked at through
// screenshots and driven by xdotool.
//
// A test starts its own Xvfb when Xvfb is installed; otherwise it uses
// $DISPLAY, and skips when there is none.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

// Last: Xlib's macros (None, Bool, Status) would clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sparkshow::test {

using namespace std::chrono_literals;

class VirtualScreen {
public:
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;
    ~VirtualScreen() {
        if (display_ != nullptr) XCloseDisplay(display_);
        wm_.stop();
        server_.stop();
    }

    // Our own Xvfb when there is one to start, else $DISPLAY; nullptr and why
    // not when neither is there. `window_manager`: openbox runs on it too.
    static std::unique_ptr<VirtualScreen> open(bool window_manager, std::string& why_not) {
        std::unique_ptr<VirtualScreen> s(new VirtualScreen);
        if (!find_program("Xvfb").empty()) {
            if (!s->start_server(why_not)) return nullptr;
        } else if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') {
            s->name_ = d;
        } else {
            why_not = "no display: Xvfb is not installed and DISPLAY is not set";
            return nullptr;
        }
        s->display_ = XOpenDisplay(s->name_.c_str());
        if (s->display_ == nullptr) {
            why_not = "cannot open display " + s->name_;
            return nullptr;
        }
        // The show's window may go away between a look at it and the next
        // (that is what some tests wait for): the call then fails and says so
        // by its result, instead of Xlib's default of ending this process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (window_manager && !s->has_window_manager()) {
            if (find_program("openbox").empty()) {
                why_not = "no window manager: openbox is not installed";
                return nullptr;
            }
            s->wm_ = Process::start({"openbox"}, {{"DISPLAY", s->name_}});
            const auto end = Clock::now() + 60s;
            while (!s->has_window_manager() && Clock::now() < end)
                std::this_thread::sleep_for(50ms);
            if (!s->has_window_manager() || !s->window_manager_maps(end)) {
                why_not = "openbox did not start";
                return nullptr;
            }
        }
        return s;
    }

    const std::string& name() const { return name_; }
    Display* display() const { return display_; }
    int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
    int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

    // The viewable window of process `pid` named `title` (or, with
    // `title_start`, a name beginning so); 0 if none in time.
    Window find_window(pid_t pid, Clock::duration limit, const std::string& title = "sparkshow",
                       bool title_start = false) const {
        const auto end = Clock::now() + limit;
        do {
            if (Window w = search(DefaultRootWindow(display_), pid, title, title_start)) return w;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < end);
        return 0;
    }

    // The name of window `w`; empty if it has none.
    std::string window_name(Window w) const {
        char* name = nullptr;
        if (XFetchName(display_, w, &name) == 0 || name == nullptr) return {};
        std::string text(name);
        XFree(name);
        return text;
    }

    struct Geometry {
        int x = 0, y = 0, w = 0, h = 0;
    };
    Geometry geometry(Window w) const {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display_, w, &a) == 0) return Geometry{};
        Geometry g{0, 0, a.width, a.height};
        Window child = 0;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
        return g;
    }

    // What the window shows, as 0xRRGGBB.
    struct Shot {
        int w = 0, h = 0;
        std::vector<std::uint32_t> rgb;
        std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * w + x]; }
    };
    std::optional<Shot> grab(Window w) const {
        const Geometry g = geometry(w);
        if (g.w <= 0 || g.h <= 0) return std::nullopt;
        XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(g.w),
                                  static_cast<unsigned>(g.h), AllPlanes, ZPixmap);
        if (image == nullptr) return std::nullopt;
        Shot shot{g.w, g.h, std::vector<std::uint32_t>(static_cast<std::size_t>(g.w) * g.h)};
        for (int y = 0; y < g.h; ++y) {
            for (int x = 0; x < g.w; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const auto part = [p](unsigned long mask) {
                    int shift = 0;
                    while (mask != 0 && (mask & 1u) == 0) {
                        mask >>= 1;
                        ++shift;
                    }
                    return static_cast<std::uint32_t>((p >> shift) & 0xFFu);
                };
                shot.rgb[static_cast<std::size_t>(y) * g.w + x] = part(image->red_mask) << 16 |
                                                                  part(image->green_mask) << 8 |
                                                                  part(image->blue_mask);
            }
        }
        XDestroyImage(image);
        return shot;
    }

    // What a window manager's close button sends.
    void ask_to_close(Window w) const {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &e);
        XFlush(display_);
    }

    // Runs xdotool on this display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        Process p = Process::start(argv, {{"DISPLAY", name_}});
        return p.wait_for(20s) == 0;
    }

private:
    VirtualScreen() = default;

    bool start_server(std::string& why_not) {
        int fds[2];
        if (pipe(fds) != 0) {
            why_not = "no pipe for Xvfb";
            return false;
        }
        // Xvfb picks a free display number itself and writes it to descriptor 3.
        server_ = Process::start({"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0",
                                  "1280x1024x24", "-nolisten", "tcp"},
                                 {}, {}, {}, fds[1]);
        close(fds[1]);
        std::string number;
        const auto end = Clock::now() + 20s;
        while (Clock::now() < end && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[32];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                number.append(buf, static_cast<std::size_t>(n));
            }
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (number.empty()) {
            why_not = "Xvfb did not start";
            return false;
        }
        name_ = ":" + number;
        return true;
    }

    bool has_window_manager() const {
        const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int rc = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data);
        const bool found = rc == Success && data != nullptr && count == 1;
        if (data != nullptr) XFree(data);
        return found;
    }

    // Whether the window manager has begun to manage windows, by the time
    // `end`: a window of ours is put in a frame and mapped. Openbox announces
    // itself before it handles the requests to map windows, and one that comes
    // in between can be lost (the show would wait for its window for ever);
    // so the request is repeated until it is served.
    bool window_manager_maps(Clock::time_point end) const {
        const Window root = DefaultRootWindow(display_);
        const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 16, 16, 0, 0, 0);
        const auto managed = [&] {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display_, probe, &a) == 0 || a.map_state != IsViewable)
                return false;
            Window at_root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(display_, probe, &at_root, &parent, &children, &n) == 0) return false;
            if (children != nullptr) XFree(children);
            return parent != root;
        };
        bool mapped = false;
        while (!mapped && Clock::now() < end) {
            XMapWindow(display_, probe);
            XFlush(display_);
            const auto retry = Clock::now() + 1s;
            while (!(mapped = managed()) && Clock::now() < retry) std::this_thread::sleep_for(20ms);
        }
        XDestroyWindow(display_, probe);
        XSync(display_, False);
        return mapped;
    }

    Window search(Window w, pid_t pid, const std::string& title, bool title_start) const {
        const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            const bool ours =
                count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
            XFree(data);
            XWindowAttributes a{};
            char* name = nullptr;
            if (ours && XGetWindowAttributes(display_, w, &a) != 0 && a.map_state == IsViewable &&
                XFetchName(display_, w, &name) != 0) {
                const bool named =
                    name != nullptr &&
                    (title_start ? std::string(name).starts_with(title) : title == name);
                XFree(name);
                if (named) return w;
            }
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &n) == 0) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && found == 0; ++i)
            found = search(children[i], pid, title, title_start);
        if (children != nullptr) XFree(children);
        return found;
    }

    std::string name_;
    Display* display_ = nullptr;
    Process server_;
    Process wm_;
};

}  // namespace sparkshow::test
