#include "look/crt_screen.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "look/blend.h"

// The drawing and composing loops use SSE2 where the processor has it (every
// x86-64 one); elsewhere, or built with SPARKSHOW_LOOK_PORTABLE, plain C++
// does the same arithmetic, with the same results to the bit.
#if defined(__SSE2__) && !defined(SPARKSHOW_LOOK_PORTABLE)
#include <emmintrin.h>
#define SPARKSHOW_LOOK_SSE2 1
#else
#define SPARKSHOW_LOOK_SSE2 0
#endif

namespace sparkshow::look {
namespace {

constexpr int W = CrtScreen::source_width;
constexpr int H = CrtScreen::source_height;
// A cache line, and the words of either buffer it holds at most.
constexpr std::size_t line_bytes = 64;
constexpr std::size_t line_words = line_bytes / sizeof(std::uint32_t);

// Time runs in ticks of 1/8 ms.
constexpr int ticks_per_ms = 8;
constexpr int black_ticks = CrtScreen::black_after_ms * ticks_per_ms;

// Colours in one 64-bit word, a 21-bit lane a channel (blue lowest), so sums
// of weighted colours never carry from one channel into the next.
constexpr int lane_g = 21;
constexpr int lane_r = 42;
constexpr std::uint64_t lanes_13 =
    0x1FFFull | (0x1FFFull << lane_g) | (0x1FFFull << lane_r);  // 13 bits a lane

constexpr std::uint64_t spread(std::uint32_t rgb) {
    return (std::uint64_t{(rgb >> 16) & 0xFFu} << lane_r) |
           (std::uint64_t{(rgb >> 8) & 0xFFu} << lane_g) | (rgb & 0xFFu);
}

// Lanes of at most 255 each to 0x00RRGGBB.
constexpr std::uint32_t pack(std::uint64_t v) {
    return static_cast<std::uint32_t>(((v >> (lane_r - 16)) & 0xFF0000u) |
                                      ((v >> (lane_g - 8)) & 0xFF00u) | (v & 0xFFu));
}

// Lanes of at most 255 each (or more, clipped to 255) to 0x00RRGGBB.
inline std::uint32_t pack_clipped(std::uint64_t v) {
    const auto r = static_cast<std::uint32_t>((v >> lane_r) & 0x1FFFu);
    const auto g = static_cast<std::uint32_t>((v >> lane_g) & 0x1FFFu);
    const auto b = static_cast<std::uint32_t>(v & 0x1FFFu);
    return (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
}

constexpr std::uint32_t opaque = 0xFF000000u;

// out[i] = opaque | blend(a[i], wa, b[i], wb) for i < n. Each channel's
// weighted sum stays below 2^16, so 16-bit lanes give the same sums.
inline void blend_rows(std::uint32_t* out, const std::uint32_t* a, std::uint32_t wa,
                       const std::uint32_t* b, std::uint32_t wb, int n) {
    int i = 0;
#if SPARKSHOW_LOOK_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_set1_epi16(static_cast<short>(wa));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(wb));
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(opaque));
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), va),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), vb)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), va),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), vb)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
    }
#endif
    for (; i < n; ++i) out[i] = opaque | blend(a[i], wa, b[i], wb);
}

// The glow: what share (out of 256) of a pixel's light reaches the pixel
// dx columns and dy lines away. A Gaussian in screen distance (an EGA pixel
// is 0.73 times as wide as a line is tall, on a 4:3 monitor), 0.3 high with a
// deviation of 0.85 lines, cut off beyond 2.3 lines.
constexpr int glow_rx = 3;
constexpr int glow_ry = 2;
constexpr int glow_kernel[2 * glow_ry + 1][2 * glow_rx + 1] = {
    {0, 0, 3, 5, 3, 0, 0},    {0, 9, 27, 38, 27, 9, 0}, {3, 18, 53, 0, 53, 18, 3},
    {0, 9, 27, 38, 27, 9, 0}, {0, 0, 3, 5, 3, 0, 0},
};
// The glow buffer, with its margin; its rows a whole number of cache lines
// long, so a block of 16 pixels spans two lines.
constexpr int GW = (W + 2 * glow_rx + 7) / 8 * 8;
constexpr int GH = H + 2 * glow_ry;

