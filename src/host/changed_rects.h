// What changed on the screen, as rectangles worth drawing and sending.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/geometry.h"
#include "host/screen_changes.h"
#include "machine/machine.h"

namespace sparkshow {

// The changes of the screen as rectangles of source pixels worth drawing and
// sending: each the smallest around the changed pixels of an 8x8 tile, and
// neighbours joined where one rectangle costs less than two. A spark is a
// pixel or a few, and most frames move a few hundred of them: drawing and
// sending whole tiles would cover many times the pixels that changed, and
// sending each pixel alone would cost a request each.
class ChangedRects {
public:
    // A tile's rows are groups of the change record.
    static constexpr int tile = ScreenChanges::group_width;
    static constexpr int groups_across = ScreenChanges::groups_across;

    // Lists the rectangles around what the last take() of `changes` found
    // changed, or the whole screen for `whole` or when it found that. The
    // rectangles may overlap.
    void update(const ScreenChanges& changes, std::vector<Rect>& changed, bool whole = false);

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
    // Notes a changed group in its tile's box.
    void note(const ScreenChanges::Group& g);
    // Joins the band's boxes into `changed`, onto what the band above left open.
    void close_band(std::vector<Rect>& changed);

    int join_area_ = 64;
    std::array<Box, groups_across> boxes_{};
    std::array<std::uint8_t, groups_across> dirty_{};
    std::vector<std::size_t> open_[2];  // scratch of update()
    std::vector<Rect> band_;            // scratch of update()
};

}  // namespace sparkshow
