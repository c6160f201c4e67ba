// Pictures of the screen as the outputs show them.
//
// The EGA shows its 640x350 pixels on a 4:3 monitor, so each pixel is 35:48
// as wide as tall. By default the outputs are 640x480 with square pixels:
// each output row is the nearest source row (rows are repeated, never
// blended, so the picture stays sharp and a 16-colour palette image).
// Square-pixel outputs keep the 640x350 image as stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/emulated_pc.h"

namespace sparkshow::record {

inline constexpr int source_width = screen_width;
inline constexpr int source_height = screen_height;
inline constexpr std::size_t source_pixels = static_cast<std::size_t>(source_width) * source_height;
inline constexpr int aspect_height = 480;

using Palette = std::array<Rgb, 16>;

class Geometry {
public:
    explicit Geometry(bool square_pixels);

    int width() const { return source_width; }
    int height() const { return height_; }
    // The source row shown in output row y.
    int source_row(int y) const { return rows_[static_cast<std::size_t>(y)]; }
    // The output rows that show source rows first..last (inclusive), as a
    // half-open range [begin, end).
    void output_rows(int first, int last, int& begin, int& end) const;

private:
    int height_;
    std::array<std::int16_t, aspect_height> rows_{};
};

// One output row of the index image.
inline std::span<const std::uint8_t> source_line(std::span<const std::uint8_t> image, int row) {
    return image.subspan(static_cast<std::size_t>(row) * source_width, source_width);
}

}  // namespace sparkshow::record
