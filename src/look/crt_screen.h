// The screen as a colour monitor shows the EGA's signal.
//
// Everything is modelled at the EGA's 640x350 and in integers, so the same
// frames give the same bytes on every compiler:
// - persistence: a pixel shows its colour while lit (its palette colour is not
//   black) and, once its spark moves on, fades by a time constant in
//   milliseconds; after `black_after_ms` without light it is exactly black;
// - glow: lit and fading pixels bleed into the pixels around them (a fixed
//   kernel in source pixels, so a fixed share of the picture height); a lit
//   pixel itself keeps its colour exactly;
// - scan lines: each of the 350 lines is a beam whose profile is flat at its
//   centre and falls off towards the next line, so lines show at large output
//   sizes and blend into an even picture at small ones.
// Only light moves: the model follows the pixels that are lit or fading (most
// of the screen is black most of the time) and redraws only what changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "look/damage_planner.h"
#include "look/rect.h"
#include "machine/machine.h"

namespace sparkshow::look {

class CrtScreen {
public:
    static constexpr int source_width = screen_width;
    static constexpr int source_height = screen_height;
    static constexpr std::size_t source_pixels =
        static_cast<std::size_t>(source_width) * source_height;
    // A pixel no spark has lit for this long is black, and so is its glow.
    static constexpr int black_after_ms = 90;
    // The phosphor's time constant: light fades as e^(-t/fade_ms).
    static constexpr double fade_ms = 20.0;

    CrtScreen();

    // The next frame: its index image (640x350, one colour index a byte; a
    // shorter image is black beyond its end), the palette (0xAARRGGBB, alpha
    // ignored) and the time since the frame before, in milliseconds.
    // `written`, when given, names every 8-pixel group that may differ from
    // the image of the last advance() (a bit a group: pixels 8g .. 8g + 7 at
    // bit g % 64 of word g / 64, as the emulated PC records its video writes),
    // so that only those are compared; the result is the same as without it.
    void advance(std::span<const std::uint8_t> index, const std::array<std::uint32_t, 16>& argb,
                 double elapsed_ms, std::span<const std::uint64_t> written = {});

    // Draws the picture at width x height into `out` (0xFFRRGGBB, `stride`
    // pixels from one row to the next), which must hold what the last render
    // at this size drew: only the pixels that changed since are written. The
    // rectangles cover every pixel written (they do not overlap) and stay
    // valid until the next call. A new size, or invalidate(), draws all.
    std::span<const Rect> render(std::uint32_t* out, int width, int height, std::ptrdiff_t stride) {
        return render(out, width, height, stride, Rect{0, 0, width, height});
    }
    // The same within `clip` alone (inside the picture), where `out` is the
    // pixel of picture pixel (clip.x, clip.y): part of a picture larger than
    // the surface. A new clip draws all of it.
    std::span<const Rect> render(std::uint32_t* out, int width, int height, std::ptrdiff_t stride,
                                 const Rect& clip);

    // Pixels as 0xFFBBGGRR (bytes R, G, B, A in memory on little-endian
    // machines, as web canvases take them) instead of 0xFFRRGGBB. The model
    // treats every channel alike, so it takes the palette with red and blue
    // swapped and draws those bytes directly; a change starts from a black
    // screen (reset()).
    void set_rgba_bytes(bool rgba) {
        if (rgba == rgba_) return;
        rgba_ = rgba;
        reset();
    }

    // The next render draws every pixel (the surface lost its contents).
    void invalidate() { full_ = true; }
    // A black screen, as new.
    void reset();

    // No light is fading: until the picture changes, advance() changes nothing.
    bool settled() const { return fading_.empty(); }

    // The colour (0x00RRGGBB) of source pixel (x, y) after persistence and
    // glow, before scan lines.
    std::uint32_t source_colour(int x, int y) const {
        const std::uint32_t c = screen_[screen_skip_ + static_cast<std::size_t>(y) * source_width +
                                        static_cast<std::size_t>(x)];
        return rgba_ ? swap_red_blue(c) : c;
    }

private:
    static constexpr std::uint32_t swap_red_blue(std::uint32_t c) {
        return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
    }

    // Columns in blocks of 16: a line's blocks are the bits of a mask.
    static constexpr int block = 16;
    using Blocks = std::uint64_t;

    struct ColumnWeights {
        int column = 0;          // the output column shows source columns `column` and `column + 1`
        int right = 0;           // the weight of `column + 1`, out of 256
        std::uint32_t pair = 0;  // both weights, 16 bits each: right << 16 | (256 - right)
    };

