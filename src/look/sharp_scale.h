// The sharp 4:3 rule every host scales the 640x350 screen by.
//
// Along an axis the picture is at least the screen's size, the screen is
// first enlarged by a whole number with nearest pixels (k times, k the
// smallest whole number that reaches the picture's size), then brought to the
// picture's size by linear filtering. Every screen row then covers the same
// height on the picture, give or take the soft edge of one pixel, and nothing
// is blurred more than that edge. Both steps collapse into one blend of at
// most two screen pixels along each axis, taken from precomputed maps.
//
// Along an axis the picture is smaller than the screen, each picture pixel
// shows the brightest of the screen pixels whose centres fall inside it.
// Averaging them would mix a spark, a pixel or two of colour, with the black
// around it into a dim grey; this way every screen pixel lands in exactly one
// picture pixel and a spark keeps its palette colour at any size.
#pragma once

#include <cstdint>
#include <vector>

#include "look/crt_screen.h"

namespace sparkshow::look {

// The largest rectangle of the monitor's 4:3 shape that fits a w x h picture,
// centred in it.
Rect picture_rect(int w, int h);

// One axis of the scaling. Where the picture is at least the source's size,
// picture pixel d shows source pixel first[d], blended with first[d] + 1 by
// weight[d] / 256; where it is smaller (`pooled`), it shows the brightest of
// source pixels first[d] .. last[d], and every weight is 0.
struct AxisMap {
    int source = 0;
    int target = 0;
    int factor = 1;                    // the whole-number enlargement k
    bool pooled = false;               // target < source
    std::vector<std::uint16_t> first;  // per picture pixel
    std::vector<std::uint8_t> weight;  // per picture pixel, of first + 1
    std::vector<std::uint16_t> last;   // per picture pixel: the last source pixel it reads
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
