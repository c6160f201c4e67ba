// The long-exposure look's model: trails at the source's pixels, a glow over
// cells of them, and the picture composed where either may show.
#include "look/long_exposure.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "look/crt_lanes.h"

namespace sparkshow::look {

using crt::lanes_13;
using crt::pack;
using crt::spread;

namespace {

// Time runs in ticks of 1/8 ms, as the crt look's does.
constexpr int ticks_per_ms = 8;
constexpr int dark_ticks = LongExposure::dark_after_ms * ticks_per_ms;

constexpr std::uint32_t opaque = 0xFF000000u;

// The blur across cells, either way: 1 4 6 4 1, out of 16 (256 both ways).
constexpr std::uint64_t blur[5] = {1, 4, 6, 4, 1};
// The glow's strength: a cell's mean light, blurred, times this. A lone
// lit pixel makes a faint halo; a cell full of light glows at full light.
constexpr std::uint32_t glow_gain = 5;
// The most a lane holds in 16ths of a level: 255 levels.
constexpr std::uint32_t most_16ths = 255 * 16;

// Laying the cells back over the pixels: pixel o (0..3) of a cell reads its
// cell and the one before (step -1) or the one after, mixed by `weight` (of
// the later one, out of 256), from the cell centres 1.5 pixels apart.
struct Lerp {
    int step;
    std::uint32_t weight;
};
constexpr Lerp lerps[LongExposure::cell] = {{-1, 160}, {-1, 224}, {0, 32}, {0, 96}};
static_assert(LongExposure::cell == 4, "the lerps are for cells of 4 pixels");

// Glow words hold a colour in 16-bit lanes (byte 0's channel lowest, the
// fourth lane 0), each at most 4080: 16ths of a level.
//
// a mixed with b, `w` of b out of 256: each lane a * (256 - w) / 256 plus
// b * w / 256, each rounded down (what SSE2's high halves of 16-bit
// products give with the weights times 256).
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b, std::uint32_t w) {
    std::uint64_t out = 0;
    for (int shift = 0; shift < 48; shift += 16) {
        const auto x = static_cast<std::uint32_t>((a >> shift) & 0xFFFFu);
        const auto y = static_cast<std::uint32_t>((b >> shift) & 0xFFFFu);
        out |= std::uint64_t{(x * (256 - w) >> 8) + (y * w >> 8)} << shift;
    }
    return out;
}

// e^-x for small x, from its series: only the basic operations, which every
// compiler rounds alike.
constexpr double exp_minus(double x) {
    double term = 1;
    double sum = 1;
    for (int n = 1; n < 12; ++n) {
        term *= -x / n;
        sum += term;
    }
    return sum;
}

// out[i] = mix(a[i], b[i], w) for i < n.
inline void mix_rows(std::uint64_t* out, const std::uint64_t* a, const std::uint64_t* b, int n,
                     std::uint32_t w) {
    int i = 0;
#if SPARKSHOW_LOOK_SSE2
    const __m128i wa = _mm_set1_epi16(static_cast<short>((256 - w) << 8));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(w << 8));
    for (; i + 2 <= n; i += 2) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi16(_mm_mulhi_epu16(va, wa), _mm_mulhi_epu16(vb, wb)));
    }
#endif
    for (; i < n; ++i) out[i] = (a[i] | b[i]) == 0 ? 0 : mix(a[i], b[i], w);
}

