// The stage on the null host's simulated clock: the pacing of frames, a
// shared show's schedule and countdown, its catching up, the keys each kind
// of show takes, the finale's pauses, the show clock the looks fade by, and
// the frame report.
#include "host/stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/show_run.h"
#include "null_platform.h"
#include "pc/crc32.h"
#include "support/frame_report.h"
#include "support/pc_runs.h"
#include "support/process.h"
#include "support/temp_files.h"

namespace sparkshow {
namespace {

constexpr std::int64_t ms = 1000;
constexpr std::int64_t second = 1000000;
constexpr std::int64_t wall_start = 1798761570 * second;  // 2026-12-31T23:59:30Z

// A screen: the null platform, noting what the stage asks of it.
class Screen : public null::NullPlatform {
public:
    explicit Screen(std::int64_t wall = wall_start) : NullPlatform(wall) {}

    struct Present {
        std::uint64_t frame;
        std::int64_t at;    // the steady clock
        std::int64_t wall;  // the wall clock
        double show_ms;
        bool between;
    };
    std::vector<Present> presents;
    std::vector<std::string> titles;
    long looks = 0;                  // waits asked, each a look at the platform's events
    std::int64_t oversleep_at = -1;  // the wait until this moment ends a second late
    bool quit = false;
    std::size_t quit_after = SIZE_MAX;  // quits once this many presents were made

    // The wall clock is set anew by `step_by` at `step_at` on the steady clock.
    std::int64_t step_at = -1;
    std::int64_t step_by = 0;
    std::int64_t wall_us() override {
        return NullPlatform::wall_us() + (step_at >= 0 && now_us() >= step_at ? step_by : 0);
    }

    // Nobody can see the picture from `hidden_from` until `hidden_until` on
    // the steady clock; a wait across the moment it is seen again ends there,
    // as on a platform told so by an event.
    std::int64_t hidden_from = -1;
    std::int64_t hidden_until = -1;
    long hidden_looks = 0;  // waits asked while hidden
    bool visible() override { return !hidden_at(now_us()); }
    bool hidden_at(std::int64_t t) const { return t >= hidden_from && t < hidden_until; }

    void wait_until(std::int64_t us) override {
        ++looks;
        if (hidden_at(now_us())) {
            ++hidden_looks;
            us = std::min(us, hidden_until);
        }
        NullPlatform::wait_until(us == oversleep_at ? us + second : us);
    }
    bool quitting() override { return quit || presents.size() >= quit_after; }
    void present(EmulatedPc& pc, double show_ms, bool between) override {
        presents.push_back({pc.frame_count(), now_us(), wall_us(), show_ms, between});
    }
    void set_title(std::string_view text) override { titles.emplace_back(text); }
    // The show's own work takes time too.
    void work(std::int64_t us) { NullPlatform::wait_until(now_us() + us); }

    // The frames run (shown or not): their number and when they ended.
    std::vector<std::pair<std::uint64_t, std::int64_t>> stepped;

