// Sharp scaling of the screen: the 4:3 picture, the axis maps, and the
// scaler's pictures.
#include "host/sharp_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "look/blend.h"
#include "pc/emulated_pc.h"
#include "support/pc_runs.h"
#include "support/screens.h"

namespace sparkshow {
namespace {

constexpr int source_width = screen_width;
constexpr int source_height = screen_height;
using test::scatter;

TEST(PictureRect, LargestCentred4By3) {
    struct Case {
        int w, h;
        Rect expected;
    };
    for (const Case& c : std::vector<Case>{{640, 480, {0, 0, 640, 480}},
                                           {1000, 500, {166, 0, 667, 500}},
                                           {800, 800, {0, 100, 800, 600}},
                                           {1920, 1080, {240, 0, 1440, 1080}},
                                           {1280, 1024, {0, 32, 1280, 960}},
                                           {1, 1, {0, 0, 1, 1}},
                                           {0, 100, {}}}) {
        EXPECT_EQ(picture_rect(c.w, c.h), c.expected) << c.w << "x" << c.h;
    }
}

// How many picture pixels each source pixel covers, weights counted.
std::vector<double> coverage(const AxisMap& m) {
    std::vector<double> c(static_cast<std::size_t>(m.source), 0.0);
    for (int d = 0; d < m.target; ++d) {
        const double w = m.weight[static_cast<std::size_t>(d)] / 256.0;
        const std::size_t s = m.first[static_cast<std::size_t>(d)];
        c[s] += 1 - w;
        if (w > 0) c[s + 1] += w;
    }
    return c;
}

TEST(AxisMap, EveryRowAsThickAsTheNextAndEveryEdgeSharp) {
    for (int source : {640, 350}) {
        for (int target : {350, 480, 640, 700, 720, 816, 960, 1050, 1088, 1440, 2160, 2880}) {
            if (target < source) continue;
            const AxisMap m = make_axis_map(source, target);
            EXPECT_EQ(m.factor, (target + source - 1) / source);
            EXPECT_FALSE(m.pooled) << source << "->" << target;
            // Nearest pixels alone would make some rows a whole pixel thicker
            // than others; here none is more than a third of one off.
            const std::vector<double> c = coverage(m);
            const double ideal = static_cast<double>(target) / source;
            for (int s = 1; s < source - 1; ++s) {
                EXPECT_NEAR(c[static_cast<std::size_t>(s)], ideal, 0.35)
                    << source << "->" << target << " at " << s;
            }
            // Linear filtering alone would blur every pixel; here at most one
            // picture pixel mixes two source pixels at each edge between them.
            std::vector<int> soft(static_cast<std::size_t>(source), 0);
            for (int d = 0; d < target; ++d) {
                const auto sd = static_cast<std::size_t>(d);
                if (d > 0) {
                    EXPECT_GE(m.first[sd], m.first[sd - 1]);
                }
                ASSERT_LT(m.first[sd], source);
                EXPECT_EQ(m.last[sd], m.first[sd] + (m.weight[sd] > 0 ? 1 : 0));
                if (m.weight[sd] > 0) {
                    ASSERT_LT(m.first[sd] + 1, source);
                    EXPECT_EQ(++soft[m.first[sd]], 1) << source << "->" << target << " at " << d;
                }
            }
        }
    }
}

// A smaller picture takes each source pixel into the one picture pixel its
// centre falls in, none skipped or shared, and blends nothing.
TEST(AxisMap, ASmallerPictureTakesEverySourcePixelOnce) {
    for (const auto& [source, target] : std::vector<std::pair<int, int>>{{640, 639},
                                                                         {640, 480},
                                                                         {640, 320},
                                                                         {640, 213},
                                                                         {640, 160},
                                                                         {640, 1},
                                                                         {350, 349},
                                                                         {350, 240},
                                                                         {350, 150},
                                                                         {350, 120},
                                                                         {350, 3}}) {
        const AxisMap m = make_axis_map(source, target);
        EXPECT_TRUE(m.pooled) << source << "->" << target;
        EXPECT_EQ(m.factor, 1);
        ASSERT_EQ(m.first.size(), static_cast<std::size_t>(target));
        ASSERT_EQ(m.last.size(), static_cast<std::size_t>(target));
        EXPECT_EQ(m.first.front(), 0);
        EXPECT_EQ(m.last.back(), source - 1);
        for (int d = 0; d < target; ++d) {
            const auto sd = static_cast<std::size_t>(d);
            EXPECT_EQ(m.weight[sd], 0);
            ASSERT_LE(m.first[sd], m.last[sd]) << source << "->" << target << " at " << d;
            if (d > 0) {
                EXPECT_EQ(m.first[sd], m.last[sd - 1] + 1) << source << "->" << target;
            }
            // Centres (s + 1/2) / source of the first and last lie in
            // [d, d + 1) / target; those just outside do not.
            const auto centre_in = [&](int s) {
                const long twice = (2L * s + 1) * target;
                return twice >= 2L * d * source && twice < 2L * (d + 1) * source;
            };
            EXPECT_TRUE(centre_in(m.first[sd])) << source << "->" << target << " at " << d;
            EXPECT_TRUE(centre_in(m.last[sd])) << source << "->" << target << " at " << d;
            EXPECT_FALSE(m.first[sd] > 0 && centre_in(m.first[sd] - 1));
            EXPECT_FALSE(m.last[sd] + 1 < source && centre_in(m.last[sd] + 1));
        }
    }
}

TEST(AxisMap, ReachIsExactlyThePixelsThatReadTheSource) {
    for (const auto& [source, target] : std::vector<std::pair<int, int>>{
             {640, 320}, {640, 480}, {640, 960}, {640, 1088}, {640, 203}, {350, 240}, {350, 700}}) {
        const AxisMap m = make_axis_map(source, target);
        for (int a = 0; a < source; a += 37) {
            for (int b = a; b < std::min(source, a + 90); b += 13) {
                int lo = target;
                int hi = 0;
                for (int d = 0; d < target; ++d) {
                    const int f = m.first[static_cast<std::size_t>(d)];
                    const int l = m.last[static_cast<std::size_t>(d)];
                    if (f <= b && l >= a) {
                        lo = std::min(lo, d);
                        hi = std::max(hi, d + 1);
                    }
                }
                if (lo >= hi) {
                    EXPECT_GE(m.reach_begin[static_cast<std::size_t>(a)],
                              m.reach_end[static_cast<std::size_t>(b)]);
                } else {
                    EXPECT_EQ(m.reach_begin[static_cast<std::size_t>(a)], lo)
                        << source << "->" << target << " " << a << ".." << b;
                    EXPECT_EQ(m.reach_end[static_cast<std::size_t>(b)], hi)
                        << source << "->" << target << " " << a << ".." << b;
                }
            }
        }
    }
}

constexpr std::array<std::uint32_t, 16> palette = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};
constexpr std::size_t screen_pixels = std::size_t{source_width} * source_height;
constexpr std::uint32_t sentinel = 0x12345678;

// A picture in a buffer with a margin all round that must stay untouched.
struct Canvas {
    static constexpr int margin = 3;
    int w, h;
    std::ptrdiff_t pitch;
    std::vector<std::uint32_t> pixels;
    Canvas(int w_, int h_)
        : w(w_),
          h(h_),
          pitch(w_ + 2 * margin),
          pixels(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h_ + 2 * margin),
                 sentinel) {}
    std::uint32_t* origin() { return pixels.data() + margin * pitch + margin; }
    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>((y + margin) * pitch + x + margin)];
    }
    bool margin_intact() const {
        for (int y = -margin; y < h + margin; ++y) {
            for (int x = -margin; x < w + margin; ++x) {
                const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                if (!inside && at(x, y) != sentinel) return false;
            }
        }
        return true;
    }
};