    // The model (crt_model.cpp).
    //
    // Composes the picture where anything changed.
    void compose();
    // Composes the block of pixels q .. q + block - 1 of a line from their
    // glow words at g: a lit pixel shows its colour, any other its glow,
    // clipped. Returns which pixels changed, a bit each from the lowest;
    // `lit`: whether any is not black.
    std::uint64_t compose_block(std::size_t q, const std::uint64_t* g, bool& lit);

    // The drawing (crt_draw.cpp).
    void set_size(int width, int height);
    // Horizontally expanded source line `line` over output columns [begin, end), 0x00RRGGBB.
    const std::uint32_t* expanded(int line, int begin, int end, int slot);
    // Draws rectangle r; `all`: the picture's old contents are unknown.
    void draw(std::uint32_t* out, std::ptrdiff_t stride, const Rect& r, bool all);

    // Per source pixel, together: a pixel's changes and its fading read them all.
    struct Pixel {
        std::uint32_t colour = 0;    // the colour it was last lit with, 0x00RRGGBB
        std::uint32_t lit_time = 0;  // when it was last lit, in ticks
        std::uint32_t light = 0;     // the light it spreads as glow, 0x00RRGGBB
        std::uint8_t state = 0;      // lit_bit, fading_bit
    };
    static constexpr std::uint8_t lit_bit = 1;
    static constexpr std::uint8_t fading_bit = 2;
    std::vector<Pixel> pixels_;
    std::vector<std::uint8_t> prev_index_;  // its index at the last advance()
    std::vector<std::uint32_t> screen_;     // the composed picture, 0x00RRGGBB, and one black pixel
    // Glow, in lanes, with a margin of the kernel's reach around the screen:
    // the sum of every pixel's light under the kernel (its own whole), kept
    // up to date, and whether the pixel is lit in the top bit.
    std::vector<std::uint64_t> glow_;
    // The words before each buffer's first, so that its rows begin on a
    // cache line (if its storage moves, they only cost speed).
    std::size_t screen_skip_ = 0;
    std::size_t glow_skip_ = 0;
    std::uint32_t* screen() { return screen_.data() + screen_skip_; }
    std::uint64_t* glow() { return glow_.data() + glow_skip_; }

    std::vector<std::uint32_t> fading_;  // the pixels fading (and some lit again), in screen order
    std::vector<std::uint32_t> fading_merge_;  // room to merge new ones into fading_
    std::vector<std::uint32_t> changes_;   // scratch of advance(): the pixels whose index changed
    std::array<std::uint32_t, 16> rgb_{};  // the palette at the last advance()
    std::vector<Blocks> dirty_;            // per source line: to compose at this advance
    std::vector<Blocks> glow_dirty_;       // per source line: whose glow changed
    std::vector<Blocks> lit_;              // per source line: where the picture is not black
    // Per source line, the output columns [begin, end) where it may be lit:
    // at this render, and as the last render drew it.
    struct Span {
        int begin = 0;
        int end = 0;
    };
    std::vector<Span> lit_spans_;
    std::vector<Span> drawn_spans_;
    // Per source line, a bit a pixel: changed since the last render.
    using Pixels = DamagePlanner::Pixels;
    std::vector<Pixels> changed_;

    std::array<std::uint16_t, black_after_ms * 8 + 1> fade_{};  // by age in ticks, out of 256
    double clock_ms_ = 0;
    std::uint64_t clock_ticks_ = 0;

    // The output.
    int width_ = 0;
    int height_ = 0;
    bool full_ = true;
    bool rgba_ = false;
    std::vector<RowWeights> rows_;
    std::vector<ColumnWeights> columns_;
    std::vector<int> first_row_of_line_;  // output rows that show source line r: [first, last)
    std::vector<int> last_row_of_line_;
    std::vector<int> first_column_of_;  // output columns that show source column c
    std::vector<int> last_column_of_;
    std::array<std::vector<std::uint32_t>, 2> line_cache_;
    std::array<int, 2> cached_line_{};
    std::array<int, 2> cached_begin_{};
    std::array<int, 2> cached_end_{};
    DamagePlanner planner_;
    Rect whole_;                 // the rectangle a full render draws
    Rect clip_;                  // the part of the picture drawn
    std::vector<Rect> clipped_;  // scratch of render(): the planner's rectangles within clip_
};

}  // namespace sparkshow::look