    std::vector<Present> frames() const {
        std::vector<Present> out;
        for (const Present& p : presents)
            if (!p.between) out.push_back(p);
        return out;
    }
};

// What happens around the stage: each frame's work (and a stall in one), keys
// typed before a frame.
struct Run {
    std::uint16_t seed = 1234;
    bool repeat = false;
    std::int64_t work_us = 0;
    std::uint64_t stall_frame = 0;
    std::int64_t stall_us = 0;
    std::map<std::uint64_t, DosKey> typed{};
};

struct Driven final : PcListener {
    Stage& stage;
    Screen& screen;
    const Run& run;
    Driven(Stage& s, Screen& p, const Run& r) : stage(s), screen(p), run(r) {}
    // A key for frame N is typed while frame N - 1 ends (in its wait).
    void type_for(std::uint64_t frame) {
        if (const auto k = run.typed.find(frame); k != run.typed.end()) screen.type(k->second);
    }
    bool frame_start(EmulatedPc& pc) override {
        if (pc.frame_count() == 1) type_for(1);
        return stage.frame_start(pc);
    }
    void frame_end(EmulatedPc& pc, bool key_seen) override {
        screen.work(run.work_us + (pc.frame_count() == run.stall_frame ? run.stall_us : 0));
        screen.stepped.emplace_back(pc.frame_count(), screen.now_us());
        type_for(pc.frame_count() + 1);
        stage.frame_end(pc, key_seen);
    }
    void idle(EmulatedPc& pc, std::uint16_t iterations) override { stage.idle(pc, iterations); }
};

ProgramEnd play(Stage& stage, Screen& screen, const Run& run) {
    Driven driven(stage, screen, run);
    const std::string repeat[] = {"c"};
    return ShowRun(run.seed).run(&driven, run.repeat ? std::span<const std::string>(repeat)
                                                     : std::span<const std::string>());
}

// --- pacing ----------------------------------------------------------------------

TEST(Stage, PacesFramesOnTheBeatCatchesUpAndStartsAfreshAfterAStall) {
    struct Case {
        const char* what;
        std::uint64_t stall_frame;  // its work takes a second more
        std::int64_t oversleep_at;  // the wait until this moment ends a second late
        std::map<std::uint64_t, std::int64_t> shown_ms;  // frame -> when shown (steady clock)
    };
    const Case cases[] = {
        {"on the beat", 0, 0, {{1, 1}, {2, 101}, {3, 201}, {10, 901}}},
        // The frame after a stall starts at once, then a new beat from there.
        {"a stall in the work", 5, 0, {{4, 301}, {5, 1401}, {6, 1402}, {7, 1502}, {8, 1602}}},
        // A wait that ends a second late starts the beat afresh from its frame.
        {"a wait that overslept", 0, 500 * ms, {{5, 401}, {6, 1501}, {7, 1601}, {8, 1701}}},
    };
    for (const Case& c : cases) {
        Screen screen;
        if (c.oversleep_at != 0) screen.oversleep_at = c.oversleep_at;
        Stage stage(screen, {.fps = 10, .frame_limit = 10});
        const ProgramEnd end =
            play(stage, screen, {.work_us = ms, .stall_frame = c.stall_frame, .stall_us = second});
        EXPECT_TRUE(end.stopped) << c.what;
        const std::vector<Screen::Present> shown = screen.frames();
        ASSERT_EQ(shown.size(), 10u) << c.what;
        for (const auto& [frame, at_ms] : c.shown_ms)
            EXPECT_EQ(shown[frame - 1].at, at_ms * ms) << c.what << ": frame " << frame;
    }
}

// --- the show clock and the frame report --------------------------------------------

TEST(Stage, ReportsEachFrameShownAndGivesTheShowsTimeWithEachPresent) {
    Screen screen;
    Stage stage(screen, {.fps = 50, .frame_limit = 300});
    const std::string path = test::temp_path("report");
    std::FILE* report = std::fopen(path.c_str(), "w");
    ASSERT_NE(report, nullptr);
    stage.report_frames_to(report);
    (void)play(stage, screen, {.work_us = 3 * ms, .typed = {{120, DosKey{'a', 0x1E}}}});
    std::fclose(report);

    const std::vector<test::ReportedFrame> frames = test::parse_frame_report(test::read_file(path));
    std::remove(path.c_str());
    const std::vector<std::string> crcs = test::frame_crcs(1234, 119);
    ASSERT_EQ(frames.size(), 300u);
    for (const test::ReportedFrame& f : frames) {
        if (f.frame < crcs.size()) {
            EXPECT_EQ(f.crc, crcs[f.frame]) << "frame " << f.frame;
        }
        // The key typed before frame 120 is read in it.
        EXPECT_EQ(f.key, f.frame == 120) << "frame " << f.frame;
        // Up to the key, which leaves for the finale and its pauses, on the beat.
        if (f.frame <= 120) {
            EXPECT_EQ(f.at_us,
                      wall_start + static_cast<std::int64_t>(f.frame - 1) * 20 * ms + 3 * ms);
        }
    }
    // The show's time: a frame's length a frame, however late it was drawn.
    for (const Screen::Present& p : screen.presents)
        EXPECT_DOUBLE_EQ(p.show_ms, 20.0 * static_cast<double>(p.frame));
    EXPECT_EQ(stage.frames_shown(), 300u);
}

// --- the finale's pauses ------------------------------------------------------------

TEST(Stage, PresentsTheFinalesLettersBetweenFramesAsTheirPausesPass) {
    for (const bool shared : {false, true}) {
        Screen screen;
        Stage stage(screen,
                    {.fps = 60, .start_us = shared ? std::optional(wall_start) : std::nullopt});
        const ProgramEnd end = play(stage, screen, {});
        EXPECT_FALSE(end.stopped);
        std::size_t letters = 0;
        for (std::size_t i = 1; i < screen.presents.size(); ++i) {
            const Screen::Present& p = screen.presents[i];
            if (!p.between) continue;
            ++letters;
            // Drawn after the frame it follows, later, at the same show time.
            EXPECT_GE(p.frame, screen.presents[i - 1].frame);
            EXPECT_GT(p.at, screen.presents[i - 1].at);
            EXPECT_DOUBLE_EQ(p.show_ms, 1000.0 / 60 * static_cast<double>(p.frame));
        }
        EXPECT_GT(letters, 20u) << (shared ? "shared" : "alone");
    }
}

// --- a shared show ----------------------------------------------------------------

TEST(Stage, ASharedShowCountsDownThenShowsEachFrameInItsSlot) {
    Screen screen;
    const std::int64_t start = wall_start + 3 * second + 250 * ms;
    Stage stage(
        screen,
        {.fps = 60, .start_us = start, .frame_limit = 400, .countdown_title = countdown_title});
    (void)play(stage, screen, {.repeat = true, .work_us = 2 * ms});
    const ShowSchedule schedule(start, 60);
    const std::vector<Screen::Present> shown = screen.frames();
    ASSERT_EQ(shown.size(), 400u);
    for (const Screen::Present& p : shown) {
        EXPECT_GE(p.wall, schedule.deadline(p.frame)) << p.frame;
        EXPECT_LT(p.wall, schedule.deadline(p.frame + 1)) << p.frame;
    }
    ASSERT_EQ(screen.titles.size(), 5u);
    EXPECT_EQ(
        screen.titles[0].rfind("sparkshow: the show begins in 4 s, at 2026-12-31T23:59:33.25Z", 0),
        0u)
        << screen.titles[0];
    EXPECT_EQ(screen.titles[3].rfind("sparkshow: the show begins in 1 s", 0), 0u);
    EXPECT_EQ(screen.titles[4], "sparkshow");
}

TEST(Stage, ASharedShowJoinedLateRunsUnseenFramesWithoutLookingAtEachAndSaysSo) {
    for (const std::int64_t late : {2 * second, 90 * second}) {
        Screen screen;
        const std::int64_t start = wall_start - late;
        Stage stage(screen, {.fps = 60, .start_us = start, .frame_limit = 7000});
        (void)play(stage, screen, {.repeat = true, .work_us = 100});
        const ShowSchedule schedule(start, 60);
        const std::vector<Screen::Present> shown = screen.frames();
        ASSERT_FALSE(shown.empty());
        const std::uint64_t unseen = shown.front().frame - 1;
        EXPECT_GE(unseen, static_cast<std::uint64_t>(late * 60 / second)) << late;
        for (const Screen::Present& p : shown) {
            EXPECT_GE(p.wall, schedule.deadline(p.frame)) << p.frame;
            EXPECT_LT(p.wall, schedule.deadline(p.frame + 1)) << p.frame;
        }
        // The platform is looked at once a few hundred unseen frames, and at
        // least once a frame shown.
        EXPECT_LE(screen.looks - 2 * static_cast<long>(shown.size()),
                  static_cast<long>(unseen / Stage::unseen_per_look + 4))
            << late;
        // A long catching up says so in the title, which is the name again
        // once frames are shown.
        if (late > 60 * second) {
            ASSERT_GE(screen.titles.size(), 2u);
            EXPECT_EQ(
                screen.titles.front().rfind("sparkshow: catching up with the show: frame ", 0), 0u)
                << screen.titles.front();
            EXPECT_EQ(screen.titles.back(), "sparkshow");
        } else {
            EXPECT_TRUE(screen.titles.empty());
        }
    }
}

TEST(Stage, TwoScreensOfASharedShowShowTheSameFramesAtTheSameMoments) {
    // One there from the start, one joined three seconds late; both to the end.
    Screen early;
    Screen late(wall_start + 3 * second);
    Stage on_time(early, {.fps = 60, .start_us = wall_start});
    Stage joined(late, {.fps = 60, .start_us = wall_start});
    (void)play(on_time, early, {.seed = 77});
    (void)play(joined, late, {.seed = 77});
    // Each present, frames and letters alike: the frame, its kind and when.
    using Seen = std::tuple<std::uint64_t, bool, std::int64_t>;
    std::vector<Seen> a;
    std::vector<Seen> b;
    for (const Screen::Present& p : early.presents) a.emplace_back(p.frame, p.between, p.wall);
    for (const Screen::Present& p : late.presents) b.emplace_back(p.frame, p.between, p.wall);
    ASSERT_GT(b.size(), 2000u);
    ASSERT_GT(a.size(), b.size());
    // The late screen's presents are the early one's last.
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.end() - static_cast<std::ptrdiff_t>(b.size())));
}

