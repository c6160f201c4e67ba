#include "picture.h"

namespace sparkshow::record {

// With 480 rows, y = 0, 1, 2, 3 give 350/960, 1050/960, 1750/960 and 2450/960, so source rows 0,
// 1, 1, 2; with 350 rows each row maps to itself.
Geometry::Geometry(bool square_pixels) : height_(square_pixels ? source_height : aspect_height) {
    for (int y = 0; y < height_; ++y) {
        // The source row under the centre of output row y.
        rows_[static_cast<std::size_t>(y)] =
            static_cast<std::int16_t>(((2 * y + 1) * source_height) / (2 * height_));
    }
}

// Relies on rows_ never decreasing: at 480 rows, source row 1 gives [1, 3).
void Geometry::output_rows(int first, int last, int& begin, int& end) const {
    begin = 0;
    while (begin < height_ && source_row(begin) < first) ++begin;
    end = begin;
    while (end < height_ && source_row(end) <= last) ++end;
}

}  // namespace sparkshow::record
