// What the tests of shared shows share, whichever host showed them: each
// frame a program reported showing lies in its slot on the wall clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/shared_pacer.h"
#include "host/show_schedule.h"

namespace sparkshow::test {

// A process of a loaded machine may be held up between deciding to show a
// frame and saying so (200 ms, twelve frames, is far beyond a present, and far
// less than the seconds a wrong schedule is off).
inline constexpr std::int64_t report_slack_us = 200000;

// A screen held up by less than the pacer's slew limit (a loaded machine
// that stalls it, as a clock set anew would) shows the frame due and slews
// back onto its grid: its frames come up to that much after their slots
// until it is back (host/shared_pacer.h). Held up longer, it jumps and its
// frames are in their slots again. So a frame may be late by the limit, and
// never more but for the report's slack: still far less than a wrong
// schedule is off.
inline constexpr std::int64_t late_slack_us = slew_limit_us + report_slack_us;

// Each of `shown` (a frame's number `frame`, and `at_us`, the wall clock when
// it was shown) was shown never before its deadline, and reported before the
// next one's but for the slack of a slew and a report, in order of frames.
template <class Frame>
void expect_in_their_slots(const std::vector<Frame>& shown, const ShowSchedule& schedule,
                           const char* who) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Frame& f = shown[i];
        EXPECT_GE(f.at_us, schedule.deadline(f.frame))
            << who << " frame " << f.frame << " shown before its time";
        EXPECT_LT(f.at_us, schedule.deadline(f.frame + 1) + late_slack_us)
            << who << " frame " << f.frame << " shown late";
        if (i > 0) {
            EXPECT_GT(f.frame, shown[i - 1].frame) << who;
        }
    }
}

// Two screens of one show at `fps`: at least `least` frames shown by both,
// each shown by both in the same slot (but for the slack of a slew and a
// report).
template <class Frame>
void expect_frames_in_common(const std::vector<Frame>& a, const std::vector<Frame>& b, int fps,
                             std::size_t least, const char* screens) {
    std::size_t both = 0;
    for (const Frame& f : b) {
        const auto g =
            std::find_if(a.begin(), a.end(), [&](const Frame& x) { return x.frame == f.frame; });
        if (g == a.end()) continue;
        ++both;
        EXPECT_LT(std::abs(g->at_us - f.at_us), 1000000 / fps + late_slack_us)
            << screens << ": frame " << f.frame;
    }
    EXPECT_GE(both, least) << "the " << screens << " showed few frames in common";
}

}  // namespace sparkshow::test