// The kernel's taps: where in the glow buffer, from the pixel's own
// position there (the kernel's top left corner), and how much. The centre
// takes the pixel's own light whole (256 out of 256, which leaves the
// shares of the others as they are), so a pixel's glow word holds all it
// shows when it is not lit.
struct Tap {
    int offset;
    std::uint64_t weight;
};
constexpr int glow_tap_count = [] {
    int n = 1;  // the centre
    for (const auto& row : glow_kernel)
        for (const int k : row) n += k != 0;
    return n;
}();
constexpr std::array<Tap, glow_tap_count> glow_taps = [] {
    std::array<Tap, glow_tap_count> taps{};
    int n = 0;
    for (int y = 0; y <= 2 * glow_ry; ++y) {
        for (int x = 0; x <= 2 * glow_rx; ++x) {
            const int k = y == glow_ry && x == glow_rx ? 256 : glow_kernel[y][x];
            if (k != 0)
                taps[static_cast<std::size_t>(n++)] =
                    Tap{y * GW + x, static_cast<std::uint64_t>(k)};
        }
    }
    return taps;
}();
// The top bit of a pixel's glow word, above the lanes: the pixel is lit.
// Adding it toggles it, as the lanes' sums never carry into it.
constexpr std::uint64_t lit_flag = std::uint64_t{1} << 63;
static_assert([] {
    std::uint64_t most = 0;  // a lane's largest sum: every tap's pixel at 255
    for (const Tap& t : glow_taps) most += 255 * t.weight;
    return most < (std::uint64_t{1} << lane_g) && 3 * lane_g <= 63;
}());

// Adds `delta` times each tap's weight at its place from g: the taps
// unrolled, so their offsets and weights are constants.
template <std::size_t... I>
inline void add_to_glow(std::uint64_t* g, std::uint64_t delta, std::index_sequence<I...>) {
    ((g[glow_taps[I].offset] += delta * glow_taps[I].weight), ...);
}

// What a rectangle more costs a window, in pixels drawn.
constexpr std::int64_t merge_cost = 256;

// Runs of changed pixels at most this many apart are drawn as one.
constexpr int join_gap = 4;

// Asks for the cache line at p ahead of its use. The model's per-pixel
// arrays leave the caches while the host sleeps between frames, and the
// pixels a frame touches lie scattered: asked for ahead, their misses
// overlap instead of coming one after another.
inline void fetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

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

// Calls f(b0, b1) for each run [b0, b1) of set bits in m, from the lowest.
template <typename F>
void for_each_run(std::uint64_t m, F f) {
    while (m != 0) {
        const int b0 = std::countr_zero(m);
        const std::uint64_t from = m >> b0;
        const int b1 = b0 + std::countr_one(from);
        f(b0, b1);
        m = b1 >= 64 ? 0 : m & ~((std::uint64_t{1} << b1) - 1);
    }
}