void full_draw(Scaler& s, const std::vector<std::uint8_t>& image, Canvas& c) {
    s.draw(image.data(), palette.data(), Rect{0, 0, source_width, source_height}, c.origin(),
           c.pitch);
}

TEST(Scaler, FlatColourStaysExactAndNothingIsDrawnOutsideThePicture) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {640, 480}, {960, 720}, {400, 300}, {1088, 816}, {600, 450}, {320, 240}}) {
        Scaler s;
        s.resize(w, h);
        Canvas c(w, h);
        const std::vector<std::uint8_t> image(screen_pixels, 13);
        full_draw(s, image, c);
        EXPECT_TRUE(c.margin_intact()) << w << "x" << h;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(c.at(x, y), palette[13]) << w << "x" << h << " at " << x << "," << y;
            }
        }
    }
}

TEST(Scaler, RedrawingWhatChangedGivesTheSamePictureAsDrawingItAll) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{
             {960, 720}, {1088, 816}, {640, 480}, {400, 300}, {600, 450}, {320, 240}, {160, 120}}) {
        std::mt19937 rng(static_cast<unsigned>(w * 7 + h));
        std::vector<std::uint8_t> image(screen_pixels, 0);
        scatter(image, rng, 200);
        Scaler s;
        s.resize(w, h);
        Canvas live(w, h);
        full_draw(s, image, live);
        for (int frame = 0; frame < 12; ++frame) {
            const std::vector<std::uint8_t> before = image;
            scatter(image, rng, frame % 4 == 3 ? 0 : 1 + frame * 7);
            // Each changed pixel, drawn again alone.
            for (std::size_t i = 0; i < screen_pixels; ++i) {
                if (image[i] == before[i]) continue;
                const Rect r{static_cast<int>(i % source_width), static_cast<int>(i / source_width),
                             1, 1};
                s.draw(image.data(), palette.data(), r, live.origin(), live.pitch);
            }
            Canvas fresh(w, h);
            full_draw(s, image, fresh);
            ASSERT_EQ(live.pixels, fresh.pixels) << w << "x" << h << " frame " << frame;
        }
        EXPECT_TRUE(live.margin_intact());
    }
}