// The four pixels of a cell's row: their trails (`trail`) plus the glow
// laid over them from the glow words of the cell before, the cell and the
// cell after (d[-1], d[0], d[1]) in whole levels, clipped to 255, into
// `screen`. Returns which of them changed, a bit each from the lowest; `lit`
// is made non-zero when any is not black.
inline int compose_four(const std::uint32_t* trail, const std::uint64_t* d, std::uint32_t* screen,
                        std::uint32_t& lit) {
#if SPARKSHOW_LOOK_SSE2
    // Pixels 0 and 1 mix the cell before with the cell, 2 and 3 the cell
    // with the cell after; one 64-bit half a pixel.
    auto weights = [](std::uint32_t w0, std::uint32_t w1) {
        return _mm_set_epi16(0, static_cast<short>(w1 << 8), static_cast<short>(w1 << 8),
                             static_cast<short>(w1 << 8), 0, static_cast<short>(w0 << 8),
                             static_cast<short>(w0 << 8), static_cast<short>(w0 << 8));
    };
    const __m128i before = _mm_set1_epi64x(static_cast<long long>(d[-1]));
    const __m128i mid = _mm_set1_epi64x(static_cast<long long>(d[0]));
    const __m128i after = _mm_set1_epi64x(static_cast<long long>(d[1]));
    const __m128i lo = _mm_add_epi16(
        _mm_mulhi_epu16(before, weights(256 - lerps[0].weight, 256 - lerps[1].weight)),
        _mm_mulhi_epu16(mid, weights(lerps[0].weight, lerps[1].weight)));
    const __m128i hi =
        _mm_add_epi16(_mm_mulhi_epu16(mid, weights(256 - lerps[2].weight, 256 - lerps[3].weight)),
                      _mm_mulhi_epu16(after, weights(lerps[2].weight, lerps[3].weight)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trail));
    // Trail and glow in whole levels; packing clips them to 255.
    const __m128i c =
        _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_srli_epi16(lo, 4)),
                         _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_srli_epi16(hi, 4)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero)) != 0xFFFF) lit |= 1;
    const __m128i shown = _mm_or_si128(c, _mm_set1_epi32(static_cast<int>(opaque)));
    __m128i* out = reinterpret_cast<__m128i*>(screen);
    const int same =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(shown, _mm_loadu_si128(out))));
    _mm_storeu_si128(out, shown);
    return ~same & 0xF;
#else
    int changes = 0;
    for (int o = 0; o < LongExposure::cell; ++o) {
        const std::uint64_t g =
            o < 2 ? mix(d[-1], d[0], lerps[o].weight) : mix(d[0], d[1], lerps[o].weight);
        std::uint32_t c = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t level =
                ((trail[o] >> shift) & 0xFFu) +
                static_cast<std::uint32_t>((g >> (2 * shift)) & 0xFFFFu) / 16;
            c |= std::min(level, 255u) << shift;
        }
        lit |= c;
        changes |= ((opaque | c) != screen[o] ? 1 : 0) << o;
        screen[o] = opaque | c;
    }
    return changes;
#endif
}

}  // namespace

