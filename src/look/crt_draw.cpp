// The crt look's drawing: the picture at the output's size, each output pixel
// a blend of the two source columns and the two source lines around its
// centre, the lines weighted by the beam's profile; only what changed is
// drawn, in the rectangles the damage planner finds.
#include <algorithm>
#include <bit>
#include <cstddef>

#include "look/crt_lanes.h"
#include "look/crt_screen.h"

namespace sparkshow::look {

using namespace crt;

namespace {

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
    // `out` is the pixel of picture pixel (clip_.x, clip_.y); row[x - cx] is
    // column x of row y.
    const int cx = clip_.x;
    for (int y = r.y; y < r.y + r.height; ++y) {
        std::uint32_t* row = out + static_cast<std::ptrdiff_t>(y - clip_.y) * stride;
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
            if (from < to) std::fill(row + (from - cx), row + (to - cx), opaque);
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
            blend_rows(row + (b - cx), u + b, wu, l + b, wl, e - b);
        } else {
            const int line = upper_lit ? w.line : w.line + 1;
            const std::uint32_t weight = upper_lit ? wu : wl;
            const std::uint32_t* u = expanded(line, b, e, line & 1);
            if (weight == 256) {
                opaque_rows(row + (b - cx), u + b, e - b);
            } else {
                blend_rows(row + (b - cx), u + b, weight, u + b, 0, e - b);
            }
        }
    }
}

std::span<const Rect> CrtScreen::render(std::uint32_t* out, int width, int height,
                                        std::ptrdiff_t stride, const Rect& clip) {
    if (width != width_ || height != height_) set_size(width, height);
    if (width <= 0 || height <= 0 || out == nullptr) return {};
    const Rect within = intersection(clip, Rect{0, 0, width, height});
    if (within != clip_) {
        clip_ = within;
        full_ = true;
    }
    if (clip_.empty()) return {};
    // The expanded lines may have changed since the last render.
    cached_line_ = {-1, -1};
    std::span<const Rect> rects;
    if (full_) {
        whole_ = clip_;
        rects = {&whole_, 1};
    } else {
        rects = planner_.plan(changed_, rows_, first_column_of_, last_column_of_, width);
        if (clip_ != Rect{0, 0, width, height}) {
            clipped_.clear();
            for (const Rect& r : rects) {
                const Rect c = intersection(r, clip_);
                if (!c.empty()) clipped_.push_back(c);
            }
            rects = clipped_;
        }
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
    for (const Rect& r : rects) draw(out, stride, r, all);
    std::fill(changed_.begin(), changed_.end(), Pixels{});
    drawn_spans_.swap(lit_spans_);
    full_ = false;
    return rects;
}

}  // namespace sparkshow::look