// The picture pixel a source pixel's centre falls in, along an axis the
// picture is smaller than the screen.
int pooled_into(int s, int source, int target) { return (2 * s + 1) * target / (2 * source); }

// Below the screen's width each spark of one pixel lands in one picture pixel
// at its palette colour, whatever its colour and wherever it lies, and the
// black around it stays black. Where the picture's height is still above the
// screen's, the rows are blended as at larger sizes: the spark keeps its hue
// there, at 70% of its light or more in its brightest row.
TEST(Scaler, SparksKeepTheirColoursInASmallerPicture) {
    for (const auto& [w, h] :
         std::vector<std::pair<int, int>>{{320, 240}, {160, 120}, {400, 300}, {600, 450}}) {
        // Sparks of every colour but black, 37 columns and 29 rows apart, on
        // every column and row phase of the picture's pixels.
        std::vector<std::uint8_t> image(screen_pixels, 0);
        struct Spark {
            int x, y, colour;
        };
        std::vector<Spark> sparks;
        for (int y = 3; y < source_height; y += 29) {
            for (int x = 1 + y % 7; x < source_width; x += 37) {
                const int colour = 1 + static_cast<int>(sparks.size() % 15);
                sparks.push_back({x, y, colour});
                image[static_cast<std::size_t>(y) * source_width + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(colour);
            }
        }
        Scaler s;
        s.resize(w, h);
        Canvas c(w, h);
        full_draw(s, image, c);
        const bool rows_pooled = h < source_height;
        std::vector<bool> lit(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), false);
        for (const Spark& k : sparks) {
            const std::uint32_t colour = palette[static_cast<std::size_t>(k.colour)];
            const int u = pooled_into(k.x, source_width, w);
            if (rows_pooled) {
                const int v = pooled_into(k.y, source_height, h);
                EXPECT_EQ(c.at(u, v), colour) << w << "x" << h << " spark at " << k.x << "," << k.y;
                lit[static_cast<std::size_t>(v) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(u)] = true;
                continue;
            }
            // Its column, in the rows that read its row: the colour blended
            // with black, at its fullest in one of them.
            const Rect rows = s.reach(Rect{k.x, k.y, 1, 1});
            std::uint32_t strongest = 0;
            for (int v = rows.y; v < rows.y + rows.height; ++v) {
                const std::uint32_t p = c.at(u, v);
                std::uint32_t share = 0;
                for (std::uint32_t f = 1; f <= 256 && share == 0; ++f)
                    share = look::blend(palette[0], 256 - f, colour, f) == p ? f : 0;
                EXPECT_NE(share, 0u) << w << "x" << h << " spark at " << k.x << "," << k.y
                                     << " shows " << std::hex << p << " in row " << std::dec << v;
                strongest = std::max(strongest, share);
                lit[static_cast<std::size_t>(v) * static_cast<std::size_t>(w) +
                    static_cast<std::size_t>(u)] = true;
            }
            EXPECT_GE(strongest, 180u) << w << "x" << h << " spark at " << k.x << "," << k.y;
        }
        long stray = 0;
        for (int v = 0; v < h; ++v) {
            for (int u = 0; u < w; ++u) {
                const bool expected_lit =
                    lit[static_cast<std::size_t>(v) * static_cast<std::size_t>(w) +
                        static_cast<std::size_t>(u)];
                if (!expected_lit) stray += c.at(u, v) != palette[0] ? 1 : 0;
            }
        }
        EXPECT_EQ(stray, 0) << w << "x" << h << ": lit pixels away from every spark";
    }
}

