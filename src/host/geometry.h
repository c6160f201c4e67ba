// Where the 640x350 screen goes in a picture of any size: the largest
// rectangle of the monitor's 4:3 shape, centred, between black bars.
#pragma once

#include "look/rect.h"

namespace sparkshow {

using look::bounding;
using look::Rect;

// The largest rectangle of the monitor's 4:3 shape that fits a w x h picture,
// centred in it.
Rect picture_rect(int w, int h);

}  // namespace sparkshow
