#include "look/damage_planner.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace sparkshow::look {
namespace {

using Pixels = DamagePlanner::Pixels;

// The set bits of v, inline: std::popcount is a library call on processors
// without the instruction, and the rectangles' costs count many words.
constexpr int bit_count(std::uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}
static_assert(bit_count(0) == 0 && bit_count(~std::uint64_t{0}) == 64 &&
              bit_count(0x8000000000000001ull) == 2);

int count(const Pixels& m) {
    int n = 0;
    for (const std::uint64_t v : m) n += v != 0 ? bit_count(v) : 0;
    return n;
}

// Calls f(b0, b1) for each run [b0, b1) of set bits in m, word 0's lowest
// first: runs go on across words.
template <typename F>
void for_each_run(const Pixels& m, F f) {
    int start = -1;
    for (std::size_t k = 0; k < m.size(); ++k) {
        const std::uint64_t v = m[k];
        const int base = static_cast<int>(k) * 64;
        int pos = 0;
        while (pos < 64) {
            if (start < 0) {
                const std::uint64_t set = v >> pos;
                if (set == 0) break;
                pos += std::countr_zero(set);
                start = base + pos;
            }
            const std::uint64_t clear = ~v >> pos;
            if (clear == 0) break;  // the run goes on into the next word
            pos += std::countr_zero(clear);
            f(start, base + pos);
            start = -1;
        }
    }
    if (start >= 0) f(start, static_cast<int>(m.size()) * 64);
}

}  // namespace

std::span<const Rect> DamagePlanner::plan(const std::vector<Pixels>& changed,
                                          const std::vector<RowWeights>& rows,
                                          const std::vector<int>& first_column,
                                          const std::vector<int>& last_column, int width) {
    rects_.clear();
    const int height = static_cast<int>(rows.size());
    const std::int64_t column_area = std::max(1, width * 256 / columns);  // in 256ths
    Pixels band{};
    bool band_empty = true;
    int top = 0;
    auto close = [&](int bottom) {
        if (band_empty) return;
        int c0 = -1;
        int c1 = -1;
        auto emit = [&] {
            const int x0 = first_column[static_cast<std::size_t>(c0)];
            const int x1 = last_column[static_cast<std::size_t>(c1 - 1)];
            if (x0 < x1) rects_.push_back(Rect{x0, top, x1 - x0, bottom - top});
        };
        for_each_run(band, [&](int b0, int b1) {
            if (c0 >= 0 && b0 - c1 > join_gap) {
                emit();
                c0 = -1;
            }
            if (c0 < 0) c0 = b0;
            c1 = b1;
        });
        emit();
        band_empty = true;
    };
    // The band's count of pixels, when known (-1: not yet counted).
    int band_count = -1;
    // A row that shows the same lines as the row before changes nothing: its
    // pixels either are the band's or were just merged into it, and merging
    // them again costs the same as before.
    int last_upper = -2;
    int last_lower = -2;
    for (int y = 0; y < height; ++y) {
        const RowWeights w = rows[static_cast<std::size_t>(y)];
        const bool upper = w.line >= 0 && w.upper > 0;
        const bool lower = w.line + 1 < lines && w.lower > 0;
        const int shows_upper = upper ? w.line : -1;
        const int shows_lower = lower ? w.line + 1 : -1;
        if (shows_upper == last_upper && shows_lower == last_lower) continue;
        last_upper = shows_upper;
        last_lower = shows_lower;
        Pixels m{};
        std::uint64_t any = 0;
        const Pixels& a = changed[static_cast<std::size_t>(upper ? w.line : 0)];
        const Pixels& b = changed[static_cast<std::size_t>(lower ? w.line + 1 : 0)];
        for (int k = 0; k < words; ++k) {
            m[static_cast<std::size_t>(k)] = (upper ? a[static_cast<std::size_t>(k)] : 0) |
                                             (lower ? b[static_cast<std::size_t>(k)] : 0);
            any |= m[static_cast<std::size_t>(k)];
        }
        if (any == 0 && band_empty) continue;
        if (m == band) continue;
        if (any != 0 && !band_empty) {
            Pixels both;
            for (int k = 0; k < words; ++k)
                both[static_cast<std::size_t>(k)] =
                    m[static_cast<std::size_t>(k)] | band[static_cast<std::size_t>(k)];
            const std::int64_t run = y - top;
            const int both_count = count(both);
            if (band_count < 0) band_count = count(band);
            const std::int64_t grown = both_count * (run + 1) * column_area;
            const std::int64_t apart =
                (band_count * run + count(m)) * column_area + merge_cost * 256;
            if (grown <= apart) {
                band = both;
                band_count = both_count;
                continue;
            }
        }
        close(y);
        band = m;
        band_count = -1;
        band_empty = any == 0;
        top = y;
    }
    close(height);
    return rects_;
}

}  // namespace sparkshow::look
