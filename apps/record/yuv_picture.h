// Pictures in the video's own pixels: planar Y'CbCr in the limited (tv)
// range, full-size chroma (4:4:4) or one chroma sample a 2x2 block (4:2:0,
// the block's mean), made here so that the encoder converts nothing. The
// show's pictures hold few colours (16, or blends of two in a sharp
// picture's soft edges), mostly black, so a pixel like the one before it, or
// a block of one colour, costs a compare.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "look/rect.h"
#include "pc/ega_colours.h"

namespace sparkshow::record {

// R'G'B' to Y'CbCr by BT.601 (bt709 false) or BT.709, in 16-bit fixed point.
struct YuvMatrix {
    explicit YuvMatrix(bool bt709);
    std::int32_t y[3];  // the weights of r, g and b
    std::int32_t u[3];
    std::int32_t v[3];
};

struct Yuv {
    std::uint8_t y = 16;
    std::uint8_t u = 128;
    std::uint8_t v = 128;
    friend constexpr bool operator==(Yuv, Yuv) = default;
};

Yuv to_yuv(const YuvMatrix& m, Rgb c);

// The bytes of a width x height picture: the Y plane, then U and V.
std::size_t yuv_bytes(int width, int height, bool full_chroma);

// `picture` (width x height, 0xAARRGGBB) into `out` (yuv_bytes()): the
// pixels of `area` (clipped to the picture; in 4:2:0 with every 2x2 block it
// touches), the rest of `out` left as it is.
void yuv_from_argb(const YuvMatrix& m, std::span<const std::uint32_t> picture, int width,
                   int height, bool full_chroma, std::uint8_t* out, const look::Rect& area);
// The whole picture.
inline void yuv_from_argb(const YuvMatrix& m, std::span<const std::uint32_t> picture, int width,
                          int height, bool full_chroma, std::uint8_t* out) {
    yuv_from_argb(m, picture, width, height, full_chroma, out, look::Rect{0, 0, width, height});
}

// Output rows of palette indices (row y shows rows[y] of `image`, each
// `width` indices) into `out`: the rows y whose changed[y] is set (with, in
// 4:2:0, the chroma of their blocks), or all when `changed` is empty.
void yuv_from_indices(const YuvMatrix& m, std::span<const std::uint8_t> image,
                      std::span<const std::int16_t> rows, int width,
                      const std::array<Rgb, 16>& palette, bool full_chroma, std::uint8_t* out,
                      std::span<const std::uint8_t> changed = {});

}  // namespace sparkshow::record