// A screen whose wall clock is set anew while it shows the show: slewed back
// onto the grid when the step is small, jumped when it is large. A screen
// held up by its machine (a stall: both clocks go on together) catches up
// at once, whatever the delay.
TEST(Stage, ASharedShowSlewsASmallStepOfItsClockJumpsALargeOneAndCatchesUpAStall) {
    constexpr int fps = 60;
    constexpr std::int64_t period = second / fps;
    constexpr std::int64_t slew_step = period / 10;  // the most a frame comes nearer the grid
    constexpr std::int64_t work = 100;               // each frame's
    const auto presents_of = [](std::int64_t step_at, std::int64_t step_by,
                                std::uint64_t stall_frame, std::int64_t stall_us) {
        Screen screen;
        screen.step_at = step_at;
        screen.step_by = step_by;
        Stage stage(screen, {.fps = fps, .start_us = wall_start});
        (void)play(stage, screen,
                   {.seed = 77, .work_us = work, .stall_frame = stall_frame, .stall_us = stall_us});
        return screen.presents;
    };
    // The same show on a clock never set anew: the grid's moments.
    const std::vector<Screen::Present> grid = presents_of(-1, 0, 0, 0);
    const auto first_letter =
        std::find_if(grid.begin(), grid.end(), [](const Screen::Present& p) { return p.between; });
    ASSERT_NE(first_letter, grid.end());
    // During the wait for the finale's first letter.
    const std::int64_t in_pause = first_letter->at - 1;
    const std::int64_t in_show = 2 * second + 5 * ms;
    // A frame about then, whose work stalls: the stall begins when the frame
    // before it was shown.
    constexpr std::uint64_t stalled = 2 * fps + 1;
    const std::int64_t stall_at =
        std::find_if(grid.begin(), grid.end(), [](const Screen::Present& p) {
            return p.frame == stalled - 1;
        })->at;

    enum class Then {
        slews,       // shown a little early or late, back on the grid soon
        jumps,       // forward: the frames of the lost time run unseen; back: the picture holds
        catches_up,  // a stall: the frames due meanwhile run unseen, the next on the grid
    };
    struct Case {
        const char* what;
        std::int64_t at;
        std::int64_t by;  // the clock's step, or the stall's length
        Then then;
    };
    const Case cases[] = {
        {"120 ms on", in_show, 120 * ms, Then::slews},
        {"120 ms back", in_show, -120 * ms, Then::slews},
        {"30 ms on", in_show, 30 * ms, Then::slews},
        {"30 ms back", in_show, -30 * ms, Then::slews},
        {"190 ms on", in_show, 190 * ms, Then::slews},
        {"170 ms back", in_show, -170 * ms, Then::slews},
        {"120 ms on in a pause", in_pause, 120 * ms, Then::slews},
        {"120 ms back in a pause", in_pause, -120 * ms, Then::slews},
        {"5 s on", in_show, 5 * second, Then::jumps},
        {"5 s back", in_show, -5 * second, Then::jumps},
        {"250 ms on", in_show, 250 * ms, Then::jumps},
        {"250 ms back", in_show, -250 * ms, Then::jumps},
        {"a 120 ms stall", stall_at, 120 * ms, Then::catches_up},
        {"a 30 ms stall", stall_at, 30 * ms, Then::catches_up},
        {"a 2 s stall", stall_at, 2 * second, Then::catches_up},
    };
    using Seen = std::tuple<std::uint64_t, bool, std::int64_t>;
    const auto seen = [](const Screen::Present& p) { return Seen(p.frame, p.between, p.wall); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool stall = c.then == Then::catches_up;
        const std::vector<Screen::Present> got =
            stall ? presents_of(-1, 0, stalled, c.by) : presents_of(c.at, c.by, 0, 0);
        // The first present after the step, or after the stalled frame.
        const auto after = std::find_if(got.begin(), got.end(), [&](const Screen::Present& p) {
            return stall ? p.frame > stalled : p.at >= c.at;
        });
        ASSERT_NE(after, got.end());
        // Slewed, it is back on the grid within eleven times the step (a
        // tenth of a period nearer a frame, each frame a period and a tenth
        // at most apart) and two frames: 1.35 s for 120 ms. Jumped, or a
        // stall caught up, from the first present after it on.
        const bool slews = c.then == Then::slews;
        const std::int64_t converged_at =
            slews ? c.at + 11 * std::abs(c.by) + 2 * period : after->at + 1;
        const auto on_grid = std::find_if(
            got.begin(), got.end(), [&](const Screen::Present& p) { return p.at >= converged_at; });
        ASSERT_NE(on_grid, got.end());
        const auto count = got.end() - on_grid;
        ASSERT_LE(count, static_cast<std::ptrdiff_t>(grid.size()));
        std::vector<Seen> got_seen;
        std::vector<Seen> grid_seen;
        for (auto p = on_grid; p != got.end(); ++p) got_seen.push_back(seen(*p));
        for (auto p = grid.end() - count; p != grid.end(); ++p) grid_seen.push_back(seen(*p));
        EXPECT_EQ(got_seen, grid_seen);
        if (stall) {
            // The frames due in the stall went unseen (the stalled one too):
            // the first shown is the one due when it ended, at once.
            const std::uint64_t skipped = after->frame - stalled;
            EXPECT_GE(skipped, static_cast<std::uint64_t>((c.by - period) / period));
            EXPECT_LE(skipped, static_cast<std::uint64_t>(c.by / period) + 1);
            EXPECT_LE(after->at - (stall_at + c.by),
                      period + static_cast<std::int64_t>(skipped + 1) * work);
            EXPECT_EQ(on_grid, std::next(after));
        } else if (slews) {
            // No frame unseen or shown twice: every present of the grid's.
            ASSERT_EQ(got.size(), grid.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].frame, grid[i].frame) << i;
                ASSERT_EQ(got[i].between, grid[i].between) << i;
            }
            const Screen::Present& was = grid[static_cast<std::size_t>(after - got.begin())];
            // Slewed, not jumped: the first frames after the step are off the
            // grid, shown when the steady clock would have shown them.
            EXPECT_NE(seen(*after), seen(was));
            EXPECT_LE(std::abs(after->at - was.at), period + work);
            // Each frame shown a period after the last but for a tenth.
            for (auto p = std::next(after); p != on_grid; ++p) {
                if (p->between || std::prev(p)->between) continue;
                const std::int64_t gap = p->at - std::prev(p)->at;
                EXPECT_GE(gap, period - slew_step - work) << p->frame;
                EXPECT_LE(gap, period + slew_step + work) << p->frame;
            }
        } else if (c.by > 0) {
            // The frames of the lost time run unseen.
            EXPECT_GE(after->frame - std::prev(after)->frame,
                      static_cast<std::uint64_t>(c.by / period - 1));
        } else {
            // The picture holds until the clock is back where it was.
            EXPECT_GE(after->at - std::prev(after)->at, -c.by - period);
            EXPECT_EQ(after->frame, std::prev(after)->frame + 1);
        }
    }
}

