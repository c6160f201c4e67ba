// The desktop show as a user meets it: a real window on a virtual X display,
// looked at through screenshots, driven by xdotool and signals.
//
// Each test starts its own Xvfb (and openbox where a window manager is needed)
// when Xvfb is installed; otherwise it uses $DISPLAY, and skips when there is
// none.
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
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const show_binary = SPARKSHOW_BINARY;

// --- processes -----------------------------------------------------------------

std::string find_on_path(const std::string& name) {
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

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

std::string temp_path(const std::string& name) {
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
            const auto end = Clock::now() + 20s;
            while (!s->has_window_manager() && Clock::now() < end)
                std::this_thread::sleep_for(50ms);
            if (!s->has_window_manager()) {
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

std::uint32_t rgb_of_index(int i) {
    const Rgb c = ega_colour(default_palette[static_cast<std::size_t>(i)]);
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// A source pixel's rectangle of the screen mapped into the window's picture.
Rect to_window(const Rect& picture, int sx0, int sy0, int sx1, int sy1) {
    const int x0 = picture.x + sx0 * picture.w / source_width;
    const int y0 = picture.y + sy0 * picture.h / source_height;
    const int x1 = picture.x + sx1 * picture.w / source_width;
    const int y1 = picture.y + sy1 * picture.h / source_height;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool inside(const Rect& r, int x, int y) {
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
               }).has_value();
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

// --- tests -------------------------------------------------------------------------

class DrawingPaths : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DrawingPaths, ShowsFireworksAtTheMonitorsShapeWithBlackBars) {
    OPEN_SCREEN_OR_SKIP();
    Env env = {
        {"SPARKSHOW_SEED", "1234"}, {"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_RENDER", GetParam()}};
    // Here the renderer runs on Mesa's software OpenGL, whose libraries SDL
    // unloads before a sanitizer build's leak check could name what they kept;
    // the show's own leaks are checked by every other run.
    if (std::string(GetParam()) == "gpu") env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
    Show show(*screen_, {"c"}, env);
    ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();

    // A 4:3 window, as large as fits comfortably on the 1280x1024 screen.
    const VirtualScreen::Geometry g = screen_->geometry(show.window());
    EXPECT_NEAR(g.w * 3, g.h * 4, 4) << g.w << "x" << g.h;
    EXPECT_GE(g.w, 640);
    EXPECT_LE(g.w, screen_->width());
    EXPECT_LE(g.h, screen_->height());
    EXPECT_GT(g.w, screen_->width() / 2);

    // The fireworks' colours 9 to 15 through the palette, exactly.
    std::vector<long> bright(16, 0);
    const auto end = Clock::now() + 60s;
    int seen = 0;
    while (Clock::now() < end && seen < 3) {
        std::this_thread::sleep_for(100ms);
        const auto shot = screen_->grab(show.window());
        ASSERT_TRUE(shot.has_value());
        for (std::uint32_t p : shot->rgb) {
            for (int i = 9; i <= 15; ++i)
                bright[static_cast<std::size_t>(i)] += p == rgb_of_index(i) ? 1 : 0;
        }
        seen = static_cast<int>(
            std::count_if(bright.begin(), bright.end(), [](long n) { return n >= 20; }));
    }
    EXPECT_GE(seen, 3) << "bright colours seen: " << ::testing::PrintToString(bright);

    // A wide window: the picture keeps its shape between black bars.
    ASSERT_TRUE(screen_->xdotool({"windowsize", std::to_string(show.window()), "1000", "500"}));
    const auto resized = Clock::now() + 10s;
    while (screen_->geometry(show.window()).w != 1000 && Clock::now() < resized)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(screen_->geometry(show.window()).w, 1000);
    const Rect picture = picture_rect(1000, 500);
    const auto bars_black = [&](const VirtualScreen::Shot& shot) {
        for (int y = 0; y < shot.h; ++y) {
            for (int x = 0; x < shot.w; ++x) {
                if (!inside(picture, x, y) && shot.at(x, y) != 0) return false;
            }
        }
        return true;
    };
    // Until the show has drawn at the new size the old picture shows, cut off;
    // from then on every picture has its bars.
    ASSERT_TRUE(show.wait_for_shot([&](const VirtualScreen::Shot& shot) {
        return shot.w == 1000 && bars_black(shot);
    })) << "the picture was never drawn between bars";
    long lit_in_picture = 0;
    for (int i = 0; i < 6; ++i) {
        const auto shot = screen_->grab(show.window());
        ASSERT_TRUE(shot.has_value());
        ASSERT_EQ(shot->w, 1000);
        for (int y = 0; y < shot->h; ++y) {
            for (int x = 0; x < shot->w; ++x) {
                if (inside(picture, x, y)) {
                    lit_in_picture += shot->at(x, y) != 0 ? 1 : 0;
                } else {
                    ASSERT_EQ(shot->at(x, y), 0u) << "bar pixel " << x << "," << y;
                }
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GT(lit_in_picture, 100);

    ASSERT_TRUE(show.press("Escape"));
    EXPECT_EQ(show.process().wait_for(10s), 0);
}

// A test name from a parameter: letters and digits kept, anything else '_'.
std::string name_of(const std::string& text) {
    std::string name = text.empty() ? "empty" : text;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

std::string param_name(const ::testing::TestParamInfo<const char*>& info) {
    return name_of(info.param);
}

INSTANTIATE_TEST_SUITE_P(Desktop, DrawingPaths, ::testing::Values("software", "gpu"), param_name);

class PressingAKey : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PressingAKey, LeadsToTheFinaleAndTheProgramEnds) {
    OPEN_SCREEN_OR_SKIP();
    Show show(*screen_, {},
              {{"SPARKSHOW_SEED", "1234"}, {"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FPS", "240"}});
    ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
    ASSERT_TRUE(show.wait_until_drawing()) << show.stderr_text();
    ASSERT_TRUE(show.press(GetParam()));

    // The finale spells its text in colour 13 across the middle of the screen:
    // its sparks lie at x 67 to 558 and y 149 to 208 of the 640x350 screen.
    const VirtualScreen::Geometry g = screen_->geometry(show.window());
    const Rect picture = picture_rect(g.w, g.h);
    const Rect band = to_window(picture, 62, 144, 566, 214);
    const std::uint32_t letter = rgb_of_index(13);
    bool letters_seen = false;
    std::optional<int> status;
    const auto end = Clock::now() + 60s;
    while (!(status = show.process().poll()) && Clock::now() < end) {
        if (!letters_seen) {
            if (const auto shot = screen_->grab(show.window())) {
                long in_band = 0;
                long elsewhere = 0;
                for (int y = 0; y < shot->h; ++y) {
                    for (int x = 0; x < shot->w; ++x) {
                        const std::uint32_t p = shot->at(x, y);
                        if (inside(band, x, y)) {
                            in_band += p == letter ? 1 : 0;
                        } else {
                            elsewhere += p != 0 ? 1 : 0;
                        }
                    }
                }
                // The whole text is some 0.5% of the picture.
                letters_seen = in_band >= static_cast<long>(picture.w) * picture.h / 600 &&
                               elsewhere * 4 < in_band;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(letters_seen) << "no screenshot showed the finale's text";
    EXPECT_EQ(status, 0) << show.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Desktop, PressingAKey,
                         ::testing::Values("x", "Return", "ctrl+a", "alt+x", "Up", "F12"),
                         param_name);

struct Ending {
    const char* name;
    std::function<void(Show&, const VirtualScreen&)> act;
    bool window_manager = false;  // openbox manages the window
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class EndsAtOnce : public WindowTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndsAtOnce, WithStatusZero) {
    OPEN_SCREEN_OR_SKIP(GetParam().window_manager);
    // Performances without end, at 10 frames a second: only the request ends
    // them, and going through the finale instead would take over 40 s.
    Show show(*screen_, {"c"}, {{"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FPS", "10"}});
    ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
    ASSERT_TRUE(show.wait_until_drawing()) << show.stderr_text();
    GetParam().act(show, *screen_);
    const std::optional<int> status = show.process().wait_for(30s);
    EXPECT_EQ(status, 0) << show.stderr_text();
    EXPECT_EQ(show.stdout_text(), "");
    EXPECT_EQ(show.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, EndsAtOnce,
    ::testing::Values(
        Ending{"Escape", [](Show& s, const VirtualScreen&) { ASSERT_TRUE(s.press("Escape")); }},
        Ending{"CloseButton",
               [](Show& s, const VirtualScreen& sc) { sc.ask_to_close(s.window()); }},
        Ending{"Interrupt", [](Show& s, const VirtualScreen&) { s.process().signal(SIGINT); }},
        Ending{"Terminate", [](Show& s, const VirtualScreen&) { s.process().signal(SIGTERM); }},
        // From outside: the window destroyed (XDestroyWindow), or the
        // program's connection to the display cut (XKillClient), as window
        // managers do to a window that does not close when asked.
        Ending{"WindowDestroyed",
               [](Show& s, const VirtualScreen& sc) {
                   ASSERT_TRUE(sc.xdotool({"windowclose", std::to_string(s.window())}));
               }},
        Ending{"WindowDestroyedUnderAWindowManager",
               [](Show& s, const VirtualScreen& sc) {
                   ASSERT_TRUE(sc.xdotool({"windowclose", std::to_string(s.window())}));
               },
               true},
        Ending{"ConnectionKilled",
               [](Show& s, const VirtualScreen& sc) {
                   ASSERT_TRUE(sc.xdotool({"windowkill", std::to_string(s.window())}));
               }},
        Ending{"ConnectionKilledUnderAWindowManager",
               [](Show& s, const VirtualScreen& sc) {
                   ASSERT_TRUE(sc.xdotool({"windowkill", std::to_string(s.window())}));
               },
               true}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// The most pictures the finale can show once a key reached the show, however
// many sparks it has to let die out first: the different pictures it shows
// after a key early in a run (at the ends of frames, and in the pauses between
// letter sparks), and one for each of the at most 800 frames of drains.
long finale_pictures() {
    struct Listener : PcListener {
        int frame = 0;
        long pictures = 0;
        std::vector<std::uint8_t> last;
        bool frame_start(EmulatedPc& pc) override {
            if (++frame == 2) pc.push_key('x');
            return true;
        }
        void frame_end(EmulatedPc& pc, bool) override { look(pc); }
        void idle(EmulatedPc& pc, std::uint16_t) override { look(pc); }
        void look(const EmulatedPc& pc) {
            const auto image = pc.index_image();
            if (frame < 2 || std::equal(image.begin(), image.end(), last.begin(), last.end()))
                return;
            last.assign(image.begin(), image.end());
            ++pictures;
        }
    } listener;
    auto world = std::make_unique<World>();
    EmulatedPc pc;
    pc.set_clock_word(1234);
    pc.set_listener(&listener);
    const char* argv[] = {"sparkshow", nullptr};
    (void)program_main(*world, pc, 1, argv);
    return listener.pictures + 800;
}

TEST_F(WindowTest, FullScreenTogglesWithoutReachingTheShow) {
    OPEN_SCREEN_OR_SKIP(true);
    // Performances without end: a key that reached the program would lead to
    // the finale, which ends the program.
    Show show(*screen_, {"c"},
              {{"SPARKSHOW_SEED", "1234"}, {"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FPS", "240"}});
    ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
    const VirtualScreen::Geometry window = screen_->geometry(show.window());
    ASSERT_LT(window.w, screen_->width());

    const auto becomes = [&](bool full) {
        const auto end = Clock::now() + 10s;
        while (Clock::now() < end) {
            const VirtualScreen::Geometry g = screen_->geometry(show.window());
            const bool covers =
                g.x == 0 && g.y == 0 && g.w == screen_->width() && g.h == screen_->height();
            if (full ? covers : (g.w == window.w && g.h == window.h)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    };
    for (const char* key : {"F11", "alt+Return"}) {
        ASSERT_TRUE(show.press(key));
        EXPECT_TRUE(becomes(true)) << key << " did not make the window cover the screen";
        ASSERT_TRUE(show.press(key));
        EXPECT_TRUE(becomes(false)) << key << " did not restore the window";
    }
    // A leaked key would end the program before it showed more pictures than
    // the finale has; each screenshot that differs from the one before shows
    // at least one more. Counting them proves the show went on at any speed.
    // A small window keeps the screenshots quick.
    const long finale = finale_pictures();
    ASSERT_TRUE(screen_->xdotool({"windowsize", std::to_string(show.window()), "320", "240"}));
    long changes = 0;
    std::optional<VirtualScreen::Shot> last;
    (void)show.wait_for_shot(
        [&](const VirtualScreen::Shot& shot) {
            if (last && shot.rgb != last->rgb) ++changes;
            last = shot;
            return changes > finale;
        },
        150s);
    EXPECT_TRUE(show.process().running())
        << "a toggle key reached the show: it ended after " << changes << " pictures, status "
        << show.process().poll().value_or(-1) << " " << show.stderr_text();
    EXPECT_GT(changes, finale) << "the show was too slow to tell";
    ASSERT_TRUE(show.press("Escape"));
    EXPECT_EQ(show.process().wait_for(10s), 0);
}

TEST(NoDisplay, IsAnErrorWithStatusOne) {
    const std::string err = temp_path("stderr");
    Process p = Process::start({show_binary},
                               {{"DISPLAY", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"SDL_VIDEODRIVER", std::nullopt},
                                {"SPARKSHOW_MUTE", "1"}},
                               {}, err);
    EXPECT_EQ(p.wait_for(30s), 1);
    const std::vector<std::string> lines = lines_of(read_file(err));
    ASSERT_EQ(lines.size(), 1u) << read_file(err);
    EXPECT_EQ(lines[0].rfind("sparkshow: cannot open a window: ", 0), 0u) << lines[0];
    std::remove(err.c_str());
}

struct BadSetting {
    const char* name;
    const char* value;
    const char* message;
};

void PrintTo(const BadSetting& b, std::ostream* os) { *os << b.name << "=\"" << b.value << "\""; }

class BadSettings : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadSettings, AreRefusedWithStatusTwo) {
    const BadSetting& b = GetParam();
    const std::string err = temp_path("stderr");
    Process p =
        Process::start({show_binary}, {{b.name, b.value}, {"DISPLAY", std::nullopt}}, {}, err);
    EXPECT_EQ(p.wait_for(30s), 2);
    EXPECT_EQ(read_file(err), std::string("sparkshow: ") + b.message + "\n");
    std::remove(err.c_str());
}

#define FPS_RULE "SPARKSHOW_FPS must be a whole number from 10 to 240, not "
INSTANTIATE_TEST_SUITE_P(
    Desktop, BadSettings,
    ::testing::Values(BadSetting{"SPARKSHOW_FPS", "9", FPS_RULE "\"9\""},
                      BadSetting{"SPARKSHOW_FPS", "241", FPS_RULE "\"241\""},
                      BadSetting{"SPARKSHOW_FPS", "abc", FPS_RULE "\"abc\""},
                      BadSetting{"SPARKSHOW_FPS", "", FPS_RULE "\"\""},
                      BadSetting{
                          "SPARKSHOW_SEED", "x",
                          "SPARKSHOW_SEED must be a whole number from 0 to 65535, not \"x\""}),
    [](const ::testing::TestParamInfo<BadSetting>& info) {
        return name_of(std::string(info.param.name).substr(10)) + "_" + name_of(info.param.value);
    });

// --- sound ---------------------------------------------------------------------------

// The samples the show's frames make, rendered as the desktop host renders them.
std::vector<std::int16_t> reference_sound(std::uint16_t seed, int fps) {
    struct Listener : PcListener {
        ClickSound clicks{48000};
        std::vector<std::int16_t> samples;
        std::vector<std::int16_t> frame;
        int fps = 60;
        int remainder = 0;
        void frame_end(EmulatedPc& pc, bool) override {
            remainder += 48000;
            frame.assign(static_cast<std::size_t>(remainder / fps), 0);
            remainder %= fps;
            clicks.render(pc.speaker_edges(), pc.frame_work(), frame);
            samples.insert(samples.end(), frame.begin(), frame.end());
        }
    } listener;
    listener.fps = fps;
    auto world = std::make_unique<World>();
    EmulatedPc pc;
    pc.set_clock_word(seed);
    pc.set_listener(&listener);
    const char* argv[] = {"sparkshow", nullptr};
    (void)program_main(*world, pc, 1, argv);
    return listener.samples;
}

struct Heard {
    std::vector<std::int16_t> values;  // the samples that are not silence, in order
};

Heard sounds_of(const std::vector<std::int16_t>& samples) {
    Heard s;
    for (std::int16_t v : samples) {
        if (v != 0) s.values.push_back(v);
    }
    return s;
}

class SoundTest : public WindowTest {};

TEST_F(SoundTest, CracklingFramesClickAndQuietFramesAreSilent) {
    OPEN_SCREEN_OR_SKIP(false, false);
    const int fps = 240;
    const std::string file = temp_path("audio.raw");
    std::optional<int> status;
    {
        // One whole performance and the finale, untouched: SDL's disk driver
        // writes what the device plays, 16-bit mono at 48 kHz.
        Show show(*screen_, {},
                  {{"SPARKSHOW_SEED", "1234"},
                   {"SPARKSHOW_FPS", std::to_string(fps)},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", file}});
        status = show.process().wait_for(120s);
        ASSERT_EQ(status, 0) << show.stderr_text();
        EXPECT_EQ(show.stderr_text(), "");
    }
    const std::string raw = read_file(file);
    std::remove(file.c_str());
    std::vector<std::int16_t> played(raw.size() / 2);
    std::memcpy(played.data(), raw.data(), played.size() * 2);

    const std::vector<std::int16_t> expected = reference_sound(1234, fps);
    const Heard want = sounds_of(expected);
    const Heard got = sounds_of(played);
    ASSERT_GT(want.values.size(), 1000u) << "the show crackles";
    // Only silence is ever added or left out: the clicks are all there, in
    // order. (How long the quiet stretches stay depends on how the machine
    // keeps up with the frames; the queue's controller is tested against
    // simulated clocks in sound_test.cpp.)
    ASSERT_EQ(got.values.size(), want.values.size());
    EXPECT_TRUE(got.values == want.values);
}

TEST_F(SoundTest, MutedOpensNoDeviceAndAMissingDeviceOnlyWarns) {
    OPEN_SCREEN_OR_SKIP();
    const std::string file = temp_path("muted.raw");
    {
        Show show(
            *screen_, {"c"},
            {{"SPARKSHOW_MUTE", "1"}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}});
        ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
        // The frames begin once the sound is set up (or not).
        ASSERT_TRUE(show.wait_until_drawing()) << show.stderr_text();
        ASSERT_TRUE(show.press("Escape"));
        EXPECT_EQ(show.process().wait_for(10s), 0);
        EXPECT_EQ(show.stderr_text(), "");
    }
    struct stat st {};
    EXPECT_NE(stat(file.c_str(), &st), 0) << "the muted show opened the sound device";
    std::remove(file.c_str());

    Show show(*screen_, {"c"}, {{"SDL_AUDIODRIVER", "no-such-driver"}});
    ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
    ASSERT_TRUE(show.wait_until_drawing()) << show.stderr_text();
    ASSERT_TRUE(show.press("Escape"));
    EXPECT_EQ(show.process().wait_for(10s), 0);
    const std::vector<std::string> lines = lines_of(show.stderr_text());
    ASSERT_EQ(lines.size(), 1u) << show.stderr_text();
    EXPECT_EQ(lines[0].rfind("sparkshow: no sound: ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace sparkshow::desktop
