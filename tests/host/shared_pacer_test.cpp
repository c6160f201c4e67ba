// A shared show paced on a simulated wall clock as a host drives it: the
// finale's pauses moving the schedule, the letters presented in turn, a
// screen joined late keeping time with one that was there from the start,
// and the title's countdown before it.
#include "host/shared_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/when.h"

namespace sparkshow {
namespace {

constexpr std::int64_t second = 1000000;
constexpr std::int64_t start = 1798761570 * second;  // 2026-12-31T23:59:30Z
constexpr int fps = 60;
constexpr std::int64_t work = 5;  // microseconds a frame run

// The show's pauses after a frame: the idle calls between it and the next.
using Pauses = std::map<std::uint64_t, std::vector<std::uint16_t>>;

struct Paced {
    std::map<std::uint64_t, std::int64_t> shown;  // frame -> when it was shown
    std::vector<std::int64_t> presented;          // when each pause's drawing was shown
    std::vector<std::string> titles;              // the countdown, in order
    std::uint64_t title_restored_at = 0;          // the frame after the countdown
};

// A host on a simulated clock, from `begin`: it waits in steps of 50 ms,
// asking for the title meanwhile, as the hosts do.
Paced play(std::int64_t begin, std::uint64_t frames, const Pauses& pauses) {
    SharedPacer pacer(start, fps);
    Paced run;
    std::int64_t now = begin;
    const auto wait_until = [&](std::int64_t until) {
        while (now < until) {
            if (auto title = pacer.countdown(now, until)) run.titles.push_back(*title);
            now = std::min(until, now + 50000);
        }
    };
    for (std::uint64_t n = 1; n <= frames; ++n) {
        pacer.started();
        now += work;
        pacer.ended(n);
        for (;;) {
            const SharedPacer::Step s = pacer.step(now, now);
            if (s.fate == ShowSchedule::Fate::wait) {
                EXPECT_GT(s.until_us, now);
                wait_until(s.until_us);
                continue;
            }
            if (s.fate == ShowSchedule::Fate::show) {
                run.shown[n] = now;
                if (s.countdown_over) run.title_restored_at = n;
            }
            break;
        }
        if (const auto p = pauses.find(n); p != pauses.end()) {
            for (const std::uint16_t iterations : p->second) {
                if (const auto due = pacer.paused(iterations)) {
                    wait_until(*due);
                    run.presented.push_back(now);
                }
            }
        }
    }
    EXPECT_EQ(pacer.shown(), run.shown.size());
    return run;
}

TEST(SharedPacer, PausesMoveTheScheduleAndLettersAppearInTurn) {
    const ShowSchedule plain(start, fps);
    struct Case {
        const char* name;
        Pauses pauses;
        std::int64_t moved;  // how far the frames after frame 10 move on
    };
    const Case cases[] = {
        {"none", {}, 0},
        // Three letters of 40 ms: the next frame comes a frame's length after
        // the last letter's deadline would have been, i.e. with the last letter.
        {"letters", {{10, {40000, 40000, 40000}}}, 120000 - second / fps},
        // A pause shorter than a frame is the frame's own time: nothing moves.
        {"short", {{10, {5000}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Paced run = play(start - second, 30, c.pauses);
        ASSERT_EQ(run.shown.size(), 30u);
        // On its deadline, or (the frame due with the last letter) as soon
        // as it has run.
        for (const auto& [n, at] : run.shown) {
            const std::int64_t due = plain.deadline(n) + (n > 10 ? c.moved : 0);
            EXPECT_GE(at, due) << n;
            EXPECT_LE(at, due + work) << n;
        }
        // Each letter's drawing is shown when the pause so far has passed
        // since frame 10's deadline.
        std::int64_t pause = 0;
        ASSERT_EQ(run.presented.size(), c.pauses.empty() ? 0 : c.pauses.at(10).size());
        for (std::size_t i = 0; i < run.presented.size(); ++i) {
            pause += c.pauses.at(10)[i];
            EXPECT_EQ(run.presented[i], plain.deadline(10) + pause) << i;
        }
    }
}

TEST(SharedPacer, AScreenJoinedLateKeepsTimeWithOneThereFromTheStart) {
    // The finale's pauses come at the same frames on every screen; a screen
    // that joins after them runs them unseen, shifting its schedule alike.
    const Pauses pauses = {{100, {60000, 60000, 60000}}, {1300, {30000, 30000}}};
    const Paced early = play(start - second, 2000, pauses);
    for (const std::int64_t late : {20 * second, 20 * second + 7}) {
        SCOPED_TRACE(late);
        const Paced joined = play(start + late, 2000, pauses);
        ASSERT_FALSE(joined.shown.empty());
        // Frame 100's pauses moved the late screen's schedule on as well.
        const ShowSchedule plain(start, fps);
        const std::int64_t moved = 180000 - second / fps;
        EXPECT_EQ(joined.shown.begin()->first, plain.frame_at(start + late - moved));
        // The first frame it shows is late in its slot (the frames before
        // it ran unseen meanwhile); every later one is shown with the other
        // screen's.
        const auto first = joined.shown.begin();
        EXPECT_LT(first->second, early.shown.at(first->first + 1));
        for (auto f = std::next(first); f != joined.shown.end(); ++f) {
            ASSERT_TRUE(early.shown.contains(f->first)) << f->first;
            EXPECT_EQ(f->second, early.shown.at(f->first)) << f->first;
        }
        // Frame 100's letters went unseen; frame 1300's were shown on time.
        EXPECT_EQ(joined.presented.size(), 2u);
        EXPECT_EQ(joined.presented, std::vector(early.presented.end() - 2, early.presented.end()));
        // No countdown: the show had begun.
        EXPECT_TRUE(joined.titles.empty());
        EXPECT_EQ(joined.title_restored_at, 0u);
    }
}

TEST(SharedPacer, TheTitleCountsDownToTheStart) {
    const std::string at = " s, at " + when_text(start / 10000);
    struct Case {
        std::int64_t begin;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {start - 3 * second - second / 2,
         {"sparkshow: the show begins in 4" + at, "sparkshow: the show begins in 3" + at,
          "sparkshow: the show begins in 2" + at, "sparkshow: the show begins in 1" + at}},
        {start - second / 10, {"sparkshow: the show begins in 1" + at}},
        {start, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begin - start);
        const Paced run = play(c.begin, 5, {});
        EXPECT_EQ(run.titles, c.titles);
        EXPECT_EQ(run.title_restored_at, c.titles.empty() ? 0u : 1u);
        EXPECT_EQ(run.shown.size(), 5u);
    }
}

// Seconds beyond an int's range (a start 68 years and more ahead) are said
// as they are.
TEST(SharedPacer, TheCountdownSaysStartsDecadesAheadInFull) {
    const std::int64_t far = 4102444800 * second;  // 2100-01-01T00:00:00Z
    for (const std::int64_t ahead : {std::int64_t{2147483647}, std::int64_t{2500000000}}) {
        SharedPacer pacer(far, fps);
        pacer.started();
        pacer.ended(1);
        const auto title = pacer.countdown(far - ahead * second, far);
        ASSERT_TRUE(title.has_value());
        EXPECT_EQ(*title, "sparkshow: the show begins in " + std::to_string(ahead) +
                              " s, at 2100-01-01T00:00:00Z");
    }
}

}  // namespace
}  // namespace sparkshow
