// What the tests of shared shows share, whichever host showed them: each
// frame a program reported showing lies in its slot on the wall clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/show_schedule.h"

namespace sparkshow::test {

// A process of a loaded machine may be held up between deciding to show a
// frame and saying so (200 ms, twelve frames, is far beyond a present, and far
// less than the seconds a wrong schedule is off).
inline constexpr std::int64_t report_slack_us = 200000;

// Each of `shown` (a frame's number `frame`, and `at_us`, the wall clock when
// it was shown) was shown never before its deadline, and reported before the
// next one's but for the slack, in order of frames.
template <class Frame>
void expect_in_their_slots(const std::vector<Frame>& shown, const ShowSchedule& schedule,
                           const char* who) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Frame& f = shown[i];
        EXPECT_GE(f.at_us, schedule.deadline(f.frame))
            << who << " frame " << f.frame << " shown before its time";
        EXPECT_LT(f.at_us, schedule.deadline(f.frame + 1) + report_slack_us)
            << who << " frame " << f.frame << " shown late";
        if (i > 0) {
            EXPECT_GT(f.frame, shown[i - 1].frame) << who;
        }
    }
}

}  // namespace sparkshow::test
