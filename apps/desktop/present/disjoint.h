// Rectangles to send turned into ones that do not overlap, as a display
// server takes them.
#pragma once

#include <cstdint>
#include <vector>

#include "host/geometry.h"

namespace sparkshow::desktop {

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

}  // namespace sparkshow::desktop
