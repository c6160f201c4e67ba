// The exact look at the page's size in device pixels: the EGA's 640x350
// picture blown up by the smallest whole factors that reach that size, with
// nearest-neighbour sampling, then each device pixel the mean of what it
// covers of that enlargement (rounded to nearest). Every EGA pixel keeps hard
// edges and one size, softened by at most one device pixel, and the EGA's
// 48:35 pixel shape is kept exactly, at any device pixel ratio.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "host/screen_changes.h"
#include "look/rect.h"

namespace sparkshow {

class ExactView {
public:
    // Brings `out` (width x height RGBA bytes, packed rows, as the last call
    // left it) up to the screen `changes` last took, through `argb`
    // (0xAARRGGBB). Only what changed then is drawn; a new size, another
    // palette, invalidate() or a whole screen changed draws all. Returns the
    // rectangles drawn, valid until the next call.
    std::span<const look::Rect> render(const ScreenChanges& changes,
                                       const std::array<std::uint32_t, 16>& argb,
                                       std::uint32_t* out, int width, int height);
    void invalidate() { valid_ = false; }

    // The picture the last render showed, the screen `changes` took then,
    // 640x350 RGBA (nothing before the first).
    void picture(const ScreenChanges& changes, std::uint32_t* out) const;

private:
    // One direction of the scaling: device pixel d takes the source pixels
    // first[d] .. first[d] + (at[d + 1] - at[d]) - 1, with weights
    // weight[at[d]] ... that sum to `total`; source pixel i reaches device
    // pixels reach[i] .. reach[i + 1] (inclusive), so a change there is
    // redrawn there.
    struct Axis {
        int device = 0;
        std::uint32_t total = 1;
        std::vector<std::int32_t> first;
        std::vector<std::int32_t> at;
        std::vector<std::uint32_t> weight;
        std::vector<std::int32_t> reach_first;
        std::vector<std::int32_t> reach_last;
        void set(int source, int device_size);
    };

    void draw(const std::uint8_t* index, std::uint32_t* out, int x0, int x1, int y0, int y1) const;

    Axis across_;
    Axis down_;
    std::array<std::uint32_t, 16> argb_{};
    std::array<std::uint32_t, 16> rgba_{};  // argb_ as RGBA bytes
    bool shown_ = false;                    // a render has drawn
    bool valid_ = false;
    // At most one rectangle every other group of a band of 8 rows, or the
    // whole picture.
    std::array<look::Rect, (640 / 16) * ((350 + 7) / 8)> rects_{};
    std::size_t count_ = 0;
};

}  // namespace sparkshow
