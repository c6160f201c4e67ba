/*
 * Exercises the spark store's slot bookkeeping: taking, releasing and activating sparks in a World
 * that the fixture resets before each test. Slots 0 to 179 form a pool handed out through a linked
 * free list that starts at free_head and ends at -1. Once that list is empty, taking falls back to
 * a scan of the slots from 180 to 399 for one whose life is 0. Life is therefore the mark of use,
 * and a test that takes a spark must set it before taking again.
 */
#include <gtest/gtest.h>

#include "sparks/sparks.h"

namespace sparkshow {
namespace {

struct Store : ::testing::Test {
    World w;
    void SetUp() override { reset_sparks(w); }
    // Takes every pool spark, giving each a life so nothing counts as free.
    void exhaust_pool() {
        for (int k = 0; k < w.pool_size; ++k) w.spark_life[take_spark(w)] = 5;
    }
};

TEST_F(Store, ResetBuildsTheFreeList) {
    w.slot_busy[3] = 9;
    w.spark_life[250] = -4;
    w.spark_x[7] = 1234;
    reset_sparks(w);
    EXPECT_EQ(w.free_head, 0);
    EXPECT_EQ(w.slot_busy[3], 0);
    EXPECT_EQ(w.spark_life[250], 0);
    EXPECT_EQ(w.spark_x[7], 1234);  // no other field changes
    EXPECT_EQ(w.spark_next_free[178], 179);
    EXPECT_EQ(w.spark_next_free[179], -1);
    // The links run on past the pool, but the -1 at 179 keeps the list from reaching them.
    EXPECT_EQ(w.spark_next_free[180], 181);
    EXPECT_EQ(w.spark_high, 179);
}

TEST_F(Store, TakesThePoolInOrderThenTheOverflow) {
    for (int k = 0; k < 180; ++k) {
        ASSERT_EQ(take_spark(w), k);
        w.spark_life[k] = 1;
    }
    EXPECT_EQ(w.free_head, -1);
    for (int k = 180; k < 185; ++k) {
        ASSERT_EQ(take_spark(w), k);
        // A negative life counts as taken too; left at 0, slot 180 would be found again.
        w.spark_life[k] = -3;
    }
}

TEST_F(Store, ReleaseIsLastInFirstOut) {
    exhaust_pool();
    w.spark_life[5] = 0;
    release_spark(w, 5);
    w.spark_life[9] = 0;
    release_spark(w, 9);
    EXPECT_EQ(take_spark(w), 9);
    EXPECT_EQ(take_spark(w), 5);
}

TEST_F(Store, OverflowScanFindsTheLowestDeadSpark) {
    exhaust_pool();
    // Odd slots get 3 and even ones -3, so 251, still 0 from the reset, is the first dead one.
    for (int k = 180; k <= 250; ++k) w.spark_life[k] = k % 2 ? 3 : -3;
    EXPECT_EQ(take_spark(w), 251);
    EXPECT_EQ(w.free_head, -1);
}

TEST_F(Store, FullStoreGives399WhateverItsState) {
    exhaust_pool();
    for (int k = 180; k <= 398; ++k) w.spark_life[k] = 2;
    // With 180 to 398 taken, 399 comes back even when its life is 8, so a caller may be handed a
    // spark in use.
    for (int life : {0, -8, 8}) {
        w.spark_life[399] = static_cast<std::int16_t>(life);
        EXPECT_EQ(take_spark(w), 399) << life;
    }
}

TEST_F(Store, ReleaseOfOverflowChangesNothing) {
    exhaust_pool();
    const World before = w;
    release_spark(w, 300);
    EXPECT_EQ(w.free_head, before.free_head);
    for (int k = 0; k < spark_capacity; ++k)
        ASSERT_EQ(w.spark_next_free[k], before.spark_next_free[k]);
}

TEST_F(Store, ActivateTakesTheMagnitudeAndRaisesTheHighMark) {
    w.spark_life[200] = -37;
    activate_spark(w, 200);
    EXPECT_EQ(w.spark_life[200], 37);
    EXPECT_EQ(w.spark_high, 200);
    activate_spark(w, 210);  // dead: stays dead, still raises
    EXPECT_EQ(w.spark_life[210], 0);
    EXPECT_EQ(w.spark_high, 210);
    w.spark_life[10] = 4;
    activate_spark(w, 10);  // live, below the mark: unchanged
    EXPECT_EQ(w.spark_life[10], 4);
    EXPECT_EQ(w.spark_high, 210);
}

}  // namespace
}  // namespace sparkshow
