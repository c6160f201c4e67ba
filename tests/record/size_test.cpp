// Pictures at a size of the user's (--size, --scale): where the screen lies
// in them, the black bars around it, and its pixels, checked against the
// sharp rule worked out here independently from the 640x350 screen.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pc/ega_colours.h"
#include "picture.h"
#include "recorder_run.h"

namespace sparkshow::record::test {
namespace {

constexpr int screen_w = 640;
constexpr int screen_h = 350;

// Picture pixel d of an axis of `target` pixels reads source pixel `first`
// and, by `weight` (0..1), first + 1: the axis enlarged by the smallest whole
// number k that reaches the target, with nearest pixels, then linearly
// filtered to the target, sampling at pixel centres.
struct Tap {
    int first = 0;
    double weight = 0;
};

Tap sharp_tap(int source, int target, int d) {
    const int k = (target + source - 1) / source;
    const int big = k * source;
    const double at = (d + 0.5) * big / target - 0.5;  // on the enlarged axis
    if (at <= 0) return Tap{0, 0};
    if (at >= big - 1) return Tap{source - 1, 0};
    const int i = static_cast<int>(std::floor(at));
    // Between two copies of one source pixel there is nothing to blend.
    if ((i + 1) / k == i / k) return Tap{i / k, 0};
    return Tap{i / k, at - i};
}

// The colour of a 640x350 index image, the EGA's default palette.
Rgb screen_colour(const Png& screen, int x, int y) {
    return ega_colour(default_palette[screen.pixels[static_cast<std::size_t>(y) * screen_w + x]]);
}

Rgb rgb_at(const Png& p, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 3;
    return Rgb{p.pixels[at], p.pixels[at + 1], p.pixels[at + 2]};
}

struct SizeCase {
    const char* name;
    std::vector<std::string> args;
    int width, height;
    look::Rect picture;  // where the screen lies
    bool stored_shape;   // pixels 35:48: a pHYs chunk
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class Sizes : public ScratchDir, public ::testing::WithParamInterface<SizeCase> {
protected:
    // The PNG after frame 820 of seed 1234 (bursts and single sparks), with `args`.
    Png picture(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"--seed", "1234", "--frames", "820", "--png", path(name)});
        const RunResult r = run_recorder(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_png(path(name));
    }
};

TEST_P(Sizes, TheScreenSharplyScaledBetweenBlackBars) {
    const SizeCase& c = GetParam();
    const Png screen = picture("screen.png", {"--square-pixels"});
    const Png p = picture("sized.png", c.args);
    ASSERT_EQ(screen.pixels.size(), std::size_t{screen_w} * screen_h);
    ASSERT_EQ(p.width, static_cast<std::uint32_t>(c.width));
    ASSERT_EQ(p.height, static_cast<std::uint32_t>(c.height));
    ASSERT_EQ(p.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(p.has_phys, c.stored_shape);
    if (c.stored_shape) {
        EXPECT_EQ(p.phys_x, 48u);
        EXPECT_EQ(p.phys_y, 35u);
    }
    ASSERT_EQ(p.pixels.size(), std::size_t{p.width} * p.height * 3);

    std::vector<Tap> across(static_cast<std::size_t>(c.picture.width));
    for (int u = 0; u < c.picture.width; ++u)
        across[static_cast<std::size_t>(u)] = sharp_tap(screen_w, c.picture.width, u);
    std::size_t lit = 0;
    int worst = 0;
    for (int y = 0; y < c.height; ++y) {
        const int v = y - c.picture.y;
        const bool row_inside = v >= 0 && v < c.picture.height;
        const Tap down = row_inside ? sharp_tap(screen_h, c.picture.height, v) : Tap{};
        for (int x = 0; x < c.width; ++x) {
            const int u = x - c.picture.x;
            const Rgb got = rgb_at(p, x, y);
            if (!row_inside || u < 0 || u >= c.picture.width) {
                ASSERT_EQ(got, Rgb{}) << "bar pixel " << x << "," << y;
                continue;
            }
            const Tap& a = across[static_cast<std::size_t>(u)];
            auto channel = [&](std::uint8_t Rgb::*ch) {
                auto at = [&](int dx, int dy) {
                    const int sx = std::min(a.first + dx, screen_w - 1);
                    const int sy = std::min(down.first + dy, screen_h - 1);
                    return static_cast<double>(screen_colour(screen, sx, sy).*ch);
                };
                const double top = at(0, 0) * (1 - a.weight) + at(1, 0) * a.weight;
                const double bottom = at(0, 1) * (1 - a.weight) + at(1, 1) * a.weight;
                return top * (1 - down.weight) + bottom * down.weight;
            };
            const double want[3] = {channel(&Rgb::r), channel(&Rgb::g), channel(&Rgb::b)};
            const int have[3] = {got.r, got.g, got.b};
            for (int i = 0; i < 3; ++i) {
                const int off = static_cast<int>(std::lround(std::abs(want[i] - have[i])));
                worst = std::max(worst, off);
                // Weights are kept in 256ths, and blends round down.
                ASSERT_LE(off, 2) << "pixel " << x << "," << y << " channel " << i;
            }
            lit += got != Rgb{};
        }
    }
    EXPECT_GT(lit, 500u) << "the case needs sparks";
    if (c.picture.width % screen_w == 0 && c.picture.height % screen_h == 0) {
        EXPECT_EQ(worst, 0) << "whole-number enlargements are the screen's pixels, exactly";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Record, Sizes,
    ::testing::Values(
        SizeCase{"ScaleOne", {"--scale", "1"}, 640, 480, {0, 0, 640, 480}, false},
        SizeCase{"ScaleTwo", {"--scale", "2"}, 1280, 960, {0, 0, 1280, 960}, false},
        SizeCase{"Wide", {"--size", "1920x1080"}, 1920, 1080, {240, 0, 1440, 1080}, false},
        SizeCase{"Tall", {"--size", "1280x1024"}, 1280, 1024, {0, 32, 1280, 960}, false},
        SizeCase{"Odd4By3", {"--size", "1000x800"}, 1000, 800, {0, 25, 1000, 750}, false},
        SizeCase{"StoredShapeTimesThree",
                 {"--scale", "3", "--square-pixels"},
                 1920,
                 1050,
                 {0, 0, 1920, 1050},
                 true}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The picture between bars is the one drawn at the picture's own size, in
// every look; the trace is the same at any size.
class SizedLooks : public ScratchDir, public ::testing::WithParamInterface<const char*> {};

TEST_P(SizedLooks, BarsAroundThePictureOfItsOwnSize) {
    const std::string look = GetParam();
    auto run = [&](const std::string& size, const std::string& name) {
        const RunResult r =
            run_recorder({"--seed", "1234", "--frames", "820", "--look", look, "--size", size,
                          "--png", path(name + ".png"), "--trace", path(name + ".txt")});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_png(path(name + ".png"));
    };
    const Png wide = run("1920x1080", "wide");
    const Png own = run("1440x1080", "own");
    ASSERT_EQ(wide.width, 1920u);
    ASSERT_EQ(own.width, 1440u);
    ASSERT_EQ(own.height, 1080u);
    ASSERT_EQ(wide.height, 1080u);
    std::size_t lit = 0;
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            const Rgb got = rgb_at(wide, x, y);
            if (x < 240 || x >= 240 + 1440) {
                ASSERT_EQ(got, Rgb{}) << "bar pixel " << x << "," << y;
            } else {
                ASSERT_EQ(got, rgb_at(own, x - 240, y)) << "pixel " << x << "," << y;
                lit += got != Rgb{};
            }
        }
    }
    EXPECT_GT(lit, 1000u);
    EXPECT_EQ(read_file(path("wide.txt")), read_file(path("own.txt")));
    const auto plain = trace_of({"--seed", "1234", "--frames", "820"});
    EXPECT_EQ(split_lines(read_file(path("wide.txt"))), plain) << "the size changes no frame";
}

// The screens of a 3x2 wall of 640x480 screens, put side by side, are the
// picture of the whole wall (1920x960: the 4:3 picture between bars that
// fall across screens), pixel for pixel, in every look.
TEST_P(SizedLooks, TilesOfAWallSideBySideAreTheWallsPicture) {
    const std::string look = GetParam();
    auto run = [&](std::vector<std::string> more, const std::string& name) {
        std::vector<std::string> args = {"--seed", "1234", "--frames", "820",
                                         "--look", look,   "--png",    path(name)};
        args.insert(args.end(), more.begin(), more.end());
        const RunResult r = run_recorder(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return read_png(path(name));
    };
    const Png wall = run({"--size", "1920x960"}, "wall.png");
    ASSERT_EQ(wall.width, 1920u);
    ASSERT_EQ(wall.height, 960u);
    std::size_t lit = 0;
    for (int ty = 0; ty < 2; ++ty) {
        for (int tx = 0; tx < 3; ++tx) {
            const std::string tile = "3x2+" + std::to_string(tx) + "+" + std::to_string(ty);
            const Png screen = run({"--size", "640x480", "--tile", tile}, "tile.png");
            ASSERT_EQ(screen.width, 640u);
            ASSERT_EQ(screen.height, 480u);
            for (int y = 0; y < 480; ++y) {
                for (int x = 0; x < 640; ++x) {
                    const Rgb want = rgb_at(wall, 640 * tx + x, 480 * ty + y);
                    ASSERT_EQ(rgb_at(screen, x, y), want) << tile << " at " << x << "," << y;
                    lit += want != Rgb{};
                }
            }
        }
    }
    EXPECT_GT(lit, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Record, SizedLooks, ::testing::Values("exact", "crt", "long"));

class SizedGif : public ScratchDir {};

TEST_F(SizedGif, IsThePngInTheFixedColours) {
    // The GIF's last picture is the PNG's, each pixel in the nearest fixed
    // colour; the sixteen colours are fixed colours themselves.
    const RunResult r =
        run_recorder({"--seed", "1234", "--frames", "820", "--size", "1280x1024", "--gif",
                      path("g.gif"), "--every", "4", "--png", path("p.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Png png = read_png(path("p.png"));
    // Drawn frame by frame for the GIF, only what changed each time: the
    // picture is the one drawn at once.
    const RunResult once = run_recorder(
        {"--seed", "1234", "--frames", "820", "--size", "1280x1024", "--png", path("once.png")});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(read_png(path("once.png")).pixels, png.pixels);
    const Played gif = play_gif(path("g.gif"));
    EXPECT_EQ(gif.width, 1280);
    EXPECT_EQ(gif.height, 1024);
    ASSERT_EQ(gif.palette.size(), 256u);
    const std::vector<std::uint8_t>& screen = gif.screen;
    const int images = gif.images;
    EXPECT_GT(images, 100);
    ASSERT_EQ(png.pixels.size(), screen.size() * 3);
    std::size_t exact = 0;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        const Rgb c{png.pixels[3 * i], png.pixels[3 * i + 1], png.pixels[3 * i + 2]};
        const std::uint32_t rgb = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
        ASSERT_EQ(screen[i], crt_palette_index(rgb)) << "pixel " << i % 1280 << "," << i / 1280;
        exact += c != Rgb{} && crt_palette()[screen[i]] == c;
    }
    EXPECT_GT(exact, 1000u) << "the sparks' own colours are kept";
}

}  // namespace
}  // namespace sparkshow::record::test
