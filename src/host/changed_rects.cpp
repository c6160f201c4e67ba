#include "host/changed_rects.h"

#include <algorithm>

namespace sparkshow {

bool ChangedRects::worth_joining(const Rect& a, const Rect& b) const {
    return bounding(a, b).area() <= a.area() + b.area() + join_area_;
}

void ChangedRects::note(const ScreenChanges::Group& g) {
    const std::size_t t = g.column;
    const int y = g.row;
    Box& box = boxes_[t];
    const int x0 = g.x() + g.first;
    const int x1 = g.x() + g.last + 1;
    if (dirty_[t] == 0) {
        dirty_[t] = 1;
        box = Box{x0, x1, y, y + 1};
    } else {
        box.x0 = std::min(box.x0, x0);
        box.x1 = std::max(box.x1, x1);
        box.y1 = y + 1;
    }
}

void ChangedRects::close_band(std::vector<Rect>& changed) {
    std::vector<std::size_t>& open_above = open_[0];
    std::vector<std::size_t>& open_here = open_[1];
    open_here.clear();
    // Along the band, left to right.
    band_.clear();
    for (int t = 0; t < groups_across; ++t) {
        if (dirty_[static_cast<std::size_t>(t)] == 0) continue;
        dirty_[static_cast<std::size_t>(t)] = 0;
        const Box& b = boxes_[static_cast<std::size_t>(t)];
        const Rect r{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
        if (!band_.empty() && worth_joining(band_.back(), r)) {
            band_.back() = bounding(band_.back(), r);
        } else {
            band_.push_back(r);
        }
    }
    // Down, onto what the band above left open.
    for (const Rect& r : band_) {
        std::size_t index = changed.size();
        for (std::size_t i : open_above) {
            if (worth_joining(changed[i], r)) {
                index = i;
                break;
            }
        }
        if (index == changed.size()) {
            changed.push_back(r);
        } else {
            changed[index] = bounding(changed[index], r);
        }
        if (std::find(open_here.begin(), open_here.end(), index) == open_here.end())
            open_here.push_back(index);
    }
}

void ChangedRects::update(const ScreenChanges& changes, std::vector<Rect>& changed, bool whole) {
    changed.clear();
    if (whole || changes.whole()) {
        changed.push_back(Rect{0, 0, screen_width, screen_height});
        return;
    }
    // Band by band, from the groups of each: the rectangles that reach down
    // into the band above are open_[0], and one of this band's joins the
    // first of them it is worth joining.
    open_[0].clear();
    int band = -1;
    for (const ScreenChanges::Group& g : changes.groups()) {
        const int b = g.row / tile;
        if (b != band) {
            if (band >= 0) {
                close_band(changed);
                std::swap(open_[0], open_[1]);
                // Nothing is open across a band without changes.
                if (b > band + 1) open_[0].clear();
            }
            band = b;
        }
        note(g);
    }
    if (band >= 0) close_band(changed);
}

}  // namespace sparkshow
