// The crt look's phosphor model: persistence and glow at the source's pixels,
// composed into the picture that crt_draw.cpp draws at the output's size.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "look/crt_lanes.h"
#include "look/crt_screen.h"

namespace sparkshow::look {

using namespace crt;

namespace {

// A cache line, and the words of either buffer it holds at most.
constexpr std::size_t line_bytes = 64;
constexpr std::size_t line_words = line_bytes / sizeof(std::uint32_t);

// Time runs in ticks of 1/8 ms.
constexpr int ticks_per_ms = 8;
constexpr int black_ticks = CrtScreen::black_after_ms * ticks_per_ms;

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
    constexpr auto step = static_cast<std::uint64_t>(
        exp_minus(1.0 / (CrtScreen::fade_ms * ticks_per_ms)) * 4294967296.0);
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

    compose();
}

void CrtScreen::compose() {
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

}  // namespace sparkshow::look
