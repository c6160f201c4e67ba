/*
 * Pins down the arithmetic that spark spawning rests on: the 15-bit generator, its scaling into a
 * range, the sorting of limits, the sine and cosine tables and the velocities taken from them.
 * Most expectations are exact, because a small change in rounding or in the number of draws would
 * alter a whole seeded show. prime_rand15 forces a chosen next draw, which lets the range tests
 * cover all 32768 possible values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>

#include "../support/fake_pc.h"
#include "services/platform.h"
#include "sparks/sparks.h"

namespace sparkshow {
namespace {

using test::prime_rand15;

TEST(Rand15, SequenceFromSeedAndUnseededState) {
    World w;
    // Unseeded, the state is 1: 1 * 22695477 + 1 = 22695478, bits 16..30 = 346.
    EXPECT_EQ(rand15(w), 346);
    seed_rand15(w, 0x1234);
    // Worked by hand: state 4660 -> 4660 * 22695477 + 1 mod 2^32, and so on.
    std::uint32_t s = 4660;
    // The state is kept modulo 2^32 and a draw is its bits 16 to 30, so it lies in 0..32767.
    for (int i = 0; i < 1000; ++i) {
        s = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s) * 22695477u + 1u);
        ASSERT_EQ(rand15(w), static_cast<int>((s >> 16) & 0x7FFF)) << "draw " << i;
    }
    // One unseeded draw plus 1000 seeded ones: seeding replaces the state but lets the count run
    // on.
    EXPECT_EQ(w.rand_draws, 1001u);
    // The seed is taken as an unsigned 16-bit value.
    seed_rand15(w, 0xFFFF);
    EXPECT_EQ(w.rand_state, 65535u);
}

// The range tests below stand on this: after priming with r, the next rand15 returns exactly r.
TEST(Rand15, PrimingHelperGivesTheWantedValue) {
    World w;
    for (int r : {0, 1, 4681, 16384, 32767}) {
        prime_rand15(w, r);
        EXPECT_EQ(rand15(w), r);
    }
}

// Counts of every result of random_between(lo, hi) over all 32768 values of r.
std::map<int, int> histogram(int lo, int hi) {
    World w;
    std::map<int, int> counts;
    // Priming before each draw makes the count exhaustive instead of sampled, so the expected
    // counts hold exactly.
    for (int r = 0; r < 32768; ++r) {
        prime_rand15(w, r);
        ++counts[random_between(w, lo, hi)];
    }
    return counts;
}

// Results follow lo + floor(r * (hi - lo + 1) / 32768). For 9..15, 32768 = 7 * 4681 + 1 and the
// spare draw falls to 9: r = 4681 gives 32767 / 32768, still 0, while r = 4682 gives 1 and so 10.
TEST(RandomBetween, DistributionOverEveryDraw) {
    const auto colours = histogram(9, 15);
    EXPECT_EQ(colours.size(), 7u);
    EXPECT_EQ(colours.at(9), 4682);
    for (int v = 10; v <= 15; ++v) EXPECT_EQ(colours.at(v), 4681) << v;

    const auto sign = histogram(-1, 1);
    EXPECT_EQ(sign.at(-1), 10923);
    EXPECT_EQ(sign.at(0), 10923);
    EXPECT_EQ(sign.at(1), 10922);

    // The width is 3 - 5 + 1 = -1, so r = 0 gives 5 and any other r rounds down to -1, giving 4.
    // Rounding toward zero would give 5 throughout.
    const auto reversed = histogram(5, 3);  // lo > hi: not used, but defined
    EXPECT_EQ(reversed.size(), 2u);
    EXPECT_EQ(reversed.at(5), 1);
    EXPECT_EQ(reversed.at(4), 32767);
}

// For -64..64 the width is 129: r = 16384 scales to 64.5, cut to 64, which lands on 0; r = 32767
// scales to just under 129, which lands on 64.
TEST(RandomBetween, ChosenDraws) {
    struct Case {
        int lo, hi, r, expected;
    };
    const Case cases[] = {
        {-64, 64, 0, -64}, {-64, 64, 16384, 0}, {-64, 64, 32767, 64}, {9, 15, 4681, 9},
        {9, 15, 4682, 10}, {9, 15, 32767, 15},  {5, 3, 0, 5},         {7, 7, 32767, 7},
    };
    World w;
    for (const Case& c : cases) {
        prime_rand15(w, c.r);
        EXPECT_EQ(random_between(w, c.lo, c.hi), c.expected)
            << c.lo << ".." << c.hi << " r=" << c.r;
    }
}

// Skipping the draw for a fixed value would shift all later values of a seeded sequence.
TEST(RandomBetween, OneValueRangeStillDraws) {
    World w;
    seed_rand15(w, 99);
    const auto before = w.rand_state;
    EXPECT_EQ(random_between(w, 7, 7), 7);
    EXPECT_NE(w.rand_state, before);
    EXPECT_EQ(w.rand_draws, 1u);
}

TEST(OrderPair, StoresSmallerFirst) {
    std::int16_t lo = 0, hi = 0;
    order_pair(lo, hi, 9, -2);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 9);
    order_pair(lo, hi, 3, 3);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 3);
    order_pair(lo, hi, -7, -6);
    EXPECT_EQ(lo, -7);
    EXPECT_EQ(hi, -6);
}

// The tables hold -180..180 degrees at indices 0..360. The angle is not range-checked here.
float at(const float* table, int angle) { return table[angle + 180]; }

TEST(AngleTables, TellingEntries) {
    World w;
    build_angle_tables(w);
    const float* s = w.sine_table;
    const float* c = w.cosine_table;
    EXPECT_EQ(at(s, 0), 0.0f);
    EXPECT_EQ(at(s, 180), 0.0f);
    EXPECT_EQ(at(s, -180), 0.0f);
    EXPECT_EQ(at(c, 0), 1.0f);
    EXPECT_EQ(at(c, 180), -1.0f);
    EXPECT_EQ(at(c, -180), -1.0f);
    EXPECT_EQ(at(s, 90), 1.0f);
    EXPECT_EQ(at(s, -90), -1.0f);
    EXPECT_EQ(at(s, 30), 0.5f);
    EXPECT_EQ(at(c, 60), 0.5f);
    // Figures as printed, compared at the digits shown.
    struct Entry {
        int angle;
        double sine, cosine, tolerance;
    };
    const Entry entries[] = {
        {30, 0.5, 0.86602539, 5e-9},          {40, 0.64278758, 0.76604444, 5e-9},
        {45, 0.70710677, 0.70710677, 5e-9},   {60, 0.86602539, 0.5, 5e-9},
        {-20, -0.34202015, 0.93969262, 5e-9},
    };
    for (const Entry& e : entries) {
        EXPECT_NEAR(at(s, e.angle), e.sine, e.tolerance) << e.angle;
        EXPECT_NEAR(at(c, e.angle), e.cosine, e.tolerance) << e.angle;
    }
    EXPECT_NEAR(at(s, 89), 0.99984771, 5e-9);
    EXPECT_NEAR(at(c, 89), 0.0174524188, 5e-11);
    // The divisor 57.29578 (not 180/pi) shows at 40 and 89 degrees.
    EXPECT_NE(at(s, 40), static_cast<float>(std::sin(40 * std::numbers::pi / 180)));
    EXPECT_NE(at(c, 89), static_cast<float>(std::cos(89 * std::numbers::pi / 180)));
    // The order of the writes leaves opposite signs of a tiny value at +-90.
    EXPECT_NEAR(at(c, 90), -1.3349124e-8, 1e-14);
    EXPECT_NEAR(at(c, -90), 1.3349124e-8, 1e-14);
}

TEST(AngleTables, EveryEntryMatchesTheHostLibraryBitForBit) {
    World w;
    build_angle_tables(w);
    // Angles 0 to 90 are computed and the rest checked as mirror images: index 180 - a holds angle
    // -a, 360 - a holds 180 - a, and a holds a - 180.
    for (int a = 0; a <= 90; ++a) {
        const double v = a / 57.29578;
        const float s = static_cast<float>(std::sin(v));
        const float c = static_cast<float>(std::cos(v));
        // At 0 degrees the negation in place leaves -0.0 at index 180: still zero.
        if (a > 0) {
            // memcmp tells 0.0 from -0.0, which == takes as equal.
            EXPECT_EQ(std::memcmp(&w.sine_table[a + 180], &s, sizeof s), 0) << a;
        }
        EXPECT_EQ(w.sine_table[a + 180], s) << a;
        EXPECT_EQ(w.sine_table[180 - a], -s) << a;
        EXPECT_EQ(w.sine_table[360 - a], s) << a;
        EXPECT_EQ(w.sine_table[a], -s) << a;
        // At 90, a + 180 and 360 - a are both index 270 but would want c and -c, so TellingEntries
        // checks that angle with its signs instead.
        if (a != 90) {
            EXPECT_EQ(std::memcmp(&w.cosine_table[a + 180], &c, sizeof c), 0) << a;
            EXPECT_EQ(w.cosine_table[180 - a], c) << a;
            EXPECT_EQ(w.cosine_table[360 - a], -c) << a;
        }
    }
}

// Angle 0 points up the screen, where y is negative. 256 * sin(-20) is about -87.56 and becomes
// -87; rounding down would give -88.
TEST(Velocity, TruncatesTowardZero) {
    World w;
    build_angle_tables(w);
    struct Case {
        int speed, angle, vx, vy;
    };
    const Case cases[] = {
        {256, -20, -87, -240}, {100, 40, 64, -76}, {32, 90, 32, 0},
        {-32, 90, -32, 0},     {77, 0, 0, -77},    {64, 180, 0, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velocity_x(w, c.speed, c.angle), c.vx) << c.speed << "@" << c.angle;
        EXPECT_EQ(velocity_y(w, c.speed, c.angle), c.vy) << c.speed << "@" << c.angle;
    }
}

TEST(Platform, TruncateToInt) {
    EXPECT_EQ(truncate_to_int(-87.55), -87);
    EXPECT_EQ(truncate_to_int(87.99), 87);
    EXPECT_EQ(truncate_to_int(-0.5), 0);
    EXPECT_EQ(w16(truncate_to_int(70000.0)), 4464);  // callers keep the low 16 bits
}

}  // namespace
}  // namespace sparkshow
