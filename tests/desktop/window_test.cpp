// The desktop show as a user meets it: a real window on a virtual X display,
// looked at through screenshots, driven by xdotool and signals.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "host.h"
#include "host/show_schedule.h"
#include "host/when.h"
#include "pc/crc32.h"
#include "support/clock_servers.h"
#include "support/frame_report.h"
#include "support/pc_runs.h"
#include "support/png_picture.h"
#include "support/shared_show_frames.h"
#include "window_harness.h"

namespace sparkshow::desktop {
namespace {

// --- tests -------------------------------------------------------------------------

class DrawingPaths : public WindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DrawingPaths, ShowsFireworksAtTheMonitorsShapeWithBlackBars) {
    OPEN_SCREEN_OR_SKIP();
    Env env = {
        {"SPARKSHOW_SEED", "1234"}, {"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_RENDER", GetParam()}};
    if (std::string(GetParam()) == "gpu") env.push_back(gpu_driver_leaks());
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

    // Smaller than the screen, as a screensaver's preview: the sparks keep
    // their palette colours, none mixed with the black into a dim grey.
    ASSERT_TRUE(screen_->xdotool({"windowsize", std::to_string(show.window()), "320", "240"}));
    const auto bright_pixels = [](const VirtualScreen::Shot& shot) {
        long n = 0;
        for (std::uint32_t p : shot.rgb) {
            for (int i = 9; i <= 15; ++i) n += p == rgb_of_index(i) ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(show.wait_for_shot([&](const VirtualScreen::Shot& shot) {
        return shot.w == 320 && shot.h == 240 && bright_pixels(shot) >= 10;
    })) << "no sparks at their colours in a 320x240 window";
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(200ms);
        const auto shot = screen_->grab(show.window());
        ASSERT_TRUE(shot.has_value());
        ASSERT_EQ(shot->w, 320);
        long mixed = 0;
        for (std::uint32_t p : shot->rgb) {
            bool palette = false;
            for (int c = 0; c < 16 && !palette; ++c) palette = p == rgb_of_index(c);
            mixed += palette ? 0 : 1;
        }
        EXPECT_EQ(mixed, 0) << "pixels of no palette colour in a 320x240 window, shot " << i;
    }

    ASSERT_TRUE(show.press("Escape"));
    EXPECT_EQ(show.process().wait_for(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, DrawingPaths, ::testing::Values("software", "gpu"), param_name);

// At 1280x960 each screen pixel is exactly two picture pixels wide. The exact
// look draws every pair of columns 2k, 2k + 1 alike, sparks sharp against the
// black; the crt and long looks, on either drawing path, light the
// neighbours of lit pixels dimly with glow and fading light, and leave the
// dark sky exactly black.
// `--render gpu` draws both looks on SDL's own software renderer too, which
// has no blend modes: the renderer only shows the view's pixels.
struct LookCase {
    const char* look;
    const char* render;
    bool blendless = false;  // on SDL's software renderer
};

class Looks : public WindowTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(Looks, AreDrawnAsAsked) {
    OPEN_SCREEN_OR_SKIP();
    const std::string look = GetParam().look;
    const std::string render = GetParam().render;
    const bool fading = look != "exact";
    Env env = {{"SPARKSHOW_SEED", "1234"}, {"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_RENDER", render}};
    if (render == "gpu") env.push_back(gpu_driver_leaks());
    if (GetParam().blendless) env.emplace_back("SDL_RENDER_DRIVER", "software");
    Show show(*screen_, {"--look", look, "c"}, env);
    ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
    // All of it on the screen, or it cannot be looked at.
    ASSERT_TRUE(screen_->xdotool({"windowmove", std::to_string(show.window()), "0", "0"}));
    ASSERT_TRUE(screen_->xdotool({"windowsize", std::to_string(show.window()), "1280", "960"}));
    long lit = 0;
    const auto shot = show.wait_for_shot([&](const VirtualScreen::Shot& s) {
        if (s.w != 1280 || s.h != 960) return false;
        lit = std::count_if(s.rgb.begin(), s.rgb.end(), [](std::uint32_t p) { return p != 0; });
        return lit >= 2000;
    });
    ASSERT_TRUE(shot.has_value()) << "the show never lit " << lit << " pixels "
                                  << show.stderr_text();
    // Near full light (the centres of lit pixels) and dim light (glow, fading).
    const auto channel = [](std::uint32_t p) {
        return std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu});
    };
    const auto dim = [&](std::uint32_t p) { return p != 0 && channel(p) <= 0x60u; };
    long split = 0;   // pairs of columns 2k, 2k + 1 drawn apart
    long black = 0;   // black pixels
    long bright = 0;  // pixels near full light
    long haloed = 0;  // bright pixels with a dim one two to four pixels across the row
    for (int y = 0; y < shot->h; ++y) {
        for (int x = 0; x < shot->w; ++x) {
            const std::uint32_t p = shot->at(x, y);
            black += p == 0 ? 1 : 0;
            if (x % 2 == 0 && x + 1 < shot->w) split += p != shot->at(x + 1, y) ? 1 : 0;
            if (channel(p) < 0xE0u) continue;
            ++bright;
            bool halo = false;
            for (int d = 2; d <= 4; ++d) {
                halo = halo || (x - d >= 0 && dim(shot->at(x - d, y))) ||
                       (x + d < shot->w && dim(shot->at(x + d, y)));
            }
            haloed += halo ? 1 : 0;
        }
    }
    const std::string figures = "lit " + std::to_string(lit) + ", bright " +
                                std::to_string(bright) + ", haloed " + std::to_string(haloed) +
                                ", split " + std::to_string(split);
    EXPECT_GE(bright, 20) << "nothing shone at full light: " << figures;
    if (fading) {
        EXPECT_GT(haloed * 2, bright) << "lit pixels' neighbours are not lit dimly: " << figures;
    } else {
        EXPECT_EQ(split, 0) << "the exact look blurred: " << figures;
        EXPECT_LT(haloed * 4, bright) << "the exact look glowed: " << figures;
    }
    EXPECT_GT(black * 2, 1280L * 960) << "black turned grey: " << figures;
    ASSERT_TRUE(show.press("Escape"));
    EXPECT_EQ(show.process().wait_for(10s), 0);
    if (render == "gpu") {
        EXPECT_TRUE(says_software_rasteriser_once(show.stderr_text())) << show.stderr_text();
    } else {
        EXPECT_EQ(show.stderr_text(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, Looks,
                         ::testing::Values(LookCase{"exact", "software"},
                                           LookCase{"crt", "software"}, LookCase{"crt", "gpu"},
                                           LookCase{"crt", "gpu", true},
                                           LookCase{"exact", "gpu", true},
                                           LookCase{"long", "software"}),
                         [](const ::testing::TestParamInfo<LookCase>& info) {
                             return name_of(std::string(info.param.look) + "_" + info.param.render +
                                            (info.param.blendless ? "_blendless" : ""));
                         });

// The right-hand screen of a wall of two, --tile 2x1+1+0: a 640x480 window
// shows the right half of the 4:3 picture laid across the 1280x480 wall (its
// left half; a black bar to its right), the recorder's picture of that
// screen at that size. The show is stopped (SIGSTOP) to look at it: its
// frame report then names the last frame it showed, which is on the screen
// once the display has drawn it.
TEST_F(WindowTest, AScreenOfAWallShowsItsPartOfTheWallsPicture) {
    OPEN_SCREEN_OR_SKIP();
    const std::string report = temp_path("report");
    Show show(*screen_, {"--tile", "2x1+1+0", "c"},
              {{"SPARKSHOW_SEED", "1234"},
               {"SPARKSHOW_MUTE", "1"},
               {"SPARKSHOW_RENDER", "software"},
               {"SPARKSHOW_FRAME_REPORT", report}});
    ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
    ASSERT_TRUE(screen_->xdotool({"windowmove", std::to_string(show.window()), "0", "0"}));
    ASSERT_TRUE(screen_->xdotool({"windowsize", std::to_string(show.window()), "640", "480"}));
    const pid_t pid = show.process().pid();
    // The recorder's picture of the screen at frame n, made when first asked for.
    std::map<std::uint64_t, test::PngPicture> expected;
    auto recorded = [&](std::uint64_t n) -> const test::PngPicture& {
        if (!expected.contains(n)) {
            const std::string png = temp_path("frame-" + std::to_string(n) + ".png");
            const test::RunResult r = test::run_command(
                {SPARKSHOW_RECORD, "--seed", "1234", "--arg", "c", "--frames", std::to_string(n),
                 "--tile", "2x1+1+0", "--size", "640x480", "--png", png, "--quiet"});
            EXPECT_EQ(r.status, 0) << r.err;
            expected[n] = test::read_png(png);
        }
        return expected[n];
    };
    bool same = false;
    long lit = 0;
    std::string last;
    const auto end = Clock::now() + 60s;
    while (!same && Clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        const auto shown = test::parse_frame_report(read_file(report));
        const VirtualScreen::Geometry g = screen_->geometry(show.window());
        // Sparks across the sky, at the window's new size.
        if (shown.empty() || shown.back().frame < 300 || g.w != 640 || g.h != 480) continue;
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        const std::uint64_t frame = test::parse_frame_report(read_file(report)).back().frame;
        const auto shot = screen_->grab(show.window());
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        if (!shot || shot->w != 640 || shot->h != 480) continue;
        const test::PngPicture& want = recorded(frame);
        ASSERT_EQ(want.rgb.size(), shot->rgb.size());
        long differ = 0;
        lit = 0;
        for (std::size_t i = 0; i < want.rgb.size(); ++i) {
            differ += shot->rgb[i] != want.rgb[i] ? 1 : 0;
            lit += want.rgb[i] != 0 ? 1 : 0;
        }
        same = differ == 0;
        last = "frame " + std::to_string(frame) + ": " + std::to_string(differ) + " pixels differ";
    }
    EXPECT_TRUE(same) << "the window never showed the recorder's picture of its frame; " << last;
    EXPECT_GT(lit, 100) << "the frame shows too little to compare";
    ASSERT_TRUE(show.press("Escape"));
    EXPECT_EQ(show.process().wait_for(10s), 0);
    EXPECT_EQ(show.stderr_text(), "");
}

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
                letters_seen = in_band >= static_cast<long>(picture.width) * picture.height / 600 &&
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

// --- a window manager that does not map the window ---------------------------------

inline const char* const map_dropping_wm = MAP_DROPPING_WM;

// map_dropping_wm on the test's display, dropping the first `drop` requests to
// map a window ("all": every one), and the lines it reports as it goes.
class DroppingWindowManager {
public:
    DroppingWindowManager(const VirtualScreen& screen, const std::string& drop) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        process_ =
            Process::start({map_dropping_wm, drop}, {{"DISPLAY", screen.name()}}, {}, {}, fds[1]);
        close(fds[1]);
        reports_ = fds[0];
    }
    DroppingWindowManager(const DroppingWindowManager&) = delete;
    DroppingWindowManager& operator=(const DroppingWindowManager&) = delete;
    ~DroppingWindowManager() {
        process_.stop();
        if (reports_ >= 0) close(reports_);
    }

    // Waits until it has reported `count` lines in all; false when it did not
    // in time, or ended.
    bool wait_for_lines(std::size_t count, Clock::duration limit = 60s) {
        const auto end = Clock::now() + limit;
        while (lines_.size() < count && reports_ >= 0 && Clock::now() < end) {
            pollfd p{reports_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(reports_, buf, sizeof buf);
            if (n <= 0) break;
            partial_.append(buf, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
                lines_.push_back(partial_.substr(0, nl));
                partial_.erase(0, nl + 1);
            }
        }
        return lines_.size() >= count;
    }
    // What it reported so far: "ready", then "dropped 0x..." or "mapped 0x..."
    // for each request to map a window.
    const std::vector<std::string>& lines() const { return lines_; }
    // It ended because another window manager has the display.
    bool displaced() { return process_.wait_for(10s) == 3; }

private:
    Process process_;
    int reports_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
};

std::string hex_id(Window w) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(w));
    return text;
}

// What the show does under a window manager that drops its window's map
// requests. It must neither hang nor fail: it asks once more after a while,
// shows the window once it is mapped and plays on meanwhile.
struct MapDropping {
    const char* name;
    const char* drop;  // map requests dropped: a count, or "all"
    enum class End { escape_once_shown, by_itself, on_sigterm } end;
};

void PrintTo(const MapDropping& m, std::ostream* os) { *os << m.name; }

class MapRequestDropped : public WindowTest, public ::testing::WithParamInterface<MapDropping> {};

TEST_P(MapRequestDropped, NeitherHangsNorFails) {
    using End = MapDropping::End;
    const MapDropping& m = GetParam();
    OPEN_SCREEN_OR_SKIP(false, m.end == End::escape_once_shown);
    DroppingWindowManager wm(*screen_, m.drop);
    if (!wm.wait_for_lines(1) && wm.displaced())
        GTEST_SKIP() << "the display has a window manager of its own";
    ASSERT_EQ(wm.lines().size(), 1u) << "the window manager's stand-in did not start";
    ASSERT_EQ(wm.lines()[0], "ready");
    // Played once to its end, the show takes some 14 s at 240 frames a second;
    // "c" repeats it until it is ended.
    const std::vector<std::string> args =
        m.end == End::by_itself ? std::vector<std::string>{} : std::vector<std::string>{"c"};
    Show show(*screen_, args,
              {{"SPARKSHOW_SEED", "1234"}, {"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FPS", "240"}});
    ASSERT_TRUE(wm.wait_for_lines(2)) << show.stderr_text();
    const std::string dropped = wm.lines()[1];
    ASSERT_EQ(dropped.rfind("dropped 0x", 0), 0u) << dropped;
    const std::string id = dropped.substr(8);

    std::optional<int> status;
    switch (m.end) {
        case End::escape_once_shown: {
            // Asked once more, the window is mapped, and the show is in it.
            ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
            EXPECT_EQ(hex_id(show.window()), id);
            ASSERT_TRUE(wm.wait_for_lines(3));
            EXPECT_EQ(wm.lines()[2], "mapped " + id);
            ASSERT_TRUE(show.wait_until_drawing()) << show.stderr_text();
            ASSERT_TRUE(show.press("Escape"));
            status = show.process().wait_for(30s);
            break;
        }
        case End::by_itself:
            status = show.process().wait_for(150s);
            break;
        case End::on_sigterm:
            // The second request comes once the show has given up waiting.
            ASSERT_TRUE(wm.wait_for_lines(3)) << show.stderr_text();
            EXPECT_EQ(wm.lines()[2], "dropped " + id);
            show.process().signal(SIGTERM);
            status = show.process().wait_for(30s);
            break;
    }
    EXPECT_EQ(status, 0) << show.stderr_text();
    EXPECT_EQ(show.stdout_text(), "");
    EXPECT_EQ(show.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, MapRequestDropped,
    ::testing::Values(
        MapDropping{"FirstRequestIsShownOnceMapped", "1", MapDropping::End::escape_once_shown},
        MapDropping{"EveryRequestPlaysToTheEnd", "all", MapDropping::End::by_itself},
        MapDropping{"EveryRequestEndsOnSigterm", "all", MapDropping::End::on_sigterm}),
    [](const ::testing::TestParamInfo<MapDropping>& info) { return std::string(info.param.name); });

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
    test::run_show(listener, 1234);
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

// --- shared shows ---------------------------------------------------------------

// A frame a window showed, from its frame report. (A shared show ended by
// Escape does not show the frame that read it.)
using ShownFrame = test::ReportedFrame;

std::vector<ShownFrame> frames_reported(const std::string& path) {
    return test::parse_frame_report(read_file(path));
}

// Every frame a window showed is the show's frame of that number, shown in its
// slot on the wall clock.
void expect_on_schedule(const std::vector<ShownFrame>& shown, const ShowSchedule& schedule,
                        const std::vector<std::string>& crcs, const char* who) {
    for (const ShownFrame& f : shown) {
        ASSERT_LT(f.frame, crcs.size()) << who;
        EXPECT_EQ(f.crc, crcs[f.frame]) << who << " frame " << f.frame;
    }
    test::expect_in_their_slots(shown, schedule, who);
}

// Two windows given the same moment, started 2 s apart (the second joins late)
// and drawing by different paths, show the same frames at the same moments:
// the frames of the show seeded from that moment.
TEST_F(WindowTest, SharedShowsPlayTheSameFrameAtTheSameMoment) {
    OPEN_SCREEN_OR_SKIP();
    const Centis start = wall_clock_now() + 200;  // two seconds from now
    const std::string when = when_text(start);
    const ShowSchedule schedule(start * 10000, 60);
    const std::string first_report = temp_path("first-report");
    const std::string second_report = temp_path("second-report");
    Show first(*screen_, {"--at", when, "--render", "software", "c"},
               {{"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FRAME_REPORT", first_report}});
    std::this_thread::sleep_for(3s);
    const std::int64_t second_started = wall_clock_us();
    Show second(
        *screen_, {"--at", when, "--render", "gpu", "c"},
        {{"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FRAME_REPORT", second_report}, gpu_driver_leaks()});
    ASSERT_TRUE(first.wait_for_window()) << first.stderr_text();
    ASSERT_TRUE(second.wait_for_window()) << second.stderr_text();
    // Until the later window has shown two seconds of frames.
    const auto end = Clock::now() + 60s;
    while (frames_reported(second_report).size() < 120 && Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    // Other keys never reach a shared show (the frames after this one would
    // not be the show's); Escape ends it.
    ASSERT_TRUE(first.press("space"));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(first.press("Escape"));
    ASSERT_TRUE(second.press("Escape"));
    EXPECT_EQ(first.process().wait_for(10s), 0);
    EXPECT_EQ(second.process().wait_for(10s), 0);
    // Read once it has ended: all it wrote has been taken in by then.
    EXPECT_NE(first.stderr_text().find("a shared show, beginning at " + when), std::string::npos)
        << first.stderr_text();

    const std::vector<ShownFrame> a = frames_reported(first_report);
    const std::vector<ShownFrame> b = frames_reported(second_report);
    std::remove(first_report.c_str());
    std::remove(second_report.c_str());
    ASSERT_GE(b.size(), 120u);
    ASSERT_FALSE(a.empty());
    // The second joined a second or more after the start.
    EXPECT_LT(a.front().frame, b.front().frame);
    EXPECT_GE(b.front().frame, schedule.frame_at(second_started));
    const std::vector<std::string> crcs =
        test::frame_crcs(clock_word_at(start), std::max(a.back().frame, b.back().frame) + 1, true);
    expect_on_schedule(a, schedule, crcs, "first");
    expect_on_schedule(b, schedule, crcs, "second");
    test::expect_frames_in_common(a, b, 60, 60, "windows");
}

// libfaketime, to run a window on a clock moved from the machine's; empty
// where it is missing, where the tests' own clock is moved by it already, or
// in a sanitizer build: there glibc aborts the preloaded program in a futex
// wait ("The futex facility returned an unexpected error code").
std::string faketime_library() {
#if defined(__SANITIZE_ADDRESS__)
    return {};
#endif
    if (std::getenv("FAKETIME") != nullptr) return {};
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1"}) {
        if (access(path, R_OK) == 0) return path;
    }
    return {};
}

// The offset a window's note says it measured ("clock +412 ms ..."), in ms.
std::optional<long> said_offset_ms(const std::string& text) {
    const std::size_t at = text.find("sparkshow: clock ");
    if (at == std::string::npos) return std::nullopt;
    return std::strtol(text.c_str() + at + 17, nullptr, 10);
}

// Two windows whose clocks are 400 ms behind and 300 ms ahead of the
// machine's, each measuring it against an SNTP responder on the machine's
// clock, show the same frames at the same moments, each in its slot; their
// titles counted down with the offset found.
TEST_F(WindowTest, ClocksShiftedApartAgreeOnceMeasured) {
    OPEN_SCREEN_OR_SKIP();
    const std::string faketime = faketime_library();
    if (faketime.empty())
        GTEST_SKIP() << "no libfaketime, the clock moved already, or a sanitizer build";
    test::ClockServer ntp(test::ClockServer::Kind::ntp);
    const Centis start = wall_clock_now() + 400;  // four seconds from now
    const std::string when = when_text(start);
    const ShowSchedule schedule(start * 10000, 60);
    const struct {
        const char* name;
        const char* shift;
        std::int64_t shift_us;
    } windows[] = {{"behind", "-0.4", -400000}, {"ahead", "+0.3", 300000}};
    std::vector<std::unique_ptr<Show>> shows;
    std::vector<std::string> reports;
    for (const auto& w : windows) {
        reports.push_back(temp_path(w.name));
        shows.push_back(std::make_unique<Show>(
            *screen_, std::vector<std::string>{"--at", when, "--clock", ntp.source(), "c"},
            Env{{"SPARKSHOW_MUTE", "1"},
                {"SPARKSHOW_FRAME_REPORT", reports.back()},
                {"LD_PRELOAD", faketime},
                {"FAKETIME", w.shift},
                {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}}));
    }
    // The countdown says the offset once it is measured.
    const std::string against = " ms against 127.0.0.1:" + std::to_string(ntp.port());
    const Window counting = screen_->find_window(shows[0]->process().pid(), 60s,
                                                 "sparkshow: the show begins in ", true);
    ASSERT_NE(counting, 0u) << shows[0]->stderr_text();
    std::string title;
    for (const auto end = Clock::now() + 60s;
         title.find(against) == std::string::npos && Clock::now() < end;
         std::this_thread::sleep_for(20ms))
        title = screen_->window_name(counting);
    EXPECT_NE(title.find("; clock +"), std::string::npos) << title;
    EXPECT_NE(title.find(against), std::string::npos) << title;
    for (const auto& show : shows) ASSERT_TRUE(show->wait_for_window()) << show->stderr_text();
    const auto end = Clock::now() + 60s;
    while ((frames_reported(reports[0]).size() < 120 || frames_reported(reports[1]).size() < 120) &&
           Clock::now() < end)
        std::this_thread::sleep_for(50ms);
    for (const auto& show : shows) {
        ASSERT_TRUE(show->press("Escape"));
        EXPECT_EQ(show->process().wait_for(10s), 0);
    }
    std::vector<std::vector<ShownFrame>> shown;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(windows[i].name);
        const std::string said = shows[i]->stderr_text();
        const auto offset = said_offset_ms(said);
        ASSERT_TRUE(offset) << said;
        EXPECT_NEAR(static_cast<double>(*offset), -windows[i].shift_us / 1000.0, 10.0) << said;
        // The report's times are the window's own clock's: on the machine's,
        // they are the shift earlier.
        shown.push_back(frames_reported(reports[i]));
        std::remove(reports[i].c_str());
        for (ShownFrame& f : shown.back()) f.at_us -= windows[i].shift_us;
        ASSERT_GE(shown.back().size(), 120u);
    }
    const std::vector<std::string> crcs = test::frame_crcs(
        clock_word_at(start), std::max(shown[0].back().frame, shown[1].back().frame) + 1, true);
    expect_on_schedule(shown[0], schedule, crcs, "behind");
    expect_on_schedule(shown[1], schedule, crcs, "ahead");
    test::expect_frames_in_common(shown[0], shown[1], 60, 60, "windows");
}

// A --clock that cannot measure (no answer, refused, a nonsense reply) says
// so in one line, and the shared show plays by the system clock.
TEST_F(WindowTest, AClockThatCannotMeasureIsOneLineAndTheShowPlays) {
    OPEN_SCREEN_OR_SKIP();
    test::ClockServer silent(test::ClockServer::Kind::ntp_silent);
    test::ClockServer garbage(test::ClockServer::Kind::ntp_garbage);
    const std::string sources[] = {silent.source(),
                                   "ntp://127.0.0.1:" + std::to_string(test::closed_port()),
                                   garbage.source()};
    const Centis start = wall_clock_now() + 200;
    const ShowSchedule schedule(start * 10000, 60);
    std::vector<std::unique_ptr<Show>> shows;
    std::vector<std::string> reports;
    for (const std::string& source : sources) {
        reports.push_back(temp_path("report" + std::to_string(reports.size())));
        shows.push_back(std::make_unique<Show>(
            *screen_, std::vector<std::string>{"--at", when_text(start), "--clock", source, "c"},
            Env{{"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FRAME_REPORT", reports.back()}}));
    }
    for (std::size_t i = 0; i < shows.size(); ++i) {
        SCOPED_TRACE(sources[i]);
        Show& show = *shows[i];
        ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
        const auto end = Clock::now() + 60s;
        while (frames_reported(reports[i]).size() < 30 && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(show.press("Escape"));
        EXPECT_EQ(show.process().wait_for(10s), 0);
        const std::vector<ShownFrame> frames = frames_reported(reports[i]);
        std::remove(reports[i].c_str());
        EXPECT_GE(frames.size(), 30u);
        test::expect_in_their_slots(frames, schedule, "window");
        // The start's note, and the one line of the clock.
        const std::string said = show.stderr_text();
        const std::string line = "sparkshow: --clock " + sources[i] + ": ";
        const std::size_t at = said.find(line);
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
        EXPECT_NE(said.find("; the show goes by the system clock\n", at), std::string::npos)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    }
}

// Joined 20 s after its start, a shared show runs the frames it missed unseen
// and shows frame 20 * 60 + 1 on; so does a repeating one joined three days
// and 20 s late, on the hour of its start's grid; one joined after its end
// says so.
TEST_F(WindowTest, ASharedShowJoinedLateCatchesUpOrSaysItHasEnded) {
    OPEN_SCREEN_OR_SKIP();
    for (const Centis days : {0, 3}) {
        const Centis hour = wall_clock_now() - 20 * 100;  // the performance's start
        const Centis start = hour - days * 24 * 3600 * 100;
        const ShowSchedule schedule(hour * 10000, 60);
        const std::string report = temp_path("late-report");
        Show late(*screen_, {"--at", when_text(start), "--seed", "1234", "c"},
                  {{"SPARKSHOW_MUTE", "1"}, {"SPARKSHOW_FRAME_REPORT", report}});
        ASSERT_TRUE(late.wait_for_window()) << late.stderr_text();
        const auto end = Clock::now() + 60s;
        while (frames_reported(report).size() < 30 && Clock::now() < end)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(late.press("Escape"));
        EXPECT_EQ(late.process().wait_for(10s), 0);
        const std::vector<ShownFrame> shown = frames_reported(report);
        std::remove(report.c_str());
        ASSERT_GE(shown.size(), 30u) << days << " days";
        EXPECT_GE(shown.front().frame, 20u * 60 + 1);
        // --seed still chooses the show.
        expect_on_schedule(shown, schedule, test::frame_crcs(1234, shown.back().frame + 1, true),
                           "late");
    }

    // Before the start, Escape ends the wait at once, with status 0.
    const Centis later = wall_clock_now() + 3600 * 100;
    Show waiting(*screen_, {"--at", when_text(later)}, {{"SPARKSHOW_MUTE", "1"}});
    // Its title counts down meanwhile.
    const Window counting =
        screen_->find_window(waiting.process().pid(), 60s, "sparkshow: the show begins in ", true);
    ASSERT_NE(counting, 0u) << waiting.stderr_text();
    waiting.use_window(counting);
    ASSERT_TRUE(waiting.press("Escape"));
    EXPECT_EQ(waiting.process().wait_for(10s), 0);

    // A show without repeats is over within minutes: joined an hour on, it
    // opens nothing to see and ends at once with status 0.
    const Centis long_ago = wall_clock_now() - 3600 * 100;
    Show over(*screen_, {"--at", when_text(long_ago)}, {{"SPARKSHOW_MUTE", "1"}});
    EXPECT_EQ(over.process().wait_for(60s), 0);
    EXPECT_NE(
        over.stderr_text().find("the show that began at " + when_text(long_ago) + " has ended"),
        std::string::npos)
        << over.stderr_text();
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

// --- the command line ------------------------------------------------------------------

// Runs the show with `args` and no display; its status, standard output and
// standard error.
struct Ran {
    std::optional<int> status;
    std::string out;
    std::string err;
};
Ran run_without_display(const std::vector<std::string>& args, const Env& extra = {}) {
    const std::string out = temp_path("stdout");
    const std::string err = temp_path("stderr");
    std::vector<std::string> argv = {show_binary};
    argv.insert(argv.end(), args.begin(), args.end());
    Env env = {{"DISPLAY", std::nullopt},
               {"WAYLAND_DISPLAY", std::nullopt},
               {"SDL_VIDEODRIVER", std::nullopt},
               {"SPARKSHOW_MUTE", "1"}};
    env.insert(env.end(), extra.begin(), extra.end());
    Process p = Process::start(argv, env, out, err);
    Ran ran{p.wait_for(30s), read_file(out), read_file(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return ran;
}

TEST(CommandLine, HelpIsPrintedWithoutStartingTheShow) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"c", "--fps", "30", "--help"}}) {
        // No display: the show would fail with status 1.
        const Ran ran = run_without_display(args, {{"SPARKSHOW_FPS", "abc"}});
        EXPECT_EQ(ran.status, 0) << args.back() << ": " << ran.err;
        EXPECT_EQ(ran.err, "");
        EXPECT_EQ(ran.out.rfind("usage: sparkshow ", 0), 0u) << ran.out;
        EXPECT_NE(ran.out.find("--window-id"), std::string::npos) << ran.out;
    }
}

TEST(CommandLine, VersionIsTheProjects) {
    const Ran ran = run_without_display({"--version"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "sparkshow " SPARKSHOW_VERSION "\n");
    EXPECT_EQ(ran.err, "");
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAnError) {
    struct stat st {};
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string err = temp_path("stderr");
    Process p =
        Process::start({show_binary, "--help"}, {{"DISPLAY", std::nullopt}}, "/dev/full", err);
    EXPECT_EQ(p.wait_for(30s), 1);
    EXPECT_EQ(read_file(err),
              "sparkshow: cannot write to standard output: No space left on device\n");
    std::remove(err.c_str());
}

TEST(CommandLine, MistakesAreUsageErrorsWithStatusTwo) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"c", "--bogus"}, "unknown option --bogus (see sparkshow --help)"},
        {{"--fps"}, "--fps needs a value (see sparkshow --help)"},
        {{"--fps=9"}, "--fps must be a whole number from 10 to 240, not \"9\""},
        {{"--render", "opengl"}, "--render must be auto, gpu or software, not \"opengl\""},
        {{"--look", "tv"}, "--look must be exact, crt or long, not \"tv\""},
        {{"--window-id", "window"},
         "--window-id must be a window id (decimal, or hexadecimal after 0x), not \"window\""},
    };
    for (const auto& [args, message] : cases) {
        const Ran ran = run_without_display(args);
        EXPECT_EQ(ran.status, 2) << message;
        EXPECT_EQ(ran.err, "sparkshow: " + message + "\n");
        EXPECT_EQ(ran.out, "");
    }
    // What the options settle, their variables do not spoil; the show then
    // fails for want of a display.
    const Ran ran = run_without_display({"--fps", "30", "-c"}, {{"SPARKSHOW_FPS", "abc"}});
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_EQ(ran.err.rfind("sparkshow: cannot open a window: ", 0), 0u) << ran.err;
}