// A frame of the show in a picture smaller than the screen: each picture pixel
// is the colour of one of the source pixels whose centres fall in it, the
// brightest of them, so the sparks keep their palette colours and none is
// lost in the black.
TEST(Scaler, AShowFrameInASmallerPictureShowsTheBrightestColourOfEachPixel) {
    struct Keep : PcListener {
        int frame = 0;
        std::vector<std::uint8_t> image;
        bool frame_start(EmulatedPc&) override { return frame < 1300; }
        void frame_end(EmulatedPc& pc, bool) override {
            if (++frame == 1300) image.assign(pc.index_image().begin(), pc.index_image().end());
        }
    } keep;
    test::run_show(keep, 1234);  // the rocket salvo
    ASSERT_EQ(keep.image.size(), screen_pixels);
    long lit_sources = 0;
    for (std::uint8_t i : keep.image) lit_sources += i != 0 ? 1 : 0;
    ASSERT_GT(lit_sources, 100);

    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{320, 240}, {200, 150}}) {
        Scaler s;
        s.resize(w, h);
        Canvas c(w, h);
        full_draw(s, keep.image, c);
        // The brightest source colour of each picture pixel, and every colour
        // that falls in it.
        const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        std::vector<std::uint32_t> brightest(n, 0);
        std::vector<std::uint16_t> colours(n, 0);  // a bit a palette index
        for (int y = 0; y < source_height; ++y) {
            for (int x = 0; x < source_width; ++x) {
                const std::size_t at = static_cast<std::size_t>(pooled_into(y, source_height, h)) *
                                           static_cast<std::size_t>(w) +
                                       static_cast<std::size_t>(pooled_into(x, source_width, w));
                const int i = keep.image[static_cast<std::size_t>(y) * source_width +
                                         static_cast<std::size_t>(x)];
                brightest[at] =
                    std::max(brightest[at], brightness(palette[static_cast<std::size_t>(i)]));
                colours[at] |= static_cast<std::uint16_t>(1u << i);
            }
        }
        long wrong = 0;
        long lit = 0;
        for (int v = 0; v < h; ++v) {
            for (int u = 0; u < w; ++u) {
                const std::size_t at = static_cast<std::size_t>(v) * static_cast<std::size_t>(w) +
                                       static_cast<std::size_t>(u);
                const std::uint32_t p = c.at(u, v);
                const auto index = std::find(palette.begin(), palette.end(), p) - palette.begin();
                const bool fits = index < 16 && (colours[at] >> index & 1u) != 0 &&
                                  brightness(p) == brightest[at];
                if (!fits && ++wrong <= 5) {
                    ADD_FAILURE() << w << "x" << h << " at " << u << "," << v << ": " << std::hex
                                  << p;
                }
                lit += p != palette[0] ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0) << w << "x" << h;
        EXPECT_GT(lit, 50) << w << "x" << h;
    }
}

}  // namespace
}  // namespace sparkshow