// The same over the bits of words, word 0's lowest first: runs go on across words.
template <std::size_t N, typename F>
void for_each_run(const std::array<std::uint64_t, N>& m, F f) {
    int start = -1;
    for (std::size_t k = 0; k < N; ++k) {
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
    if (start >= 0) f(start, static_cast<int>(N) * 64);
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

// The beam's profile across the lines: its weight (out of 256) at a distance
// of `d` 1024ths of a line from the line's centre. Full up to 0.25, then a
// smooth fall, (1 - u)^3 (1 + 3u), to nothing at 0.78: about 0.38 half way
// between two lines.
int beam(int d) {
    d = d < 0 ? -d : d;
    constexpr int flat = 256;
    constexpr int gone = 800;
    if (d <= flat) return 256;
    if (d >= gone) return 0;
    const std::int64_t u = (std::int64_t{d - flat} << 16) / (gone - flat);
    const std::int64_t v = 65536 - u;
    const std::int64_t v3 = (((v * v) >> 16) * v) >> 16;
    return static_cast<int>((v3 * (65536 + 3 * u) >> 16) >> 8);
}

// floor(a / b) for b > 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

CrtScreen::CrtScreen()
    : pixels_(source_pixels),
      prev_index_(source_pixels),
      screen_(source_pixels + 1 + line_words),
      glow_(static_cast<std::size_t>(GW) * GH + line_words),
      dirty_(H),
      glow_dirty_(H),
      lit_(H),
      lit_spans_(H),
      drawn_spans_(H),
      changed_(H) {
    // Where the picture's rows and the glow's rows inside the margin begin
    // on a cache line.
    auto skip = [](const void* p, std::size_t size, std::size_t offset) {
        const auto at = reinterpret_cast<std::uintptr_t>(p) + offset * size;
        return (line_bytes - at % line_bytes) % line_bytes / size;
    };
    screen_skip_ = skip(screen_.data(), sizeof(std::uint32_t), 0);
    glow_skip_ = skip(glow_.data(), sizeof(std::uint64_t), glow_rx);
    // Fade by age: e^(-t/fade_ms), lowered and stretched so that it reaches
    // exactly 0 at black_after_ms. Fixed point, 2^30 for 1.
    constexpr auto step =
        static_cast<std::uint64_t>(exp_minus(1.0 / (fade_ms * ticks_per_ms)) * 4294967296.0);
    std::array<std::uint64_t, black_ticks + 1> v{};
    v[0] = std::uint64_t{1} << 30;
    for (int i = 1; i <= black_ticks; ++i) v[i] = (v[i - 1] * step) >> 32;
    const std::uint64_t floor = v[black_ticks];
    for (int i = 0; i <= black_ticks; ++i) {
        fade_[i] = static_cast<std::uint16_t>(((v[i] - floor) * 256 + (v[0] - floor) / 2) /
                                              (v[0] - floor));
    }
    fading_.reserve(16384);
    fading_merge_.reserve(16384);
    changes_.reserve(16384);
}

void CrtScreen::reset() {
    std::fill(pixels_.begin(), pixels_.end(), Pixel{});
    std::fill(prev_index_.begin(), prev_index_.end(), std::uint8_t{0});
    rgb_ = {};
    std::fill(screen_.begin(), screen_.end(), 0u);
    std::fill(glow_.begin(), glow_.end(), 0u);
    std::fill(dirty_.begin(), dirty_.end(), Blocks{0});
    std::fill(glow_dirty_.begin(), glow_dirty_.end(), Blocks{0});
    std::fill(lit_.begin(), lit_.end(), Blocks{0});
    std::fill(changed_.begin(), changed_.end(), Pixels{});
    fading_.clear();
    clock_ms_ = 0;
    clock_ticks_ = 0;
    full_ = true;
}

void CrtScreen::advance(std::span<const std::uint8_t> index,
                        const std::array<std::uint32_t, 16>& argb, double elapsed_ms,
                        std::span<const std::uint64_t> written) {
    // The clock runs in milliseconds and is read in ticks, so the same time
    // in frames of any length gives the same ages.
    if (elapsed_ms > 0 && elapsed_ms < 1e9) clock_ms_ += elapsed_ms;
    const std::uint64_t ticks = static_cast<std::uint64_t>(clock_ms_ * ticks_per_ms + 0.5);
    const auto before = static_cast<std::uint32_t>(clock_ticks_);  // the last frame's time
    const auto now = static_cast<std::uint32_t>(ticks);
    // A long pause fades everything: ages are kept below 2^31 ticks.
    if (ticks - clock_ticks_ > black_ticks) {
        for (const std::uint32_t p : fading_) pixels_[p].lit_time = now - black_ticks;
    }
    clock_ticks_ = ticks;

    // The blocks around (x, y) to compose: a pixel's own on `dirty_`, or
    // those its glow reaches on `glow_dirty_`, spread over the kernel's lines
    // when the picture is composed.
    auto mark = [](std::vector<Blocks>& marks, int x, int y, int rx) {
        const int b0 = std::max(0, x - rx) / block;
        const int b1 = std::min(W - 1, x + rx) / block;
        marks[static_cast<std::size_t>(y)] |= ((Blocks{2} << (b1 - b0)) - 1) << b0;
    };
    // Where pixel q's own word is in the glow buffer.
    auto centre = [](std::uint32_t q) {
        return static_cast<std::size_t>(q / W + glow_ry) * GW + q % W + glow_rx;
    };
    // What set_light and update read and write for pixel q.
    auto fetch_pixel = [&](std::uint32_t q) {
        fetch(&pixels_[q]);
        const std::uint64_t* g = &glow()[static_cast<std::size_t>(q / W) * GW + q % W];
        for (int r = 0; r <= 2 * glow_ry; ++r) {
            fetch(g + r * GW);
            fetch(g + r * GW + 2 * glow_rx);
        }
    };
    // Calls f(q) for each pixel q of `list` in order, asking for what f
    // touches for the pixel eight places on meanwhile. f may overwrite the
    // entries it has passed.
    auto each_fetched_ahead = [&](const std::vector<std::uint32_t>& list, auto f) {
        constexpr std::size_t ahead = 8;
        const std::size_t count = list.size();
        for (std::size_t i = 0; i < count && i < ahead; ++i) fetch_pixel(list[i]);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + ahead < count) fetch_pixel(list[i + ahead]);
            f(list[i]);
        }
    };
    // A pixel's light changes: the glow takes the difference (the old
    // light's share out, then the new one's in, so no lane ever goes below
    // zero) and the pixels it reaches are composed anew.
    auto set_light = [&](std::uint32_t q, std::uint64_t l) {
        const std::uint32_t packed = pack(l);
        if (packed == pixels_[q].light) return;
        const std::uint64_t old = spread(pixels_[q].light);
        const int x = static_cast<int>(q % W);
        const int y = static_cast<int>(q / W);
        // In modular arithmetic adding the difference gives the very sum of
        // taking the old share out and putting the new one in.
        std::uint64_t* g = &glow()[static_cast<std::size_t>(y) * GW + static_cast<std::size_t>(x)];
        const std::uint64_t delta = l - old;
        add_to_glow(g, delta, std::make_index_sequence<glow_tap_count>{});
        pixels_[q].light = packed;
        mark(glow_dirty_, x, y, glow_rx);
    };

    // The pixels whose colour changed since the last frame (all of them when
    // the palette did): lit ones (their palette colour is not black) shine
    // at full light, the others begin to fade from the last frame's time.
    std::array<std::uint32_t, 16> rgb{};
    for (std::size_t i = 0; i < 16; ++i) {
        rgb[i] = (rgba_ ? swap_red_blue(argb[i]) : argb[i]) & 0xFFFFFFu;
    }
    const bool all = rgb != rgb_;
    rgb_ = rgb;
    const std::size_t n = std::min(index.size(), source_pixels);
    std::uint8_t* seen = prev_index_.data();
    auto update = [&](std::uint32_t q, std::uint8_t value) {
        seen[q] = value;
        const std::uint32_t c = rgb[value & 0x0Fu];
        const bool was_lit = (pixels_[q].state & lit_bit) != 0;
        if (c != 0) {
            if (was_lit && pixels_[q].colour == c) return;
            pixels_[q].colour = c;
            pixels_[q].state |= lit_bit;
            if (!was_lit) glow()[centre(q)] += lit_flag;
            set_light(q, spread(c));
            mark(dirty_, static_cast<int>(q % W), static_cast<int>(q / W), 0);
        } else if (was_lit) {
            pixels_[q].state &= static_cast<std::uint8_t>(~lit_bit);
            glow()[centre(q)] += lit_flag;
            pixels_[q].lit_time = before;
            mark(dirty_, static_cast<int>(q % W), static_cast<int>(q / W), 0);
            if ((pixels_[q].state & fading_bit) == 0) {
                pixels_[q].state |= fading_bit;
                fading_.push_back(q);
            }
        }
    };
    const std::size_t fading_before = fading_.size();
    const std::uint8_t* pix = index.data();
    std::size_t p = 0;
    // Pixels 8g .. 8g + 7 where they differ from the last image, listed.
    auto list_changes = [&](std::size_t g) {
        const std::size_t k = g * 8;
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, pix + k, 8);
        std::memcpy(&b, seen + k, 8);
        if (a == b) return;
        for (std::size_t i = k; i < k + 8; ++i) {
            if (pix[i] != seen[i]) changes_.push_back(static_cast<std::uint32_t>(i));
        }
    };
    constexpr std::size_t groups = source_pixels / 8;
    if (!all && !written.empty() && n == source_pixels) {
        // Told which groups were written: only those are compared.
        for (std::size_t w = 0; w < written.size() && w * 64 < groups; ++w) {
            std::uint64_t bits = written[w];
            if (groups - w * 64 < 64) bits &= (std::uint64_t{1} << (groups - w * 64)) - 1;
            for (; bits != 0; bits &= bits - 1)
                list_changes(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        }
        p = n;
    } else if (!all) {
        // Most of the image is as it was: compare 64 bytes at a time, then
        // 8 at a time within the chunks that differ.
        constexpr std::size_t chunk = 64;
        for (; p + chunk <= n; p += chunk) {
            std::uint64_t differ = 0;
            for (std::size_t k = 0; k < chunk; k += 8) {
                std::uint64_t a;
                std::uint64_t b;
                std::memcpy(&a, pix + p + k, 8);
                std::memcpy(&b, seen + p + k, 8);
                differ |= a ^ b;
            }
            if (differ == 0) continue;
            for (std::size_t k = p; k < p + chunk; k += 8) list_changes(k / 8);
        }
    }
    if (!all) {
        // Listed first, so that what each change touches is asked for ahead.
        each_fetched_ahead(changes_, [&](std::uint32_t q) { update(q, pix[q]); });
        changes_.clear();
    }
    for (; p < n; ++p) update(static_cast<std::uint32_t>(p), pix[p]);
    for (p = n; p < source_pixels && all; ++p) update(static_cast<std::uint32_t>(p), 0);
    if (!all) {
        for (p = n; p < source_pixels; ++p) {
            if (seen[p] != 0) update(static_cast<std::uint32_t>(p), 0);
        }
    }

    // The list stays in screen order, so the pass below walks the per-pixel
    // arrays forwards: the pixels that began to fade were added in screen
    // order after those kept from before.
    if (fading_before < fading_.size()) {
        const auto mid = fading_.begin() + static_cast<std::ptrdiff_t>(fading_before);
        fading_merge_.resize(fading_.size());
        std::merge(fading_.begin(), mid, mid, fading_.end(), fading_merge_.begin());
        fading_.swap(fading_merge_);
    }

    // The fading pixels' light now; those lit again, or faded to black, leave.
    std::size_t kept = 0;
    each_fetched_ahead(fading_, [&](std::uint32_t q) {
        if ((pixels_[q].state & lit_bit) != 0) {
            pixels_[q].state &= static_cast<std::uint8_t>(~fading_bit);
            return;
        }
        const std::uint32_t age = now - pixels_[q].lit_time;
        std::uint64_t l = 0;
        if (age < static_cast<std::uint32_t>(black_ticks))
            l = ((spread(pixels_[q].colour) * fade_[age]) >> 8) & lanes_13;
        set_light(q, l);
        if (l == 0) {
            pixels_[q].state &= static_cast<std::uint8_t>(~fading_bit);
            return;
        }
        fading_[kept++] = q;
    });
    fading_.resize(kept);

    // Compose the picture where anything changed.
    for (int y = 0; y < H; ++y) {
        Blocks m = dirty_[static_cast<std::size_t>(y)];
        for (int r = std::max(0, y - glow_ry); r <= std::min(H - 1, y + glow_ry); ++r)
            m |= glow_dirty_[static_cast<std::size_t>(r)];
        if (m == 0) continue;
        dirty_[static_cast<std::size_t>(y)] = 0;
        const std::size_t row = static_cast<std::size_t>(y) * W;
        const std::uint64_t* g = &glow()[static_cast<std::size_t>(y + glow_ry) * GW + glow_rx];
        Pixels& changed = changed_[static_cast<std::size_t>(y)];
        Blocks lit_blocks = lit_[static_cast<std::size_t>(y)] & ~m;
        for (Blocks bits = m; bits != 0; bits &= bits - 1) {
            const int b = std::countr_zero(bits);
            bool any = false;
            const std::uint64_t differ =
                compose_block(row + static_cast<std::size_t>(b * block), g + b * block, any);
            changed[static_cast<std::size_t>(b * block / 64)] |= differ << (b * block % 64);
            if (any) lit_blocks |= Blocks{1} << b;
        }
        lit_[static_cast<std::size_t>(y)] = lit_blocks;
    }
    std::fill(glow_dirty_.begin(), glow_dirty_.end(), Blocks{0});
}