// Before a shared show starts the window is black, over a root window of
// another colour: from the start, windowed and full screen, with and without
// a window manager, and again after a resize, not the desktop or a stale
// picture.
TEST_F(WindowTest, BeforeASharedShowStartsTheWindowIsBlack) {
    const auto all_black = [](const VirtualScreen::Shot& shot) {
        return std::all_of(shot.rgb.begin(), shot.rgb.end(),
                           [](std::uint32_t p) { return p == 0; });
    };
    for (const bool window_manager : {true, false}) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::string(window_manager ? "with" : "without") + " a window manager, " +
                         (full ? "full screen" : "windowed"));
            screen_.reset();
            OPEN_SCREEN_OR_SKIP(window_manager);
            Process root =
                Process::start({"xsetroot", "-solid", "#204080"}, {{"DISPLAY", screen_->name()}});
            ASSERT_EQ(root.wait_for(20s), 0);
            std::vector<std::string> args = {"--at", when_text(wall_clock_now() + 600 * 100)};
            if (full) args.push_back("--fullscreen");
            args.push_back("c");
            Show show(*screen_, args, {{"SPARKSHOW_MUTE", "1"}});
            const Window w = screen_->find_window(show.process().pid(), 60s,
                                                  "sparkshow: the show begins in ", true);
            ASSERT_NE(w, 0u) << show.stderr_text();
            show.use_window(w);
            EXPECT_TRUE(show.wait_for_shot(all_black, 20s)) << "not black before the start";
            if (full) continue;
            ASSERT_TRUE(screen_->xdotool({"windowsize", std::to_string(w), "1000", "500"}));
            EXPECT_TRUE(show.wait_for_shot(
                [&](const VirtualScreen::Shot& shot) { return shot.w == 1000 && all_black(shot); },
                20s))
                << "not black after a resize";
            ASSERT_TRUE(show.press("Escape"));
            EXPECT_EQ(show.process().wait_for(10s), 0);
        }
    }
}

