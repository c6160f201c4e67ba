// A shared show's frames against a simulated wall clock: deadlines that never
// drift, and a late start, a jump forward, a suspend and a clock stepped back
// each landing on the right frame.
#include "host/show_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace sparkshow {
namespace {

constexpr std::int64_t second = 1000000;
constexpr std::int64_t start = 1798761570 * second;  // 2026-12-31T23:59:30Z

TEST(ShowSchedule, DeadlinesNeverDriftAndFramesFollowThem) {
    for (const int fps : {60, 70, 144, 240, 10}) {
        SCOPED_TRACE(fps);
        const ShowSchedule schedule(start, fps);
        EXPECT_EQ(schedule.deadline(1), start);
        // Every frame lasts 1/fps rounded down or up, never more or less, and
        // after a million frames the deadline is still exact.
        const std::int64_t shortest = second / fps;
        const std::int64_t longest = (second + fps - 1) / fps;
        std::int64_t last = schedule.deadline(1);
        for (std::uint64_t n = 2; n <= 1000001; ++n) {
            const std::int64_t d = schedule.deadline(n);
            ASSERT_GE(d - last, shortest) << n;
            ASSERT_LE(d - last, longest) << n;
            last = d;
        }
        EXPECT_EQ(last, start + 1000000 * second / fps);
        // Years on, still exact.
        EXPECT_EQ(schedule.deadline(static_cast<std::uint64_t>(fps) * 86400 * 3650 + 1),
                  start + std::int64_t{86400} * 3650 * second);
        // The frame due is the last whose deadline has come.
        EXPECT_EQ(schedule.frame_at(start - 1), 0u);
        for (const std::int64_t t : {start, start + 1, start + second - 1, start + 20 * second,
                                     start + 3600 * second + 7}) {
            const std::uint64_t n = schedule.frame_at(t);
            ASSERT_GE(n, 1u) << t;
            EXPECT_LE(schedule.deadline(n), t) << t;
            EXPECT_GT(schedule.deadline(n + 1), t) << t;
        }
    }
}

// A host pacing a show by the schedule on a simulated clock: each frame takes
// `work` to run, waits end at their deadline, and `jumps` move the clock by so
// much when the given frame has just run. Returns the frames shown, each with
// the clock when it was shown.
std::map<std::uint64_t, std::int64_t> play(const ShowSchedule& schedule, std::int64_t begin,
                                           std::uint64_t frames, std::int64_t work,
                                           const std::map<std::uint64_t, std::int64_t>& jumps) {
    std::map<std::uint64_t, std::int64_t> shown;
    std::int64_t now = begin;
    for (std::uint64_t n = 1; n <= frames; ++n) {
        now += work;
        if (const auto j = jumps.find(n); j != jumps.end()) now += j->second;
        for (;;) {
            const ShowSchedule::Step s = schedule.step(n, now);
            if (s.fate == ShowSchedule::Fate::wait) {
                EXPECT_GT(s.until_us, now);
                now = s.until_us;
                continue;
            }
            if (s.fate == ShowSchedule::Fate::show) shown[n] = now;
            break;
        }
    }
    return shown;
}

TEST(ShowSchedule, LateStartsJumpsSuspendsAndBackwardStepsLandOnTheRightFrame) {
    const int fps = 60;
    const ShowSchedule schedule(start, fps);
    const std::int64_t work = 5;  // microseconds a frame run: the emulated PC's pace

    // Started early: black until the start, then every frame at its deadline.
    const auto early = play(schedule, start - 5 * second, 600, work, {});
    ASSERT_EQ(early.size(), 600u);
    for (const auto& [n, at] : early) EXPECT_EQ(at, schedule.deadline(n)) << n;

    // Joined 20 s late: frames up to the one due are run unseen; the first
    // shown is frame 20 * fps + 1, on time, and every later one too.
    const auto late = play(schedule, start + 20 * second, 2400, work, {});
    ASSERT_FALSE(late.empty());
    EXPECT_EQ(late.begin()->first, std::uint64_t{20 * fps + 1});
    EXPECT_EQ(late.size(), 2400u - 20 * fps);
    for (auto f = std::next(late.begin()); f != late.end(); ++f) {
        EXPECT_EQ(f->second, schedule.deadline(f->first)) << f->first;
    }

    // A jump forward of 5 s, and a suspend of 10 s, after frame 300: the
    // frames of the lost time are skipped, and the show goes on at the frame
    // due, not slower.
    for (const std::int64_t lost : {5 * second, 10 * second}) {
        SCOPED_TRACE(lost);
        const auto jumped = play(schedule, start - second, 1800, work, {{300, lost}});
        ASSERT_TRUE(jumped.contains(299));
        const auto after = jumped.upper_bound(299);
        ASSERT_NE(after, jumped.end());
        // The first frame shown after the jump is the one due then (the
        // frames run unseen take a little time of their own).
        const std::uint64_t due = schedule.frame_at(schedule.deadline(299) + work + lost);
        EXPECT_GE(after->first, due);
        EXPECT_LE(after->first, due + 1);
        EXPECT_EQ(schedule.frame_at(after->second), after->first);
        for (std::uint64_t n = after->first + 1; n <= 1800; ++n) {
            ASSERT_TRUE(jumped.contains(n)) << n;
            EXPECT_EQ(jumped.at(n), schedule.deadline(n)) << n;
        }
    }

    // The clock stepped back 2 s after frame 300: no frame is skipped or
    // shown twice; the show waits out the step and is on time again.
    const auto stepped = play(schedule, start - second, 900, work, {{300, -2 * second}});
    ASSERT_EQ(stepped.size(), 900u);
    for (const auto& [n, at] : stepped) EXPECT_EQ(at, schedule.deadline(n)) << n;
}

}  // namespace
}  // namespace sparkshow