std::uint64_t CrtScreen::compose_block(std::size_t q, const std::uint64_t* g, bool& lit) {
    std::uint64_t differ = 0;
#if SPARKSHOW_LOOK_SSE2
    // Four pixels at a time: each glow word's lanes shifted into
    // 16-bit lanes, which packing clips to 255.
    const __m128i lanes = _mm_set1_epi64x(static_cast<long long>(lanes_13));
    const __m128i lane_b = _mm_set1_epi64x(0x1FFF);
    const __m128i lane_g16 = _mm_set1_epi64x(0x1FFFll << 16);
    const __m128i lane_r32 = _mm_set1_epi64x(0x1FFFll << 32);
    auto colours = [&](__m128i v) {
        const __m128i t = _mm_and_si128(_mm_srli_epi64(v, 8), lanes);
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(t, lane_b),
                                         _mm_and_si128(_mm_srli_epi64(t, lane_g - 16), lane_g16)),
                            _mm_and_si128(_mm_srli_epi64(t, lane_r - 32), lane_r32));
    };
    __m128i seen_light = _mm_setzero_si128();
    for (int k = 0; k < block; k += 4) {
        const std::size_t at = q + static_cast<std::size_t>(k);
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + k + 2));
        __m128i c = _mm_packus_epi16(colours(v0), colours(v1));
        const int lit_four =
            _mm_movemask_pd(_mm_castsi128_pd(v0)) | _mm_movemask_pd(_mm_castsi128_pd(v1)) << 2;
        if (lit_four != 0) {
            std::uint32_t four[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(four), c);
            for (int j = 0; j < 4; ++j)
                if ((lit_four >> j & 1) != 0)
                    four[j] = pixels_[at + static_cast<std::size_t>(j)].colour;
            c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
        }
        __m128i* shown = reinterpret_cast<__m128i*>(&screen()[at]);
        const int same =
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(c, _mm_loadu_si128(shown))));
        differ |= static_cast<std::uint64_t>(~same & 0xF) << k;
        seen_light = _mm_or_si128(seen_light, c);
        _mm_storeu_si128(shown, c);
    }
    lit = _mm_movemask_epi8(_mm_cmpeq_epi8(seen_light, _mm_setzero_si128())) != 0xFFFF;
