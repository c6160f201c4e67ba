#include "show/show.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/fake_pc.h"
#include "launch/launch.h"
#include "sparks/sparks.h"

namespace sparkshow {
namespace {

using test::prime_rand15;

struct Show : test::StartedWorld {
    Show() { pc.logging = false; }
};

TEST_F(Show, EvenlySpacedPointsDivideFirst) {
    struct Case {
        int kind, pieces;
        std::vector<int> xs;
    };
    const Case cases[] = {
        {kinds::fountain, 3, {160, 320, 480}},
        {kinds::spurt, 2, {213, 426}},
        {kinds::fountain, 4, {128, 256, 384, 512}},
    };
    for (const Case& c : cases) {
        World fresh;
        test::start_on(fresh, pc);
        ASSERT_EQ(fire_salvo(fresh, c.kind, c.pieces, 1, 200, 0, 0), Flow::go);
        for (std::size_t j = 0; j < c.xs.size(); ++j) {
            EXPECT_EQ(fresh.emit_x_min[j], (c.xs[j] - 5) * 32) << c.kind << " piece " << j;
            EXPECT_EQ(fresh.slot_kind[j], c.kind);
        }
    }
}

TEST_F(Show, RingRocketSalvoPlacesFiveAcrossWithFollowUpBursts) {
    // Each launch searches from slot 0, running a frame per busy slot: the third
    // ring rocket's burst is placed after 15 frames, before any ring fires.
    pc.stop_after_frames = 15;
    EXPECT_EQ(fire_salvo(w, kinds::ring_rocket, 5, 1, 100, 0, 0), Flow::leave);
    EXPECT_EQ(w.leaving, Leave::stop);
    const int expected[] = {106, 212, 318};  // 640 / 6 first, then times j
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(w.slot_kind[2 * j], kinds::ring_rocket);
        EXPECT_EQ(w.slot_kind[2 * j + 1], kinds::burst);
        EXPECT_EQ(w.spark_x[w.slot_shell[2 * j]], expected[j] * 32);
        EXPECT_EQ(w.emit_speed_min[2 * j + 1], 8 * 32);  // follow-up burst 8, 8, 10, 12
        EXPECT_GE(w.emit_speed_max[2 * j + 1], 10 * 32);
        EXPECT_LT(w.spark_life[w.slot_shell[2 * j]], 0);
    }
}

TEST_F(Show, RocketFollowUpBurstOnlyBelow25000) {
    struct Case {
        int r;
        bool burst;
    };
    for (const Case& c :
         {Case{24999, true}, Case{25000, false}, Case{0, true}, Case{32767, false}}) {
        World fresh;
        test::start_on(fresh, pc);
        prime_rand15(fresh, c.r, 8);  // d and the shell's seven draws come first
        ASSERT_EQ(fire_salvo(fresh, kinds::rocket, 1, 1, 999, 0, 0), Flow::go);
        EXPECT_EQ(fresh.slot_kind[0], kinds::rocket);
        // Busy 100, whatever the salvo says; the burst's search ran one frame.
        EXPECT_EQ(fresh.slot_busy[0], c.burst ? 99 : 100);
        EXPECT_EQ(fresh.slot_kind[1] == kinds::burst, c.burst) << c.r;
        if (c.burst) {
            EXPECT_EQ(fresh.emit_x_min[1], ((fresh.burst_x >> 5) - 5) * 32);
            EXPECT_EQ(fresh.emit_colour_min[1], fresh.burst_colour);
        }
    }
}

TEST_F(Show, RandomBurstDrawsYThenX) {
    prime_rand15(w, 0);  // y = 50
    ASSERT_EQ(fire_salvo(w, kinds::burst, 1, 1, 77, 0, 0), Flow::go);
    EXPECT_EQ(w.emit_y_min[0], 45 * 32);
    EXPECT_EQ(w.slot_busy[0], 77);
}

TEST_F(Show, KindWithoutBehaviourOnlyOccupiesItsSlots) {
    w.slot_fuse[1] = 7;
    const auto draws = w.rand_draws;
    ASSERT_EQ(fire_salvo(w, 7, 2, 1, 30, 0, 0), Flow::go);
    // The second piece's search ran a frame for the busy slot 0.
    EXPECT_EQ(pc.frames_started, 1);
    EXPECT_EQ(w.slot_kind[0], 7);
    EXPECT_EQ(w.slot_busy[0], 29);
    EXPECT_EQ(w.slot_kind[1], 7);
    EXPECT_EQ(w.slot_busy[1], 30);
    EXPECT_EQ(w.slot_fuse[1], 6);  // its old fuse goes on counting
    EXPECT_EQ(w.rand_draws, draws);
    EXPECT_EQ(w.live_count + w.dormant_count, 0);
}

TEST_F(Show, PerformanceLastsAtLeast2405FramesAndRestoresSettings) {
    ASSERT_EQ(play_show(w), Flow::go);
    EXPECT_GE(pc.frames_started, 2405);
    EXPECT_LT(pc.frames_started, 3500);
    EXPECT_EQ(w.trail_mode, 0);
    EXPECT_EQ(w.burst_scale, 10);
    EXPECT_EQ(pc.frames_started, pc.frames_ended);
}

TEST_F(Show, PauseZeroRunsNoFrame) {
    ASSERT_EQ(fire_salvo(w, kinds::fountain, 1, 1, 10, 0, 0), Flow::go);
    EXPECT_EQ(pc.frames_started, 0);
    World fresh;
    test::start_on(fresh, pc);
    ASSERT_EQ(fire_salvo(fresh, kinds::fountain, 1, 2, 10, 3, 5), Flow::go);
    // Gap, a search frame for the busy slot 0, gap, pause.
    EXPECT_EQ(pc.frames_started, 3 + 1 + 3 + 5);
}

// --- the finale and the whole program ---

struct Program : ::testing::Test {
    test::FakePc pc;
    World w;
    ProgramEnd run(std::vector<std::string> args = {}) {
        pc.logging = false;
        std::vector<const char*> argv = {"sparkshow"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        return program_main(w, pc, static_cast<int>(argv.size()), argv.data());
    }
};

TEST_F(Program, RunsThroughToTextModeWithNoKey) {
    const ProgramEnd end = run();
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.video_mode, text_mode);
    EXPECT_EQ(pc.mode, text_mode);
    EXPECT_EQ(pc.exits, 1);
    EXPECT_EQ(pc.exit_status, 0);
    EXPECT_GT(pc.frames_started, 2405 + 28);
    EXPECT_EQ(w.gravity, 1);
}

TEST_F(Program, EscapeEndsAtOnceInGraphics) {
    pc.schedule.insert({300, 27});
    const ProgramEnd end = run();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.video_mode, graphics_mode);
    EXPECT_EQ(pc.frames_started, 300);  // no drain
    EXPECT_EQ(pc.exits, 1);
    EXPECT_EQ(w.gravity, 2);
}

