/*
 * Fits a 4:3 picture into a window, finds which parts of the screen changed and redraws just those
 * at the picture's size. DirtyTracker::update() lists changed rectangles in source pixels;
 * Scaler::draw() takes one, turns it into picture pixels with reach() and fills them. Both steps
 * read the per-axis tables from make_axis_map(), so resize() must come before draw() and again
 * whenever the picture's size changes.
 */
#include "scaler.h"

#include <algorithm>
#include <cstring>

namespace sparkshow::desktop {

Rect picture_rect(int w, int h) {
    if (w <= 0 || h <= 0) return Rect{};
    Rect r;
    // Compares w / h with 4 / 3 by multiplying, in 64 bits so that it cannot overflow. A 1920x1080
    // window is wider, so the height decides: w = 8643 / 6 = 1440, x = 240. In a 1000x1000 one the
    // width does: h = 6004 / 8 = 750, y = 125.
    if (std::int64_t{w} * 3 >= std::int64_t{h} * 4) {
        r.h = h;
        r.w = std::max(1, static_cast<int>((std::int64_t{h} * 8 + 3) / 6));  // h * 4 / 3, rounded
        r.w = std::min(r.w, w);
    } else {
        r.w = w;
        r.h = std::max(1, static_cast<int>((std::int64_t{w} * 6 + 4) / 8));  // w * 3 / 4, rounded
        r.h = std::min(r.h, h);
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

AxisMap make_axis_map(int source, int target) {
    AxisMap m;
    m.source = source;
    m.target = target;
    m.factor = std::max(1, (target + source - 1) / source);
    const std::int64_t k = m.factor;
    const std::int64_t big = k * source;  // the enlarged axis
    const auto n = static_cast<std::size_t>(std::max(0, target));
    m.first.resize(n);
    m.weight.resize(n);
    // Picture pixel d's centre lies at (d + 1/2) * big / target - 1/2 on the
    // enlarged axis, in units of its pixels; linear filtering mixes the two
    // enlarged pixels around it, which are copies of source pixels i / k.
    const std::int64_t den = 2 * std::int64_t{target};
    for (std::size_t d = 0; d < n; ++d) {
        // For 640 to 960, k = 2, big = 1280 and den = 1920. d = 0 gives num 320, so i = 0 and
        // source pixel 0 alone; d = 1 gives 2880, so i = 1, rem = 960 and an even mix of pixels 0
        // and 1 (w = 128); d = 2 gives 5440, so i = 2 and pixel 1 alone.
        const std::int64_t num = (2 * static_cast<std::int64_t>(d) + 1) * big - target;
        std::int64_t i = 0;
        std::int64_t rem = 0;
        if (num > 0) {
            i = num / den;
            rem = num % den;
        }
        // The last enlarged pixel has no right neighbour. Dropping rem keeps the weight 0 there,
        // so a weight above 0 guarantees that source pixel first + 1 exists.
        if (i >= big - 1) {
            i = big - 1;
            rem = 0;
        }
        std::int64_t a = i / k;
        std::int64_t w = 0;
        if (rem > 0 && (i + 1) / k != a) {
            w = (rem * 256 + den / 2) / den;
            // A full 256 does not fit the 8-bit weight and means the next pixel alone, so first
            // moves on instead.
            if (w >= 256) {
                ++a;
                w = 0;
            }
        }
        m.first[d] = static_cast<std::uint16_t>(a);
        m.weight[d] = static_cast<std::uint8_t>(w);
    }
    // The start values are an empty range. When shrinking, a source pixel that no picture pixel
    // reads ends with begin equal to end, and reach() finds nothing to draw for it. In the 640 to
    // 960 case source pixel 1 gets [1, 3).
    m.reach_begin.assign(static_cast<std::size_t>(source), static_cast<int>(n));
    m.reach_end.assign(static_cast<std::size_t>(source), 0);
    // Both ends of what a picture pixel reads grow with d, so both tables are
    // monotonic and one pass fills them.
    for (std::size_t d = n; d-- > 0;) {
        const int last = m.first[d] + (m.weight[d] > 0 ? 1 : 0);
        for (int s = 0; s <= last; ++s) {
            if (m.reach_begin[static_cast<std::size_t>(s)] <= static_cast<int>(d)) break;
            m.reach_begin[static_cast<std::size_t>(s)] = static_cast<int>(d);
        }
    }
    for (std::size_t d = 0; d < n; ++d) {
        for (int s = m.first[d]; s < source; ++s) {
            if (m.reach_end[static_cast<std::size_t>(s)] > static_cast<int>(d)) break;
            m.reach_end[static_cast<std::size_t>(s)] = static_cast<int>(d) + 1;
        }
    }
    return m;
}

// On return last_ equals `image`, so each call reports changes since the one before. The
// rectangles do not overlap and start on tile borders; the bottom band has only 350 - 43 * 8 = 6
// rows.
void DirtyTracker::update(const std::uint8_t* image, std::vector<Rect>& changed) {
    changed.clear();
    if (!valid_) {
        std::memcpy(last_.data(), image, last_.size());
        valid_ = true;
        changed.push_back(Rect{0, 0, source_width, source_height});
        return;
    }
    // One bit a tile of a band, 80 tiles across: each tile row is one 64-bit word.
    static_assert(tile == 8 && source_width % tile == 0);
    constexpr int tiles_across = source_width / tile;
    auto dirty = [](const std::uint64_t* mask, int t) {
        return (mask[t >> 6] >> (t & 63) & 1u) != 0;
    };

    // Rectangles that reach down to the band above; a run of the same tiles in
    // this band makes one of them taller.
    std::vector<std::size_t>& open_above = open_[0];
    std::vector<std::size_t>& open_here = open_[1];
    // These hold indices into `changed`, which has just been emptied, so those left by the
    // previous call must go.
    open_above.clear();
    for (int band_y = 0; band_y < source_height; band_y += tile) {
        const int rows = std::min(tile, source_height - band_y);
        std::uint64_t mask[2] = {0, 0};
        for (int y = band_y; y < band_y + rows; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * source_width;
            const std::uint8_t* now = image + at;
            std::uint8_t* was = last_.data() + at;
            if (std::memcmp(now, was, source_width) == 0) continue;
            std::uint64_t row_mask[2] = {0, 0};
            for (int half = 0; half < 2; ++half) {
                const int first = half * 64;
                const int count = std::min(64, tiles_across - first);
                std::uint64_t bits = 0;
                for (int i = 0; i < count; ++i) {
                    std::uint64_t a = 0;
                    std::uint64_t b = 0;
                    // Loads a tile's eight pixels as one word, whatever their alignment; this is
                    // why tile must be 8.
                    std::memcpy(&a, now + (first + i) * tile, sizeof a);
                    std::memcpy(&b, was + (first + i) * tile, sizeof b);
                    bits |= std::uint64_t{a != b} << i;
                }
                row_mask[half] = bits;
            }
            mask[0] |= row_mask[0];
            mask[1] |= row_mask[1];
            std::memcpy(was, now, source_width);
        }
        open_here.clear();
        int t = 0;
        while (t < tiles_across) {
            if (!dirty(mask, t)) {
                ++t;
                continue;
            }
            // A run takes in a single clean tile between two dirty ones: one
            // rectangle costs less to send than two.
            int end = t + 1;
            // With tiles 3 and 5 dirty, the run passes clean tile 4 and stops at end = 6, giving x
            // = 24 and w = 24. Two clean tiles in a row end it.
            while (end < tiles_across &&
                   (dirty(mask, end) || (end + 1 < tiles_across && dirty(mask, end + 1)))) {
                ++end;
            }
            const Rect run{t * tile, band_y, (end - t) * tile, rows};
            std::size_t index = changed.size();
            // Only a rectangle with the same x and width can grow, as it must stay a rectangle.
            // Indices are kept rather than pointers because push_back may move the elements.
            for (std::size_t i : open_above) {
                if (changed[i].x == run.x && changed[i].w == run.w) {
                    index = i;
                    break;
                }
            }
            if (index == changed.size()) {
                changed.push_back(run);
            } else {
                changed[index].h += rows;
            }
            open_here.push_back(index);
            t = end;
        }
        // A clean band leaves open_above empty, so a rectangle never grows across a gap.
        std::swap(open_above, open_here);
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
    // Both tables rise with the source pixel, so the first pixel's begin and the last one's end
    // bound everything between.
    r.x = x_.reach_begin[static_cast<std::size_t>(sx0)];
    r.w = x_.reach_end[static_cast<std::size_t>(sx1)] - r.x;
    r.y = y_.reach_begin[static_cast<std::size_t>(sy0)];
    r.h = y_.reach_end[static_cast<std::size_t>(sy1)] - r.y;
    if (r.empty()) return Rect{};
    return r;
}

// Works in two passes, across and then down, and returns the picture rectangle written. `origin`
// is the picture's top left pixel, not the rectangle's, and `pitch` counts pixels, not bytes.
Rect Scaler::draw(const std::uint8_t* image, const std::uint32_t* palette, const Rect& source,
                  std::uint32_t* origin, std::ptrdiff_t pitch) {
    const Rect r = reach(source);
    if (r.empty()) return r;
    const int u0 = r.x;
    const int u1 = r.x + r.w;
    const auto width = static_cast<std::size_t>(r.w);
    const std::uint16_t* xf = x_.first.data();
    const std::uint8_t* xw = x_.weight.data();

    // Across: every source row that the picture rows of `r` read, into a
    // scratch row each (small, so it stays in the cache).
    const int v_last = r.y + r.h - 1;
    // Edge pixels of the picture can also read source pixels just outside `source`, so `image`
    // must be the whole current screen.
    const int sy0 = y_.first[static_cast<std::size_t>(r.y)];
    const int sy1 = y_.first[static_cast<std::size_t>(v_last)] +
                    (y_.weight[static_cast<std::size_t>(v_last)] > 0 ? 1 : 0);
    rows_.resize(static_cast<std::size_t>(sy1 - sy0 + 1) * width);
    for (int sy = sy0; sy <= sy1; ++sy) {
        const std::uint8_t* src = image + static_cast<std::ptrdiff_t>(sy) * source_width;
        std::uint32_t* row = rows_.data() + static_cast<std::size_t>(sy - sy0) * width - u0;
        for (int u = u0; u < u1; ++u) {
            const std::uint32_t a = palette[src[xf[u]] & 0x0Fu];
            const std::uint32_t w = xw[u];
            // At weight 0 the right neighbour must not be read: in the last column it would lie
            // past the row's end.
            row[u] = w == 0 ? a : blend(a, palette[src[xf[u] + 1] & 0x0Fu], w);
        }
    }

    // Down: each picture row from one or two of those.
    for (int v = r.y; v <= v_last; ++v) {
        const auto sv = static_cast<std::size_t>(v);
        const std::uint32_t* a =
            rows_.data() + static_cast<std::size_t>(y_.first[sv] - sy0) * width;
        const std::uint32_t w = y_.weight[sv];
        std::uint32_t* out = origin + static_cast<std::ptrdiff_t>(v) * pitch + u0;
        if (w == 0) {
            std::memcpy(out, a, width * sizeof(std::uint32_t));
        } else {
            // The next source row is in the scratch rows too, since sy1 counts the extra row
            // whenever the last picture row mixes two.
            const std::uint32_t* b = a + width;
            for (std::size_t i = 0; i < width; ++i) out[i] = blend(a[i], b[i], w);
        }
    }
    return r;
}

}  // namespace sparkshow::desktop