#else
    std::uint32_t light = 0;
    for (int k = 0; k < block; ++k) {
        const std::size_t at = q + static_cast<std::size_t>(k);
        const std::uint64_t v = g[k];
        const std::uint32_t c =
            (v & lit_flag) != 0 ? pixels_[at].colour : pack_clipped((v >> 8) & lanes_13);
        light |= c;
        differ |= std::uint64_t{c != screen()[at]} << k;
        screen()[at] = c;
    }
    lit = light != 0;
#endif
    return differ;
}

void CrtScreen::set_size(int width, int height) {
    width_ = width;
    height_ = height;
    full_ = true;
    if (width <= 0 || height <= 0) return;

    // Columns: each output column samples the source between two columns.
    // Past one output pixel a source pixel, the step between two columns is
    // sharpened so pixels keep firm edges, softened by about an output pixel.
    const int sharp = std::max(256, width * 192 / W);
    columns_.assign(static_cast<std::size_t>(width), ColumnWeights{});
    first_column_of_.assign(W, width);
    last_column_of_.assign(W, 0);
    for (int x = 0; x < width; ++x) {
        // The source position of the output column's centre, in 256ths.
        const std::int64_t pos = floor_div((std::int64_t{2 * x + 1} * W - width) * 256, 2 * width);
        int column = static_cast<int>(floor_div(pos, 256));
        int f = static_cast<int>(pos - std::int64_t{column} * 256);
        f = std::clamp(((f - 128) * sharp >> 8) + 128, 0, 256);
        if (column < 0) {
            column = 0;
            f = 0;
        }
        if (column >= W - 1) {
            column = W - 1;
            f = 0;
        }
        columns_[static_cast<std::size_t>(x)] = ColumnWeights{
            column, f,
            static_cast<std::uint32_t>(f) << 16 | (256u - static_cast<std::uint32_t>(f))};
        auto shows = [&](int c) {
            first_column_of_[static_cast<std::size_t>(c)] =
                std::min(first_column_of_[static_cast<std::size_t>(c)], x);
            last_column_of_[static_cast<std::size_t>(c)] = x + 1;
        };
        shows(column);
        if (f > 0) shows(column + 1);
    }
    // A source column no output column shows (when the picture is narrower)
    // takes its neighbours' bounds, so a run of columns maps to the output
    // columns that show any of them, and to none if none does.
    for (int c = W - 2; c >= 0; --c) {
        auto& first = first_column_of_[static_cast<std::size_t>(c)];
        first = std::min(first, first_column_of_[static_cast<std::size_t>(c + 1)]);
    }
    for (int c = 1; c < W; ++c) {
        auto& last = last_column_of_[static_cast<std::size_t>(c)];
        last = std::max(last, last_column_of_[static_cast<std::size_t>(c - 1)]);
    }

    // Rows: each output row shows the two lines around its centre. From 1.25
    // output rows a line up, the beam's profile (averaged over the row's
    // height) takes over from a plain blend of the two lines, fully from 2.5.
    const std::int64_t scale = std::int64_t{height} * 256 / H;
    const int strength =
        static_cast<int>(std::clamp<std::int64_t>((scale - 320) * 256 / 320, 0, 256));
    const int footprint =
        static_cast<int>(std::min<std::int64_t>(1024, std::int64_t{H} * 1024 / height));
    rows_.assign(static_cast<std::size_t>(height), RowWeights{});
    first_row_of_line_.assign(H, height);
    last_row_of_line_.assign(H, 0);
    for (int y = 0; y < height; ++y) {
        const std::int64_t pos =
            floor_div((std::int64_t{2 * y + 1} * H - height) * 1024, 2 * height);
        const int line = static_cast<int>(floor_div(pos, 1024));
        const int d = static_cast<int>(pos - std::int64_t{line} * 1024);
        int upper = 256 - (d + 2) / 4;
        int lower = (d + 2) / 4;
        if (strength > 0) {
            int pu = 0;
            int pl = 0;
            for (int k = 0; k < 4; ++k) {
                const int t = d + (2 * k + 1) * footprint / 8 - footprint / 2;
                pu += beam(t);
                pl += beam(t - 1024);
            }
            pu /= 4;
            pl /= 4;
            upper = ((256 - strength) * upper + strength * pu) >> 8;
            lower = ((256 - strength) * lower + strength * pl) >> 8;
            if (upper + lower > 256) lower = 256 - upper;
        }
        rows_[static_cast<std::size_t>(y)] = RowWeights{line, upper, lower};
        auto shows = [&](int l) {
            if (l < 0 || l >= H) return;
            first_row_of_line_[static_cast<std::size_t>(l)] =
                std::min(first_row_of_line_[static_cast<std::size_t>(l)], y);
            last_row_of_line_[static_cast<std::size_t>(l)] = y + 1;
        };
        if (upper > 0) shows(line);
        if (lower > 0) shows(line + 1);
    }
    for (auto& cache : line_cache_) cache.assign(static_cast<std::size_t>(width), 0);
    cached_line_ = {-1, -1};
}

