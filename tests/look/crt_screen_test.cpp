#include "look/crt_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/ega_colours.h"
#include "support/pc_runs.h"

namespace sparkshow::look {
namespace {

constexpr int sw = CrtScreen::source_width;
constexpr int sh = CrtScreen::source_height;
constexpr std::uint32_t black = 0xFF000000u;
constexpr double frame_60 = 1000.0 / 60;
constexpr double frame_30 = 1000.0 / 30;

std::array<std::uint32_t, 16> default_argb() {
    std::array<std::uint32_t, 16> argb{};
    for (std::size_t i = 0; i < 16; ++i) argb[i] = pack_argb(ega_colour(default_palette[i]));
    return argb;
}

struct Frame {
    std::vector<std::uint8_t> index = std::vector<std::uint8_t>(CrtScreen::source_pixels, 0);
    void set(int x, int y, std::uint8_t c) { index[static_cast<std::size_t>(y) * sw + x] = c; }
    void fill(int x0, int y0, int x1, int y1, std::uint8_t c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) set(x, y, c);
    }
};

struct Picture {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::span<const Rect> render(CrtScreen& s) {
        return s.render(pixels.data(), width, height, width);
    }
};

int brightest(std::uint32_t argb) {
    return std::max({(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF});
}

// The output pixel at the centre of source pixel (x, y), at three times the
// source size in each direction.
std::uint32_t centre_at_3x(const Picture& p, int x, int y) { return p.at(3 * x + 1, 3 * y + 1); }

TEST(CrtScreen, BlackStaysBlack) {
    CrtScreen screen;
    const Frame frame;
    Picture p(960, 720);
    for (int i = 0; i < 3; ++i) {
        screen.advance(frame.index, default_argb(), frame_60);
        p.render(screen);
    }
    EXPECT_TRUE(
        std::all_of(p.pixels.begin(), p.pixels.end(), [](std::uint32_t c) { return c == black; }));
    EXPECT_TRUE(screen.settled());
}

TEST(CrtScreen, ALitPixelsCentreKeepsItsColour) {
    // Every colour, as a lone pixel and as a pixel amid others of other colours
    // (whose glow must not tint it).
    const auto argb = default_argb();
    Frame frame;
    for (std::uint8_t c = 1; c < 16; ++c) {
        frame.set(40 * c, 50, c);
        frame.fill(40 * c - 2, 100, 40 * c + 3, 105, static_cast<std::uint8_t>(16 - c));
        frame.set(40 * c, 102, c);
    }
    for (const int size : {1, 3}) {
        CrtScreen screen;
        screen.advance(frame.index, argb, frame_60);
        Picture p(sw * size, sh * size);
        p.render(screen);
        for (std::uint8_t c = 1; c < 16; ++c) {
            for (const int y : {50, 102}) {
                const std::uint32_t got = size == 3 ? centre_at_3x(p, 40 * c, y) : p.at(40 * c, y);
                EXPECT_EQ(got, argb[c]) << "colour " << int{c} << " line " << y << " size " << size;
                EXPECT_EQ(screen.source_colour(40 * c, y), argb[c] & 0xFFFFFFu);
            }
        }
    }
}

TEST(CrtScreen, GlowReachesNeighboursButNotFarPixels) {
    Frame frame;
    frame.set(320, 175, 15);
    CrtScreen screen;
    screen.advance(frame.index, default_argb(), frame_60);
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {2, 1}}) {
        const std::uint32_t c = screen.source_colour(320 + dx, 175 + dy);
        EXPECT_GT(c & 0xFF, 0u) << dx << "," << dy;
        EXPECT_LT(c & 0xFF, 0xFFu) << dx << "," << dy;  // dimmer than the pixel itself
    }
    for (const auto& [dx, dy] : {std::pair{10, 0}, {0, 6}, {-8, -4}, {30, 30}})
        EXPECT_EQ(screen.source_colour(320 + dx, 175 + dy), 0u) << dx << "," << dy;
    // And at the output: a neighbour lit, a far pixel black.
    Picture p(sw * 3, sh * 3);
    p.render(screen);
    EXPECT_NE(centre_at_3x(p, 321, 175), black);
    EXPECT_EQ(centre_at_3x(p, 330, 175), black);
}

// A white pixel in frame 1, then black frames of `frame_ms` until `until_ms`
// have passed since; returns the brightest output pixel.
int after_fading(double frame_ms, double until_ms, CrtScreen& screen, Picture& p) {
    Frame lit;
    lit.fill(300, 170, 304, 174, 15);
    const Frame dark;
    screen.advance(lit.index, default_argb(), frame_ms);
    p.render(screen);
    const int dark_frames = static_cast<int>(until_ms / frame_ms + 0.5);
    for (int i = 0; i < dark_frames; ++i) {
        screen.advance(dark.index, default_argb(), frame_ms);
        p.render(screen);
    }
    int most = 0;
    for (const std::uint32_t c : p.pixels) most = std::max(most, brightest(c));
    return most;
}

