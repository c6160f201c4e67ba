#include "look/sharp_scale.h"

#include <algorithm>

namespace sparkshow::look {

Rect picture_rect(int w, int h) {
    if (w <= 0 || h <= 0) return Rect{};
    Rect r;
    if (std::int64_t{w} * 3 >= std::int64_t{h} * 4) {
        r.height = h;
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

}  // namespace sparkshow::look
