/*
 * Checks how a slot's emitter profile becomes a spark. set_emitter sorts each pair of limits and
 * stores positions and speeds in 1/32 pixel; spawn_spark then draws seven values from those
 * ranges, turns speed and angle into a velocity and fills the spark it takes from the store. The
 * tests start from a reset store with the angle tables built, since the velocities depend on them,
 * and read the World arrays directly.
 */
#include <gtest/gtest.h>

#include "../support/fake_pc.h"
#include "services/platform.h"
#include "sparks/sparks.h"

namespace sparkshow {
namespace {

using test::prime_rand15;

struct Emitter : ::testing::Test {
    World w;
    void SetUp() override {
        reset_sparks(w);
        build_angle_tables(w);
    }
};

TEST_F(Emitter, StoresEveryPairSortedAndShiftsPositionsAndSpeeds) {
    // Limits may come in either order: x 325, 315 is stored as 315 * 32 = 10080 and 325 * 32 =
    // 10400. Angle, life, colour and size are sorted too but keep their plain values.
    set_emitter(w, 2, 325, 315, 10, 4, -2, 2, 30, -30, -6, -7, 15, 9, 4, 3, 25);
    EXPECT_EQ(w.emit_x_min[2], 10080);
    EXPECT_EQ(w.emit_x_max[2], 10400);
    EXPECT_EQ(w.emit_y_min[2], 128);
    EXPECT_EQ(w.emit_y_max[2], 320);
    EXPECT_EQ(w.emit_speed_min[2], -64);
    EXPECT_EQ(w.emit_speed_max[2], 64);
    EXPECT_EQ(w.emit_angle_min[2], -30);
    EXPECT_EQ(w.emit_angle_max[2], 30);
    EXPECT_EQ(w.emit_life_min[2], -7);
    EXPECT_EQ(w.emit_life_max[2], -6);
    EXPECT_EQ(w.emit_colour_min[2], 9);
    EXPECT_EQ(w.emit_colour_max[2], 15);
    EXPECT_EQ(w.emit_size_min[2], 3);
    EXPECT_EQ(w.emit_size_max[2], 4);
    EXPECT_EQ(w.emit_stage_life[2], 25);
    EXPECT_EQ(w.emit_x_min[1], 0);  // other slots untouched
}

TEST_F(Emitter, ShiftWrapsAtSixteenBits) {
    set_emitter(w, 0, 1100, 1100, -18, -18, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(w.emit_x_min[0], static_cast<std::int16_t>(1100 * 32 - 65536));  // -30336
    EXPECT_EQ(w.emit_y_min[0], -576);
}

TEST_F(Emitter, SpawnDrawsSevenValuesInOrder) {
    // Each field's range differs, so the draw order shows in the values.
    set_emitter(w, 3, 100, 200, 50, 60, 1, 9, -90, 90, 10, 90, 9, 15, 1, 4, 7);
    w.gravity = 2;
    w.trail_mode = -1;
    std::int16_t index = -1;
    // The same seed replayed through random_between in the documented order
    // (x, y, speed, angle, colour, size, life) must give the spawned fields;
    // the ranges differ, so a draw out of order shows.
    seed_rand15(w, 4242);
    // The copy is taken after seeding, so the replay advances only its own generator and w still
    // spawns from the same state.
    World ref = w;
    // x, y and speed are drawn between limits already multiplied by 32, so a spark can start
    // between whole pixels.
    const int x = random_between(ref, w.emit_x_min[3], w.emit_x_max[3]);
    const int y = random_between(ref, w.emit_y_min[3], w.emit_y_max[3]);
    const int speed = random_between(ref, w.emit_speed_min[3], w.emit_speed_max[3]);
    const int angle = random_between(ref, w.emit_angle_min[3], w.emit_angle_max[3]);
    const int colour = random_between(ref, 9, 15);
    const int size = random_between(ref, 1, 4);
    const int life = random_between(ref, 10, 90);
    spawn_spark(w, 3, index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(w.rand_draws, 7u);
    EXPECT_EQ(w.spark_x[0], x);
    EXPECT_EQ(w.spark_y[0], y);
    EXPECT_EQ(w.spark_vx[0], velocity_x(w, speed, angle));
    EXPECT_EQ(w.spark_vy[0], velocity_y(w, speed, angle));
    EXPECT_EQ(w.spark_colour[0], colour);
    EXPECT_EQ(w.spark_size[0], size);
    EXPECT_EQ(w.spark_life[0], life);
    EXPECT_EQ(w.spark_owner[0], 3);
    EXPECT_EQ(w.spark_gravity[0], 2);
    EXPECT_EQ(w.spark_stage_life[0], 7);
    EXPECT_EQ(w.spark_drawn[0], -1);
    // Equal states at the end show that the spawn draws nothing beyond the seven values.
    EXPECT_EQ(w.rand_state, ref.rand_state);
}
}  // namespace
}  // namespace sparkshow

namespace sparkshow {
namespace {

TEST_F(Emitter, SingleValueRangesStillDraw) {
    set_emitter(w, 0, 320, 320, 340, 340, 0, 0, 0, 0, 5, 5, 9, 9, 1, 1, 1);
    seed_rand15(w, 1);
    std::int16_t index = -1;
    spawn_spark(w, 0, index);
    EXPECT_EQ(w.spark_x[index], 10240);
    EXPECT_EQ(w.spark_y[index], 10880);
    EXPECT_EQ(w.rand_draws, 7u);
}

TEST_F(Emitter, SpawnLiveRaisesHighMarkDormantDoesNot) {
    // With the pool used up, the next spawns get indices 180 and 181, above the high mark of 179.
    for (int k = 0; k < w.pool_size; ++k) w.spark_life[take_spark(w)] = 1;  // pool used up
    std::int16_t index = -1;
    set_emitter(w, 1, 10, 10, 10, 10, 0, 0, 0, 0, -80, -80, 9, 9, 1, 1, 1);
    spawn_spark(w, 1, index);
    EXPECT_EQ(index, 180);
    EXPECT_EQ(w.spark_life[180], -80);
    EXPECT_EQ(w.spark_high, 179);
    // A live spark at 181 lifts the mark from 179 straight to 181, which also brings the dormant
    // spark at 180 under it.
    set_emitter(w, 1, 10, 10, 10, 10, 0, 0, 0, 0, 30, 30, 9, 9, 1, 1, 1);
    spawn_spark(w, 1, index);
    EXPECT_EQ(index, 181);
    EXPECT_EQ(w.spark_high, 181);
}

TEST_F(Emitter, SpawnWritesTheIndexBeforeFillingAndOverwritesEverything) {
    // Drawn state 1 and colour 12 play the leftovers of an earlier spark; the spawn has to replace
    // them with trail mode 0 and colour 11.
    w.spark_drawn[0] = 1;
    w.spark_colour[0] = 12;
    w.trail_mode = 0;
    w.gravity = 0;
    set_emitter(w, 4, 50, 50, 50, 50, 1, 1, 40, 40, 3, 3, 11, 11, 2, 2, 9);
    spawn_spark(w, 4, w.spawned);
    EXPECT_EQ(w.spawned, 0);
    EXPECT_EQ(w.spark_drawn[0], 0);
    EXPECT_EQ(w.spark_gravity[0], 0);
    EXPECT_EQ(w.spark_colour[0], 11);
    EXPECT_EQ(w.spark_vx[0], 20);   // trunc(32 * sin 40) = trunc(20.57)
    EXPECT_EQ(w.spark_vy[0], -24);  // trunc(-(32 * cos 40)) = trunc(-24.51)
}

}  // namespace
}  // namespace sparkshow