LongExposure::LongExposure()
    : pixels_(source_pixels),
      seen_(source_pixels),
      trail_(source_pixels),
      sums_(grid_cells),
      across_(grid_cells),
      glow_(grid_cells),
      row_lit_(grid_height),
      near_(grid_height),
      shown_(static_cast<std::size_t>(cells_across) * cells_down),
      screen_(source_pixels, opaque),
      changed_(source_height) {
    // Fade by age: e^(-t/fade_ms), lowered and stretched so that it reaches
    // exactly 0 at dark_after_ms. Fixed point, 2^30 for 1.
    constexpr auto step = static_cast<std::uint64_t>(
        exp_minus(1.0 / (LongExposure::fade_ms * ticks_per_ms)) * 4294967296.0);
    // Twice through the powers: the first finds the last, the second the table.
    constexpr std::uint64_t one = std::uint64_t{1} << 30;
    std::uint64_t floor = one;
    for (int i = 1; i <= dark_ticks; ++i) floor = (floor * step) >> 32;
    std::uint64_t v = one;
    for (int i = 0; i <= dark_ticks; ++i) {
        fade_[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(((v - floor) * 256 + (one - floor) / 2) / (one - floor));
        v = (v * step) >> 32;
    }
    active_.reserve(65536);
    changes_.reserve(16384);
}

void LongExposure::reset() {
    std::fill(pixels_.begin(), pixels_.end(), Pixel{});
    std::fill(seen_.begin(), seen_.end(), std::uint8_t{0});
    std::fill(trail_.begin(), trail_.end(), 0u);
    std::fill(sums_.begin(), sums_.end(), 0u);
    std::fill(across_.begin(), across_.end(), 0u);
    std::fill(glow_.begin(), glow_.end(), 0u);
    std::fill(row_lit_.begin(), row_lit_.end(), std::uint8_t{0});
    std::fill(near_.begin(), near_.end(), std::uint8_t{0});
    std::fill(shown_.begin(), shown_.end(), std::uint8_t{0});
    std::fill(screen_.begin(), screen_.end(), opaque);
    // A host draws the black screen whole; nothing is left to send.
    take_changes();
    active_.clear();
    colours_ = {};
    clock_ms_ = 0;
    clock_ticks_ = 0;
}

void LongExposure::take_changes() { std::fill(changed_.begin(), changed_.end(), Span{}); }

void LongExposure::update(std::uint32_t q, std::uint8_t value, std::uint32_t before) {
    seen_[q] = value;
    Pixel& p = pixels_[q];
    const std::uint32_t c = colours_[value & 0x0Fu];
    if (c != 0) {
        p.colour = c;
        p.state |= lit_bit;
        if ((p.state & active_bit) == 0) {
            p.state |= active_bit;
            active_.push_back(q);
        }
    } else if ((p.state & lit_bit) != 0) {
        // Seen lit until the last frame: it fades from then.
        p.state &= static_cast<std::uint8_t>(~lit_bit);
        p.lit_time = before;
    }
}

void LongExposure::advance(std::span<const std::uint8_t> index,
                           const std::array<std::uint32_t, 16>& colours, double elapsed_ms,
                           std::span<const std::uint64_t> written) {
    // The clock runs in milliseconds and is read in ticks, so the same time
    // in frames of any length gives the same ages.
    if (elapsed_ms > 0 && elapsed_ms < 1e9) clock_ms_ += elapsed_ms;
    const auto ticks = static_cast<std::uint64_t>(clock_ms_ * ticks_per_ms + 0.5);
    const auto before = static_cast<std::uint32_t>(clock_ticks_);
    const auto now = static_cast<std::uint32_t>(ticks);
    // A long pause darkens every trail: ages are kept below 2^31 ticks.
    if (ticks - clock_ticks_ > static_cast<std::uint64_t>(dark_ticks)) {
        for (const std::uint32_t q : active_) {
            if ((pixels_[q].state & lit_bit) == 0) pixels_[q].lit_time = now - dark_ticks;
        }
    }
    clock_ticks_ = ticks;

    // The pixels whose index changed (every one when the palette did).
    std::array<std::uint32_t, 16> rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = colours[i] & 0xFFFFFFu;
    const bool all = rgb != colours_;
    colours_ = rgb;
    const std::size_t n = std::min(index.size(), source_pixels);
    const std::uint8_t* pix = index.data();
    const std::uint8_t* seen = seen_.data();
    auto list_changes = [&](std::size_t g) {
        const std::size_t k = g * 8;
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, pix + k, 8);
        std::memcpy(&b, seen + k, 8);
        if (a == b) return;
        for (std::size_t i = k; i < k + 8; ++i)
            if (pix[i] != seen[i]) changes_.push_back(static_cast<std::uint32_t>(i));
    };
    constexpr std::size_t groups = source_pixels / 8;
    std::size_t p = 0;
    if (all) {
        for (; p < n; ++p) update(static_cast<std::uint32_t>(p), pix[p], before);
        for (; p < source_pixels; ++p) update(static_cast<std::uint32_t>(p), 0, before);
    } else {
        if (!written.empty() && n == source_pixels) {
            for (std::size_t w = 0; w < written.size() && w * 64 < groups; ++w) {
                std::uint64_t bits = written[w];
                if (groups - w * 64 < 64) bits &= (std::uint64_t{1} << (groups - w * 64)) - 1;
                for (; bits != 0; bits &= bits - 1)
                    list_changes(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            }
        } else {
            for (std::size_t g = 0; g < n / 8; ++g) list_changes(g);
            for (p = n / 8 * 8; p < n; ++p)
                if (pix[p] != seen[p]) changes_.push_back(static_cast<std::uint32_t>(p));
            for (p = n; p < source_pixels; ++p)
                if (seen[p] != 0) changes_.push_back(static_cast<std::uint32_t>(p));
        }
        for (const std::uint32_t q : changes_) update(q, q < n ? pix[q] : 0, before);
        changes_.clear();
    }

    // The trails now, summed by cell; those faded to black leave.
    for (int r = 0; r < grid_height; ++r) {
        if (row_lit_[static_cast<std::size_t>(r)] == 0) continue;
        std::fill_n(sums_.begin() + static_cast<std::ptrdiff_t>(r) * grid_width, grid_width, 0u);
        row_lit_[static_cast<std::size_t>(r)] = 0;
    }
    std::size_t kept = 0;
    for (const std::uint32_t q : active_) {
        Pixel& px = pixels_[q];
        std::uint32_t light = px.colour;
        if ((px.state & lit_bit) == 0) {
            const std::uint32_t age = now - px.lit_time;
            light = age < static_cast<std::uint32_t>(dark_ticks)
                        ? pack(((spread(px.colour) * fade_[age]) >> 8) & lanes_13)
                        : 0;
        }
        trail_[q] = light;
        if (light == 0) {
            px.state &= static_cast<std::uint8_t>(~active_bit);
            continue;
        }
        active_[kept++] = q;
        const int gy = static_cast<int>(q / source_width) / cell + margin;
        const int gx = static_cast<int>(q % source_width) / cell + margin;
        sums_[static_cast<std::size_t>(gy) * grid_width + static_cast<std::size_t>(gx)] +=
            spread(light);
        row_lit_[static_cast<std::size_t>(gy)] = 1;
    }
    active_.resize(kept);

    glow();
    compose();
}

void LongExposure::glow() {
    // Across, in the rows that hold light, for every cell a pixel may read.
    const int x0 = margin - 1;
    const int x1 = margin + cells_across + 1;
    for (int r = 0; r < grid_height; ++r) {
        if (row_lit_[static_cast<std::size_t>(r)] == 0) continue;
        const std::uint64_t* s = &sums_[static_cast<std::size_t>(r) * grid_width];
        std::uint64_t* a = &across_[static_cast<std::size_t>(r) * grid_width];
        for (int x = x0; x < x1; ++x) {
            a[x] = blur[0] * s[x - 2] + blur[1] * s[x - 1] + blur[2] * s[x] + blur[3] * s[x + 1] +
                   blur[4] * s[x + 2];
        }
    }
    // Down, into 16ths of a level, strengthened and clipped; rows with no
    // light within reach are zero (and are written only when they were not).
    for (int r = margin - 1; r < margin + cells_down + 1; ++r) {
        bool any = false;
        for (int j = -2; j <= 2; ++j) any = any || row_lit_[static_cast<std::size_t>(r + j)] != 0;
        std::uint64_t* g = &glow_[static_cast<std::size_t>(r) * grid_width];
        std::uint8_t& was = near_[static_cast<std::size_t>(r)];
        if (!any) {
            if (was != 0) std::fill_n(g, grid_width, 0u);
            was = 0;
            continue;
        }
        was = 1;
        for (int x = x0; x < x1; ++x) {
            std::uint64_t v = 0;
            for (int j = -2; j <= 2; ++j) {
                if (row_lit_[static_cast<std::size_t>(r + j)] != 0)
                    v += blur[j + 2] * across_[static_cast<std::size_t>(r + j) * grid_width +
                                               static_cast<std::size_t>(x)];
            }
            if (v == 0) {
                g[x] = 0;
                continue;
            }
            // The blurred sum of a cell's 16 pixels, out of 256, is its mean
            // light in 16ths of a level.
            v = (v >> 8) & lanes_13;
            auto lane = [&](int from, int to) {
                const auto c = static_cast<std::uint32_t>((v >> from) & 0x1FFFu);
                return std::uint64_t{std::min(c * glow_gain, most_16ths)} << to;
            };
            g[x] = lane(crt::lane_r, 32) | lane(crt::lane_g, 16) | lane(0, 0);
        }
    }
}

void LongExposure::compose() {
    // Per cell of a row of cells (one cell of margin either side): whether
    // to compose it, and whether anything in it showed light.
    std::array<std::uint8_t, cells_across + 2> wanted{};
    std::array<std::uint32_t, cells_across> light{};
    // The glow of a pixel row at each cell column, mixed down from the two
    // rows of cells around it.
    std::array<std::uint64_t, grid_width> down{};
    for (int cy = 0; cy < cells_down; ++cy) {
        const int r = cy + margin;
        const bool glowing = near_[static_cast<std::size_t>(r - 1)] != 0 ||
                             near_[static_cast<std::size_t>(r)] != 0 ||
                             near_[static_cast<std::size_t>(r + 1)] != 0;
        std::uint8_t* shown = &shown_[static_cast<std::size_t>(cy) * cells_across];
        const std::uint64_t* sums = &sums_[static_cast<std::size_t>(r) * grid_width + margin];
        const bool summed = row_lit_[static_cast<std::size_t>(r)] != 0;
        int first = cells_across;
        int last = -1;
        for (int cx = 0; cx < cells_across; ++cx) {
            bool want = shown[cx] != 0 || (summed && sums[cx] != 0);
            if (!want && glowing) {
                for (int j = -1; j <= 1 && !want; ++j) {
                    const std::uint64_t* g = &glow_[static_cast<std::size_t>(r + j) * grid_width +
                                                    static_cast<std::size_t>(cx + margin)];
                    want = (g[-1] | g[0] | g[1]) != 0;
                }
            }
            wanted[static_cast<std::size_t>(cx)] = want ? 1 : 0;
            if (want) {
                first = std::min(first, cx);
                last = cx;
            }
        }
        if (last < 0) continue;
        std::fill(light.begin() + first, light.begin() + last + 1, 0u);
        const int y_end = std::min(source_height, (cy + 1) * cell);
        for (int y = cy * cell; y < y_end; ++y) {
            const Lerp ly = lerps[y - cy * cell];
            const int upper_row = r + ly.step;
            const bool any_glow = near_[static_cast<std::size_t>(upper_row)] != 0 ||
                                  near_[static_cast<std::size_t>(upper_row + 1)] != 0;
            const int g0 = first + margin - 1;
            const int g1 = last + margin + 2;
            if (any_glow) {
                const std::uint64_t* upper =
                    &glow_[static_cast<std::size_t>(upper_row) * grid_width];
                const std::uint64_t* lower = upper + grid_width;
                mix_rows(&down[static_cast<std::size_t>(g0)], upper + g0, lower + g0, g1 - g0,
                         ly.weight);
            } else {
                std::fill(down.begin() + g0, down.begin() + g1, 0u);
            }
            const std::size_t row = static_cast<std::size_t>(y) * source_width;
            Span& changed = changed_[static_cast<std::size_t>(y)];
            for (int cx = first; cx <= last; ++cx) {
                if (wanted[static_cast<std::size_t>(cx)] == 0) continue;
                const std::uint64_t* d = &down[static_cast<std::size_t>(cx + margin)];
                const std::size_t q = row + static_cast<std::size_t>(cx * cell);
                std::uint32_t lit = 0;
                const int changes = compose_four(&trail_[q], d, &screen_[q], lit);
                light[static_cast<std::size_t>(cx)] |= lit;
                if (changes != 0) {
                    const int x = cx * cell;
                    changed.begin = std::min(changed.begin,
                                             x + std::countr_zero(static_cast<unsigned>(changes)));
                    changed.end = std::max(
                        changed.end, x + 32 - std::countl_zero(static_cast<unsigned>(changes)));
                }
            }
        }
        for (int cx = first; cx <= last; ++cx) {
            if (wanted[static_cast<std::size_t>(cx)] != 0)
                shown[cx] = light[static_cast<std::size_t>(cx)] != 0 ? 1 : 0;
        }
    }
}

}  // namespace sparkshow::look
