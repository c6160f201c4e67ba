/*
 * Drives step_sparks one frame at a time and checks what it does to each spark: add gravity, move,
 * erase the old image, draw the new one, count down the life and handle the end of a stage. The
 * same pass idles for sparks that are not live, counts live and dormant ones, lowers the high mark
 * and works the speaker. Tests put sparks straight into the World arrays, then read those arrays
 * and the fake PC's log of memory writes and port outputs.
 */
#include <gtest/gtest.h>

#include "../support/fake_pc.h"
#include "services/platform.h"
#include "show/show.h"
#include "sparks/sparks.h"

namespace sparkshow {
namespace {

using test::Access;

// Writing the fields directly, without spawn_spark, gives each test an exactly known motion and
// uses up no random draws.
struct Step : test::StartedWorld {
    // A live spark at index i with the given motion; everything else default.
    void place(int i, int x, int y, int vx, int vy, int gravity, int life, int size,
               int stage_life = 1, int drawn = 0, int colour = 9) {
        w.spark_x[i] = w16(x);
        w.spark_y[i] = w16(y);
        w.spark_vx[i] = w16(vx);
        w.spark_vy[i] = w16(vy);
        w.spark_gravity[i] = w16(gravity);
        w.spark_life[i] = w16(life);
        w.spark_size[i] = w16(size);
        w.spark_stage_life[i] = w16(stage_life);
        w.spark_drawn[i] = w16(drawn);
        w.spark_colour[i] = w16(colour);
        if (life > 0) activate_spark(w, i);
    }
    long writes() const { return pc.count(Access::write); }
};

TEST_F(Step, EmptyStoreOnlyIdles) {
    step_sparks(w);
    // Each of the 180 pool sparks without life costs 80 idle iterations. A live one does its own
    // work instead, so the next test expects 179 * 80.
    EXPECT_EQ(pc.idle_iterations, 180 * 80);
    EXPECT_EQ(w.live_count, 0);
    EXPECT_EQ(w.dormant_count, 0);
    EXPECT_EQ(w.spark_high, 179);
    EXPECT_TRUE(pc.log.empty());
}

// Gravity is added before the move: vy goes from -20 to -18, then y from 2000 to 1982. Drawn state
// 0 means there is no old image to erase.
TEST_F(Step, FirstStepMovesWithoutEraseThenDraws) {
    place(0, 1000, 2000, 10, -20, 2, 5, 2);
    step_sparks(w);
    EXPECT_EQ(w.spark_drawn[0], 1);
    EXPECT_EQ(w.spark_life[0], 4);
    EXPECT_EQ(w.spark_vx[0], 10);
    EXPECT_EQ(w.spark_vy[0], -18);
    EXPECT_EQ(w.spark_x[0], 1010);
    EXPECT_EQ(w.spark_y[0], 1982);
    const long drawn = writes();  // a draw, no erase
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(w.live_count, 1);
    EXPECT_EQ(pc.idle_iterations, 179 * 80);
    pc.log.clear();
    step_sparks(w);
    EXPECT_EQ(writes(), 2 * drawn);  // erase at (1010, 1982), draw at (1020, 1966): same bytes
}

// The move would take y to 10990 + 32 = 11022, so it is refused and y stays. vy is not reset and
// goes on growing under gravity, while vx becomes 0 only after this frame's sideways move.
TEST_F(Step, FloorHoldsTheSparkAndStopsItSideways) {
    place(0, 5000, 10990, 7, 30, 2, 9, 1, 1, 1);
    step_sparks(w);
    EXPECT_EQ(w.spark_vy[0], 32);
    EXPECT_EQ(w.spark_y[0], 10990);
    EXPECT_EQ(w.spark_x[0], 5007);  // this frame's horizontal move stands
    EXPECT_EQ(w.spark_vx[0], 0);
    step_sparks(w);
    EXPECT_EQ(w.spark_vy[0], 34);
    EXPECT_EQ(w.spark_y[0], 10990);
}

// All three lives run out in this step. Size 2 shrinks to 1 and reloads its stage life of 25; size
// 1 dies and is released; the spark with gravity 0 keeps its size, takes over the global gravity
// and gets 10 more frames.
TEST_F(Step, EndOfStageRules) {
    place(0, 3000, 3000, 0, 0, 1, 1, 2, 25);  // stage change
    place(1, 3000, 4000, 0, 0, 1, 1, 1);      // death
    place(2, 3000, 5000, 0, 0, 0, 1, 3, 65);  // hovering, gravity 0 now
    w.gravity = 0;
    step_sparks(w);
    EXPECT_EQ(w.spark_size[0], 1);
    EXPECT_EQ(w.spark_life[0], 25);
    EXPECT_EQ(w.spark_life[1], 0);
    EXPECT_EQ(w.spark_colour[1], 0);
    EXPECT_EQ(w.free_head, 1);  // released onto the free list
    EXPECT_EQ(w.spark_gravity[2], 0);
    EXPECT_EQ(w.spark_life[2], 10);
    EXPECT_EQ(w.spark_size[2], 3);
    EXPECT_EQ(w.live_count, 3);  // the dying spark still counts
    w.gravity = 1;
    // A hovering spark looks at the global gravity only when its 10 frames run out, so the new
    // value 1 arrives on the tenth step. From then on it ages like the others.
    for (int k = 0; k < 10; ++k) step_sparks(w);
    EXPECT_EQ(w.spark_gravity[2], 1);
    EXPECT_EQ(w.spark_life[2], 10);
    EXPECT_EQ(w.spark_size[2], 3);
}

// Size 3 burns for its 4 frames, then sizes 2 and 1 for 5 each.
TEST_F(Step, FallingSparkLivesItsRemainingLife) {
    place(0, 3000, 3000, 0, 0, 1, 4, 3, 5);  // 4 + 2 * 5 = 14 steps
    int steps = 0;
    while (w.spark_life[0] > 0) {
        step_sparks(w);
        ++steps;
    }
    EXPECT_EQ(steps, 14);
}

TEST_F(Step, HighMarkFallsOverTheDeadTop) {
    place(183, 3000, 3000, 0, 0, 1, 5, 1);
    place(250, 3000, 3000, 0, 0, 1, 5, 1);
    // The mark is set by hand above both live sparks. The step still scans up to 260, so it counts
    // the dormant spark at 255 before the mark drops to 250.
    w.spark_high = 260;
    w.spark_life[255] = -5;  // dormant, above the next high mark
    step_sparks(w);
    EXPECT_EQ(w.spark_high, 250);
    EXPECT_EQ(w.dormant_count, 1);
    // With one frame left the spark dies within the step, and the mark falls past it in that same
    // step.
    w.spark_life[250] = 1;
    step_sparks(w);
    EXPECT_EQ(w.spark_high, 183);
    EXPECT_EQ(w.dormant_count, 0);  // 255 now lies above the mark: not counted
    w.spark_life[183] = 1;
    step_sparks(w);
    EXPECT_EQ(w.spark_high, 179);  // never below the pool
}

TEST_F(Step, DormantPoolSparksCountAndIdle) {
    // A dormant spark idles like a dead one, and stepping leaves its negative life as it is.
    w.spark_life[3] = -9;
    w.spark_life[300] = -9;  // above the high mark
    step_sparks(w);
    EXPECT_EQ(w.dormant_count, 1);
    EXPECT_EQ(pc.idle_iterations, 180 * 80);
    EXPECT_EQ(w.spark_life[3], -9);
}

TEST_F(Step, TrailSparksAreNeverErased) {
    // Drawn state -1 marks a trail spark: it stays -1 after drawing, so no later step takes it for
    // an image to erase.
    place(0, 3000, 3000, 64, 0, 0, 5, 1, 1, -1);
    step_sparks(w);
    step_sparks(w);
    EXPECT_EQ(writes(), 2);  // two draws, no erase
    EXPECT_EQ(w.spark_drawn[0], -1);
}

TEST_F(Step, CrackleDrawsOncePerLiveSparkAndDecays) {
    place(0, 3000, 3000, 0, 0, 1, 50, 1);
    place(1, 3000, 3000, 0, 0, 1, 50, 1);
    struct Case {
        int before, after;
        unsigned draws;
    };
    // A negative crackle makes no draws in its first step and comes out positive, 300 smaller:
    // -3000 to 2700. After that each live spark draws once before the 300 comes off, so 300 still
    // gives 2 draws and 0 gives none.
    const Case cases[] = {{-3000, 2700, 0}, {2700, 2400, 2}, {300, 0, 2}, {0, 0, 0}};
    for (const Case& c : cases) {
        w.crackle = w16(c.before);
        const auto draws = w.rand_draws;
        pc.log.clear();
        step_sparks(w);
        EXPECT_EQ(w.crackle, c.after) << c.before;
        EXPECT_EQ(w.rand_draws - draws, c.draws) << c.before;
        EXPECT_EQ(pc.count(Access::out, pc_addr::speaker_port) >= 2, true);
    }
}

// The 3 is the first log entry and the 0 the last, so the spark's screen writes fall between them
// and set the length of the click. With crackle 0 only the closing 0 is sent.
TEST_F(Step, SpeakerClicksAroundTheSparkWhenTheDrawIsBelowCrackle) {
    place(0, 3000, 3000, 0, 0, 1, 50, 1);
    w.crackle = 32767;  // every draw is below it
    step_sparks(w);
    std::vector<std::uint8_t> speaker;
    for (const Access& a : pc.log) {
        if (a.kind == Access::out && a.where == pc_addr::speaker_port) speaker.push_back(a.value);
    }
    EXPECT_EQ(speaker, (std::vector<std::uint8_t>{3, 0}));
    EXPECT_EQ(pc.log.front(), (Access{Access::out, pc_addr::speaker_port, 3}));
    EXPECT_EQ(pc.log.back(), (Access{Access::out, pc_addr::speaker_port, 0}));
    w.crackle = 0;
    pc.log.clear();
    step_sparks(w);
    EXPECT_EQ(pc.log.back(), (Access{Access::out, pc_addr::speaker_port, 0}));
    EXPECT_EQ(pc.count(Access::out, pc_addr::speaker_port), 1);
}

}  // namespace
}  // namespace sparkshow
