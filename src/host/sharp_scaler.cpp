#include "host/sharp_scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "look/blend.h"
#include "look/crt_lanes.h"

namespace sparkshow {

namespace {

// A smaller picture: source pixel s belongs to the picture pixel its centre
// (s + 1/2) * target / source falls in. Each picture pixel spans more than one
// source pixel, so it holds at least one centre.
void pool(AxisMap& m) {
    m.pooled = true;
    std::size_t previous = m.first.size();
    for (int s = 0; s < m.source; ++s) {
        const auto d = static_cast<std::size_t>((2 * std::int64_t{s} + 1) * m.target /
                                                (2 * std::int64_t{m.source}));
        if (d != previous) m.first[d] = static_cast<std::uint16_t>(s);
        m.last[d] = static_cast<std::uint16_t>(s);
        previous = d;
    }
}

// A picture at least the source's size: whole-number enlargement, then
// linear filtering.
void enlarge(AxisMap& m) {
    const std::int64_t k = m.factor;
    const std::int64_t big = k * m.source;  // the enlarged axis
    const std::int64_t target = m.target;
    // Picture pixel d's centre lies at (d + 1/2) * big / target - 1/2 on the
    // enlarged axis, in units of its pixels; linear filtering mixes the two
    // enlarged pixels around it, which are copies of source pixels i / k.
    const std::int64_t den = 2 * target;
    for (std::size_t d = 0; d < m.first.size(); ++d) {
        const std::int64_t num = (2 * static_cast<std::int64_t>(d) + 1) * big - target;
        std::int64_t i = 0;
        std::int64_t rem = 0;
        if (num > 0) {
            i = num / den;
            rem = num % den;
        }
        if (i >= big - 1) {
            i = big - 1;
            rem = 0;
        }
        std::int64_t a = i / k;
        std::int64_t w = 0;
        if (rem > 0 && (i + 1) / k != a) {
            w = (rem * 256 + den / 2) / den;
            if (w >= 256) {
                ++a;
                w = 0;
            }
        }
        m.first[d] = static_cast<std::uint16_t>(a);
        m.weight[d] = static_cast<std::uint8_t>(w);
        m.last[d] = static_cast<std::uint16_t>(a + (w > 0 ? 1 : 0));
    }
}

}  // namespace

AxisMap make_axis_map(int source, int target) {
    AxisMap m;
    m.source = source;
    m.target = target;
    m.factor = std::max(1, (target + source - 1) / source);
    const auto n = static_cast<std::size_t>(std::max(0, target));
    m.first.assign(n, 0);
    m.weight.assign(n, 0);
    m.last.assign(n, 0);
    if (target > 0 && target < source) {
        pool(m);
    } else {
        enlarge(m);
    }
    m.reach_begin.assign(static_cast<std::size_t>(source), static_cast<int>(n));
    m.reach_end.assign(static_cast<std::size_t>(source), 0);
    // Both ends of what a picture pixel reads grow with d, so both tables are
    // monotonic and one pass fills them.
    for (std::size_t d = n; d-- > 0;) {
        for (int s = 0; s <= m.last[d]; ++s) {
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

void Scaler::resize(int w, int h) {
    x_ = make_axis_map(screen_width, w);
    y_ = make_axis_map(screen_height, h);
}

Rect Scaler::reach(const Rect& source) const {
    if (source.empty() || x_.target <= 0 || y_.target <= 0) return Rect{};
    const int sx0 = std::clamp(source.x, 0, screen_width - 1);
    const int sx1 = std::clamp(source.x + source.width - 1, 0, screen_width - 1);
    const int sy0 = std::clamp(source.y, 0, screen_height - 1);
    const int sy1 = std::clamp(source.y + source.height - 1, 0, screen_height - 1);
    Rect r;
    r.x = x_.reach_begin[static_cast<std::size_t>(sx0)];
    r.width = x_.reach_end[static_cast<std::size_t>(sx1)] - r.x;
    r.y = y_.reach_begin[static_cast<std::size_t>(sy0)];
    r.height = y_.reach_end[static_cast<std::size_t>(sy1)] - r.y;
    if (r.empty()) return Rect{};
    return r;
}

template <typename Source>
Rect Scaler::draw_from(const Source& source_pixel, const Rect& source, std::uint32_t* origin,
                       std::ptrdiff_t pitch, const Rect& clip) {
    const Rect r = intersection(reach(source), clip);
    if (r.empty()) return r;
    const int u0 = r.x;
    const int u1 = r.x + r.width;
    const auto width = static_cast<std::size_t>(r.width);
    const std::uint16_t* xf = x_.first.data();
    const std::uint16_t* xl = x_.last.data();
    const std::uint8_t* xw = x_.weight.data();

    // Across: every source row that the picture rows of `r` read, into a
    // scratch row each (small, so it stays in the cache).
    const int v_last = r.y + r.height - 1;
    const int sy0 = y_.first[static_cast<std::size_t>(r.y)];
    const int sy1 = y_.last[static_cast<std::size_t>(v_last)];
    rows_.resize(static_cast<std::size_t>(sy1 - sy0 + 1) * width);
    for (int sy = sy0; sy <= sy1; ++sy) {
        const auto src = source_pixel.row(sy);
        std::uint32_t* row = rows_.data() + static_cast<std::size_t>(sy - sy0) * width - u0;
        if (x_.pooled) {
            for (int u = u0; u < u1; ++u) {
                std::uint32_t best = src(xf[u]);
                for (int s = xf[u] + 1; s <= xl[u]; ++s) {
                    const std::uint32_t c = src(s);
                    if (brightness(c) > brightness(best)) best = c;
                }
                row[u] = best;
            }
            continue;
        }
        int u = u0;
        for (; u < u1; ++u) {
            const std::uint32_t a = src(xf[u]);
            const std::uint32_t w = xw[u];
            row[u] = w == 0 ? a : look::blend(a, 256 - w, src(xf[u] + 1), w);
        }
    }

    // Down: each picture row from one or two of those, or the brightest of
    // those it pools.
    for (int v = r.y; v <= v_last; ++v) {
        const auto sv = static_cast<std::size_t>(v);
        const std::uint32_t* a =
            rows_.data() + static_cast<std::size_t>(y_.first[sv] - sy0) * width;
        const std::uint32_t w = y_.weight[sv];
        std::uint32_t* out =
            origin + static_cast<std::ptrdiff_t>(v - clip.y) * pitch + (u0 - clip.x);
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
            // The crt look's SSE2 blend, with no alpha forced on.
            look::crt::blend_rows_or(out, a, 256 - w, a + width, w, static_cast<int>(width), 0);
        }
    }
    return r;
}

namespace {

// Rows of colour indices through a palette.
struct IndexedSource {
    const std::uint8_t* image;
    const std::uint32_t* palette;
    auto row(int y) const {
        const std::uint8_t* src = image + static_cast<std::ptrdiff_t>(y) * screen_width;
        const std::uint32_t* colours = palette;
        return [src, colours](int x) { return colours[src[x] & 0x0Fu]; };
    }
};

// Rows of packed pixels.
struct PackedSource {
    const std::uint32_t* image;
    auto row(int y) const {
        const std::uint32_t* src = image + static_cast<std::ptrdiff_t>(y) * screen_width;
        return [src](int x) { return src[x]; };
    }
};

}  // namespace

Rect Scaler::draw(const std::uint8_t* image, const std::uint32_t* palette, const Rect& source,
                  std::uint32_t* origin, std::ptrdiff_t pitch, const Rect& clip) {
    return draw_from(IndexedSource{image, palette}, source, origin, pitch, clip);
}

Rect Scaler::draw(const std::uint32_t* image, const Rect& source, std::uint32_t* origin,
                  std::ptrdiff_t pitch, const Rect& clip) {
    return draw_from(PackedSource{image}, source, origin, pitch, clip);
}

}  // namespace sparkshow
