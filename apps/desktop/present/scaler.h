// Sharp scaling of the 640x350 screen to any picture size, in software.
//
// Along an axis the picture is at least as large as the screen, the screen is
// first enlarged by a whole number with nearest pixels (k times, k the
// smallest whole number that reaches the picture's size), then brought to the
// picture's size by linear filtering. Every screen row then covers the same
// height on the picture, give or take the soft edge of one pixel, and nothing
// is blurred more than that edge. A GPU does the same with two texture
// copies; here both steps collapse into one blend of at most two screen
// pixels along each axis, taken from the maps of look/sharp_scale.h, which
// the recorder scales by too.
//
// Along an axis the picture is smaller than the screen, each picture pixel
// shows the brightest of the screen pixels whose centres fall inside it.
// Averaging them would mix a spark, a pixel or two of colour, with the black
// around it into a dim grey; this way every screen pixel lands in exactly one
// picture pixel and a spark keeps its palette colour at any size.
//
// Only what changed is drawn again: DirtyTracker compares each frame with the
// last and lists the changed areas, and Scaler redraws the picture pixels that
// read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "look/sharp_scale.h"
#include "machine/machine.h"

namespace sparkshow::desktop {

// The emulated screen, as the scaler calls it.
inline constexpr int source_width = screen_width;
inline constexpr int source_height = screen_height;

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    long area() const { return empty() ? 0 : static_cast<long>(w) * h; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The smallest rectangle around both (either may be empty).
Rect bounding(const Rect& a, const Rect& b);

// Working space of make_disjoint(), kept between calls.
struct DisjointScratch {
    std::vector<Rect> out;
    std::vector<int> edges;
    std::vector<std::uint32_t> by_top;  // rectangles by their top
    std::vector<std::uint32_t> active;  // those crossing the band, left to right
};

// Turns `rects` into rectangles that cover the same pixels without
// overlapping, in bands from top to bottom: each band's rectangles share
// their top and height and run left to right (what X calls YX-banded).
void make_disjoint(std::vector<Rect>& rects, DisjointScratch& scratch);

// The largest rectangle of the monitor's 4:3 shape that fits a w x h drawable,
// centred in it.
Rect picture_rect(int w, int h);

// The sharp rule's pieces (look/sharp_scale.h), by the names used here.
using look::AxisMap;
using look::blend;
using look::make_axis_map;

// How bright a packed pixel of four 8-bit channels is, to pick the brightest
// of several: the sum of its channels, whichever order they come in (the
// fourth, alpha or unused, is the same in every colour of a palette).
inline std::uint32_t brightness(std::uint32_t c) {
    return (c & 0xFFu) + (c >> 8 & 0xFFu) + (c >> 16 & 0xFFu) + (c >> 24);
}

// Remembers the last screen and lists what changed since: rectangles of source
// pixels, each the smallest around the changed pixels of an 8x8 tile, and
// neighbours joined where one rectangle costs less than two. A spark is a
// pixel or a few, and most frames move a few hundred of them: drawing and
// sending whole tiles would cover many times the pixels that changed, and
// sending each pixel alone would cost a request each.
class DirtyTracker {
public:
    static constexpr int tile = 8;
    // A group is the 8 pixels of one tile's row, source pixels 8g .. 8g + 7.
    static constexpr int groups_across = source_width / tile;
    static constexpr std::size_t group_count = std::size_t{groups_across} * source_height;

    // Compares `image` (640x350 colour indices) with the one seen last time,
    // keeps it, and fills `changed`. Everything is changed the first time and
    // after forget(). The rectangles may overlap. With `written` (a bit a
    // group, group g at bit g % 64 of word g / 64), only the groups named
    // there are compared: it must name every group that changed since the
    // last update; the result is the same as without it.
    void update(const std::uint8_t* image, std::vector<Rect>& changed,
                std::span<const std::uint64_t> written = {});
    void forget() { valid_ = false; }

    // What a rectangle costs beyond its pixels, in source pixels: two are
    // joined when the one around both covers at most this many more pixels
    // than the two.
    void set_join_area(int area) { join_area_ = area; }
    int join_area() const { return join_area_; }

private:
    // Per tile of a band: the changed pixels' columns [x0, x1) and rows [y0, y1).
    struct Box {
        int x0, x1, y0, y1;
    };
    bool worth_joining(const Rect& a, const Rect& b) const;
    // Notes the changed pixels lo..hi of group t of row y in its tile's box.
    void note(int t, int y, int lo, int hi);
    // Compares one group, keeps it, and notes what changed; whether it did.
    bool compare(const std::uint8_t* image, std::size_t group);
    // Joins the band's boxes into `changed`, onto what the band above left open.
    void close_band(std::vector<Rect>& changed);

    std::vector<std::uint8_t> last_ =
        std::vector<std::uint8_t>(std::size_t{source_width} * source_height);
    bool valid_ = false;
    int join_area_ = 64;
    std::array<Box, groups_across> boxes_{};
    std::array<std::uint8_t, groups_across> dirty_{};
    std::vector<std::size_t> open_[2];  // scratch of update()
    std::vector<Rect> band_;            // scratch of update()
};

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
    // relative to the picture.
    Rect draw(const std::uint8_t* image, const std::uint32_t* palette, const Rect& source,
              std::uint32_t* origin, std::ptrdiff_t pitch);

private:
    AxisMap x_;
    AxisMap y_;
    std::vector<std::uint32_t> rows_;  // scratch of draw(): source rows scaled across
};

}  // namespace sparkshow::desktop