// --- nobody looking -----------------------------------------------------------------

// While nobody can see the picture nothing is run or presented, and the
// platform is looked at only a few times a second.
void expect_nothing_while_hidden(const Screen& screen) {
    for (const auto& [frame, at] : screen.stepped)
        EXPECT_FALSE(screen.hidden_at(at)) << "frame " << frame << " run at " << at;
    for (const Screen::Present& p : screen.presents)
        EXPECT_FALSE(screen.hidden_at(p.at)) << "frame " << p.frame << " shown at " << p.at;
    EXPECT_LE(screen.hidden_looks, (screen.hidden_until - screen.hidden_from) / hidden_wait_us + 2);
}

TEST(Stage, AShowAloneRunsNothingWhileHiddenAndGoesOnFromItsNextFrame) {
    {
        Screen screen;
        screen.hidden_from = 2 * second + 5 * ms;
        screen.hidden_until = 7 * second + 300 * ms;
        Stage stage(screen, {.fps = 60, .frame_limit = 600});
        (void)play(stage, screen, {.work_us = ms});
        expect_nothing_while_hidden(screen);
        EXPECT_GE(screen.hidden_looks, 5 * second / hidden_wait_us);
        // Every frame shown once, in order: none lost or run twice.
        const std::vector<Screen::Present> shown = screen.frames();
        ASSERT_EQ(shown.size(), 600u);
        for (std::size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i].frame, i + 1);
        const auto after = std::find_if(shown.begin(), shown.end(), [&](const Screen::Present& p) {
            return p.at >= screen.hidden_until;
        });
        ASSERT_NE(after, shown.end());
        ASSERT_NE(after, shown.begin());
        // The frame after the last one shown runs at once, then the beat goes on.
        EXPECT_LT(std::prev(after)->at, screen.hidden_from);
        EXPECT_EQ(after->at, screen.hidden_until + ms);
        EXPECT_EQ(std::next(after)->at, after->at + second / 60);
    }
    // Hidden in the finale's pauses between letters: the letters wait too.
    const sparkshow::Run key_at_100{.typed = {{100, DosKey{'a', 0x1E}}}};
    Screen seen;
    Stage seen_stage(seen, {.fps = 60});
    (void)play(seen_stage, seen, key_at_100);
    const auto letter = std::find_if(seen.presents.begin(), seen.presents.end(),
                                     [](const Screen::Present& p) { return p.between; });
    ASSERT_NE(letter, seen.presents.end());
    Screen screen;
    screen.hidden_from = letter->at - 1;
    screen.hidden_until = letter->at + 3 * second;
    Stage stage(screen, {.fps = 60});
    const ProgramEnd end = play(stage, screen, key_at_100);
    EXPECT_FALSE(end.stopped);
    expect_nothing_while_hidden(screen);
    // The same presents, frames and letters, in the same order.
    ASSERT_EQ(screen.presents.size(), seen.presents.size());
    for (std::size_t i = 0; i < seen.presents.size(); ++i) {
        EXPECT_EQ(screen.presents[i].frame, seen.presents[i].frame) << i;
        EXPECT_EQ(screen.presents[i].between, seen.presents[i].between) << i;
    }
}