TEST(CrtScreen, APixelUntouchedFor100msIsBlack) {
    for (const double frame_ms : {frame_30, frame_60}) {
        SCOPED_TRACE(frame_ms);
        CrtScreen screen;
        Picture p(960, 720);
        EXPECT_EQ(after_fading(frame_ms, 100, screen, p), 0);
        EXPECT_TRUE(screen.settled());
        // It was still glowing a frame after its spark left.
        CrtScreen early;
        Picture q(960, 720);
        const int dimmer = after_fading(frame_ms, 2 * frame_ms, early, q);
        EXPECT_GT(dimmer, 0);
        EXPECT_LT(dimmer, 255);
        EXPECT_FALSE(early.settled());
    }
}

TEST(CrtScreen, ElapsedTimeNotFrameCountSetsTheFade) {
    // 66.7 ms: two frames at 30 fps, four at 60 fps: the same picture.
    CrtScreen at30;
    CrtScreen at60;
    Picture p30(800, 600);
    Picture p60(800, 600);
    const int b30 = after_fading(frame_30, 2 * frame_30, at30, p30);
    EXPECT_EQ(after_fading(frame_60, 4 * frame_60, at60, p60), b30);
    EXPECT_GT(b30, 0);
    EXPECT_EQ(p30.pixels, p60.pixels);
    // Two frames at 60 fps are brighter than two at 30 fps.
    CrtScreen two60;
    Picture q(800, 600);
    EXPECT_GT(after_fading(frame_60, 2 * frame_60, two60, q), b30);
}

TEST(CrtScreen, ScanLinesAreDarkerBetweenLinesAtAnEnlargedSize) {
    Frame frame;
    frame.fill(100, 100, 200, 200, 15);
    CrtScreen screen;
    screen.advance(frame.index, default_argb(), frame_60);
    // Four output rows a line: line r's centre is at output row 4r + 1.5,
    // the middle between lines r and r + 1 at 4r + 3.5.
    Picture p(sw, sh * 4);
    p.render(screen);
    for (int r = 120; r < 180; ++r) {
        const int centre =
            std::min(brightest(p.at(150, 4 * r + 1)), brightest(p.at(150, 4 * r + 2)));
        const int between =
            std::max(brightest(p.at(150, 4 * r + 3)), brightest(p.at(150, 4 * r + 4)));
        EXPECT_EQ(centre, 255) << "line " << r;
        EXPECT_LT(between, 230) << "line " << r;
        EXPECT_GT(between, 60) << "line " << r;  // a gentle softness, not black gaps
    }
    // At the source's own size the lines blend into an even picture.
    Picture flat(sw, sh);
    screen.invalidate();
    flat.render(screen);
    for (int r = 120; r < 180; ++r) EXPECT_EQ(flat.at(150, r), 0xFFFFFFFFu) << "line " << r;
}

// The frames of a real show, from `first` to `last`.
std::vector<std::vector<std::uint8_t>> show_frames(std::uint16_t seed, std::uint64_t first,
                                                   std::uint64_t last) {
    struct Collector final : PcListener {
        std::uint64_t first, last;
        std::vector<std::vector<std::uint8_t>> frames;
        bool frame_start(EmulatedPc& pc) override { return pc.frame_count() <= last; }
        void frame_end(EmulatedPc& pc, bool) override {
            if (pc.frame_count() < first) return;
            const auto image = pc.index_image();
            frames.emplace_back(image.begin(), image.end());
        }
    } collector;
    collector.first = first;
    collector.last = last;
    test::run_show(collector, seed);
    return std::move(collector.frames);
}

const std::vector<std::vector<std::uint8_t>>& burst_frames() {
    // Seed 0's first bursts with crackle, and the sparks falling after.
    static const auto frames = show_frames(0, 760, 900);
    return frames;
}

TEST(CrtScreen, SameFramesGiveTheSameBytes) {
    const auto& frames = burst_frames();
    ASSERT_EQ(frames.size(), 141u);
    CrtScreen a;
    CrtScreen b;
    Picture pa(960, 720);
    Picture pb(960, 720);
    std::size_t lit_frames = 0;
    for (const auto& f : frames) {
        a.advance(f, default_argb(), frame_60);
        b.advance(f, default_argb(), frame_60);
        pa.render(a);
        pb.render(b);
        ASSERT_EQ(pa.pixels, pb.pixels);
        lit_frames += std::any_of(pa.pixels.begin(), pa.pixels.end(),
                                  [](std::uint32_t c) { return c != black; });
    }
    EXPECT_EQ(lit_frames, frames.size());
}