TEST_F(WindowTest, FullscreenStartsCoveringTheScreenAndF11Leaves) {
    // With a window manager, and on a bare X server, where none makes the
    // window cover the screen.
    for (const bool window_manager : {true, false}) {
        SCOPED_TRACE(window_manager ? "with a window manager" : "with no window manager");
        screen_.reset();
        OPEN_SCREEN_OR_SKIP(window_manager);
        Show show(*screen_, {"--fullscreen", "c"}, {{"SPARKSHOW_MUTE", "1"}});
        ASSERT_TRUE(show.wait_for_window()) << show.stderr_text();
        const auto becomes =
            [&](const std::function<bool(const VirtualScreen::Geometry&)>& wanted) {
                const auto end = Clock::now() + 20s;
                while (Clock::now() < end) {
                    if (wanted(screen_->geometry(show.window()))) return true;
                    std::this_thread::sleep_for(20ms);
                }
                return false;
            };
        const auto covers = [&](const VirtualScreen::Geometry& g) {
            return g.x == 0 && g.y == 0 && g.w == screen_->width() && g.h == screen_->height();
        };
        EXPECT_TRUE(becomes(covers)) << "the window did not start covering the screen";
        ASSERT_TRUE(show.wait_until_drawing()) << show.stderr_text();
        // Back to the window a start without --fullscreen opens: 4:3, inside.
        ASSERT_TRUE(show.press("F11"));
        EXPECT_TRUE(becomes([&](const VirtualScreen::Geometry& g) {
            return g.w < screen_->width() && g.h < screen_->height() && g.w >= 640 &&
                   std::abs(g.w * 3 - g.h * 4) <= 4;
        })) << "F11 did not leave full screen";
        ASSERT_TRUE(show.press("F11"));
        EXPECT_TRUE(becomes(covers)) << "F11 did not return to full screen";
        ASSERT_TRUE(show.press("Escape"));
        EXPECT_EQ(show.process().wait_for(10s), 0);
    }
}

// --- sound ---------------------------------------------------------------------------

// The samples the show's frames make, rendered as the desktop host renders them.
std::vector<std::int16_t> reference_sound(std::uint16_t seed, int fps) {
    struct Listener : PcListener {
        ClickSound clicks{sample_rate};
        std::vector<std::int16_t> samples;
        std::vector<std::int16_t> frame;
        int fps = 60;
        int remainder = 0;
        void frame_end(EmulatedPc& pc, bool) override {
            remainder += sample_rate;
            frame.assign(static_cast<std::size_t>(remainder / fps), 0);
            remainder %= fps;
            clicks.render(pc.speaker_edges(), pc.frame_work(), frame);
            samples.insert(samples.end(), frame.begin(), frame.end());
        }
    } listener;
    listener.fps = fps;
    test::run_show(listener, seed);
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