TEST(Stage, ASharedShowRunsNothingWhileHiddenAndRejoinsItsGrid) {
    struct Case {
        const char* what;
        std::int64_t from, until;  // hidden, on the steady clock
    };
    const Case cases[] = {
        {"ten seconds", 3 * second + 2 * ms, 13 * second + 7 * ms},
        {"from before the start", 0, 4 * second + 3 * ms},
        // A short pause too, like a stall: only a clock that moved is slewed.
        {"a tenth of a second", 3 * second + 2 * ms, 3 * second + 102 * ms},
    };
    const auto run = [](std::int64_t from, std::int64_t until) {
        Screen screen;
        screen.hidden_from = from;
        screen.hidden_until = until;
        Stage stage(screen, {.fps = 60, .start_us = wall_start + second, .frame_limit = 1500});
        (void)play(stage, screen, {.seed = 77});
        return screen;
    };
    using Seen = std::tuple<std::uint64_t, bool, std::int64_t>;
    const auto seen_after = [](const Screen& screen, std::int64_t t) {
        std::vector<Seen> out;
        for (const Screen::Present& p : screen.presents)
            if (p.at >= t) out.emplace_back(p.frame, p.between, p.wall);
        return out;
    };
    const Screen grid = run(-1, -1);
    const ShowSchedule schedule(wall_start + second, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Screen got = run(c.from, c.until);
        expect_nothing_while_hidden(got);
        const std::vector<Seen> again = seen_after(got, c.until);
        ASSERT_FALSE(again.empty());
        const auto [first, between, first_wall] = again.front();
        // The frame the grid says, in its slot (the frames missed run unseen).
        EXPECT_EQ(first, schedule.frame_at(wall_start + c.until));
        EXPECT_GE(first_wall, schedule.deadline(first));
        EXPECT_LT(first_wall, schedule.deadline(first + 1));
        // Two seconds on, each present is the grid's.
        EXPECT_EQ(seen_after(got, c.until + 2 * second), seen_after(grid, c.until + 2 * second));
    }
}

