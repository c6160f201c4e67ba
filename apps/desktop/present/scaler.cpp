#include "present/scaler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace sparkshow::desktop {

Rect picture_rect(int w, int h) {
    const look::Rect r = look::picture_rect(w, h);
    return Rect{r.x, r.y, r.width, r.height};
}

Rect bounding(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x);
    const int y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w);
    const int y1 = std::max(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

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
        edges.push_back(r.y + r.h);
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
                      [&rects, y0](std::uint32_t i) { return rects[i].y + rects[i].h <= y0; });
        const auto middle = static_cast<std::ptrdiff_t>(active.size());
        while (next < by_top.size() && rects[by_top[next]].y == y0)
            active.push_back(by_top[next++]);
        std::inplace_merge(active.begin(), active.begin() + middle, active.end());
        const std::size_t start = out.size();
        for (std::uint32_t i : active) {
            const Rect& r = rects[i];
            if (out.size() > start && r.x <= out.back().x + out.back().w) {
                const int right = std::max(out.back().x + out.back().w, r.x + r.w);
                out.back().w = right - out.back().x;
            } else {
                out.push_back(Rect{r.x, y0, r.w, y1 - y0});
            }
        }
        if (out.size() == start) continue;
        // The same spans as the band just above: that band grows instead.
        const std::size_t n = out.size() - start;
        bool same = band_bottom == y0 && band_end - band_begin == n;
        for (std::size_t i = 0; same && i < n; ++i) {
            same = out[band_begin + i].x == out[start + i].x &&
                   out[band_begin + i].w == out[start + i].w;
        }
        if (same) {
            out.resize(start);
            for (std::size_t i = band_begin; i < band_end; ++i) out[i].h += y1 - y0;
        } else {
            band_begin = start;
            band_end = out.size();
        }
        band_bottom = y1;
    }
    rects.swap(out);
}

bool DirtyTracker::worth_joining(const Rect& a, const Rect& b) const {
    return bounding(a, b).area() <= a.area() + b.area() + join_area_;
}

