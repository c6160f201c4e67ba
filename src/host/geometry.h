// Where the 640x350 screen goes in a picture of any size: the largest
// rectangle of the monitor's 4:3 shape, centred, between black bars.
#pragma once

#include "look/rect.h"

namespace sparkshow {

using look::bounding;
using look::intersection;
using look::Rect;

// The largest rectangle of the monitor's 4:3 shape that fits a w x h picture,
// centred in it.
Rect picture_rect(int w, int h);

// A screen's place on a wall of `columns` x `rows` screens of its size, over
// which one picture is laid: it shows column `x`, row `y` (from 0, at the
// top left). The default is a wall of one screen.
struct Tile {
    int columns = 1;
    int rows = 1;
    int x = 0;
    int y = 0;
    friend bool operator==(const Tile&, const Tile&) = default;
};
// The most screens a wall has along either side.
inline constexpr int most_tiles = 16;

// Where the picture lies on a w x h screen that is `tile` of its wall: the
// largest 4:3 rectangle of the whole wall (columns * w by rows * h, by
// picture_rect), seen from the screen's top left; it may reach past the
// screen on any side, or miss it (a screen all bar).
Rect tile_picture(int w, int h, const Tile& tile);

}  // namespace sparkshow