TEST(Stage, ARepeatingSharedShowHiddenOverItsHourRejoinsTheNewHoursGrid) {
    // The hour ends two seconds on, and the screen is seen again at four.
    const std::int64_t start = wall_start - shared_show_hour_us + 2 * second;
    const std::int64_t hour = start + shared_show_hour_us;
    {
        // Seen again, it starts afresh at once: none of the old hour's frames run.
        Screen screen;
        screen.hidden_from = second;
        screen.hidden_until = 4 * second;
        Stage stage(screen, {.fps = 10, .start_us = start, .repeats = true});
        (void)play(stage, screen, {.repeat = true});
        EXPECT_TRUE(stage.restarts());
        EXPECT_EQ(stage.restart_us(), hour);
        ASSERT_FALSE(screen.stepped.empty());
        EXPECT_LT(screen.stepped.back().second, screen.hidden_from);
    }
    Screen screen;
    screen.hidden_from = second;
    screen.hidden_until = 4 * second;
    screen.quit_after = 30;
    const std::string path = test::temp_path("report");
    std::FILE* report = std::fopen(path.c_str(), "w");
    const std::string repeat[] = {"c"};
    (void)run_on_stage(screen, {.fps = 10, .start_us = start}, std::uint16_t{4321}, repeat, report);
    std::fclose(report);
    const auto frames = test::parse_frame_report(test::read_file(path));
    std::remove(path.c_str());
    expect_nothing_while_hidden(screen);
    ASSERT_EQ(frames.size(), 30u);
    // Ten frames of the old hour, then the new hour's frame due at four seconds.
    EXPECT_EQ(frames[9].at_us, wall_start + 900 * ms);
    EXPECT_EQ(frames[10].frame, 21u);
    const std::vector<std::string> crcs = test::frame_crcs(4321, 40);
    for (auto f = frames.begin() + 10; f != frames.end(); ++f) {
        EXPECT_EQ(f->at_us, hour + static_cast<std::int64_t>(f->frame - 1) * 100 * ms);
        EXPECT_EQ(f->crc, crcs[f->frame]) << "frame " << f->frame;
    }
}

