// The show on Wayland, in a sway session of the test's own (headless, no
// Xwayland): its window's picture is the recorder's, windowed and full
// screen, in every drawing mode; the X11 screensaver's modes say that they
// need X11; the layer screensaver covers every output with the recorder's
// picture, ends at a key or the pointer, and says in one line where it
// cannot be shown.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/frame_report.h"
#include "support/png_picture.h"
#include "support/process.h"
#include "support/sway_session.h"
#include "support/temp_files.h"

namespace sparkshow::desktop {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::Env;
using test::PngPicture;
using test::Process;
using test::read_file;
using test::SwaySession;

const std::string show_binary = SPARKSHOW_BINARY;
constexpr std::uint64_t held_frame = 90;

// The recorder's picture of `frame` of seed 1234 at w x h.
PngPicture recorded(std::uint64_t frame, int w, int h) {
    const std::string png =
        test::temp_path("expected_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    const test::RunResult r = test::run_command(
        {SPARKSHOW_RECORD, "--seed", "1234", "--frames", std::to_string(frame), "--png", png,
         "--size", std::to_string(w) + "x" + std::to_string(h), "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
    PngPicture p = test::read_png(png);
    std::remove(png.c_str());
    return p;
}

long differing(const PngPicture& a, const PngPicture& b) {
    if (a.w != b.w || a.h != b.h) return -1;
    long n = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) n += a.rgb[i] != b.rgb[i] ? 1 : 0;
    return n;
}

// Grabs with `grab` until the picture equals `expected`, or `process` ends,
// or the limit (against a hang) passes; the pixels that differed last.
template <typename Grab>
long wait_for_picture(const Grab& grab, const PngPicture& expected, Process& process) {
    long differ = -1;
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end && process.running()) {
        differ = differing(grab(), expected);
        if (differ == 0) break;
        std::this_thread::sleep_for(50ms);
    }
    return differ;
}

// Waits until the frame report names `frame`.
bool wait_for_frame(const std::string& report, std::uint64_t frame, Process& process) {
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end && process.running()) {
        const auto frames = test::parse_frame_report(read_file(report));
        if (!frames.empty() && frames.back().frame >= frame) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

constexpr int output_w = 1024;
constexpr int output_h = 600;
constexpr int window_w = 640;
constexpr int window_h = 480;

class WaylandWindow : public ::testing::TestWithParam<const char*> {};

// Windowed (floating at the top left, 640x480) and then full screen on a
// 1024x600 output: the window shows the recorder's picture of the held frame
// at each size, and closed it ends with status 0. (Keys are not typed here:
// SDL 2.26's Wayland keyboard can crash on the keymaps of wtype's virtual
// keyboards, which come and go with each wtype.)
TEST_P(WaylandWindow, ShowsTheRecordersPictureWindowedAndFullScreen) {
    std::string why;
    const auto sway = SwaySession::open(
        {{output_w, output_h, 0, 0}},
        "for_window [app_id=\"sparkshow\"] floating enable, resize set " +
            std::to_string(window_w) + " " + std::to_string(window_h) + ", move position 0 0",
        {show_binary}, why);
    if (!sway) GTEST_SKIP() << why;
    const PngPicture small = recorded(held_frame, window_w, window_h);
    const PngPicture large = recorded(held_frame, output_w, output_h);
    ASSERT_EQ(small.w, window_w);
    ASSERT_EQ(large.w, output_w);

    const std::string report = sway->path("frames.txt");
    const std::string err = sway->path("stderr");
    Env env = {{"SPARKSHOW_MUTE", "1"},
               {"SPARKSHOW_FRAME_REPORT", report},
               {"SPARKSHOW_HOLD_FRAME", std::to_string(held_frame)},
               {"SDL_VIDEODRIVER", std::nullopt}};
    if (std::string(GetParam()) == "gpu")
        env.emplace_back("LSAN_OPTIONS", "suppressions='" SPARKSHOW_GPU_SUPPRESSIONS "'");
    Process show = sway->start(
        {sway->program(show_binary), "--seed", "1234", "--render", GetParam()}, env, {}, err);
    ASSERT_TRUE(wait_for_frame(report, held_frame, show)) << read_file(err) << sway->log();

    EXPECT_EQ(wait_for_picture([&] { return sway->grab(0, 0, window_w, window_h); }, small, show),
              0)
        << "the window's picture is not the recorder's: " << read_file(err);

    ASSERT_EQ(sway->swaymsg({"[app_id=sparkshow]", "fullscreen", "enable"}), 0);
    EXPECT_EQ(wait_for_picture([&] { return sway->grab("HEADLESS-1"); }, large, show), 0)
        << "full screen, the picture is not the recorder's: " << read_file(err);

    // Closed by the compositor (as its close key does), it ends with status
    // 0, the held frame its last.
    ASSERT_EQ(sway->swaymsg({"[app_id=sparkshow]", "kill"}), 0);
    EXPECT_EQ(show.wait_for(60s), 0) << read_file(err);
    const auto frames = test::parse_frame_report(read_file(report));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().frame, held_frame);
    const std::string said = read_file(err);
    if (std::string(GetParam()) == "gpu") {
        // Mesa draws on the CPU here: said once, nothing else.
        EXPECT_EQ(said.find("sparkshow: the renderer is a software rasteriser ("), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    } else {
        EXPECT_EQ(said, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Wayland, WaylandWindow, ::testing::Values("auto", "software", "gpu"));

// The screensaver's X11 modes, without an X display, say so in one line.
TEST(WaylandScreensaver, XModesSayTheyNeedX11) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-root"}, {"--window-id", "0x400001"}}) {
        std::vector<std::string> argv = {show_binary};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string err = test::temp_path("stderr");
        Process p = Process::start(argv,
                                   {{"DISPLAY", std::nullopt},
                                    {"WAYLAND_DISPLAY", "wayland-0"},
                                    {"SDL_VIDEODRIVER", std::nullopt}},
                                   {}, err);
        EXPECT_EQ(p.wait_for(30s), 1) << args[0];
        EXPECT_EQ(read_file(err),
                  "sparkshow: cannot draw into the window: -root and --window-id draw into X11 "
                  "windows and need an X display (DISPLAY is not set); on Wayland, --layer is "
                  "the screensaver\n");
        std::remove(err.c_str());
    }
}

// --- the layer screensaver -----------------------------------------------------

// Two outputs of other shapes than 4:3, side by side: the same frame of the
// same show on each, at its size between bars, as the recorder draws it; a
// key ends it with status 0.
TEST(LayerScreensaver, ShowsTheRecordersPictureOnEveryOutputAndEndsAtAKey) {
    if (test::find_program("wtype").empty()) GTEST_SKIP() << "wtype is not installed";
    const std::vector<test::SwayOutput> outputs = {{1024, 600, 0, 0}, {768, 1024, 1024, 0}};
    std::string why;
    const auto sway = SwaySession::open(outputs, "", {show_binary}, why);
    if (!sway) GTEST_SKIP() << why;
    const std::string report = sway->path("frames.txt");
    const std::string err = sway->path("stderr");
    Process show = sway->start(
        {sway->program(show_binary), "--layer", "--seed", "1234"},
        {{"SPARKSHOW_FRAME_REPORT", report}, {"SPARKSHOW_HOLD_FRAME", std::to_string(held_frame)}},
        {}, err);
    ASSERT_TRUE(wait_for_frame(report, held_frame, show)) << read_file(err) << sway->log();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string name = "HEADLESS-" + std::to_string(i + 1);
        const PngPicture expected = recorded(held_frame, outputs[i].width, outputs[i].height);
        ASSERT_EQ(expected.w, outputs[i].width);
        EXPECT_EQ(wait_for_picture([&] { return sway->grab(name); }, expected, show), 0)
            << name << " does not show the recorder's picture: " << read_file(err);
    }
    // Each wtype plugs in a keyboard of its own, which the compositor may
    // announce to the show only after the key went by: typed again until the
    // show has one.
    std::optional<int> status;
    const auto end = Clock::now() + 60s;
    while (!status && Clock::now() < end) {
        ASSERT_EQ(sway->run({"wtype", "-k", "space"}), 0);
        status = show.wait_for(500ms);
    }
    EXPECT_EQ(status, 0) << read_file(err);
    EXPECT_EQ(read_file(err), "");
}

struct PointerCase {
    const char* name;
    std::vector<std::string> steps;  // virtual_pointer's; the first move brings it in
    bool ends;
};

void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class LayerPointer : public ::testing::TestWithParam<PointerCase> {};

// The pointer ends the show by a click, a scroll or a move of more than a
// few pixels from where it came in; a smaller move does not (the show goes
// on, and SIGTERM ends it, with status 0 too).
TEST_P(LayerPointer, EndsTheShowOrNot) {
    const PointerCase& c = GetParam();
    std::string why;
    const auto sway =
        SwaySession::open({{800, 600, 0, 0}}, "", {show_binary, VIRTUAL_POINTER}, why);
    if (!sway) GTEST_SKIP() << why;
    // The pointer is plugged in first, so that the show has it from the start.
    const std::string go = sway->path("go");
    std::vector<std::string> argv = {sway->program(VIRTUAL_POINTER), "wait-for:" + go};
    argv.insert(argv.end(), c.steps.begin(), c.steps.end());
    Process pointer = sway->start(argv, {}, {}, {});
    const auto plugged_by = Clock::now() + 60s;
    while (pointer.running() && Clock::now() < plugged_by &&
           sway->ask({"-t", "get_inputs"}).find("\"type\": \"pointer\"") == std::string::npos)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(pointer.running()) << sway->log();

    const std::string report = sway->path("frames.txt");
    const std::string err = sway->path("stderr");
    Process show = sway->start({sway->program(show_binary), "--layer", "--seed", "1234"},
                               {{"SPARKSHOW_FRAME_REPORT", report}}, {}, err);
    ASSERT_TRUE(wait_for_frame(report, 10, show)) << read_file(err) << sway->log();
    std::ofstream(go).put('\n');
    ASSERT_EQ(pointer.wait_for(60s), 0) << sway->log();
    if (c.ends) {
        EXPECT_EQ(show.wait_for(60s), 0) << read_file(err);
    } else {
        // Long after the compositor passed the moves on, the show is still on.
        const auto frames = test::parse_frame_report(read_file(report));
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(wait_for_frame(report, frames.back().frame + 30, show))
            << "a move within the slack ended the show: " << read_file(err);
        show.signal(SIGTERM);
        EXPECT_EQ(show.wait_for(60s), 0) << read_file(err);
    }
    EXPECT_EQ(read_file(err), "");
}

INSTANTIATE_TEST_SUITE_P(
    Wayland, LayerPointer,
    ::testing::Values(PointerCase{"Move", {"move:1,0", "move:10,0"}, true},
                      PointerCase{"Click", {"move:1,0", "click"}, true},
                      PointerCase{"Scroll", {"move:1,0", "scroll"}, true},
                      PointerCase{
                          "MoveWithinSlack", {"move:1,0", "move:3,-4", "move:-4,3"}, false}),
    [](const ::testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); });

