#include "pc/screen_crc.h"

#include <array>

#include "crc32_table.h"
#include "pc/crc32.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SPARKSHOW_PC_CLMUL 1
#include <immintrin.h>
#endif

namespace sparkshow {
namespace {

// Bit i of a 32-bit CRC value is the coefficient of x^(31 - i); bit j of a
// 64-bit little-endian group that of x^(63 - j). The product of two such
// values comes out with bit m the coefficient of x^(94 - m): read as 96 bits
// (bit m of x^(95 - m)) it is one x too high, so the constant of an offset is
// x^(8z + 31) mod P, with z the bytes after the group, and the 96 bits then
// stand for the group times x^(8z + 32): its share of the raw CRC, unreduced.
std::array<std::uint32_t, ScreenCrc::groups> make_factors() {
    std::array<std::uint32_t, ScreenCrc::groups> f{};
    std::uint32_t k = 1;  // x^31: the last group has no bytes after it
    for (std::size_t o = ScreenCrc::groups; o-- > 0;) {
        f[o] = k;
        for (int b = 0; b < 8; ++b) k = crc32_step(k, 0);  // times x^64, a group further on
    }
    return f;
}

// The raw CRC of the image of `image_bytes` zeros: what a clear leaves.
std::uint32_t zeros_crc() {
    static const std::uint32_t crc = [] {
        std::uint32_t state = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < ScreenCrc::image_bytes; ++i) state = crc32_step(state, 0);
        return state ^ 0xFFFFFFFFu;
    }();
    return crc;
}

#if SPARKSHOW_PC_CLMUL
__attribute__((target("pclmul,sse2"))) void add_clmul(ScreenCrc::Sum& sum, std::uint64_t delta,
                                                      std::uint32_t factor) {
    const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(delta)),
                                                 _mm_cvtsi32_si128(static_cast<int>(factor)), 0x00);
    sum.low ^= static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
    sum.high ^= static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(product, product)));
}
#endif

}  // namespace

bool ScreenCrc::has_clmul() {
#if SPARKSHOW_PC_CLMUL
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    }();
    return has;
#else
    return false;
#endif
}

void ScreenCrc::change(std::size_t offset, std::uint64_t delta) {
#if SPARKSHOW_PC_CLMUL
    if (has_clmul()) {
        add_clmul(pending_, delta, factors_[offset]);
        return;
    }
#endif
    add(pending_, delta, factors_[offset]);
}

ScreenCrc::ScreenCrc(std::span<const std::uint8_t> image)
    : factors_([] {
          static const std::array<std::uint32_t, groups> table = make_factors();
          return table.data();
      }()),
      base_(crc32(image.data(), image_bytes)) {}

void ScreenCrc::cleared() {
    base_ = zeros_crc();
    pending_ = Sum{};
}

std::uint32_t ScreenCrc::value() const {
    // Bits 0..63 stand for x^95..x^32: their polynomial times x^32, which is
    // what the CRC register makes of them as 8 bytes from zero. Bits 64..95
    // stand for x^31..x^0 and are reduced already.
    std::uint32_t state = 0;
    std::uint64_t low = pending_.low;
    for (int b = 0; b < 8; ++b) {
        state = crc32_step(state, static_cast<std::uint8_t>(low));
        low >>= 8;
    }
    return base_ ^ state ^ static_cast<std::uint32_t>(pending_.high);
}

}  // namespace sparkshow
