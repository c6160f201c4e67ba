// Where a picture drawn from the source lines must be redrawn: the changed
// source pixels, seen through the rows and columns of the output that show
// them, as a few rectangles that do not overlap.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "look/rect.h"
#include "machine/machine.h"

namespace sparkshow::look {

// An output row shows source lines `line` and `line + 1` (-1 and the line
// count: none), weighted `upper` and `lower` out of 256; a line weighted 0 is
// not shown.
struct RowWeights {
    int line = 0;
    int upper = 0;
    int lower = 0;
};

class DamagePlanner {
public:
    static constexpr int columns = screen_width;
    static constexpr int lines = screen_height;
    // A bit a pixel of a source line: column c at bit c % 64 of word c / 64.
    static constexpr int words = (columns + 63) / 64;
    using Pixels = std::array<std::uint64_t, words>;

    // What a rectangle more costs, in pixels drawn.
    static constexpr std::int64_t merge_cost = 256;
    // Runs of changed pixels at most this many columns apart are drawn as one.
    static constexpr int join_gap = 4;

    // The rectangles that cover, at an output `width` pixels wide whose row y
    // shows the lines rows[y] says, every output pixel showing a changed
    // pixel (changed[l]: line l's). first_column[c] .. last_column[c] - 1 are
    // the output columns that show source column c (both never falling as c
    // grows). Rows in a run share one set of pixels (their union) while that
    // costs little more than starting anew; each run of pixels in it (runs a
    // short gap apart joined) is a rectangle. They stay valid until the next
    // call.
    std::span<const Rect> plan(const std::vector<Pixels>& changed,
                               const std::vector<RowWeights>& rows,
                               const std::vector<int>& first_column,
                               const std::vector<int>& last_column, int width);

private:
    std::vector<Rect> rects_;
};

}  // namespace sparkshow::look
