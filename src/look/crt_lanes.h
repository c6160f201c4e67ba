// The crt look's pixel arithmetic, shared by its model and its drawing: the
// source's size, colours as lanes of one word, blends of two colours, and the
// choice of SSE2 or plain loops.
#pragma once

#include <algorithm>
#include <cstdint>

#include "look/blend.h"
#include "look/crt_screen.h"

// The drawing and composing loops use SSE2 where the processor has it (every
// x86-64 one); elsewhere, or built with SPARKSHOW_LOOK_PORTABLE, plain C++
// does the same arithmetic, with the same results to the bit.
#if defined(__SSE2__) && !defined(SPARKSHOW_LOOK_PORTABLE)
#include <emmintrin.h>
#define SPARKSHOW_LOOK_SSE2 1
#else
#define SPARKSHOW_LOOK_SSE2 0
#endif

namespace sparkshow::look::crt {

// The source picture's size.
constexpr int W = CrtScreen::source_width;
constexpr int H = CrtScreen::source_height;

// Colours in one 64-bit word, a 21-bit lane a channel (blue lowest), so sums
// of weighted colours never carry from one channel into the next.
constexpr int lane_g = 21;
constexpr int lane_r = 42;
constexpr std::uint64_t lanes_13 =
    0x1FFFull | (0x1FFFull << lane_g) | (0x1FFFull << lane_r);  // 13 bits a lane

constexpr std::uint64_t spread(std::uint32_t rgb) {
    return (std::uint64_t{(rgb >> 16) & 0xFFu} << lane_r) |
           (std::uint64_t{(rgb >> 8) & 0xFFu} << lane_g) | (rgb & 0xFFu);
}

// Lanes of at most 255 each to 0x00RRGGBB.
constexpr std::uint32_t pack(std::uint64_t v) {
    return static_cast<std::uint32_t>(((v >> (lane_r - 16)) & 0xFF0000u) |
                                      ((v >> (lane_g - 8)) & 0xFF00u) | (v & 0xFFu));
}

// Lanes of at most 255 each (or more, clipped to 255) to 0x00RRGGBB.
inline std::uint32_t pack_clipped(std::uint64_t v) {
    const auto r = static_cast<std::uint32_t>((v >> lane_r) & 0x1FFFu);
    const auto g = static_cast<std::uint32_t>((v >> lane_g) & 0x1FFFu);
    const auto b = static_cast<std::uint32_t>(v & 0x1FFFu);
    return (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
}

constexpr std::uint32_t opaque = 0xFF000000u;

// out[i] = mask | blend(a[i], wa, b[i], wb) for i < n. Each channel's
// weighted sum stays below 2^16, so 16-bit lanes give the same sums.
inline void blend_rows_or(std::uint32_t* out, const std::uint32_t* a, std::uint32_t wa,
                          const std::uint32_t* b, std::uint32_t wb, int n, std::uint32_t mask) {
    int i = 0;
#if SPARKSHOW_LOOK_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_set1_epi16(static_cast<short>(wa));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(wb));
    const __m128i vmask = _mm_set1_epi32(static_cast<int>(mask));
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), va),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), vb)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), va),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), vb)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_packus_epi16(lo, hi), vmask));
    }
#endif
    for (; i < n; ++i) out[i] = mask | blend(a[i], wa, b[i], wb);
}

// out[i] = opaque | blend(a[i], wa, b[i], wb) for i < n.
inline void blend_rows(std::uint32_t* out, const std::uint32_t* a, std::uint32_t wa,
                       const std::uint32_t* b, std::uint32_t wb, int n) {
    blend_rows_or(out, a, wa, b, wb, n, opaque);
}

// out[i] = opaque | a[i] for i < n.
inline void opaque_rows(std::uint32_t* out, const std::uint32_t* a, int n) {
    int i = 0;
#if SPARKSHOW_LOOK_SSE2
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(pa, alpha));
    }
#endif
    for (; i < n; ++i) out[i] = opaque | a[i];
}

}  // namespace sparkshow::look::crt