TEST_F(Program, EscapeWaitingInTheFirstFrame) {
    pc.schedule.insert({1, 27});
    const ProgramEnd end = run();
    EXPECT_EQ(end.video_mode, graphics_mode);
    EXPECT_EQ(pc.frames_started, 1);
    EXPECT_EQ(w.live_count, 0);
}

TEST_F(Program, AnyOtherKeyIsConsumedAndTheFinaleRunsThrough) {
    pc.schedule.insert({400, 'x'});
    const ProgramEnd end = run();
    EXPECT_EQ(end.video_mode, text_mode);
    EXPECT_TRUE(pc.keys.empty());
    EXPECT_EQ(pc.key_frames, 1);
    EXPECT_LT(pc.frames_started, 2405);
}

TEST_F(Program, KeyInTheFirstFrameSkipsTheFirstDrain) {
    pc.schedule.insert({1, 'x'});
    const ProgramEnd end = run();
    EXPECT_EQ(end.video_mode, text_mode);
    // One key frame, then only the letters' 28 frames and the second drain.
    EXPECT_EQ(w.live_count, 0);
    EXPECT_LT(pc.frames_started, 1 + 28 + 800 + 1);
}

TEST_F(Program, EscapeDuringTheFinale) {
    pc.schedule.insert({400, 'x'});
    pc.schedule.insert({700, 27});
    const ProgramEnd end = run();
    EXPECT_EQ(end.video_mode, graphics_mode);
    EXPECT_EQ(pc.frames_started, 700);
}

