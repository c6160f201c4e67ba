// What the window tests share: the show under test on a virtual display of
// its own (tests/support: processes, files, the display), and what its
// picture should hold.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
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

#include "host/click_sound.h"
#include "host/geometry.h"
#include "machine/machine.h"
#include "pc/ega_colours.h"
#include "pc/emulated_pc.h"
#include "show/show.h"
#include "world.h"

// Last: it brings Xlib, whose macros (None, Bool, Status) would clash with the
// headers above.
#include "support/temp_files.h"
#include "support/virtual_display.h"

namespace sparkshow::desktop {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline const char* const show_binary = SPARKSHOW_BINARY;

// For a run that draws with SDL's renderer: a sanitizer build's leak check
// leaves out what OpenGL and the graphics driver keep, and nothing else.
inline std::pair<std::string, std::optional<std::string>> gpu_driver_leaks() {
    return {"LSAN_OPTIONS", "suppressions='" SPARKSHOW_GPU_SUPPRESSIONS "'"};
}

// What a run with `--render gpu` says on the virtual display, where every
// renderer draws on the CPU (Mesa's llvmpipe, SDL's own): that it is a
// software rasteriser, once.
inline bool says_software_rasteriser_once(const std::string& err) {
    const std::string head = "sparkshow: the renderer is a software rasteriser (";
    const std::string tail = "), slower than --render software\n";
    return err.size() > head.size() + tail.size() && err.starts_with(head) && err.ends_with(tail) &&
           std::count(err.begin(), err.end(), '\n') == 1;
}

// The processes, files and display of the support layer, by their old names.
using test::Env;
using test::Process;
using test::read_file;
using test::temp_path;
using test::VirtualScreen;
inline std::string find_on_path(const std::string& name) { return test::find_program(name); }
inline std::vector<std::string> lines_of(const std::string& text) {
    return test::split_lines(text);
}

// --- what the picture holds ------------------------------------------------------

inline std::uint32_t rgb_of_index(int i) {
    const Rgb c = ega_colour(default_palette[static_cast<std::size_t>(i)]);
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// A source pixel's rectangle of the screen mapped into the window's picture.
inline Rect to_window(const Rect& picture, int sx0, int sy0, int sx1, int sy1) {
    const int x0 = picture.x + sx0 * picture.width / screen_width;
    const int y0 = picture.y + sy0 * picture.height / screen_height;
    const int x1 = picture.x + sx1 * picture.width / screen_width;
    const int y1 = picture.y + sy1 * picture.height / screen_height;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

inline bool inside(const Rect& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// --- the show under test -------------------------------------------------------------

class Show {
public:
    Show(const VirtualScreen& screen, std::vector<std::string> args, Env env) : screen_(screen) {
        // Files of their own for each show of a test, several at once.
        static int shows = 0;
        const std::string n = std::to_string(++shows);
        out_ = temp_path("stdout" + n);
        err_ = temp_path("stderr" + n);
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