const std::uint32_t* CrtScreen::expanded(int line, int begin, int end, int slot) {
    std::vector<std::uint32_t>& cache = line_cache_[static_cast<std::size_t>(slot)];
    auto& cl = cached_line_[static_cast<std::size_t>(slot)];
    auto& cb = cached_begin_[static_cast<std::size_t>(slot)];
    auto& ce = cached_end_[static_cast<std::size_t>(slot)];
    if (cl == line && cb <= begin && end <= ce) return cache.data();
    const std::uint32_t* src = &screen()[static_cast<std::size_t>(line) * W];
    const ColumnWeights* cw = columns_.data();
    std::uint32_t* dst = cache.data();
    int x = begin;
#if SPARKSHOW_LOOK_SSE2
    // A column's two source pixels are side by side: one load, their
    // channels interleaved, and one multiply-add by the two weights. The
    // last column's right neighbour, weighted 0, is the line after it or the
    // black pixel past the screen's end.
    const __m128i zero = _mm_setzero_si128();
    auto one = [&](int at) {
        const ColumnWeights& c = cw[at];
        const __m128i both = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + c.column));
        const __m128i paired =
            _mm_unpacklo_epi8(_mm_unpacklo_epi8(both, _mm_srli_epi64(both, 32)), zero);
        return _mm_srli_epi32(_mm_madd_epi16(paired, _mm_set1_epi32(static_cast<int>(c.pair))), 8);
    };
    for (; x + 4 <= end; x += 4) {
        const __m128i p01 = _mm_packs_epi32(one(x), one(x + 1));
        const __m128i p23 = _mm_packs_epi32(one(x + 2), one(x + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(p01, p23));
    }
#endif
    for (; x < end; ++x) {
        const auto column = static_cast<std::size_t>(cw[x].column);
        const auto right = static_cast<std::uint32_t>(cw[x].right);
        // The last column has no right neighbour (its weight there is 0): it reads itself.
        dst[x] = blend(src[column], 256 - right, src[column + (right != 0)], right);
    }
    cl = line;
    cb = begin;
    ce = end;
    return cache.data();
}

