#include "launch/launch.h"

#include <gtest/gtest.h>

#include "../support/fake_pc.h"
#include "show/show.h"
#include "sparks/sparks.h"

namespace sparkshow {
namespace {

struct Launch : test::StartedWorld {
    Launch() { pc.logging = false; }
    void frames(int n, int held = -1) { ASSERT_EQ(run_frames(w, n, held), Flow::go); }
    // A launch that must not leave.
    static void go(Flow launched) { ASSERT_EQ(launched, Flow::go); }
    int owned(int slot, bool live) const {
        int n = 0;
        for (int k = 0; k < spark_capacity; ++k) {
            if (w.spark_owner[k] == slot && (live ? w.spark_life[k] > 0 : w.spark_life[k] < 0)) ++n;
        }
        return n;
    }
};

TEST_F(Launch, FrameCountersBusyFuseAndHeldSlot) {
    w.slot_busy[0] = 2;
    w.slot_kind[0] = 9;  // no behaviour
    w.slot_fuse[0] = 5;
    w.slot_fuse[1] = 0;
    w.slot_fuse[2] = -1;
    frames(1);
    EXPECT_EQ(w.slot_busy[0], 1);
    EXPECT_EQ(w.slot_kind[0], 9);
    EXPECT_EQ(w.slot_fuse[0], 4);
    EXPECT_EQ(w.slot_fuse[1], -1);
    EXPECT_EQ(w.slot_fuse[2], -1);
    frames(3, 0);  // held: busy counts, fuse does not
    EXPECT_EQ(w.slot_busy[0], 0);
    EXPECT_EQ(w.slot_kind[0], 0);
    EXPECT_EQ(w.slot_fuse[0], 4);
    EXPECT_EQ(pc.frames_started, 4);
    EXPECT_EQ(run_frames(w, 0, -1), Flow::go);
    EXPECT_EQ(run_frames(w, -3, -1), Flow::go);
    EXPECT_EQ(pc.frames_started, 4);  // no frame, no poll
}

TEST_F(Launch, KeySeenLeavesBeforeTheSparkStep) {
    go(launch_from_ground(w, w.kind_fountain, 320, 200, -1));
    frames(1);
    pc.keys.push_back('x');
    const std::int16_t live_before = w.live_count;
    EXPECT_EQ(run_frames(w, 10, -1), Flow::leave);
    EXPECT_EQ(w.leaving, Leave::finale);
    EXPECT_EQ(pc.frames_started, 2);
    EXPECT_EQ(pc.key_frames, 1);
    EXPECT_EQ(w.live_count, live_before);  // no step ran in the key frame
    EXPECT_EQ(pc.keys.size(), 1u);         // the key stays waiting
    EXPECT_EQ(owned(0, true), 2);          // but the slots acted
}

TEST_F(Launch, SpurtFountainTimeline) {
    go(launch_from_ground(w, w.kind_spurt, 320, 450, -1));
    int spawned_frames = 0, last_spawn = 0;
    for (int f = 1; f <= 191; ++f) {
        const auto before = w.rand_draws;
        frames(1);
        if (w.rand_draws - before == 7) {
            ++spawned_frames;
            last_spawn = f;
        }
        if (f == 190) {
            EXPECT_EQ(w.slot_fuse[0], 0);
        }
    }
    EXPECT_EQ(spawned_frames, 60);
    EXPECT_EQ(last_spawn, 60);
    EXPECT_EQ(w.slot_fuse[0], 189);  // new colours in frame 191 reset the fuse to 190
    EXPECT_GE(w.emit_colour_min[0], 9);
    EXPECT_LE(w.emit_colour_min[0], w.emit_colour_max[0]);
    EXPECT_LE(w.emit_colour_max[0], 15);
}

TEST_F(Launch, ColourFountainStepsThroughColours) {
    go(launch_from_ground(w, w.kind_fountain, 320, 400, -1));
    w.emit_colour_min[0] = 13;  // a launch colour of 13 steps to 9
    w.emit_colour_max[0] = 14;
    frames(51);
    EXPECT_EQ(w.emit_colour_min[0], 9);
    EXPECT_EQ(w.emit_colour_max[0], 10);
    const int expected[] = {10, 11, 12, 13, 9};
    for (int c : expected) {
        frames(50);
        EXPECT_EQ(w.emit_colour_min[0], c);
        EXPECT_EQ(w.emit_colour_max[0], c + 1);
    }
}

TEST_F(Launch, BurstSparksWaitThenOpenTogetherWithCrackle) {
    go(launch_burst(w, 300, 100, 100, {1, 3}, {5, 12}, -1));
    frames(60);
    EXPECT_EQ(owned(0, false), 60);
    EXPECT_EQ(owned(0, true), 0);
    EXPECT_EQ(w.dormant_count, 60);
    frames(1);
    EXPECT_EQ(owned(0, true), 60);
    EXPECT_EQ(w.live_count, 60);
    EXPECT_EQ(w.crackle, 2700);
    frames(1);
    EXPECT_EQ(w.slot_fuse[0], -1);
    EXPECT_EQ(owned(0, false), 0);  // nothing more is spawned
}

TEST_F(Launch, BurstColourComesFromTheRocketWhenHeld) {
    w.burst_colour = 15;
    const auto draws = w.rand_draws;
    go(launch_burst(w, 300, 100, 100, {8, 8}, {10, 12}, 2));
    EXPECT_EQ(w.rand_draws - draws, 3u);  // t, b, a: no colour draw
    EXPECT_EQ(w.emit_colour_min[0], 15);
    EXPECT_EQ(w.emit_colour_max[0], 16);
    EXPECT_EQ(w.emit_speed_min[0], 8 * 32);
    EXPECT_GE(w.emit_speed_max[0], 10 * 32);
    go(launch_burst(w, 300, 100, 100, {1, 3}, {5, 12}, -1));
    EXPECT_GE(w.emit_colour_min[1], 9);
    EXPECT_LE(w.emit_colour_min[1], 14);
    EXPECT_EQ(w.emit_life_min[1], -20);
    EXPECT_EQ(w.emit_life_max[1], -10);
}

TEST_F(Launch, BurstDrawsItsFastBoundBeforeItsSlowOne) {
    // Held, so no colour draw: t, then the fast bound (32767: the top of 5..12),
    // then the slow bound from the draw after it (12747: 2 of 1..3).
    test::prime_rand15(w, 32767, 1);
    go(launch_burst(w, 300, 100, 100, {1, 3}, {5, 12}, 0));
    EXPECT_EQ(w.emit_speed_min[0], 2 * 32);
    EXPECT_EQ(w.emit_speed_max[0], 12 * 32);
}

TEST_F(Launch, RocketFiresInFrame21AndDiesWithItsBurst) {
    go(launch_rocket(w, 320, 100, {-45, 45}, -1));
    const int shell = w.slot_shell[0];
    EXPECT_TRUE(w.spark_life[shell] == -35 || w.spark_life[shell] == -32);
    EXPECT_EQ(w.flight_frames, 41);
    EXPECT_EQ(w.emit_speed_min[0], -32);
    EXPECT_EQ(w.emit_speed_max[0], 32);
    go(launch_burst(w, w.burst_x >> 5, w.burst_y >> 5, 100, {1, 3}, {5, 12}, w.launch_slot));
    EXPECT_EQ(w.launch_slot, 1);
    frames(20);
    EXPECT_LT(w.spark_life[shell], 0);
    EXPECT_EQ(owned(0, true), 0);
    frames(1);
    EXPECT_GT(w.spark_life[shell], 0);
    EXPECT_EQ(owned(0, true), 2);   // the shell and its first trail spark
    EXPECT_EQ(w.slot_busy[0], 41);  // the shell's remaining life, set after the busy step
    frames(39);
    EXPECT_GT(w.spark_life[shell], 0);
    EXPECT_EQ(owned(1, true), 0);
    frames(1);  // frame 61: the shell's last step and the burst's opening
    EXPECT_EQ(w.spark_life[shell], 0);
    EXPECT_EQ(owned(1, true), 60);
    EXPECT_EQ(w.crackle, 2700);
    // The shell died within a pixel or two of the predicted point.
    EXPECT_NEAR(w.spark_x[shell], w.burst_x, 2);
    EXPECT_NEAR(w.spark_y[shell], w.burst_y, 64);
}

TEST_F(Launch, RingRocketCompanionsAndFiring) {
    go(launch_from_ground(w, w.kind_ring_rocket, 200, 100, -1));
    const int shell = w.slot_shell[0];
    EXPECT_EQ(w.spark_x[shell], 6400);
    EXPECT_EQ(w.spark_y[shell], 10880);
    EXPECT_EQ(w.spark_life[shell], -29);
    frames(21);
    EXPECT_EQ(owned(0, false), 1);
    const int offsets[9][2] = {{32, 90},   {83, 48},   {94, -17}, {61, -74}, {0, -96},
                               {-62, -74}, {-95, -17}, {-84, 48}, {-33, 90}};
    for (const auto& o : offsets) {
        frames(1);
        const int i = w.spawned;
        EXPECT_EQ(w.spark_x[i] - w.spark_x[shell], o[0]);
        EXPECT_EQ(w.spark_y[i] - w.spark_y[shell], o[1]);
        EXPECT_EQ(w.spark_life[i], -29);
        EXPECT_EQ(w.spark_colour[i], w.spark_colour[shell]);
        EXPECT_EQ(w.spark_vx[i], w.spark_vx[shell]);
    }
    EXPECT_EQ(owned(0, false), 10);
    frames(1);  // frame 31: ring fires; shell, nine companions and a trail spark are live
    EXPECT_EQ(owned(0, true), 11);
    EXPECT_EQ(w.emit_life_min[0], -10);
    EXPECT_EQ(w.emit_size_max[0], 1);
    EXPECT_EQ(w.slot_busy[0], 31);
}

TEST_F(Launch, SlotSearchRunsAFramePerBusySlot) {
    for (int s = 0; s < 6; ++s) w.slot_busy[s] = w16(3 + s);
    w.slot_busy[2] = 1;
    go(launch_from_ground(w, w.kind_fountain, 320, 50, -1));
    // Slot 0 costs a frame (slot 2 falls to 0), so slot 1 is examined after it ran
    // a frame, then slot 2 is free.
    EXPECT_EQ(pc.frames_started, 2);
    EXPECT_EQ(w.launch_slot, 2);
    EXPECT_EQ(w.slot_kind[2], kinds::fountain);
    EXPECT_EQ(w.slot_busy[2], 50);
}

TEST_F(Launch, SlotSearchCyclesPastSlotFive) {
    for (int s = 0; s < 6; ++s) w.slot_busy[s] = 10;
    w.slot_busy[1] = 7;
    go(launch_from_ground(w, w.kind_spurt, 320, 50, -1));
    // Slots 0..5 each cost a frame (slot 1 falls to 1), slot 0 once more (slot 1 to 0).
    EXPECT_EQ(pc.frames_started, 7);
    EXPECT_EQ(w.launch_slot, 1);
}

TEST_F(Launch, ExpiredSlotIsTakenAndKindOutOfRangeOnlyOccupies) {
    w.slot_kind[0] = kinds::burst;
    w.slot_busy[0] = 0;
    w.slot_fuse[0] = 7;
    const auto draws = w.rand_draws;
    go(launch(w, 7, 100, 100, 4, 1, 3, 5, 12, -1));
    EXPECT_EQ(w.rand_draws, draws);
    EXPECT_EQ(w.launch_slot, 0);
    EXPECT_EQ(w.slot_kind[0], 7);
    EXPECT_EQ(w.slot_fuse[0], 7);
    frames(4);
    EXPECT_EQ(w.slot_fuse[0], 3);
    EXPECT_EQ(w.slot_busy[0], 0);
}

TEST_F(Launch, PredictBurstWorkedExamples) {
    w.launch_slot = 2;
    w.slot_shell[2] = 7;
    w.slot_fuse[2] = 20;
    w.spark_x[7] = 10240;
    w.spark_y[7] = 10880;
    w.spark_vx[7] = 100;
    w.spark_vy[7] = -250;
    w.spark_size[7] = 3;
    w.spark_stage_life[7] = 3;
    w.spark_colour[7] = 15;
    predict_burst(w);
    EXPECT_EQ(w.flight_frames, 41);
    EXPECT_EQ(w.spark_life[7], -35);
    EXPECT_EQ(w.burst_x, 14340);
    EXPECT_EQ(w.burst_y, 2311);
    EXPECT_EQ(w.burst_colour, 14);
    w.spark_vx[7] = 0;
    w.spark_vy[7] = -320;
    predict_burst(w);
    EXPECT_EQ(w.burst_y, -559);
    EXPECT_EQ(w.burst_y >> w.fix_shift, -18);
}

}  // namespace
}  // namespace sparkshow
