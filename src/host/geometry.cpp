/*
 * Fits a 4:3 rectangle into a whole wall of screens, then shifts it into one screen's own
 * coordinates.
 */
#include "host/geometry.h"

#include <algorithm>
#include <cstdint>

namespace sparkshow {

Rect picture_rect(int w, int h) {
    if (w <= 0 || h <= 0) return Rect{};
    Rect r;
    if (std::int64_t{w} * 3 >= std::int64_t{h} * 4) {
        r.height = h;
        // For h = 350 this is (2800 + 3) / 6 = 467, the nearest to 466.67; the 64-bit products
        // keep large sizes from overflowing.
        r.width =
            std::max(1, static_cast<int>((std::int64_t{h} * 8 + 3) / 6));  // h * 4 / 3, rounded
        r.width = std::min(r.width, w);
    } else {
        r.width = w;
        r.height =
            std::max(1, static_cast<int>((std::int64_t{w} * 6 + 4) / 8));  // w * 3 / 4, rounded
        r.height = std::min(r.height, h);
    }
    r.x = (w - r.width) / 2;
    r.y = (h - r.height) / 2;
    return r;
}

Rect tile_picture(int w, int h, const Tile& tile) {
    if (w <= 0 || h <= 0) return Rect{};
    Rect wall = picture_rect(tile.columns * w, tile.rows * h);
    wall.x -= tile.x * w;
    wall.y -= tile.y * h;
    return wall;
}

}  // namespace sparkshow
