/*
 * Maps output rows to source rows, reduces colours to a 256-entry palette, and renders frames only
 * when their pixels are asked for. Advancing the picture just steps the view and marks the buffers
 * stale; the first accessor called afterwards renders once, and further calls reuse that result.
 * When indexed output was requested, the same pass turns the redrawn pixels into palette indices,
 * so both buffers show the same frame.
 */
#include "picture.h"

#include <algorithm>

namespace sparkshow::record {

Geometry::Geometry(bool square_pixels)
    : width_(source_width),
      height_(square_pixels ? source_height : aspect_height),
      picture_{0, 0, width_, height_},
      stored_shape_(square_pixels),
      sharp_(false) {
    // With equal heights the division gives y itself; with 240 rows over 200, row 3 takes 7 * 200
    // / 480 = source row 2.
    for (int y = 0; y < height_; ++y) {
        // The source row under the centre of output row y.
        rows_[static_cast<std::size_t>(y)] =
            static_cast<std::int16_t>(((2 * y + 1) * source_height) / (2 * height_));
    }
}

Geometry::Geometry(int width, int height, const look::Rect& picture, bool stored_shape)
    : width_(width),
      height_(height),
      picture_(picture),
      stored_shape_(stored_shape),
      sharp_(true) {}

// Yields the half-open range [begin, end) of output rows showing source rows first to last, both
// included. The two scans rely on source_row never decreasing; begin equals end when no row
// matches.
void Geometry::output_rows(int first, int last, int& begin, int& end) const {
    begin = 0;
    while (begin < height_ && source_row(begin) < first) ++begin;
    end = begin;
    while (end < height_ && source_row(end) <= last) ++end;
}

namespace {

// The hues, brightest channel 255: the EGA's colours' own, and three blends.
constexpr Rgb crt_hues[16] = {
    {255, 255, 255}, {0, 0, 255},    {0, 255, 0},    {0, 255, 255},  {255, 0, 0},   {255, 0, 255},
    {255, 128, 0},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255}, {255, 85, 85}, {255, 85, 255},
    {255, 255, 85},  {255, 170, 85}, {85, 170, 255}, {170, 255, 85},
};

// Hue by colour scaled to a brightest channel of 31: 32x32x32.
struct HueTable {
    std::array<std::uint8_t, 32 * 32 * 32> hue{};
    HueTable() {
        for (int r = 0; r < 32; ++r) {
            for (int g = 0; g < 32; ++g) {
                for (int b = 0; b < 32; ++b) {
                    int best = 0;
                    int best_d = 1 << 30;
                    for (int h = 0; h < 16; ++h) {
                        // Cross-multiplying puts r/31 and hue/255 on the common scale 7905 without
                        // rounding. The largest sum, 3 * 7905 * 7905, stays below the starting 1
                        // << 30 and fits an int.
                        const int dr = r * 255 - crt_hues[h].r * 31;
                        const int dg = g * 255 - crt_hues[h].g * 31;
                        const int db = b * 255 - crt_hues[h].b * 31;
                        const int d = dr * dr + dg * dg + db * db;
                        // The strict comparison gives a tie to the lower hue number.
                        if (d < best_d) {
                            best_d = d;
                            best = h;
                        }
                    }
                    hue[static_cast<std::size_t>((r * 32 + g) * 32 + b)] =
                        static_cast<std::uint8_t>(best);
                }
            }
        }
    }
};

}  // namespace

const std::array<Rgb, 256>& crt_palette() {
    static const std::array<Rgb, 256> palette = [] {
        std::array<Rgb, 256> p{};
        for (int h = 0; h < 16; ++h) {
            for (int k = 0; k < 16; ++k) {
                auto at = [k](int c) {
                    // Level k scales the hue by 17 * k / 255, rounded, so level 15 is the full hue
                    // and level 0 is black for each hue.
                    return static_cast<std::uint8_t>((c * 17 * k + 127) / 255);
                };
                p[static_cast<std::size_t>(16 * h + k)] =
                    Rgb{at(crt_hues[h].r), at(crt_hues[h].g), at(crt_hues[h].b)};
            }
        }
        return p;
    }();
    return palette;
}

// Splits a colour into brightness level and hue. For 0xAA0000, m is 170, k is 178 / 17 = 10 and
// the scaled red is 31, which finds hue 4: index 74, whose palette entry is exactly 170, 0, 0.
std::uint8_t crt_palette_index(std::uint32_t rgb) {
    static const HueTable table;
    const int r = static_cast<int>((rgb >> 16) & 0xFF);
    const int g = static_cast<int>((rgb >> 8) & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    const int m = std::max({r, g, b});
    const int k = (m + 8) / 17;
    // Brightest channels up to 8 become black, index 0. Returning here also keeps m = 0 away from
    // the division below.
    if (k == 0) return 0;
    auto scaled = [m](int c) { return (c * 31 + m / 2) / m; };
    const int h =
        table.hue[static_cast<std::size_t>((scaled(r) * 32 + scaled(g)) * 32 + scaled(b))];
    return static_cast<std::uint8_t>(16 * h + k);
}

DrawnPicture::DrawnPicture(const Geometry& geometry, look::Look look, std::uint32_t fps_milli,
                           bool indexed, bool sync_test)
    : width_(geometry.width()),
      height_(geometry.height()),
      picture_(geometry.picture()),
      frame_ms_(1'000'000.0 / fps_milli),
      view_(look),
      argb_(static_cast<std::size_t>(width_) * height_, 0xFF000000u),
      indexed_wanted_(indexed),
      indexed_(indexed ? argb_.size() : 0, 0) {
    // The pattern's second is the show's: fps_milli / 1000 frames, at least one.
    if (sync_test)
        view_.set_sync_test(static_cast<int>(std::max<std::uint32_t>(1, (fps_milli + 500) / 1000)));
}

void DrawnPicture::advance(std::span<const std::uint8_t> image,
                           const std::array<std::uint32_t, 16>& argb,
                           std::span<const std::uint64_t> written, std::uint64_t number) {
    view_.advance(ViewFrame{image, argb, written, frame_ms_, number});
    current_ = false;
}

void DrawnPicture::update() {
    if (current_) return;
    current_ = true;
    const auto rects = view_.render(argb_.data(), width_, height_, width_, picture_);
    drawn_.assign(rects.begin(), rects.end());
    if (!indexed_wanted_) return;
    // Neighbouring pixels mostly share a colour: each run of one is looked up once.
    std::uint32_t rgb = 0;
    // Must match the starting rgb of 0, since a first black pixel does no lookup.
    std::uint8_t index = crt_palette_index(0);
    // Only redrawn rectangles are converted; elsewhere indexed_ keeps its indices from earlier
    // renders.
    for (const look::Rect& r : rects) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * width_;
            for (int x = r.x; x < r.x + r.width; ++x) {
                const std::uint32_t c = argb_[at + x] & 0xFFFFFFu;
                if (c != rgb) {
                    rgb = c;
                    index = crt_palette_index(c);
                }
                indexed_[at + x] = index;
            }
        }
    }
}

std::span<const std::uint32_t> DrawnPicture::argb() {
    update();
    return argb_;
}

// Empty unless indexed output was requested at construction.
std::span<const std::uint8_t> DrawnPicture::indexed() {
    update();
    return indexed_;
}

// Rectangles of the latest render, unchanged until a read follows another advance.
std::span<const look::Rect> DrawnPicture::drawn() {
    update();
    return drawn_;
}

}  // namespace sparkshow::record
