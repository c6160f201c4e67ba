// The sharp 4:3 rule every host scales the 640x350 screen by.
//
// The screen is first enlarged by a whole number with nearest pixels (k times
// along an axis, k the smallest whole number that reaches the picture's size),
// then brought to the picture's size by linear filtering. Every screen row
// then covers the same height on the picture, give or take the soft edge of
// one pixel, and nothing is blurred more than that edge. Both steps collapse
// into one blend of at most two screen pixels along each axis, taken from
// precomputed maps.
#pragma once

#include <cstdint>
#include <vector>

#include "look/crt_screen.h"

namespace sparkshow::look {

// The largest rectangle of the monitor's 4:3 shape that fits a w x h picture,
// centred in it.
Rect picture_rect(int w, int h);

// One axis of the scaling: picture pixel d shows source pixel first[d], blended
// with first[d] + 1 by weight[d] / 256.
struct AxisMap {
    int source = 0;
    int target = 0;
    int factor = 1;                    // the whole-number enlargement k
    std::vector<std::uint16_t> first;  // per picture pixel
    std::vector<std::uint8_t> weight;  // per picture pixel, of first + 1
    std::vector<int>
        reach_begin;  // per source pixel: first picture pixel that reads it or a later one
    std::vector<int> reach_end;  // per source pixel: one past the last picture pixel that reads it
                                 // or an earlier one
};

AxisMap make_axis_map(int source, int target);

// Blends two packed pixels of four 8-bit channels, `w` / 256 of `b`.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t rb = ((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8;
    const std::uint32_t ag = ((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

}  // namespace sparkshow::look