namespace {

std::uint64_t word_at(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first and last bytes (in memory order) where two words differ, d their
// exclusive-or, not 0.
void differing_bytes(std::uint64_t d, int& lo, int& hi) {
    // Bytes in memory order are the word's bytes from the low end on a
    // little-endian machine, from the high end otherwise.
    if constexpr (std::endian::native == std::endian::little) {
        lo = std::countr_zero(d) / 8;
        hi = 7 - std::countl_zero(d) / 8;
    } else {
        lo = std::countl_zero(d) / 8;
        hi = 7 - std::countr_zero(d) / 8;
    }
}

}  // namespace

void DirtyTracker::note(int t, int y, int lo, int hi) {
    Box& box = boxes_[static_cast<std::size_t>(t)];
    const int x0 = t * tile + lo;
    const int x1 = t * tile + hi + 1;
    if (dirty_[static_cast<std::size_t>(t)] == 0) {
        dirty_[static_cast<std::size_t>(t)] = 1;
        box = Box{x0, x1, y, y + 1};
    } else {
        box.x0 = std::min(box.x0, x0);
        box.x1 = std::max(box.x1, x1);
        box.y1 = y + 1;
    }
}

bool DirtyTracker::compare(const std::uint8_t* image, std::size_t group) {
    const std::size_t at = group * tile;
    const std::uint64_t now = word_at(image + at);
    const std::uint64_t d = now ^ word_at(last_.data() + at);
    if (d == 0) return false;
    int lo = 0;
    int hi = 0;
    differing_bytes(d, lo, hi);
    note(static_cast<int>(group % groups_across), static_cast<int>(group / groups_across), lo, hi);
    std::memcpy(last_.data() + at, &now, sizeof now);
    return true;
}

void DirtyTracker::close_band(std::vector<Rect>& changed) {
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

void DirtyTracker::update(const std::uint8_t* image, std::vector<Rect>& changed,
                          std::span<const std::uint64_t> written) {
    changed.clear();
    if (!valid_) {
        std::memcpy(last_.data(), image, last_.size());
        valid_ = true;
        changed.push_back(Rect{0, 0, source_width, source_height});
        return;
    }
    constexpr int chunk = 64;
    static_assert(tile == 8 && source_width % chunk == 0);
    const bool hinted = !written.empty();
    const std::size_t words = std::min(written.size(), (group_count + 63) / 64);
#if defined(__GNUC__) || defined(__clang__)
    // The groups written lie scattered over the last screen, which has mostly
    // left the caches since the frame before: their lines are asked for all
    // at once, so the misses overlap instead of coming one after another.
    for (std::size_t w = 0; hinted && w < words; ++w) {
        for (std::uint64_t bits = written[w]; bits != 0; bits &= bits - 1) {
            const std::size_t g = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            __builtin_prefetch(last_.data() + g * tile, 1);
        }
    }
#endif

    // Rectangles that reach down into the band above; one of this band's
    // joins the first of them it is worth joining.
    open_[0].clear();
    for (int band_y = 0; band_y < source_height; band_y += tile) {
        const int rows = std::min(tile, source_height - band_y);
        bool any = false;
        if (hinted) {
            // Only the groups written, in order: row by row, left to right.
            const std::size_t g0 = static_cast<std::size_t>(band_y) * groups_across;
            const std::size_t g1 = g0 + static_cast<std::size_t>(rows) * groups_across;
            for (std::size_t w = g0 / 64; w < words && w * 64 < g1; ++w) {
                std::uint64_t bits = written[w];
                if (w * 64 < g0) bits &= ~std::uint64_t{0} << (g0 - w * 64);
                if (g1 - w * 64 < 64) bits &= (std::uint64_t{1} << (g1 - w * 64)) - 1;
                while (bits != 0) {
                    const std::size_t g = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    bits &= bits - 1;
                    any |= compare(image, g);
                }
            }
        } else {
            for (int y = band_y; y < band_y + rows; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * source_width;
                const std::uint8_t* now = image + at;
                std::uint8_t* was = last_.data() + at;
                // 64 bytes at a time, which the compiler compares in wide
                // registers; only a chunk that differs is looked at closely.
                for (int c = 0; c < source_width; c += chunk) {
                    std::uint64_t differs = 0;
                    for (int k = 0; k < chunk; k += 8)
                        differs |= word_at(now + c + k) ^ word_at(was + c + k);
                    if (differs == 0) continue;
                    for (int k = 0; k < chunk / 8; ++k) {
                        const std::uint64_t d = word_at(now + c + k * 8) ^ word_at(was + c + k * 8);
                        if (d == 0) continue;
                        int lo = 0;
                        int hi = 0;
                        differing_bytes(d, lo, hi);
                        note(c / tile + k, y, lo, hi);
                    }
                    std::memcpy(was + c, now + c, chunk);
                    any = true;
                }
            }
        }
        if (any) {
            close_band(changed);
        } else {
            open_[1].clear();
        }
        std::swap(open_[0], open_[1]);
    }
}

void Scaler::resize(int w, int h) {
    x_ = make_axis_map(source_width, w);
    y_ = make_axis_map(source_height, h);
}

Rect Scaler::reach(const Rect& source) const {
    if (source.empty() || x_.target <= 0 || y_.target <= 0) return Rect{};
    const int sx0 = std::clamp(source.x, 0, source_width - 1);
    const int sx1 = std::clamp(source.x + source.w - 1, 0, source_width - 1);
    const int sy0 = std::clamp(source.y, 0, source_height - 1);
    const int sy1 = std::clamp(source.y + source.h - 1, 0, source_height - 1);
    Rect r;
    r.x = x_.reach_begin[static_cast<std::size_t>(sx0)];
    r.w = x_.reach_end[static_cast<std::size_t>(sx1)] - r.x;
    r.y = y_.reach_begin[static_cast<std::size_t>(sy0)];
    r.h = y_.reach_end[static_cast<std::size_t>(sy1)] - r.y;
    if (r.empty()) return Rect{};
    return r;
}

Rect Scaler::draw(const std::uint8_t* image, const std::uint32_t* palette, const Rect& source,
                  std::uint32_t* origin, std::ptrdiff_t pitch) {
    const Rect r = reach(source);
    if (r.empty()) return r;
    const int u0 = r.x;
    const int u1 = r.x + r.w;
    const auto width = static_cast<std::size_t>(r.w);
    const std::uint16_t* xf = x_.first.data();
    const std::uint16_t* xl = x_.last.data();
    const std::uint8_t* xw = x_.weight.data();

    // Across: every source row that the picture rows of `r` read, into a
    // scratch row each (small, so it stays in the cache).
    const int v_last = r.y + r.h - 1;
    const int sy0 = y_.first[static_cast<std::size_t>(r.y)];
    const int sy1 = y_.last[static_cast<std::size_t>(v_last)];
    rows_.resize(static_cast<std::size_t>(sy1 - sy0 + 1) * width);
    std::array<std::uint32_t, 16> bright{};
    if (x_.pooled) {
        for (std::size_t i = 0; i < bright.size(); ++i) bright[i] = brightness(palette[i]);
    }
    for (int sy = sy0; sy <= sy1; ++sy) {
        const std::uint8_t* src = image + static_cast<std::ptrdiff_t>(sy) * source_width;
        std::uint32_t* row = rows_.data() + static_cast<std::size_t>(sy - sy0) * width - u0;
        if (x_.pooled) {
            for (int u = u0; u < u1; ++u) {
                unsigned best = src[xf[u]] & 0x0Fu;
                for (int s = xf[u] + 1; s <= xl[u]; ++s) {
                    const unsigned c = src[s] & 0x0Fu;
                    if (bright[c] > bright[best]) best = c;
                }
                row[u] = palette[best];
            }
            continue;
        }
        for (int u = u0; u < u1; ++u) {
            const std::uint32_t a = palette[src[xf[u]] & 0x0Fu];
            const std::uint32_t w = xw[u];
            row[u] = w == 0 ? a : blend(a, palette[src[xf[u] + 1] & 0x0Fu], w);
        }
    }

    // Down: each picture row from one or two of those, or the brightest of
    // those it pools.
    for (int v = r.y; v <= v_last; ++v) {
        const auto sv = static_cast<std::size_t>(v);
        const std::uint32_t* a =
            rows_.data() + static_cast<std::size_t>(y_.first[sv] - sy0) * width;
        const std::uint32_t w = y_.weight[sv];
        std::uint32_t* out = origin + static_cast<std::ptrdiff_t>(v) * pitch + u0;
        if (y_.pooled && y_.last[sv] > y_.first[sv]) {
            std::memcpy(out, a, width * sizeof(std::uint32_t));
            for (int sy = y_.first[sv] + 1; sy <= y_.last[sv]; ++sy) {
                const std::uint32_t* b = rows_.data() + static_cast<std::size_t>(sy - sy0) * width;
                for (std::size_t i = 0; i < width; ++i) {
                    if (brightness(b[i]) > brightness(out[i])) out[i] = b[i];
                }
            }
        } else if (w == 0) {
            std::memcpy(out, a, width * sizeof(std::uint32_t));
        } else {
            const std::uint32_t* b = a + width;
            for (std::size_t i = 0; i < width; ++i) out[i] = blend(a[i], b[i], w);
        }
    }
    return r;
}

}  // namespace sparkshow::desktop
