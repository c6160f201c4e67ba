// The Windows programs as a user meets them, under Wine: their command
// lines, their picture against the recorder's, keys typed into the window,
// the screensaver's preview and full screen, and the DLLs they need.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "display_state.h"
#include "host/geometry.h"
#include "host/sharp_scaler.h"
#include "options.h"
#include "pc/ega_colours.h"
#include "wine_harness.h"

namespace sparkshow::windows {
namespace {

// --- the command line, read here -------------------------------------------------

struct ModeCase {
    const char* name;
    std::vector<const char*> args;
    Mode mode;
    std::uintptr_t parent = 0;
    std::vector<std::string> show_args = {};
    Invocation::Action action = Invocation::Action::play;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ScreensaverArguments : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ScreensaverArguments, NameTheMode) {
    std::string error;
    const auto inv = read_invocation(Program::screensaver, GetParam().args, error);
    ASSERT_TRUE(inv.has_value()) << error;
    EXPECT_EQ(inv->action, GetParam().action);
    EXPECT_EQ(inv->mode, GetParam().mode);
    EXPECT_EQ(inv->parent, GetParam().parent);
    if (inv->action != Invocation::Action::play) return;
    // Everywhere but its own window the screensaver repeats without end, silent.
    const bool own = GetParam().mode == Mode::window;
    EXPECT_EQ(inv->show_args, own ? GetParam().show_args : std::vector<std::string>{"c"});
    EXPECT_EQ(inv->settings.mute, !own);
}

constexpr auto settings = Invocation::Action::settings;
INSTANTIATE_TEST_SUITE_P(
    Windows, ScreensaverArguments,
    ::testing::Values(ModeCase{"Slash", {"/s"}, Mode::screensaver},
                      ModeCase{"DashUpperCase", {"-S"}, Mode::screensaver},
                      ModeCase{"PreviewHandleApart", {"/p", "1234"}, Mode::preview, 1234},
                      ModeCase{"PreviewHandleAfterColon", {"/P:987654"}, Mode::preview, 987654},
                      ModeCase{"PreviewDash", {"-p", "66"}, Mode::preview, 66},
                      ModeCase{"Settings", {"/c"}, Mode::window, 0, {}, settings},
                      ModeCase{"SettingsWithHandle", {"/C:4242"}, Mode::window, 4242, {}, settings},
                      ModeCase{"SettingsHandleApart", {"/c", "77"}, Mode::window, 77, {}, settings},
                      ModeCase{"SettingsDash", {"-c"}, Mode::window, 0, {}, settings},
                      ModeCase{"None", {}, Mode::window, 0, {}, settings},
                      ModeCase{"ShowsOwnWord", {"c"}, Mode::window, 0, {"c"}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(ProgramArguments, ReadOptionsAndRefuseMistakes) {
    struct Case {
        Program program;
        std::vector<const char*> args;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {Program::exe,
         {"--seed", "1234", "--fps=30", "--look", "crt", "--mute", "--tile", "3x2+2+1", "c"},
         ""},
        {Program::exe,
         {"--tile", "2x1+2+0"},
         "--tile must be CxR+X+Y: a wall of C by R screens (1 to 16 each), this one at column X "
         "and row Y from 0, not \"2x1+2+0\""},
        {Program::exe, {"--bogus"}, "unknown option --bogus (see sparkshow --help)"},
        {Program::exe, {"--fps", "5"}, "--fps must be a whole number from 10 to 240, not \"5\""},
        {Program::exe, {"--seed"}, "--seed needs a value (see sparkshow --help)"},
        {Program::exe, {"--look", "vga"}, "--look must be exact, crt or long, not \"vga\""},
        {Program::exe, {"--at", "+30", "c"}, ""},
        {Program::screensaver, {"/s", "--at=2026-12-31T23:59:30+01:00"}, ""},
        {Program::exe,
         {"--at", "noon"},
         "--at must be a time with its zone (2026-12-31T23:59:30Z), a clock time (23:59:30) or "
         "+SECONDS, not \"noon\""},
        {Program::exe, {"/s"}, ""},  // the show's own word in the .exe
        {Program::screensaver, {"/p"}, "/p needs the parent window's handle"},
        {Program::screensaver, {"/p:0"}, "/p needs the parent window's handle, not \"0\""},
        {Program::screensaver, {"/s:12"}, "/s takes no window handle"},
        {Program::screensaver, {"/c:x"}, "/c takes the settings' owner window's handle, not \"x\""},
        {Program::screensaver,
         {"/s", "--fullscreen"},
         "--fullscreen is for the show's own window (see sparkshow.scr --help)"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto inv = read_invocation(c.program, c.args, error);
        EXPECT_EQ(inv.has_value(), c.error.empty()) << c.args.front();
        EXPECT_EQ(error, c.error) << c.args.front();
    }
    std::string error;
    const auto inv = read_invocation(Program::exe, cases[0].args, error);
    ASSERT_TRUE(inv.has_value());
    EXPECT_EQ(inv->settings.seed, 1234);
    EXPECT_EQ(inv->settings.fps, 30);
    EXPECT_EQ(inv->settings.look, look::Look::crt);
    EXPECT_TRUE(inv->settings.mute);
    EXPECT_EQ(inv->settings.tile, (Tile{3, 2, 2, 1}));
    EXPECT_EQ(inv->show_args, std::vector<std::string>{"c"});
}

// A shared show is seeded as a PC started at its moment would be, unless a
// seed is given.
TEST(ProgramArguments, ASharedShowIsSeededFromItsStart) {
    struct Case {
        std::vector<const char*> args;
        std::optional<std::uint16_t> seed;
    };
    const Case cases[] = {
        {{"--at", "2026-12-31T23:59:30.45Z"}, 30 * 256 + 45},
        {{"--at", "2026-12-31T23:59:07+01:00", "--seed", "77"}, 77},
        {{"--seed", "78"}, 78},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto inv = read_invocation(Program::exe, c.args, error);
        ASSERT_TRUE(inv.has_value()) << error;
        EXPECT_EQ(show_seed(inv->settings.seed, inv->settings.at), c.seed) << c.args.size();
    }
}

// --- the programs under Wine -----------------------------------------------------------

// --- the display's state, read here ----------------------------------------------------

TEST(DisplayState, TheNotificationsValuesSayWhetherThePictureIsSeen) {
    const std::pair<std::uint32_t, std::optional<bool>> cases[] = {
        {0, false},         // off
        {1, true},          // on
        {2, true},          // dimmed: still seen
        {3, std::nullopt},  // not documented: the state stays as it was
        {0xFFFFFFFF, std::nullopt},
    };
    for (const auto& [data, shown] : cases) EXPECT_EQ(display_shows_picture(data), shown) << data;
}

TEST(Programs, NeedOnlyWindowsOwnDlls) {
    const std::set<std::string> system = {"KERNEL32.dll", "USER32.dll",   "GDI32.dll",
                                          "WINMM.dll",    "SHELL32.dll",  "msvcrt.dll",
                                          "ADVAPI32.dll", "COMCTL32.dll", "WS2_32.dll"};
    for (const std::string& program : {exe, scr}) {
        const test::RunResult r = test::run_command({SPARKSHOW_OBJDUMP, "-p", program});
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> dlls;
        for (const std::string& line : test::split_lines(r.out)) {
            const auto at = line.find("DLL Name: ");
            if (at != std::string::npos) dlls.insert(line.substr(at + 10));
        }
        EXPECT_GE(dlls.size(), 3u) << program;
        for (const std::string& dll : dlls)
            EXPECT_TRUE(system.contains(dll)) << program << ": " << dll;
    }
}

struct LineCase {
    const char* name;
    const std::string* program;
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output starts with this
    std::string err;  // standard error is this
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CommandLines : public WineTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CommandLines, AreAnsweredOnTheStandardStreams) {
    Process p = start(*GetParam().program, GetParam().args);
    EXPECT_EQ(p.wait_for(120s), GetParam().status);
    EXPECT_TRUE(stdout_text().starts_with(GetParam().out)) << stdout_text();
    EXPECT_EQ(stderr_text(), GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CommandLines,
    ::testing::Values(
        LineCase{"ExeVersion", &exe, {"--version"}, 0, "sparkshow " SPARKSHOW_VERSION "\n", ""},
        LineCase{"ScrVersion", &scr, {"--version"}, 0, "sparkshow " SPARKSHOW_VERSION "\n", ""},
        LineCase{"ExeHelp", &exe, {"--help"}, 0, "Usage: sparkshow [OPTION]...", ""},
        LineCase{"ScrHelp", &scr, {"/s", "-h"}, 0, "Usage: sparkshow.scr [/s | /p HWND | /c]", ""},
        LineCase{"UnknownOption",
                 &exe,
                 {"--bogus"},
                 2,
                 "",
                 "sparkshow: unknown option --bogus (see sparkshow --help)\n"},
        LineCase{"BadHandle",
                 &scr,
                 {"/p", "x"},
                 2,
                 "",
                 "sparkshow: /p needs the parent window's handle, not \"x\"\n"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// --- the picture ------------------------------------------------------------------------

constexpr std::uint64_t bursts_frame = 820;  // bursts fading into single sparks

class Picture : public WineTest, public ::testing::WithParamInterface<const char*> {};

// Full screen on the 1280x1024 display: the recorder's picture of the same
// frame at that size, pixel for pixel, bars included.
TEST_P(Picture, EqualsTheRecordersPictureOfTheFrame) {
    OPEN_SCREEN_OR_SKIP();
    const std::string look = GetParam();
    const std::string expected_png = temp_path("expected.png");
    const test::RunResult r = test::run_command(
        {SPARKSHOW_RECORD, "--seed", "1234", "--frames", std::to_string(bursts_frame), "--png",
         expected_png, "--size",
         std::to_string(screen_->width()) + "x" + std::to_string(screen_->height()), "--look", look,
         "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const PngPicture expected = read_png(expected_png);
    ASSERT_EQ(expected.w, screen_->width());

    const std::string report = temp_path("report");
    Process show = start(exe, {"--seed", "1234", "--look", look, "--fullscreen", "--mute"},
                         {{"SPARKSHOW_FRAME_REPORT", windows_path(report)},
                          {"SPARKSHOW_HOLD_FRAME", std::to_string(bursts_frame)}});
    ASSERT_TRUE(wait_for_frame(show, report, bursts_frame)) << stderr_text();
    // The window is drawn; what reaches the display may follow a little later.
    long differ = -1;
    std::optional<VirtualScreen::Shot> shot;
    const auto end = Clock::now() + 30s;
    while (differ != 0 && Clock::now() < end) {
        shot = screen_->grab(root());
        ASSERT_TRUE(shot.has_value());
        ASSERT_EQ(shot->rgb.size(), expected.rgb.size());
        differ = 0;
        for (std::size_t i = 0; i < expected.rgb.size(); ++i)
            differ += shot->rgb[i] != expected.rgb[i] ? 1 : 0;
        if (differ != 0) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(differ, 0) << "pixels unlike the recorder's picture of frame " << bursts_frame;
    const long lit = std::count_if(expected.rgb.begin(), expected.rgb.end(),
                                   [](std::uint32_t p) { return p != 0; });
    EXPECT_GT(lit, 1000) << "the frame shows too little to compare";

    const Window w = screen_->find_window(show.pid(), 10s);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(type({"Escape"}, w));
    EXPECT_EQ(show.wait_for(60s), 0) << stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Windows, Picture, ::testing::Values("exact", "crt", "long"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// A window of its own at 4:3; F11 makes it cover the screen and F11 again
// gives it back its place; closing it ends the show with status 0.
TEST_F(WineTest, WindowTogglesFullScreenAndClosingItEndsTheShow) {
    OPEN_SCREEN_OR_SKIP();
    const std::string report = temp_path("report");
    Process show = start(exe, {"--mute", "c"}, {{"SPARKSHOW_FRAME_REPORT", windows_path(report)}});
    const Window w = screen_->find_window(show.pid(), 120s);
    ASSERT_NE(w, 0u) << stderr_text();
    // The window can be up before its first frame on a loaded machine.
    ASSERT_TRUE(wait_for_frames(show, report, 1)) << stderr_text();
    const VirtualScreen::Geometry before = screen_->geometry(w);
    EXPECT_NEAR(before.w * 3, before.h * 4, 4) << before.w << "x" << before.h;
    EXPECT_LT(before.w, screen_->width());

    const auto wait_for_size = [&](int width, int height) {
        const auto end = Clock::now() + 30s;
        VirtualScreen::Geometry g = screen_->geometry(w);
        while ((g.w != width || g.h != height) && Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            g = screen_->geometry(w);
        }
        return g;
    };
    ASSERT_TRUE(type({"F11"}, w));
    const VirtualScreen::Geometry full = wait_for_size(screen_->width(), screen_->height());
    EXPECT_EQ(full.w, screen_->width());
    EXPECT_EQ(full.h, screen_->height());
    EXPECT_EQ(full.x, 0);
    EXPECT_EQ(full.y, 0);
    ASSERT_TRUE(type({"F11"}, w));
    const VirtualScreen::Geometry back = wait_for_size(before.w, before.h);
    EXPECT_EQ(back.w, before.w);
    EXPECT_EQ(back.h, before.h);
    // A frame after the keys: the one that would have read them.
    ASSERT_TRUE(wait_for_frames(show, report, read_report(report).size() + 1)) << stderr_text();

    screen_->ask_to_close(w);
    EXPECT_EQ(show.wait_for(60s), 0) << stderr_text();
    const std::vector<ReportedFrame> frames = read_report(report);
    EXPECT_FALSE(frames.empty());
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const ReportedFrame& f) {
        return f.key;
    })) << "F11 reached the show";
}

// --- keys --------------------------------------------------------------------------------

constexpr std::uint64_t held_frame = 60;

struct KeyCase {
    const char* name;
    std::vector<std::string> typed;  // xdotool's names, all at once
    std::vector<std::string> codes;  // what the recorder is given at the next frame
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> times(int n, const std::string& word) { return std::vector(n, word); }

class Keys : public WineTest, public ::testing::WithParamInterface<KeyCase> {};

// The show holds still after frame 60 until the keys are typed, and takes
// them at frame 61: its whole run, frame by frame, is the recorder's with
// those keys at frame 61 (the screen's CRC each frame, the frames that read a
// key, the end).
TEST_P(Keys, ReachTheShowAsThePcsKeystrokes) {
    OPEN_SCREEN_OR_SKIP();
    const KeyCase& c = GetParam();
    std::vector<std::string> record = {"--seed", "1234"};
    for (const std::string& code : c.codes) {
        record.push_back("--key");
        record.push_back(std::to_string(held_frame + 1) + ":" + code);
    }
    const std::vector<ReportedFrame> expected = recorder_frames(record);
    ASSERT_GE(expected.size(), held_frame);

    const std::string report = temp_path("report");
    Process show = start(exe, {"--seed", "1234", "--mute", "--fps", "240"},
                         {{"SPARKSHOW_FRAME_REPORT", windows_path(report)},
                          {"SPARKSHOW_HOLD_FRAME", std::to_string(held_frame)},
                          {"SPARKSHOW_HOLD_KEYS", std::to_string(c.typed.size())}});
    ASSERT_TRUE(wait_for_frame(show, report, held_frame)) << stderr_text();
    const Window w = screen_->find_window(show.pid(), 30s);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(type(c.typed, w));
    EXPECT_EQ(show.wait_for(120s), 0) << stderr_text();
    std::vector<ReportedFrame> frames = read_report(report);
    for (ReportedFrame& f : frames) {
        if (f.key) f.crc.clear();
    }
    EXPECT_EQ(frames.size(), expected.size());
    EXPECT_TRUE(frames == expected)
        << "first difference at frame "
        << std::mismatch(frames.begin(), frames.end(), expected.begin(), expected.end()).first -
               frames.begin() + 1;
    const auto keys =
        std::count_if(frames.begin(), frames.end(), [](const ReportedFrame& f) { return f.key; });
    EXPECT_EQ(keys, static_cast<long>(std::min<std::size_t>(c.codes.size(), 15)))
        << "frames that read a key";
}

INSTANTIATE_TEST_SUITE_P(Windows, Keys,
                         ::testing::Values(
                             // A character: the finale, then the end.
                             KeyCase{"Character", {"x"}, {"120"}},
                             // Escape: the end at once.
                             KeyCase{"Escape", {"Escape"}, {"27"}},
                             // An arrow: 0 leads to the finale, its scan code starts it over.
                             KeyCase{"Arrow", {"Up"}, {"0", "72"}},
                             // Ctrl with a letter: its control code.
                             KeyCase{"CtrlLetter", {"ctrl+a"}, {"1"}},
                             // Twenty keys at once: the BIOS buffer keeps fifteen, and each frame
                             // that reads one starts the finale over.
                             KeyCase{"BurstKeepsFifteen", times(20, "x"), times(20, "120")}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             return std::string(info.param.name);
                         });

// --- the screensaver ------------------------------------------------------------------------

// The preview in a 480x300 window: the recorder's picture of the same frame
// scaled by the sharp rule to 400x300 between bars, and the end when the
// window goes.
// Wine shows no drawing of one program's in another program's child window,
// so the picture is the one the preview drew (saved at the held frame), not
// a screenshot.
TEST_F(WineTest, PreviewDrawsIntoItsParentAndEndsWithIt) {
    OPEN_SCREEN_OR_SKIP();
    const std::uint64_t frame = 300;
    const std::string expected_png = temp_path("expected.png");
    const test::RunResult r = test::run_command({SPARKSHOW_RECORD, "--seed", "1234", "--arg", "c",
                                                 "--frames", std::to_string(frame), "--png",
                                                 expected_png, "--square-pixels", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const PngPicture screen = read_png(expected_png);
    ASSERT_EQ(screen.w, screen_width);
    ASSERT_EQ(screen.h, screen_height);
    // The recorder's picture is the screen at its own size, in the EGA's colours.
    std::array<std::uint32_t, 16> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const Rgb c = ega_colour(default_palette[i]);
        palette[i] = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    }
    std::vector<std::uint8_t> image;
    for (std::uint32_t p : screen.rgb) {
        const auto at = std::find(palette.begin(), palette.end(), p);
        ASSERT_NE(at, palette.end()) << "not an EGA colour: " << std::hex << p;
        image.push_back(static_cast<std::uint8_t>(at - palette.begin()));
    }
    PngPicture expected{480, 300, std::vector<std::uint32_t>(480 * 300, 0)};
    const Rect area = picture_rect(expected.w, expected.h);
    Scaler scaler;
    scaler.resize(area.width, area.height);
    scaler.draw(image.data(), palette.data(), Rect{0, 0, screen_width, screen_height},
                expected.rgb.data() + area.y * expected.w + area.x, expected.w);

    const std::string picture = temp_path("picture.bmp");
    Process parent = start(SPARKSHOW_PREVIEW_PARENT,
                           {windows_path(scr), windows_path(picture), "--seed", "1234"},
                           {{"SPARKSHOW_HOLD_FRAME", std::to_string(frame)},
                            {"SPARKSHOW_HOLD_PICTURE", windows_path(picture)}});
    EXPECT_EQ(parent.wait_for(240s), 0) << stdout_text() << stderr_text();
    EXPECT_NE(stdout_text().find("ended 0"), std::string::npos) << stdout_text();
    const PngPicture drawn = read_bmp(picture);
    ASSERT_EQ(drawn.w, expected.w);
    ASSERT_EQ(drawn.h, expected.h);
    long differ = 0;
    for (std::size_t i = 0; i < expected.rgb.size(); ++i)
        differ += drawn.rgb[i] != expected.rgb[i] ? 1 : 0;
    EXPECT_EQ(differ, 0) << "pixels unlike the recorder's picture of frame " << frame;
}

TEST_F(WineTest, ScreensaverCoversTheScreenAndAMouseMoveEndsIt) {
    OPEN_SCREEN_OR_SKIP();
    const std::string report = temp_path("report");
    Process saver =
        start(scr, {"/s", "--seed", "1234"}, {{"SPARKSHOW_FRAME_REPORT", windows_path(report)}});
    ASSERT_TRUE(wait_for_frame(saver, report, bursts_frame)) << stderr_text();
    // The whole screen is its window: the 4:3 picture between black bars.
    const int w = screen_->width();
    const int h = screen_->height();
    const Rect picture = picture_rect(w, h);
    long lit_bars = 0;
    long lit = 0;
    const auto shot = screen_->grab(root());
    ASSERT_TRUE(shot.has_value());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool in = x >= picture.x && x < picture.x + picture.width && y >= picture.y &&
                            y < picture.y + picture.height;
            (in ? lit : lit_bars) += shot->at(x, y) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(lit_bars, 0);
    EXPECT_GT(lit, 100);
    EXPECT_TRUE(saver.running()) << "it ended by itself";
    // A move of a few pixels is a shaken desk; more is the user.
    ASSERT_TRUE(screen_->xdotool({"mousemove", "--sync", "600", "500"}));
    ASSERT_TRUE(screen_->xdotool({"mousemove", "--sync", "700", "600"}));
    EXPECT_EQ(saver.wait_for(60s), 0) << stderr_text();
}

}  // namespace
}  // namespace sparkshow::windows
