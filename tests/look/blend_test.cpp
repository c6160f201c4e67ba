// The one blend of two packed pixels that the looks and the scaler share.
#include "look/blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace sparkshow::look {
namespace {

// Each of the four channels weighted and rounded down on its own, whatever
// the weights (at most 256 together): no channel carries into another.
TEST(Blend, EveryChannelIsItsOwnWeightedSumRoundedDown) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::uint32_t> pixel;
    std::uniform_int_distribution<std::uint32_t> weight(0, 256);
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t a = i == 0 ? 0xFFFFFFFFu : pixel(rng);
        const std::uint32_t b = i == 0 ? 0xFFFFFFFFu : pixel(rng);
        const std::uint32_t wa = i == 0 ? 128 : weight(rng);
        const std::uint32_t wb = i == 0 ? 128 : weight(rng) * (256 - wa) / 256;
        std::uint32_t want = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t ca = a >> shift & 0xFFu;
            const std::uint32_t cb = b >> shift & 0xFFu;
            want |= ((ca * wa + cb * wb) >> 8) << shift;
        }
        ASSERT_EQ(blend(a, wa, b, wb), want)
            << std::hex << a << " " << b << std::dec << " by " << wa << " and " << wb;
    }
    // Weights that make 256 keep an opaque colour opaque and a colour alone itself.
    EXPECT_EQ(blend(0xFF102030u, 256, 0xFFFFFFFFu, 0), 0xFF102030u);
    EXPECT_EQ(blend(0xFF102030u, 56, 0xFF405060u, 200) >> 24, 0xFFu);
}

}  // namespace
}  // namespace sparkshow::look
