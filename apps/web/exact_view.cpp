#include "exact_view.h"

#include <algorithm>
#include <numeric>

#include "look/exact_look.h"
#include "machine/machine.h"

namespace sparkshow {

namespace {

// What runs at a new size, at a present over the few hundred groups that
// changed, or when the page asks for the picture is compiled for size: the
// page's size counts for more there (em++ alone builds this file). The
// drawing itself is compiled for speed.
#define SPARKSHOW_FOR_SIZE __attribute__((minsize))

// Changes are redrawn in bands of 8 rows, a rectangle a run of changed
// groups: at most one for every other group of a band.
constexpr int band_height = 8;
constexpr int groups_across = ScreenChanges::groups_across;

std::uint32_t rgba_of(std::uint32_t argb) {
    return 0xFF000000u | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

}  // namespace

// Lengths are counted in units of 1/(source * k * device) of the enlarged
// picture, so that both a device pixel (source * k units) and a source pixel
// (k * device units) are whole numbers of them.
SPARKSHOW_FOR_SIZE void ExactView::Axis::set(int source, int device_size) {
    device = device_size;
    const std::int64_t k = std::max(1, (device_size + source - 1) / source);
    const std::int64_t pixel = static_cast<std::int64_t>(source) * k;  // a device pixel's length
    const std::int64_t cell = k * device_size;                         // a source pixel's length
    const std::int64_t unit = std::gcd(pixel, cell);
    total = static_cast<std::uint32_t>(pixel / unit);
    first.assign(static_cast<std::size_t>(device_size), 0);
    at.assign(static_cast<std::size_t>(device_size) + 1, 0);
    weight.clear();
    reach_first.assign(static_cast<std::size_t>(source), -1);
    reach_last.assign(static_cast<std::size_t>(source), 0);
    for (int d = 0; d < device_size; ++d) {
        const std::int64_t lo = d * pixel;
        const std::int64_t hi = lo + pixel;
        std::int64_t i = lo / cell;
        first[static_cast<std::size_t>(d)] = static_cast<std::int32_t>(i);
        at[static_cast<std::size_t>(d)] = static_cast<std::int32_t>(weight.size());
        for (; i * cell < hi; ++i) {
            const std::int64_t overlap = std::min(hi, (i + 1) * cell) - std::max(lo, i * cell);
            weight.push_back(static_cast<std::uint32_t>(overlap / unit));
            const auto s = static_cast<std::size_t>(i);
            if (reach_first[s] < 0) reach_first[s] = d;
            reach_last[s] = d;
        }
    }
    at[static_cast<std::size_t>(device_size)] = static_cast<std::int32_t>(weight.size());
}

// Device pixels x0..x1, y0..y1 (inclusive) from the shown index image. Each
// device row first sums its source rows column by column (a column of one
// colour keeps just that colour), then each device pixel its columns; most
// device pixels cover one colour only and take it as it is.
void ExactView::draw(const std::uint8_t* index, std::uint32_t* out, int x0, int x1, int y0,
                     int y1) const {
    // A sum of weights times a channel, over their total, rounded to nearest:
    // floor((2 sum + total) / (2 total)). Multiplied by the inverse, with half
    // a unit added: the quotient is then at least 1 / (4 total) away from a
    // whole number, far more than the product's error, so it floors exactly.
    const std::uint32_t total = across_.total * down_.total;
    const double inverse = 1.0 / (2.0 * total);
    const auto mean = [total, inverse](std::uint32_t sum) {
        return static_cast<std::uint32_t>((2.0 * sum + total + 0.5) * inverse);
    };
    const int s0 = across_.first[static_cast<std::size_t>(x0)];
    const int s1 =
        across_.first[static_cast<std::size_t>(x1)] +
        (across_.at[static_cast<std::size_t>(x1) + 1] - across_.at[static_cast<std::size_t>(x1)]);
    std::int8_t colour[screen_width];  // a column's one colour, or -1
    std::uint32_t red[screen_width];
    std::uint32_t green[screen_width];
    std::uint32_t blue[screen_width];
    for (int y = y0; y <= y1; ++y) {
        const auto uy = static_cast<std::size_t>(y);
        const int rows = down_.at[uy + 1] - down_.at[uy];
        const std::uint32_t* wy = &down_.weight[static_cast<std::size_t>(down_.at[uy])];
        const std::uint8_t* line = index + static_cast<std::size_t>(down_.first[uy]) * screen_width;
        for (int sx = s0; sx < s1; ++sx) {
            const std::uint8_t c = line[sx] & 0x0Fu;
            bool one = true;
            for (int j = 1; j < rows; ++j) one = one && (line[j * screen_width + sx] & 0x0Fu) == c;
            if (one) {
                colour[sx] = static_cast<std::int8_t>(c);
                continue;
            }
            colour[sx] = -1;
            std::uint32_t r = 0;
            std::uint32_t g = 0;
            std::uint32_t b = 0;
            for (int j = 0; j < rows; ++j) {
                const std::uint32_t v = rgba_[line[j * screen_width + sx] & 0x0Fu];
                r += wy[j] * (v & 0xFFu);
                g += wy[j] * ((v >> 8) & 0xFFu);
                b += wy[j] * ((v >> 16) & 0xFFu);
            }
            red[sx] = r;
            green[sx] = g;
            blue[sx] = b;
        }
        std::uint32_t* row = out + uy * static_cast<std::size_t>(across_.device);
        for (int x = x0; x <= x1; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            const int columns = across_.at[ux + 1] - across_.at[ux];
            const std::uint32_t* wx = &across_.weight[static_cast<std::size_t>(across_.at[ux])];
            const int sx = across_.first[ux];
            const std::int8_t c = colour[sx];
            bool one = c >= 0;
            for (int i = 1; i < columns && one; ++i) one = colour[sx + i] == c;
            if (one) {
                row[ux] = rgba_[static_cast<std::size_t>(c)];
                continue;
            }
            std::uint32_t r = 0;
            std::uint32_t g = 0;
            std::uint32_t b = 0;
            for (int i = 0; i < columns; ++i) {
                const std::int8_t ci = colour[sx + i];
                if (ci >= 0) {
                    const std::uint32_t v = rgba_[static_cast<std::size_t>(ci)];
                    const std::uint32_t w = wx[i] * down_.total;
                    r += w * (v & 0xFFu);
                    g += w * ((v >> 8) & 0xFFu);
                    b += w * ((v >> 16) & 0xFFu);
                } else {
                    r += wx[i] * red[sx + i];
                    g += wx[i] * green[sx + i];
                    b += wx[i] * blue[sx + i];
                }
            }
            row[ux] = 0xFF000000u | mean(b) << 16 | mean(g) << 8 | mean(r);
        }
    }
}

SPARKSHOW_FOR_SIZE std::span<const look::Rect> ExactView::render(
    const ScreenChanges& changes, const std::array<std::uint32_t, 16>& argb, std::uint32_t* out,
    int width, int height) {
    count_ = 0;
    if (width <= 0 || height <= 0) return {};
    if (width != across_.device || height != down_.device) {
        across_.set(screen_width, width);
        down_.set(screen_height, height);
        valid_ = false;
    }
    if (argb != argb_) {
        argb_ = argb;
        for (std::size_t i = 0; i < 16; ++i) rgba_[i] = rgba_of(argb[i]);
        valid_ = false;
    }
    const std::uint8_t* shown = changes.image().data();
    if (!valid_ || changes.whole()) {
        draw(shown, out, 0, width - 1, 0, height - 1);
        rects_[count_++] = {0, 0, width, height};
        valid_ = true;
        shown_ = true;
        return {rects_.data(), count_};
    }
    // Each run of changed groups in a band of 8 rows is one rectangle, cut
    // down to the rows and pixels that changed in it.
    const auto groups = changes.groups();
    for (std::size_t k = 0; k < groups.size();) {
        const int bottom = groups[k].row / band_height * band_height + band_height;
        int first_row[groups_across];
        int last_row[groups_across];
        int first_x[groups_across];
        int last_x[groups_across];
        bool dirty[groups_across] = {};
        for (; k < groups.size() && groups[k].row < bottom; ++k) {
            const ScreenChanges::Group& g = groups[k];
            const std::size_t c = g.column;
            if (!dirty[c]) {
                dirty[c] = true;
                first_row[c] = g.row;
                first_x[c] = g.first;
                last_x[c] = g.last;
            } else {
                first_x[c] = std::min<int>(first_x[c], g.first);
                last_x[c] = std::max<int>(last_x[c], g.last);
            }
            last_row[c] = g.row;
        }
        for (int c = 0; c < groups_across;) {
            if (!dirty[c]) {
                ++c;
                continue;
            }
            const int start = c;
            int y_first = first_row[c];
            int y_last = last_row[c];
            while (c < groups_across && dirty[c]) {
                y_first = std::min(y_first, first_row[c]);
                y_last = std::max(y_last, last_row[c]);
                ++c;
            }
            const int sx0 = start * ScreenChanges::group_width + first_x[start];
            const int sx1 = (c - 1) * ScreenChanges::group_width + last_x[c - 1];
            const int x0 = across_.reach_first[static_cast<std::size_t>(sx0)];
            const int x1 = across_.reach_last[static_cast<std::size_t>(sx1)];
            const int y0 = down_.reach_first[static_cast<std::size_t>(y_first)];
            const int y1 = down_.reach_last[static_cast<std::size_t>(y_last)];
            draw(shown, out, x0, x1, y0, y1);
            rects_[count_++] = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        }
    }
    return {rects_.data(), count_};
}

SPARKSHOW_FOR_SIZE void ExactView::picture(const ScreenChanges& changes, std::uint32_t* out) const {
    if (shown_)
        look::draw_exact_rows(changes.image().data(), rgba_, 0, screen_height, out, screen_width);
}

}  // namespace sparkshow
