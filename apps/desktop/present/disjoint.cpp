#include "present/disjoint.h"

#include <algorithm>

namespace sparkshow::desktop {

void make_disjoint(std::vector<Rect>& rects, DisjointScratch& scratch) {
    std::erase_if(rects, [](const Rect& r) { return r.empty(); });
    if (rects.size() < 2) return;
    // The rows where some rectangle begins or ends cut the rows into bands;
    // in each, the spans of the rectangles that cross it are merged. Those
    // are followed from band to band, as most rectangles are a few rows high.
    std::vector<Rect>& out = scratch.out;
    std::vector<int>& edges = scratch.edges;
    out.clear();
    edges.clear();
    for (const Rect& r : rects) {
        edges.push_back(r.y);
        edges.push_back(r.y + r.height);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
    std::vector<std::uint32_t>& by_top = scratch.by_top;
    std::vector<std::uint32_t>& active = scratch.active;
    by_top.resize(rects.size());
    for (std::uint32_t i = 0; i < by_top.size(); ++i) by_top[i] = i;
    // By top, then from left to right: each band's newcomers come in order.
    std::sort(by_top.begin(), by_top.end(), [&rects](std::uint32_t a, std::uint32_t b) {
        return rects[a].y != rects[b].y ? rects[a].y < rects[b].y : a < b;
    });
    active.clear();
    std::size_t next = 0;        // the first in by_top not yet active
    std::size_t band_begin = 0;  // the last band's rectangles in `out`
    std::size_t band_end = 0;
    int band_bottom = -1;
    for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
        const int y0 = edges[e];
        const int y1 = edges[e + 1];
        std::erase_if(active,
                      [&rects, y0](std::uint32_t i) { return rects[i].y + rects[i].height <= y0; });
        const auto middle = static_cast<std::ptrdiff_t>(active.size());
        while (next < by_top.size() && rects[by_top[next]].y == y0)
            active.push_back(by_top[next++]);
        std::inplace_merge(active.begin(), active.begin() + middle, active.end());
        const std::size_t start = out.size();
        for (std::uint32_t i : active) {
            const Rect& r = rects[i];
            if (out.size() > start && r.x <= out.back().x + out.back().width) {
                const int right = std::max(out.back().x + out.back().width, r.x + r.width);
                out.back().width = right - out.back().x;
            } else {
                out.push_back(Rect{r.x, y0, r.width, y1 - y0});
            }
        }
        if (out.size() == start) continue;
        // The same spans as the band just above: that band grows instead.
        const std::size_t n = out.size() - start;
        bool same = band_bottom == y0 && band_end - band_begin == n;
        for (std::size_t i = 0; same && i < n; ++i) {
            same = out[band_begin + i].x == out[start + i].x &&
                   out[band_begin + i].width == out[start + i].width;
        }
        if (same) {
            out.resize(start);
            for (std::size_t i = band_begin; i < band_end; ++i) out[i].height += y1 - y0;
        } else {
            band_begin = start;
            band_end = out.size();
        }
        band_bottom = y1;
    }
    rects.swap(out);
}

}  // namespace sparkshow::desktop
