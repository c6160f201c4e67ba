// Pictures of the screen as the outputs show them.
//
// The EGA shows its 640x350 pixels on a 4:3 monitor, so each pixel is 35:48
// as wide as tall. By default the outputs are 640x480 with square pixels:
// each output row is the nearest source row (rows are repeated, never
// blended, so the picture stays sharp and a 16-colour palette image).
// Square-pixel outputs keep the 640x350 image as stored.
//
// At a size of the user's (--size, --scale) the outputs are drawn by the
// sharp rule of every host (host/sharp_scaler.h) in true colour: the screen
// fills the largest 4:3 rectangle of the output, centred between black bars,
// or, for square pixels, the whole output, each stored pixel an N x N block.
//
// With the crt look the outputs show a colour monitor's picture at their
// size instead (look/crt_screen.h), faded by the show's time, a frame's
// length a frame: the picture every host shows of that frame at that size. True-colour pictures go
// into the PNG and the video as they are, and into the GIF in the nearest of 256 fixed colours, 16
// hues in 16 intensities.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/view.h"
#include "look/look.h"
#include "pc/emulated_pc.h"

namespace sparkshow::record {

inline constexpr int source_width = screen_width;
inline constexpr int source_height = screen_height;
inline constexpr std::size_t source_pixels = static_cast<std::size_t>(source_width) * source_height;
inline constexpr int aspect_height = 480;

using Palette = std::array<Rgb, 16>;

class Geometry {
public:
    // The default outputs: 640x480, or 640x350 with square pixels.
    explicit Geometry(bool square_pixels);
    // An output of width x height drawn by the sharp rule, the screen filling
    // `picture`; `stored_shape`: its pixels are the stored pixels' 35:48.
    Geometry(int width, int height, const look::Rect& picture, bool stored_shape);

    int width() const { return width_; }
    int height() const { return height_; }
    // Where the screen is, inside the output.
    const look::Rect& picture() const { return picture_; }
    // The output's pixels are 35:48 as wide as tall (as stored), not square.
    bool stored_shape() const { return stored_shape_; }
    // Drawn by the sharp rule in true colour, not rows of the index image.
    bool sharp() const { return sharp_; }

    // For the default outputs: the source row shown in output row y.
    int source_row(int y) const { return rows_[static_cast<std::size_t>(y)]; }
    // The output rows that show source rows first..last (inclusive), as a
    // half-open range [begin, end).
    void output_rows(int first, int last, int& begin, int& end) const;

private:
    int width_;
    int height_;
    look::Rect picture_;
    bool stored_shape_;
    bool sharp_;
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

// A true-colour picture at an output's size in either look, drawn by the
// view every host draws with (host/view.h), advanced with every frame it
// shows, and the same in crt_palette() indices for the GIF. Only what changed
// since the last draw is drawn again.
class DrawnPicture {
public:
    // For a sharp() geometry, or any in the crt look; frames last 1000/fps
    // seconds of the show. `indexed`: keep the picture in crt_palette()
    // colours too.
    // `sync_test`: the sync test pattern over the picture.
    DrawnPicture(const Geometry& geometry, look::Look look, std::uint32_t fps_milli, bool indexed,
                 bool sync_test = false);
    DrawnPicture(const DrawnPicture&) = delete;
    DrawnPicture& operator=(const DrawnPicture&) = delete;

    // The next frame: its index image (640x350, to stay as it is until the
    // picture is next asked for) and palette (0xAARRGGBB), and the PC's
    // record of the video bytes written since the frame before
    // (EmulatedPc::video_writes()), or nothing when not known.
    // `number`: the frame's, for the sync test pattern.
    void advance(std::span<const std::uint8_t> image, const std::array<std::uint32_t, 16>& argb,
                 std::span<const std::uint64_t> written = {}, std::uint64_t number = 0);
    // The picture after the last advance(), 0xFFRRGGBB, a row after another.
    std::span<const std::uint32_t> argb();
    // The same in crt_palette() indices (when made `indexed`).
    std::span<const std::uint8_t> indexed();
    // The rectangles of argb() drawn by the last advance() (they may
    // overlap); outside them the picture is as it was.
    std::span<const look::Rect> drawn();

private:
    void update();

    int width_;
    int height_;
    look::Rect picture_;
    double frame_ms_;
    View view_;
    std::vector<std::uint32_t> argb_;
    bool indexed_wanted_;
    bool current_ = false;
    std::vector<look::Rect> drawn_;
    std::vector<std::uint8_t> indexed_;
};

}  // namespace sparkshow::record
