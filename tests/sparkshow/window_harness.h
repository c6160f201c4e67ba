// What the window tests share: processes started with a changed environment,
// a virtual X display of their own (Xvfb, with openbox where a window manager
// is needed) looked at through screenshots and driven by xdotool, and the show
// under test in it.
//
// A test starts its own Xvfb when Xvfb is installed; otherwise it uses
// $DISPLAY, and skips when there is none.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/click_sound.h"
#include "pc/ega_colours.h"
#include "pc/emulated_pc.h"
#include "scaler.h"
#include "show/show.h"
#include "world.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace sparkshow::desktop {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline const char* const show_binary = SPARKSHOW_BINARY;

// --- processes -----------------------------------------------------------------

inline std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Changes to the test's environment for a child: a value, or nullopt to unset.
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& o) noexcept : pid_(std::exchange(o.pid_, -1)), status_(o.status_) {}
    Process& operator=(Process&& o) noexcept {
        if (this != &o) {
            stop();
            pid_ = std::exchange(o.pid_, -1);
            status_ = o.status_;
        }
        return *this;
    }
    ~Process() { stop(); }

    // Starts `argv` with `env` applied; its standard output and error go to the
    // given files (or /dev/null), and `fd3` (when >= 0) becomes its descriptor 3.
    static Process start(const std::vector<std::string>& argv, const Env& env,
                         const std::string& out = {}, const std::string& err = {}, int fd3 = -1) {
        std::vector<std::string> vars;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string var = *e;
            const std::string name = var.substr(0, var.find('='));
            if (std::none_of(env.begin(), env.end(),
                             [&](const auto& c) { return c.first == name; })) {
                vars.push_back(var);
            }
        }
        for (const auto& [name, value] : env) {
            if (value) vars.push_back(name + "=" + *value);
        }
        std::vector<char*> envp;
        for (std::string& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        Process p;
        const int rc = posix_spawnp(&p.pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) p.pid_ = -1;
        return p;
    }

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0 || status_.has_value(); }

    // The exit status (128 + signal for a signal), once it has ended.
    std::optional<int> poll() {
        if (pid_ <= 0) return status_;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid_ = -1;
        }
        return status_;
    }
    bool running() { return !poll().has_value() && pid_ > 0; }

    std::optional<int> wait_for(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (auto s = poll()) return s;
            std::this_thread::sleep_for(10ms);
        }
        return poll();
    }

    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    // Ends it if it is still running (this process started it).
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!wait_for(3s)) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            waitpid(pid_, &st, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

inline std::string temp_path(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    return ::testing::TempDir() + "sparkshow_" + std::to_string(getpid()) + "_" + test + "_" + name;
}

// --- the virtual display -----------------------------------------------------------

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
        if (!find_on_path("Xvfb").empty()) {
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
            if (find_on_path("openbox").empty()) {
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

    // The viewable window of process `pid` named "sparkshow"; 0 if none in time.
    Window find_window(pid_t pid, Clock::duration limit) const {
        const auto end = Clock::now() + limit;
        do {
            if (Window w = search(DefaultRootWindow(display_), pid)) return w;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < end);
        return 0;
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
        server_ = Process::start(
            {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, {},
            {}, fds[1]);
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

    Window search(Window w, pid_t pid) const {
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
            char* title = nullptr;
            if (ours && XGetWindowAttributes(display_, w, &a) != 0 && a.map_state == IsViewable &&
                XFetchName(display_, w, &title) != 0) {
                const bool named = title != nullptr && std::strcmp(title, "sparkshow") == 0;
                XFree(title);
                if (named) return w;
            }
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &n) == 0) return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && found == 0; ++i) found = search(children[i], pid);
        if (children != nullptr) XFree(children);
        return found;
    }

    std::string name_;
    Display* display_ = nullptr;
    Process server_;
    Process wm_;
};

// --- what the picture holds ------------------------------------------------------

inline std::uint32_t rgb_of_index(int i) {
    const Rgb c = ega_colour(default_palette[static_cast<std::size_t>(i)]);
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// A source pixel's rectangle of the screen mapped into the window's picture.
inline Rect to_window(const Rect& picture, int sx0, int sy0, int sx1, int sy1) {
    const int x0 = picture.x + sx0 * picture.w / source_width;
    const int y0 = picture.y + sy0 * picture.h / source_height;
    const int x1 = picture.x + sx1 * picture.w / source_width;
    const int y1 = picture.y + sy1 * picture.h / source_height;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

inline bool inside(const Rect& r, int x, int y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// --- the show under test -------------------------------------------------------------

class Show {
public:
    Show(const VirtualScreen& screen, std::vector<std::string> args, Env env) : screen_(screen) {
        out_ = temp_path("stdout");
        err_ = temp_path("stderr");
        std::vector<std::string> argv = {show_binary};
        argv.insert(argv.end(), args.begin(), args.end());
        env.emplace_back("DISPLAY", screen.name());
        env.emplace_back("SDL_VIDEODRIVER", std::nullopt);
        process_ = Process::start(argv, env, out_, err_);
    }
    ~Show() {
        process_.stop();
        std::remove(out_.c_str());
        std::remove(err_.c_str());
    }

    Process& process() { return process_; }
    std::string stdout_text() const { return read_file(out_); }
    std::string stderr_text() const { return read_file(err_); }

    // Waits for the window; false when it did not appear.
    bool wait_for_window() {
        window_ = screen_.find_window(process_.pid(), 60s);
        return window_ != 0;
    }
    Window window() const { return window_; }
    // Looks at `w` instead: the window the show was given to draw into.
    void use_window(Window w) { window_ = w; }

    // Looks at the window until a screenshot satisfies `wanted`: that shot, or
    // nullopt when the program ended or `limit` passed first.
    std::optional<VirtualScreen::Shot> wait_for_shot(
        const std::function<bool(const VirtualScreen::Shot&)>& wanted,
        Clock::duration limit = 60s) {
        const auto end = Clock::now() + limit;
        while (process_.running() && Clock::now() < end) {
            if (auto shot = screen_.grab(window_); shot && wanted(*shot)) return shot;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Waits until the show draws: a lit pixel in the window.
    bool wait_until_drawing() {
        return wait_for_shot([](const VirtualScreen::Shot& s) {
                   return std::any_of(s.rgb.begin(), s.rgb.end(),
                                      [](std::uint32_t p) { return p != 0; });
               })
            .has_value();
    }

    bool focus() { return screen_.xdotool({"windowfocus", "--sync", std::to_string(window_)}); }
    bool press(const std::string& keys) { return focus() && screen_.xdotool({"key", keys}); }

private:
    const VirtualScreen& screen_;
    Process process_;
    std::string out_;
    std::string err_;
    Window window_ = 0;
};

class WindowTest : public ::testing::Test {
protected:
    // Skips the test (returning false) when there is no display, or no xdotool
    // when it is `needed`.
    bool open_screen(bool window_manager = false, bool need_xdotool = true) {
        std::string why;
        screen_ = VirtualScreen::open(window_manager, why);
        if (!screen_) {
            skip_reason_ = why;
            return false;
        }
        if (need_xdotool && find_on_path("xdotool").empty()) {
            skip_reason_ = "xdotool is not installed";
            return false;
        }
        return true;
    }
    std::unique_ptr<VirtualScreen> screen_;
    std::string skip_reason_;
};

#define OPEN_SCREEN_OR_SKIP(...)                                     \
    do {                                                             \
        if (!open_screen(__VA_ARGS__)) GTEST_SKIP() << skip_reason_; \
    } while (false)

// A test name from a parameter: letters and digits kept, anything else '_'.
inline std::string name_of(const std::string& text) {
    std::string name = text.empty() ? "empty" : text;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

inline std::string param_name(const ::testing::TestParamInfo<const char*>& info) {
    return name_of(info.param);
}

}  // namespace sparkshow::desktop