TEST(CrtScreen, DrawingOnlyTheChangesGivesTheWholePicture) {
    // Each frame drawn over the last one's picture, only in the rectangles
    // the screen reports, equals a screen drawn whole: at sizes larger,
    // smaller and odd.
    const auto& frames = burst_frames();
    for (const auto& [w, h] : {std::pair{960, 720}, {2560, 1440}, {517, 301}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        CrtScreen screen;
        Picture p(w, h);
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            screen.advance(frames[i], default_argb(), frame_60);
            std::vector<std::uint32_t> before = p.pixels;
            const auto rects = p.render(screen);
            // Outside the rectangles nothing was written; they do not overlap.
            std::vector<std::uint8_t> inside(p.pixels.size(), 0);
            for (const Rect& r : rects) {
                ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
                            r.x + r.width <= w && r.y + r.height <= h);
                for (int y = r.y; y < r.y + r.height; ++y) {
                    for (int x = r.x; x < r.x + r.width; ++x) {
                        ASSERT_EQ(inside[static_cast<std::size_t>(y) * w + x]++, 0);
                        ++drawn;
                    }
                }
            }
            for (std::size_t k = 0; k < inside.size(); ++k) {
                if (!inside[k]) {
                    ASSERT_EQ(p.pixels[k], before[k]);
                }
            }
            if (i % 20 == 19 || i + 1 == frames.size()) {
                screen.invalidate();
                Picture whole(w, h);
                whole.render(screen);
                ASSERT_EQ(p.pixels, whole.pixels) << "frame " << i;
            }
        }
        // Even amid the bursts, far from the whole screen is drawn.
        EXPECT_LT(drawn, frames.size() * static_cast<std::size_t>(w) * h * 2 / 5);
    }
}

// The busiest stretch of seed 1234's show (bursts over bursts, crackle,
// palette changes), with each frame's palette.
struct ShowStretch {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::array<std::uint32_t, 16>> argb;
    // The PC's record of the groups written since the frame before.
    std::vector<std::vector<std::uint64_t>> written;
};

const ShowStretch& busy_stretch() {
    static const ShowStretch stretch = [] {
        struct Collector final : PcListener {
            ShowStretch out;
            bool frame_start(EmulatedPc& pc) override { return pc.frame_count() <= 1600; }
            void frame_end(EmulatedPc& pc, bool) override {
                if (pc.frame_count() >= 900) {
                    const auto image = pc.index_image();
                    out.frames.emplace_back(image.begin(), image.end());
                    out.argb.push_back(pc.argb_table());
                    out.written.emplace_back(pc.video_writes().begin(), pc.video_writes().end());
                }
                pc.clear_video_writes();
            }
        } collector;
        test::run_show(collector, 1234);
        return std::move(collector.out);
    }();
    return stretch;
}

// FNV-1a, 64 bits, a 32-bit word at a time.
struct Digest {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(std::uint32_t v) {
        h ^= v;
        h *= 0x100000001b3ull;
    }
};

TEST(CrtScreen, AShowsPicturesAreTheKnownBytes) {
    // Every rectangle each frame reports and every pixel written in it, and
    // the whole picture at the end, at a desktop window's size, at full
    // screen, and at an odd smaller size in canvas byte order. Frame times
    // vary (60 fps with a slow frame now and then) so fades of every age
    // show. The pictures are those of the model as first written (the
    // rectangles have since been drawn tighter): any change to a single
    // byte drawn or a rectangle reported changes the digests.
    const ShowStretch& show = busy_stretch();
    ASSERT_EQ(show.frames.size(), 701u);
    struct Case {
        int width;
        int height;
        bool rgba;
        std::uint64_t digest;
    };
    for (const Case& c : {Case{960, 720, false, 0x9eb5e505881a5976ull},
                          Case{2560, 1440, false, 0x246da7b2c3e8de27ull},
                          Case{517, 301, true, 0x4297a2970d96513bull}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CrtScreen screen;
        screen.set_rgba_bytes(c.rgba);
        Picture p(c.width, c.height);
        Digest d;
        std::uint64_t drawn = 0;
        for (std::size_t i = 0; i < show.frames.size(); ++i) {
            const double ms = i % 13 == 5 ? 3 * frame_60 : i % 7 == 3 ? frame_30 : frame_60;
            screen.advance(show.frames[i], show.argb[i], ms);
            for (const Rect& r : p.render(screen)) {
                d.add(static_cast<std::uint32_t>(r.x));
                d.add(static_cast<std::uint32_t>(r.y));
                d.add(static_cast<std::uint32_t>(r.width));
                d.add(static_cast<std::uint32_t>(r.height));
                for (int y = r.y; y < r.y + r.height; ++y)
                    for (int x = r.x; x < r.x + r.width; ++x) d.add(p.at(x, y));
                drawn += static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height);
            }
        }
        for (const std::uint32_t px : p.pixels) d.add(px);
        EXPECT_GT(drawn, 0u);
        EXPECT_EQ(d.h, c.digest) << std::hex << d.h;
    }
}

