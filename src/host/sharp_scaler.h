// The sharp rule every host scales the 640x350 screen by, in software.
//
// Along an axis the picture is at least the screen's size, the screen is
// first enlarged by a whole number with nearest pixels (k times, k the
// smallest whole number that reaches the picture's size), then brought to the
// picture's size by linear filtering. Every screen row then covers the same
// height on the picture, give or take the soft edge of one pixel, and nothing
// is blurred more than that edge. A GPU does the same with two texture
// copies; here both steps collapse into one blend of at most two screen
// pixels along each axis, taken from precomputed maps.
//
// Along an axis the picture is smaller than the screen, each picture pixel
// shows the brightest of the screen pixels whose centres fall inside it.
// Averaging them would mix a spark, a pixel or two of colour, with the black
// around it into a dim grey; this way every screen pixel lands in exactly one
// picture pixel and a spark keeps its palette colour at any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/geometry.h"
#include "machine/machine.h"

namespace sparkshow {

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

// How bright a packed pixel of four 8-bit channels is, to pick the brightest
// of several: the sum of its channels, whichever order they come in (the
// fourth, alpha or unused, is the same in every colour of a palette).
inline std::uint32_t brightness(std::uint32_t c) {
    return (c & 0xFFu) + (c >> 8 & 0xFFu) + (c >> 16 & 0xFFu) + (c >> 24);
}

// Draws the scaled screen into a buffer of packed 32-bit pixels.
class Scaler {
public:
    // The picture's size in pixels; builds the maps.
    void resize(int w, int h);
    int width() const { return x_.target; }
    int height() const { return y_.target; }
    const AxisMap& x_map() const { return x_; }
    const AxisMap& y_map() const { return y_; }

    // The picture pixels that read any source pixel of `source` (a rectangle of
    // the 640x350 screen), relative to the picture's corner; empty if none.
    Rect reach(const Rect& source) const;

    // Draws those pixels from `image` through `palette` (the sixteen colours in
    // the buffer's own pixel layout) into `out`, whose picture starts at `origin`
    // and whose rows are `pitch` pixels apart. Returns the rectangle drawn,
    // relative to the picture (empty when none).
    Rect draw(const std::uint8_t* image, const std::uint32_t* palette, const Rect& source,
              std::uint32_t* origin, std::ptrdiff_t pitch) {
        return draw(image, palette, source, origin, pitch, Rect{0, 0, width(), height()});
    }
    // The same within `clip` alone (relative to the picture's corner), where
    // `origin` is the buffer's pixel of picture pixel (clip.x, clip.y): part
    // of a picture larger than the buffer.
    Rect draw(const std::uint8_t* image, const std::uint32_t* palette, const Rect& source,
              std::uint32_t* origin, std::ptrdiff_t pitch, const Rect& clip);
    // The same from `image`, 640x350 pixels in the buffer's own layout.
    Rect draw(const std::uint32_t* image, const Rect& source, std::uint32_t* origin,
              std::ptrdiff_t pitch, const Rect& clip);

private:
    template <typename Source>
    Rect draw_from(const Source& source_pixel, const Rect& source, std::uint32_t* origin,
                   std::ptrdiff_t pitch, const Rect& clip);

    AxisMap x_;
    AxisMap y_;
    std::vector<std::uint32_t> rows_;  // scratch of draw(): source rows scaled across
};

}  // namespace sparkshow