// The compositor gone while the show is on: one line and status 1.
TEST(LayerScreensaver, SaysSoWhenTheCompositorGoes) {
    std::string why;
    const auto sway = SwaySession::open({{800, 600, 0, 0}}, "", {show_binary}, why);
    if (!sway) GTEST_SKIP() << why;
    const std::string report = sway->path("frames.txt");
    const std::string err = sway->path("stderr");
    Process show = sway->start({sway->program(show_binary), "--layer"},
                               {{"SPARKSHOW_FRAME_REPORT", report}}, {}, err);
    ASSERT_TRUE(wait_for_frame(report, 10, show)) << read_file(err) << sway->log();
    sway->end_compositor();
    EXPECT_EQ(show.wait_for(60s), 1);
    const std::string said = read_file(err);
    EXPECT_TRUE(said.starts_with("sparkshow: the connection to the Wayland compositor was lost: "))
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Where the show cannot be shown, one line and status 1: a compositor
// without the layer shell, and none at all.
TEST(LayerScreensaver, WithoutALayerShellOrACompositorSaysSoInOneLine) {
    // Short: a socket's path has room for 107 bytes.
    const char* tmp = std::getenv("TMPDIR");
    std::string runtime =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sparkshow-XXXXXX";
    ASSERT_NE(mkdtemp(runtime.data()), nullptr);
    Process compositor =
        Process::start({BARE_COMPOSITOR, "bare-0"}, {{"XDG_RUNTIME_DIR", runtime}});
    const auto up_by = Clock::now() + 60s;
    while (!std::filesystem::exists(runtime + "/bare-0") && compositor.running() &&
           Clock::now() < up_by)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(runtime + "/bare-0"));
    const struct {
        const char* display;
        std::string said;
    } cases[] = {
        {"bare-0",
         "sparkshow: the Wayland compositor has no layer shell (zwlr_layer_shell_v1), which "
         "--layer needs\n"},
        {"none-here",
         "sparkshow: --layer cannot reach the Wayland compositor \"none-here\": No such file or "
         "directory\n"},
    };
    for (const auto& c : cases) {
        const std::string err = test::temp_path("stderr");
        Process show = Process::start({show_binary, "--layer"},
                                      {{"XDG_RUNTIME_DIR", runtime},
                                       {"WAYLAND_DISPLAY", c.display},
                                       {"DISPLAY", std::nullopt}},
                                      {}, err);
        EXPECT_EQ(show.wait_for(60s), 1) << c.display;
        EXPECT_EQ(read_file(err), c.said);
        std::remove(err.c_str());
    }
    compositor.stop();
    std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace sparkshow::desktop