TEST_F(Program, SpellsTheLettersWhereTheyBelongAndTheyHover) {
    // Glyphs with the two outer columns set in every row: 16 sparks a letter.
    for (const char c : {'T', 'H', 'E', 'N', 'D'}) {
        for (int r = 0; r < 8; ++r) pc.font[8 * c + r] = 0x81;
    }
    pc.schedule.insert({1, 'x'});
    pc.stop_after_frames = 1 + 28;  // stop right after the letters' frames
    const ProgramEnd end = run();
    EXPECT_TRUE(end.stopped);
    // Slot 0's colour fountain is still busy: in each of the 28 frames it spawns
    // one more spark, from the letter profile that now stands in its slot, and
    // sparks it spawned before the finale's profile still move. Letter sparks
    // are the ones standing still.
    int letters = 0;
    for (int k = 0; k < spark_capacity; ++k) {
        if (w.spark_life[k] <= 0 || w.spark_vx[k] != 0 || w.spark_vy[k] != 0) continue;
        ++letters;
        const int x = w.spark_x[k] >> 5, y = w.spark_y[k] >> 5;
        const int column = (x - 67) % 72;  // 0..3 for glyph column 0, 56..59 for column 7
        EXPECT_TRUE(column <= 3 || (column >= 56 && column <= 59)) << x;
        EXPECT_NE((x - 67) / 72, 3) << "the space spawns nothing";
        EXPECT_GE(y, 149);
        EXPECT_LE(y, 208);
        EXPECT_EQ(w.spark_colour[k], 13);
        EXPECT_EQ(w.spark_size[k], 3);
        EXPECT_EQ(w.spark_gravity[k], 0);
        EXPECT_EQ(w.spark_stage_life[k], 65);
    }
    EXPECT_EQ(letters, 6 * 16 + 28);
    EXPECT_EQ(pc.idle_iterations % 80, (6 * 16 * 3000) % 80);
    EXPECT_GE(pc.idle_iterations, 6 * 16 * 3000);
}

TEST_F(Program, CommandLineRules) {
    struct Case {
        std::vector<std::string> args;
        bool repeats;
    };
    const Case cases[] = {
        {{}, false},     {{"c"}, true}, {{"C"}, true},       {{"cat"}, true},
        {{"-c"}, false}, {{""}, false}, {{"x", "c"}, false}, {{"Cx", "whatever"}, true},
    };
    for (const Case& c : cases) {
        test::FakePc fresh_pc;
        fresh_pc.logging = false;
        fresh_pc.stop_after_frames = 6000;  // beyond one performance and its finale
        World fresh;
        std::vector<const char*> argv = {"sparkshow"};
        for (const std::string& a : c.args) argv.push_back(a.c_str());
        const ProgramEnd end =
            program_main(fresh, fresh_pc, static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(end.stopped, c.repeats) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(fresh_pc.mode, c.repeats ? graphics_mode : text_mode);
    }
}

TEST_F(Program, RestartsRunInBoundedStack) {
    // A key waits in every frame from frame 200 on: every frame of the finale
    // sees one, so the finale starts over again and again.
    pc.key_every_frame_from = true;
    pc.key_from_frame = 200;
    pc.stop_after_frames = 200 + 1000;
    run();
    const std::uintptr_t low_after_1000 = pc.stack_low;
    EXPECT_GE(pc.key_frames, 1000);
    test::FakePc long_pc;
    long_pc.logging = false;
    long_pc.key_every_frame_from = true;
    long_pc.key_from_frame = 200;
    long_pc.stop_after_frames = 200 + 10000;
    World fresh;
    const char* argv[] = {"sparkshow"};
    const ProgramEnd end = program_main(fresh, long_pc, 1, argv);
    EXPECT_TRUE(end.stopped);
    EXPECT_GE(long_pc.key_frames, 10000);
    // The deepest frame of 10,000 restarts lies no deeper than that of 1,000.
    const std::intptr_t depth_difference =
        static_cast<std::intptr_t>(low_after_1000) - static_cast<std::intptr_t>(long_pc.stack_low);
    EXPECT_LE(depth_difference, 256);
}

}  // namespace
}  // namespace sparkshow