// --- a repeating shared show's hours ------------------------------------------------

TEST(Stage, ARepeatingSharedShowsPerformanceStartsOnTheHourOfItsStartsGrid) {
    constexpr std::int64_t hour = shared_show_hour_us;
    struct Case {
        std::int64_t now;  // from the start
        std::int64_t performance;
    };
    const Case cases[] = {
        {-5 * hour, 0},
        {-1, 0},
        {0, 0},
        {hour - 1, 0},
        {hour, hour},
        {hour + 1, hour},
        {3 * 24 * hour + 30 * second, 3 * 24 * hour},  // three days late
        {1000 * 365 * 24 * hour, 1000 * 365 * 24 * hour},
    };
    for (const Case& c : cases)
        EXPECT_EQ(performance_start(wall_start, wall_start + c.now), wall_start + c.performance)
            << c.now;
}

TEST(Stage, ARepeatingSharedShowJoinedDaysLateRunsAtMostAnHourUnseen) {
    // Three days and thirty seconds late: the hour began thirty seconds ago.
    const std::int64_t start = wall_start - 3 * 24 * shared_show_hour_us - 30 * second;
    Screen screen;
    Stage stage(screen, {.fps = 10, .start_us = start, .frame_limit = 400, .repeats = true});
    (void)play(stage, screen, {.repeat = true});
    const std::vector<Screen::Present> shown = screen.frames();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().frame, 301u);
    EXPECT_EQ(shown.front().wall, wall_start);
    EXPECT_FALSE(stage.restarts());
}

TEST(Stage, ARepeatingSharedShowStartsAfreshAtTheHourOnEveryScreen) {
    // Joined an hour less two seconds after the start: two seconds of the
    // hour are left, then the show begins again, from power-on.
    const std::int64_t start = wall_start - shared_show_hour_us + 2 * second;
    const std::int64_t hour = start + shared_show_hour_us;
    Screen screen;
    screen.quit_after = 40;
    const std::string path = test::temp_path("report");
    std::FILE* report = std::fopen(path.c_str(), "w");
    const std::string repeat[] = {"c"};
    const StageRunEnd run =
        run_on_stage(screen, {.fps = 10, .start_us = start}, std::uint16_t{4321}, repeat, report);
    std::fclose(report);
    const auto frames = test::parse_frame_report(test::read_file(path));
    std::remove(path.c_str());
    EXPECT_TRUE(run.end.stopped);
    ASSERT_EQ(frames.size(), 40u);
    EXPECT_EQ(run.frames_shown, 40u);
    // Twenty frames of the old hour, then frame 1 again on the hour.
    const auto again = std::find_if(frames.begin(), frames.end(),
                                    [](const test::ReportedFrame& f) { return f.frame == 1; });
    ASSERT_NE(again, frames.end());
    EXPECT_EQ(again - frames.begin(), 20);
    EXPECT_LT((again - 1)->at_us, hour);
    const std::vector<std::string> crcs = test::frame_crcs(4321, 20);
    for (auto f = again; f != frames.end(); ++f) {
        EXPECT_EQ(f->at_us, hour + static_cast<std::int64_t>(f->frame - 1) * 100 * ms);
        EXPECT_EQ(f->crc, crcs[f->frame]) << "frame " << f->frame;
    }
}