void CrtScreen::draw(std::uint32_t* out, std::ptrdiff_t stride, const Rect& r, bool all) {
    const int right = r.x + r.width;
    // The output columns where source line `l` may be lit within the
    // rectangle, on `spans`; {right, r.x} where it is not.
    const Span none{right, r.x};
    auto lit_columns = [&](const std::vector<Span>& spans, int l, int weight) {
        if (l < 0 || l >= H || weight == 0) return none;
        const Span& s = spans[static_cast<std::size_t>(l)];
        const Span within{std::max(r.x, s.begin), std::min(right, s.end)};
        return within.begin < within.end ? within : none;
    };
    auto either = [](Span a, Span b) {
        return Span{std::min(a.begin, b.begin), std::max(a.end, b.end)};
    };
    for (int y = r.y; y < r.y + r.height; ++y) {
        std::uint32_t* row = out + static_cast<std::ptrdiff_t>(y) * stride;
        const RowWeights w = rows_[static_cast<std::size_t>(y)];
        const Span upper = lit_columns(lit_spans_, w.line, w.upper);
        const Span lower = lit_columns(lit_spans_, w.line + 1, w.lower);
        const bool upper_lit = upper.begin < upper.end;
        const bool lower_lit = lower.begin < lower.end;
        const Span lit = either(upper, lower);
        const int b = lit.begin;
        const int e = lit.end;
        // Black goes only where the last render may have left light: the
        // rest of the row is black already.
        const Span was = all ? Span{r.x, right}
                             : either(lit_columns(drawn_spans_, w.line, w.upper),
                                      lit_columns(drawn_spans_, w.line + 1, w.lower));
        auto blacken = [&](int from, int to) {
            from = std::max(from, was.begin);
            to = std::min(to, was.end);
            if (from < to) std::fill(row + from, row + to, opaque);
        };
        if (b >= e) {
            blacken(r.x, right);
            continue;
        }
        blacken(r.x, b);
        blacken(e, right);
        const auto wu = static_cast<std::uint32_t>(w.upper);
        const auto wl = static_cast<std::uint32_t>(w.lower);
        if (upper_lit && lower_lit) {
            const std::uint32_t* u = expanded(w.line, b, e, w.line & 1);
            const std::uint32_t* l = expanded(w.line + 1, b, e, (w.line + 1) & 1);
            blend_rows(row + b, u + b, wu, l + b, wl, e - b);
        } else {
            const int line = upper_lit ? w.line : w.line + 1;
            const std::uint32_t weight = upper_lit ? wu : wl;
            const std::uint32_t* u = expanded(line, b, e, line & 1);
            if (weight == 256) {
                for (int x = b; x < e; ++x) row[x] = opaque | u[x];
            } else {
                blend_rows(row + b, u + b, weight, u + b, 0, e - b);
            }
        }
    }
}

