// The spark plotter and the screen clear: the only code that touches video
// memory and the adapter's registers.
#pragma once

#include "world.h"

namespace sparkshow {

// XOR the diamond of `size` and `colour` centred on (x, y) in sub-pixel units.
void plot_spark(World& w, int x, int y, int colour, int size);
// Every pixel becomes colour 0.
void clear_screen(World& w);

}  // namespace sparkshow