// --- keys ---------------------------------------------------------------------------

TEST(Stage, KeysReachAShowAloneWhileASharedOneTakesEscapeAlone) {
    const DosKey a{'a', 0x1E};
    struct Case {
        const char* what;
        bool shared;
        DosKey key;
        std::uint64_t at;
        bool stopped;         // the run was stopped, not ended by the show
        bool read;            // the show read the key (in frame `at`)
        std::uint64_t shown;  // frames shown, at most (0: none)
    };
    const Case cases[] = {
        {"a key, alone", false, a, 100, false, true, 4000},
        {"a key, shared", true, a, 100, true, false, 500},
        {"Escape, shared", true, escape_key, 100, false, true, 100},
        {"Escape before a shared show's first frame", true, escape_key, 1, true, false, 0},
    };
    for (const Case& c : cases) {
        Screen screen;
        // The shared show begins a second on, with its first frame.
        const std::optional<std::int64_t> start =
            c.shared ? std::optional(wall_start + second) : std::nullopt;
        Stage stage(screen, {.fps = 60, .start_us = start, .frame_limit = 500});
        const std::string path = test::temp_path("report");
        std::FILE* report = std::fopen(path.c_str(), "w");
        stage.report_frames_to(report);
        const ProgramEnd end = play(stage, screen, {.typed = {{c.at, c.key}}});
        std::fclose(report);
        const auto frames = test::parse_frame_report(test::read_file(path));
        std::remove(path.c_str());
        EXPECT_EQ(end.stopped, c.stopped) << c.what;
        EXPECT_LE(frames.size(), c.shown) << c.what;
        const bool read = std::any_of(frames.begin(), frames.end(),
                                      [&](const test::ReportedFrame& f) { return f.key; });
        // In a shared show the frame that reads Escape goes unseen: its end is not waited for.
        EXPECT_EQ(read, c.read && !c.shared) << c.what;
        if (c.shared && c.read) {
            EXPECT_FALSE(end.stopped) << c.what;
            EXPECT_EQ(end.status, 0) << c.what;
            EXPECT_LT(screen.wall_us(), ShowSchedule(*start, 60).deadline(c.at + 1)) << c.what;
        }
    }
}

TEST(Stage, APlatformQuittingStopsTheRunAtTheNextFrame) {
    Screen screen;
    Stage stage(screen, {.fps = 60});
    struct Quit final : PcListener {
        Stage& stage;
        Screen& screen;
        Quit(Stage& s, Screen& p) : stage(s), screen(p) {}
        bool frame_start(EmulatedPc& pc) override {
            screen.quit = pc.frame_count() == 50;
            return stage.frame_start(pc);
        }
        void frame_end(EmulatedPc& pc, bool k) override { stage.frame_end(pc, k); }
    } quit(stage, screen);
    const ProgramEnd end = ShowRun(std::uint16_t{1}).run(&quit);
    EXPECT_TRUE(end.stopped);
    EXPECT_TRUE(stage.stopped());
    EXPECT_EQ(stage.frames_shown(), 49u);
}

// --- the null host --------------------------------------------------------------------

TEST(NullHost, ReportsTheRecordersFramesAndRefusesABadSettingInOneLine) {
    const test::RunResult shown =
        test::run_command({SPARKSHOW_NULL, "--seed", "1234", "--frames", "60"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const test::RunResult recorded = test::run_command(
        {SPARKSHOW_RECORD, "--seed", "1234", "--frames", "60", "--trace", "-", "--quiet"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const std::vector<test::ReportedFrame> frames = test::parse_frame_report(shown.out);
    const std::vector<std::string> trace = test::split_lines(recorded.out);
    ASSERT_EQ(frames.size(), 60u);
    for (const test::ReportedFrame& f : frames) {
        ASSERT_LT(f.frame - 1, trace.size());
        const std::string& line = trace[f.frame - 1];
        EXPECT_EQ(line.substr(0, line.find(' ')), std::to_string(f.frame));
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), f.crc) << "frame " << f.frame;
    }

    const test::RunResult refused = test::run_command({SPARKSHOW_NULL, "--fps", "5"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "sparkshow-null: --fps must be a whole number from 10 to 240, not \"5\"\n");
}

}  // namespace
}  // namespace sparkshow