std::span<const Rect> CrtScreen::render(std::uint32_t* out, int width, int height,
                                        std::ptrdiff_t stride) {
    rects_.clear();
    if (width != width_ || height != height_) set_size(width, height);
    if (width <= 0 || height <= 0 || out == nullptr) return {};
    // The expanded lines may have changed since the last render.
    cached_line_ = {-1, -1};
    if (full_) {
        rects_.push_back(Rect{0, 0, width, height});
    } else {
        // Each output row's changed pixels are those of the lines it shows.
        // Rows in a run share one set of pixels (their union) while that
        // costs little more than starting anew; each run of pixels in it
        // (runs a short gap apart joined) is a rectangle.
        const std::int64_t column_area = std::max(1, width * 256 / W);  // in 256ths
        Pixels band{};
        bool band_empty = true;
        int top = 0;
        auto count = [](const Pixels& m) {
            int n = 0;
            for (const std::uint64_t v : m) n += v != 0 ? bit_count(v) : 0;
            return n;
        };
        auto close = [&](int bottom) {
            if (band_empty) return;
            int c0 = -1;
            int c1 = -1;
            auto emit = [&] {
                const int x0 = first_column_of_[static_cast<std::size_t>(c0)];
                const int x1 = last_column_of_[static_cast<std::size_t>(c1 - 1)];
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
        // A row that shows the same lines as the row before changes nothing:
        // its pixels either are the band's or were just merged into it, and
        // merging them again costs the same as before.
        int last_upper = -2;
        int last_lower = -2;
        for (int y = 0; y < height; ++y) {
            const RowWeights w = rows_[static_cast<std::size_t>(y)];
            const bool upper = w.line >= 0 && w.upper > 0;
            const bool lower = w.line + 1 < H && w.lower > 0;
            const int shows_upper = upper ? w.line : -1;
            const int shows_lower = lower ? w.line + 1 : -1;
            if (shows_upper == last_upper && shows_lower == last_lower) continue;
            last_upper = shows_upper;
            last_lower = shows_lower;
            Pixels m{};
            std::uint64_t any = 0;
            const Pixels& a = changed_[static_cast<std::size_t>(upper ? w.line : 0)];
            const Pixels& b = changed_[static_cast<std::size_t>(lower ? w.line + 1 : 0)];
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
                const std::int64_t rows = y - top;
                const int both_count = count(both);
                if (band_count < 0) band_count = count(band);
                const std::int64_t grown = both_count * (rows + 1) * column_area;
                const std::int64_t apart =
                    (band_count * rows + count(m)) * column_area + merge_cost * 256;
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
    }
    const bool all = full_;
    // Each line's lit span in output columns: from its first lit block to its last.
    for (int l = 0; l < H; ++l) {
        Span& span = lit_spans_[static_cast<std::size_t>(l)];
        const Blocks m = lit_[static_cast<std::size_t>(l)];
        span = Span{width, 0};
        if (m == 0) continue;
        const int x0 = std::countr_zero(m) * block;
        const int x1 = (64 - std::countl_zero(m)) * block;
        span = Span{first_column_of_[static_cast<std::size_t>(x0)],
                    last_column_of_[static_cast<std::size_t>(x1 - 1)]};
    }
    for (const Rect& r : rects_) draw(out, stride, r, all);
    std::fill(changed_.begin(), changed_.end(), Pixels{});
    drawn_spans_.swap(lit_spans_);
    full_ = false;
    return rects_;
}

}  // namespace sparkshow::look
