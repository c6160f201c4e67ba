#include "exact_view.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "machine/machine.h"

namespace sparkshow {

namespace {

// Changes are looked for, and redrawn, in tiles of the 640x350 picture.
constexpr int tile_width = 16;  // two 8-byte words
constexpr int tile_height = 8;
constexpr int tiles_across = screen_width / tile_width;
static_assert(tile_width == 16 && tile_height == 8, "ExactView::rects_ holds a rectangle a tile");

std::uint32_t rgba_of(std::uint32_t argb) {
    return 0xFF000000u | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

}  // namespace

// Lengths are counted in units of 1/(source * k * device) of the enlarged
// picture, so that both a device pixel (source * k units) and a source pixel
// (k * device units) are whole numbers of them.
void ExactView::Axis::set(int source, int device_size) {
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

std::span<const look::Rect> ExactView::render(std::span<const std::uint8_t> index,
                                              const std::array<std::uint32_t, 16>& argb,
                                              std::uint32_t* out, int width, int height) {
    count_ = 0;
    if (index.size() != static_cast<std::size_t>(screen_width) * screen_height || width <= 0 ||
        height <= 0) {
        return {};
    }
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
    if (!valid_) {
        shown_.assign(index.begin(), index.end());
        draw(shown_.data(), out, 0, width - 1, 0, height - 1);
        rects_[count_++] = {0, 0, width, height};
        valid_ = true;
        return {rects_.data(), count_};
    }
    // Each run of changed tiles in a band of tile rows is one rectangle, cut
    // down to the words and rows that changed in it.
    for (int top = 0; top < screen_height; top += tile_height) {
        const int bottom = std::min(top + tile_height, screen_height);
        int first_row[tiles_across];
        int last_row[tiles_across];
        int first_word[tiles_across];
        int last_word[tiles_across];
        bool dirty[tiles_across] = {};
        for (int y = top; y < bottom; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * screen_width;
            for (int t = 0; t < tiles_across; ++t) {
                // A tile's row as two words (memcpy: plain loads, no call).
                const std::size_t from = at + static_cast<std::size_t>(t) * tile_width;
                std::uint64_t now[2];
                std::uint64_t was[2];
                std::memcpy(now, &index[from], sizeof now);
                std::memcpy(was, &shown_[from], sizeof was);
                if (((now[0] ^ was[0]) | (now[1] ^ was[1])) == 0) continue;
                std::memcpy(&shown_[from], now, sizeof now);
                const int left = now[0] != was[0] ? 0 : 1;
                const int right = now[1] != was[1] ? 1 : 0;
                if (!dirty[t]) {
                    dirty[t] = true;
                    first_row[t] = y;
                    first_word[t] = left;
                    last_word[t] = right;
                } else {
                    first_word[t] = std::min(first_word[t], left);
                    last_word[t] = std::max(last_word[t], right);
                }
                last_row[t] = y;
            }
        }
        for (int t = 0; t < tiles_across;) {
            if (!dirty[t]) {
                ++t;
                continue;
            }
            const int start = t;
            int y_first = first_row[t];
            int y_last = last_row[t];
            while (t < tiles_across && dirty[t]) {
                y_first = std::min(y_first, first_row[t]);
                y_last = std::max(y_last, last_row[t]);
                ++t;
            }
            const int sx0 = start * tile_width + first_word[start] * 8;
            const int sx1 = (t - 1) * tile_width + last_word[t - 1] * 8 + 7;
            const int x0 = across_.reach_first[static_cast<std::size_t>(sx0)];
            const int x1 = across_.reach_last[static_cast<std::size_t>(sx1)];
            const int y0 = down_.reach_first[static_cast<std::size_t>(y_first)];
            const int y1 = down_.reach_last[static_cast<std::size_t>(y_last)];
            draw(shown_.data(), out, x0, x1, y0, y1);
            rects_[count_++] = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        }
    }
    return {rects_.data(), count_};
}

void ExactView::picture(std::uint32_t* out) const {
    for (std::size_t i = 0; i < shown_.size(); ++i) out[i] = rgba_[shown_[i] & 0x0Fu];
}

}  // namespace sparkshow
