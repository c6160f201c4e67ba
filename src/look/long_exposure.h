// The screen as a long-exposure photograph of the show: every spark leaves a
// trail that fades over most of a second, and the light around the sparks
// and their trails spreads into a soft glow.
//
// Modelled at the EGA's 640x350 and in integers, so that the same frames and
// times give the same bytes on every compiler:
// - trail: a pixel shows its palette colour while lit and, once its spark
//   moves on, the same colour fading by a time constant in milliseconds of
//   the show's time; after `dark_after_ms` without light it is black;
// - glow: the trails' light summed over cells of 4x4 pixels, blurred across
//   a few cells and laid back over the pixels, bilinearly, added to the
//   trails and clipped, so dense bursts bloom and single sparks get a faint
//   halo in their own colours.
// Only what is lit or fading is followed (most of the sky is black), and only
// the cells near light are composed; the pixels that changed are listed by
// row, for a host to draw and send.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/machine.h"

namespace sparkshow::look {

class LongExposure {
public:
    static constexpr int source_width = screen_width;
    static constexpr int source_height = screen_height;
    static constexpr std::size_t source_pixels =
        static_cast<std::size_t>(source_width) * source_height;
    // A trail fades as e^(-t/fade_ms), and is black after dark_after_ms.
    static constexpr double fade_ms = 260.0;
    static constexpr int dark_after_ms = 900;
    // The glow's cells, in pixels a side.
    static constexpr int cell = 4;

    LongExposure();

    // The next frame: its index image (640x350, one colour index a byte; a
    // shorter image is black beyond its end), the palette in the output's
    // own pixel order (the model treats the three colour bytes alike and
    // keeps the fourth 0xFF) and the show's time since the frame before, in
    // milliseconds. `written`, when given, names every 8-pixel group that may
    // differ from the image of the last advance() (as the emulated PC records
    // its video writes), so that only those are compared; the result is the
    // same as without it.
    void advance(std::span<const std::uint8_t> index, const std::array<std::uint32_t, 16>& colours,
                 double elapsed_ms, std::span<const std::uint64_t> written = {});

    // The composed picture, 640x350 opaque pixels in the palette's order.
    std::span<const std::uint32_t> picture() const { return screen_; }

    // The columns [begin, end) of row y that changed since the last
    // take_changes() (begin >= end: none).
    struct Span {
        int begin = source_width;
        int end = 0;
    };
    std::span<const Span> changes() const { return changed_; }
    void take_changes();

    // A black screen, as new.
    void reset();

    // Nothing is fading: until the screen changes, advance() changes nothing.
    bool settled() const { return active_.empty(); }

private:
    static constexpr int cells_across = (source_width + cell - 1) / cell;
    static constexpr int cells_down = (source_height + cell - 1) / cell;
    // The blur reaches two cells, the laying back one more: a margin of
    // three cells all round keeps every read inside the buffers.
    static constexpr int margin = 3;
    static constexpr int grid_width = cells_across + 2 * margin;
    static constexpr int grid_height = cells_down + 2 * margin;
    static constexpr std::size_t grid_cells = static_cast<std::size_t>(grid_width) * grid_height;

    struct Pixel {
        std::uint32_t colour = 0;    // the colour it was last lit with
        std::uint32_t lit_time = 0;  // when it was last lit, in ticks
        std::uint8_t state = 0;      // lit_bit, active_bit
    };
    static constexpr std::uint8_t lit_bit = 1;
    static constexpr std::uint8_t active_bit = 2;

    void update(std::uint32_t q, std::uint8_t value, std::uint32_t before);
    void glow();
    void compose();

    std::vector<Pixel> pixels_;
    std::vector<std::uint8_t> seen_;      // each pixel's index at the last advance()
    std::vector<std::uint32_t> active_;   // the pixels lit or fading
    std::vector<std::uint32_t> changes_;  // scratch of advance(): the pixels whose index changed
    std::vector<std::uint32_t> trail_;    // each pixel's trail light now, 0x00 and three bytes
    std::vector<std::uint64_t> sums_;     // per cell (with the margin): its trails' light, in lanes
    std::vector<std::uint64_t> across_;   // the sums blurred across
    std::vector<std::uint64_t> glow_;     // blurred both ways, in 16ths of a level, at most 255
    std::vector<std::uint8_t> row_lit_;   // per grid row: any sum not zero
    std::vector<std::uint8_t> near_;      // per grid row: its glow may not be zero
    std::vector<std::uint8_t> shown_;     // per cell: the picture there is not all black
    std::vector<std::uint32_t> screen_;   // the composed picture
    std::vector<Span> changed_;
    std::array<std::uint32_t, 16> colours_{};
    std::array<std::uint16_t, dark_after_ms * 8 + 1> fade_{};  // by age in ticks, out of 256
    double clock_ms_ = 0;
    std::uint64_t clock_ticks_ = 0;
};

}  // namespace sparkshow::look
