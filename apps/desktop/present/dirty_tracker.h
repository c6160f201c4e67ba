// What changed on the screen, as rectangles worth drawing and sending.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/geometry.h"
#include "machine/machine.h"

namespace sparkshow::desktop {

// The emulated screen, as the presenters call it.
inline constexpr int source_width = screen_width;
inline constexpr int source_height = screen_height;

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

}  // namespace sparkshow::desktop