TEST(CrtScreen, ToldTheGroupsWrittenItDrawsWhatComparingAllDraws) {
    // Over the busy stretch, one model compares every pixel and the other
    // only the groups the PC's record names (the first frame unnamed, as it
    // follows the black screen). Both report the same rectangles and draw
    // the same pictures, frame by frame.
    const ShowStretch& show = busy_stretch();
    CrtScreen all;
    CrtScreen told;
    Picture pa(960, 720);
    Picture pt(960, 720);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < show.frames.size(); ++i) {
        SCOPED_TRACE(i);
        all.advance(show.frames[i], show.argb[i], frame_60);
        told.advance(show.frames[i], show.argb[i], frame_60,
                     i == 0 ? std::span<const std::uint64_t>() : show.written[i]);
        const std::span<const Rect> ra = pa.render(all);
        const std::vector<Rect> expected(ra.begin(), ra.end());
        const std::span<const Rect> rt = pt.render(told);
        ASSERT_EQ(std::vector<Rect>(rt.begin(), rt.end()), expected);
        ASSERT_EQ(pt.pixels, pa.pixels);
        drawn += expected.size();
    }
    EXPECT_GT(drawn, show.frames.size());
}

TEST(CrtScreen, ASettledScreenDrawsNothing) {
    Frame frame;
    frame.fill(10, 10, 20, 20, 4);
    CrtScreen screen;
    Picture p(640, 480);
    EXPECT_EQ(p.render(screen).size(), 1u);  // the first render draws all
    screen.advance(frame.index, default_argb(), frame_60);
    EXPECT_FALSE(p.render(screen).empty());
    // A picture that stays the same: after the first frame nothing changes.
    screen.advance(frame.index, default_argb(), frame_60);
    EXPECT_TRUE(p.render(screen).empty());
    // A new size draws all again.
    Picture q(800, 600);
    const auto rects = q.render(screen);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], (Rect{0, 0, 800, 600}));
}

TEST(CrtScreen, AChangeRedrawsOnlyWhereItsGlowReaches) {
    // One pixel lit, then gone: what is drawn stays within the output pixels
    // that show the source pixels its glow reaches (3 columns and 2 lines
    // each way), plus the one beside each edge that output pixels blend in.
    // Pixels at both ends of a 64-pixel word and at the screen's edges.
    for (const auto& [x, y] : {std::pair{100, 100}, {63, 40}, {64, 41}, {0, 0}, {639, 349}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const int w = 960;
        const int h = 720;
        CrtScreen screen;
        Picture p(w, h);
        p.render(screen);
        Frame frame;
        frame.set(x, y, 15);
        const Frame dark;
        for (const Frame* f : {static_cast<const Frame*>(&frame), &dark}) {
            screen.advance(f->index, default_argb(), frame_60);
            const auto rects = p.render(screen);
            ASSERT_FALSE(rects.empty());
            const int x0 = std::max(0, (x - 4) * w / sw);
            const int x1 = std::min(w, (x + 5) * w / sw + 1);
            const int y0 = std::max(0, (y - 3) * h / sh);
            const int y1 = std::min(h, (y + 4) * h / sh + 1);
            for (const Rect& r : rects) {
                EXPECT_TRUE(r.x >= x0 && r.x + r.width <= x1 && r.y >= y0 && r.y + r.height <= y1)
                    << r.x << "," << r.y << " " << r.width << "x" << r.height;
            }
        }
    }
}

TEST(CrtScreen, ResetGivesABlackScreen) {
    Frame frame;
    frame.fill(10, 10, 20, 20, 14);
    CrtScreen screen;
    screen.advance(frame.index, default_argb(), frame_60);
    screen.reset();
    const Frame dark;
    screen.advance(dark.index, default_argb(), frame_60);
    Picture p(640, 350);
    p.render(screen);
    EXPECT_TRUE(
        std::all_of(p.pixels.begin(), p.pixels.end(), [](std::uint32_t c) { return c == black; }));
}

}  // namespace
}  // namespace sparkshow::look
