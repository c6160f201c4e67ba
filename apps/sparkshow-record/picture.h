// Pictures of the screen as the outputs show them.
//
// The EGA shows its 640x350 pixels on a 4:3 monitor, so each pixel is 35:48
// as wide as tall. By default the outputs are 640x480 with square pixels:
// each output row is the nearest source row (rows are repeated, never
// blended, so the picture stays sharp and a 16-colour palette image).
// Square-pixel outputs keep the 640x350 image as stored.
//
// With the crt look the outputs show a colour monitor's picture at their
// size instead (look/crt_screen.h): true colour in the PNG and the video, and
// in the GIF the nearest of 256 fixed colours, 16 hues in 16 intensities.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "look/crt_screen.h"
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

// The GIF's colours for the crt look: index 16 h + k is hue h at intensity
// 17 k (0 is black). The hues are those of the sixteen colours of the EGA's
// default palette (and three blends), so each of those is one of them.
const std::array<Rgb, 256>& crt_palette();
// The index of crt_palette() nearest in hue and intensity to 0x00RRGGBB.
std::uint8_t crt_palette_index(std::uint32_t rgb);

// The crt look at an output's size, advanced with every frame.
class CrtPicture {
public:
    // Frames last 1000/fps seconds; `indexed`: keep the picture in
    // crt_palette() colours too.
    CrtPicture(const Geometry& geometry, std::uint32_t fps_milli, bool indexed);

    void advance(std::span<const std::uint8_t> image, const std::array<std::uint32_t, 16>& argb);
    // The picture after the last advance(), 0xFFRRGGBB, a row after another.
    std::span<const std::uint32_t> argb();
    // The same in crt_palette() indices (when made `indexed`).
    std::span<const std::uint8_t> indexed();

private:
    void update();

    look::CrtScreen screen_;
    int width_;
    int height_;
    double frame_ms_;
    bool indexed_wanted_;
    bool current_ = false;
    std::vector<std::uint32_t> argb_;
    std::vector<std::uint8_t> indexed_;
};

}  // namespace sparkshow::record
