// What the Windows tests share: the Windows programs run under Wine, each
// test in a Wine prefix of its own (sharing the drive C of the prefix the
// setup test made), on a virtual X display of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/frame_report.h"
#include "support/png_picture.h"
#include "support/temp_files.h"
// Last: it brings Xlib, whose macros would clash with the headers above.
#include "support/virtual_display.h"

namespace sparkshow::windows {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Clock;
using test::Env;
using test::PngPicture;
using test::Process;
using test::read_file;
using test::read_png;
using test::temp_path;
using test::VirtualScreen;

inline const std::string exe = SPARKSHOW_WINDOWS_EXE;
inline const std::string scr = SPARKSHOW_WINDOWS_SCR;

// A path as a Windows program opens it: on Wine's drive Z, the whole file system.
inline std::string windows_path(const std::string& path) { return "Z:" + path; }

// The show's frame report, read by the tests' one reader.
using test::ReportedFrame;

inline std::vector<ReportedFrame> read_report(const std::string& path) {
    return test::parse_frame_report(read_file(path));
}

// The recorder's trace of a show (`args` choose it: --seed, --arg, --key,
// --frames): each frame's number and CRC, or that it read a key (a frame
// that read one is "FRAME key" in the trace, without its CRC).
inline std::vector<ReportedFrame> recorder_frames(const std::vector<std::string>& args) {
    std::vector<std::string> record = {SPARKSHOW_RECORD, "--trace", "-", "--quiet"};
    record.insert(record.end(), args.begin(), args.end());
    const test::RunResult r = test::run_command(record);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<ReportedFrame> frames;
    for (const std::string& line : test::split_lines(r.out)) {
        std::istringstream in(line);
        ReportedFrame f;
        std::string word;
        if (!(in >> f.frame >> word)) continue;
        f.key = word == "key";
        while (!f.key && in >> word) f.crc = word;
        frames.push_back(f);
    }
    return frames;
}

// The recorder's frames of the show of clock word `seed`, repeated (as the
// screensaver and the shared shows' tests play it), up to frame `frames`.
inline std::vector<ReportedFrame> recorded_show(std::uint16_t seed, std::uint64_t frames) {
    return recorder_frames(
        {"--seed", std::to_string(seed), "--arg", "c", "--frames", std::to_string(frames)});
}

// A top-down 32-bit BMP file as the show saves its picture; empty when it is
// not one.
inline PngPicture read_bmp(const std::string& path) {
    const std::string bytes = read_file(path);
    PngPicture p;
    const auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return p;
    const int w = static_cast<int>(word(18));
    const int h = -static_cast<int>(word(22));
    const std::uint32_t offset = word(10);
    if (w <= 0 || h <= 0 || bytes.size() < offset + std::size_t{4} * w * h) return p;
    p.w = w;
    p.h = h;
    p.rgb.resize(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = word(offset + 4 * i) & 0xFFFFFFu;
    return p;
}

class WineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A prefix of the test's own: its own wineserver and desktop, on its
        // own display; drive C is the shared one's.
        const fs::path shared = SPARKSHOW_WINE_PREFIX;
        ASSERT_TRUE(fs::exists(shared / "system.reg")) << "no Wine prefix at " << shared;
        prefix_ = temp_path("wine");
        fs::create_directories(prefix_ / "dosdevices");
        for (const char* file : {"system.reg", "user.reg", "userdef.reg", ".update-timestamp"})
            fs::copy_file(shared / file, prefix_ / file);
        fs::create_directory_symlink(shared / "drive_c", prefix_ / "drive_c");
        fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
        fs::create_directory_symlink("/", prefix_ / "dosdevices" / "z:");
    }
    void TearDown() override {
        // Ends this prefix's wineserver and what still runs in it.
        if (!prefix_.empty()) {
            test::Launch launch;
            launch.env = {"WINEPREFIX=" + prefix_.string(), "TMPDIR=" + prefix_.string()};
            test::run_command({SPARKSHOW_WINESERVER, "-k"}, launch);
            std::error_code ignored;
            fs::remove_all(prefix_, ignored);
        }
    }

    // Opens a display of the test's own; false (and skip_reason_) when none.
    bool open_screen() {
        std::string why;
        screen_ = VirtualScreen::open(false, why);
        if (!screen_) {
            skip_reason_ = why;
            return false;
        }
        if (test::find_program("xdotool").empty()) {
            skip_reason_ = "xdotool is not installed";
            return false;
        }
        return true;
    }

    // The environment of a Windows program: this prefix, Wine quiet, and the
    // display (none when there is no screen). Debian's Wine makes the
    // wineserver's folder (wine-XXXXXX) in $TMPDIR: in the prefix, it goes
    // with it.
    Env wine_env(Env more = {}) const {
        Env env = {
            {"WINEPREFIX", prefix_.string()},
            {"TMPDIR", prefix_.string()},
            {"WINEDEBUG", "-all"},
            {"DISPLAY", screen_ ? std::optional<std::string>(screen_->name()) : std::nullopt}};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // Starts `program` (a Windows program) with `args` under Wine.
    Process start(const std::string& program, const std::vector<std::string>& args, Env env = {}) {
        std::vector<std::string> argv = {SPARKSHOW_WINE, program};
        argv.insert(argv.end(), args.begin(), args.end());
        out_ = temp_path("stdout");
        err_ = temp_path("stderr");
        return Process::start(argv, wine_env(std::move(env)), out_, err_);
    }
    std::string stdout_text() const { return read_file(out_); }
    std::string stderr_text() const { return read_file(err_); }

    // Waits until `process` reports frame `frame` in `report`, or (with
    // wait_for_frames) `count` frames; false when it ended first, or after a
    // limit only against a hang.
    static bool wait_for_frame(Process& process, const std::string& report, std::uint64_t frame) {
        return wait_for_report(process, report, [&](const std::vector<ReportedFrame>& frames) {
            return !frames.empty() && frames.back().frame >= frame;
        });
    }
    static bool wait_for_frames(Process& process, const std::string& report, std::size_t count) {
        return wait_for_report(process, report, [&](const std::vector<ReportedFrame>& frames) {
            return frames.size() >= count;
        });
    }
    template <class Done>
    static bool wait_for_report(Process& process, const std::string& report, Done done) {
        const auto end = Clock::now() + 120s;
        while (process.running() && Clock::now() < end) {
            if (done(read_report(report))) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    Window root() const { return DefaultRootWindow(screen_->display()); }
    bool type(const std::vector<std::string>& keys, Window w) const {
        std::vector<std::string> args = {"key", "--delay", "0"};
        args.insert(args.end(), keys.begin(), keys.end());
        return screen_->xdotool({"windowfocus", "--sync", std::to_string(w)}) &&
               screen_->xdotool(args);
    }

    fs::path prefix_;
    std::unique_ptr<VirtualScreen> screen_;
    std::string skip_reason_;
    std::string out_;
    std::string err_;
};

#define OPEN_SCREEN_OR_SKIP()                             \
    do {                                                  \
        if (!open_screen()) GTEST_SKIP() << skip_reason_; \
    } while (false)

}  // namespace sparkshow::windows
