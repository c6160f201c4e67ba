// The crt and long looks of the pictures: deterministic, true colour in the
// PNG, the fixed 256 colours in the GIF, and no effect on the trace and the
// sound.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/ega_colours.h"
#include "picture.h"
#include "recorder_run.h"

namespace sparkshow::record::test {
namespace {

// Each FadingLook test runs once per look name listed at the instantiation. It drives the recorder
// through run(), with its files in the scratch directory, then reads those files back and compares
// them with each other or with an exact picture of the same seed and frame count.
class FadingLook : public ScratchDir, public ::testing::WithParamInterface<const char*> {
protected:
    // Held as a std::string so that look == "crt" compares text; on the const char* parameter it
    // would compare addresses.
    const std::string look = GetParam();
    // ASSERT_EQ needs a void function and returns from run() alone, so after a failed run the test
    // body still goes on to its own checks, with the recorder's error text already reported.
    void run(std::vector<std::string> args) {
        const RunResult r = run_recorder(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_P(FadingLook, TheSameRunGivesTheSameFilesAndExactOnesDiffer) {
    for (const char* name : {"a", "b"}) {
        const std::string n = name;
        run({"--seed", "1234", "--frames", "500", "--look", look, "--png", path(n + ".png"),
             "--gif", path(n + ".gif"), "--every", "3"});
    }
    // The same run in the exact look. Without it, the comparisons of a with b would also hold if
    // --look changed nothing.
    run({"--seed", "1234", "--frames", "500", "--look", "exact", "--png", path("e.png"), "--gif",
         path("e.gif"), "--every", "3"});
    EXPECT_EQ(read_file(path("a.png")), read_file(path("b.png")));
    EXPECT_EQ(read_file(path("a.gif")), read_file(path("b.gif")));
    EXPECT_NE(read_file(path("a.png")), read_file(path("e.png")));
    EXPECT_NE(read_file(path("a.gif")), read_file(path("e.gif")));
}

TEST_P(FadingLook, TraceAndSoundAreTheSame) {
    run({"--seed", "1234", "--frames", "700", "--trace", path("exact.txt"), "--wav",
         path("exact.wav"), "--png", path("exact.png")});
    // Differs from the first run in the look and in writing a GIF as well, so neither may reach
    // the trace or the sound.
    run({"--seed", "1234", "--frames", "700", "--look", look, "--trace", path("crt.txt"), "--wav",
         path("crt.wav"), "--png", path("crt.png"), "--gif", path("crt.gif")});
    EXPECT_EQ(read_file(path("exact.txt")), read_file(path("crt.txt")));
    EXPECT_EQ(read_file(path("exact.wav")), read_file(path("crt.wav")));
    // Two empty files would be equal too, so the trace must also have more lines than the 700
    // frames asked for.
    EXPECT_GT(split_lines(read_file(path("crt.txt"))).size(), 700u);
}

TEST_P(FadingLook, PngIsTrueColourAndLitPixelsKeepTheirColours) {
    // At the screen's own size (square pixels) every lit pixel of the exact
    // picture shows its colour unchanged (in the long look, its colour with
    // the glow's light added); around them light and glow.
    run({"--seed", "1234", "--frames", "820", "--square-pixels", "--png", path("exact.png")});
    run({"--seed", "1234", "--frames", "820", "--square-pixels", "--look", look, "--png",
         path("crt.png")});
    run({"--seed", "1234", "--frames", "820", "--look", look, "--png", path("tall.png")});
    const Png exact = read_png(path("exact.png"));
    const Png crt = read_png(path("crt.png"));
    ASSERT_EQ(exact.colour_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(crt.colour_type, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(crt.width, 640u);
    ASSERT_EQ(crt.height, 350u);
    EXPECT_TRUE(crt.has_phys);
    std::size_t lit = 0;
    std::size_t glowing = 0;
    for (std::size_t i = 0; i < std::size_t{640} * 350; ++i) {
        // The exact PNG holds palette indices; the mask keeps the index in 0..15 for
        // default_palette, whose entry ega_colour() turns into RGB.
        const Rgb e = ega_colour(default_palette[exact.pixels[i] & 0x0F]);
        // Three bytes a pixel, in rows of 640 with no padding: pixel 641 is column 1 of row 1 and
        // starts at byte 1923.
        const Rgb c{crt.pixels[3 * i], crt.pixels[3 * i + 1], crt.pixels[3 * i + 2]};
        if (exact.pixels[i] != 0) {
            ++lit;
            if (look == "crt") {
                ASSERT_EQ(c, e) << "pixel " << i % 640 << "," << i / 640;
            } else {
                ASSERT_TRUE(c.r >= e.r && c.g >= e.g && c.b >= e.b)
                    << "pixel " << i % 640 << "," << i / 640;
            }
        } else if (c != Rgb{}) {
            // Index 0 in the exact picture but not black here, so this is light around the lit
            // pixels.
            ++glowing;
        }
    }
    EXPECT_GT(lit, 100u);
    EXPECT_GT(glowing, lit);
    const Png tall = read_png(path("tall.png"));
    EXPECT_EQ(tall.colour_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(tall.width, 640u);
    EXPECT_EQ(tall.height, 480u);
    EXPECT_FALSE(tall.has_phys);
}

TEST_P(FadingLook, GifShowsThePictureInTheFixedColours) {
    // The GIF's last picture is the PNG's, each pixel in the nearest fixed colour.
    run({"--seed", "1234", "--frames", "820", "--look", look, "--gif", path("crt.gif"), "--every",
         "4", "--png", path("crt.png")});
    const Played gif = play_gif(path("crt.gif"));
    const Png png = read_png(path("crt.png"));
    ASSERT_EQ(gif.width, 640);
    ASSERT_EQ(gif.height, 480);
    EXPECT_EQ(gif.palette, std::vector<Rgb>(crt_palette().begin(), crt_palette().end()));
    EXPECT_GT(gif.images, 100);
    // The loop reads the PNG up to byte 3 * i + 2 for each GIF pixel i, so the sizes must agree
    // before it starts.
    ASSERT_EQ(png.pixels.size(), gif.screen.size() * 3);
    std::size_t lit = 0;
    for (std::size_t i = 0; i < gif.screen.size(); ++i) {
        // Packed as 0xRRGGBB, the form crt_palette_index() takes: 0xAA, 0x55, 0x00 become
        // 0xAA5500.
        const std::uint32_t rgb = std::uint32_t{png.pixels[3 * i]} << 16 |
                                  std::uint32_t{png.pixels[3 * i + 1]} << 8 | png.pixels[3 * i + 2];
        ASSERT_EQ(gif.screen[i], crt_palette_index(rgb)) << "pixel " << i % 640 << "," << i / 640;
        lit += rgb != 0;
    }
    EXPECT_GT(lit, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Record, FadingLook, ::testing::Values("crt", "long"));

TEST(CrtPalette, TheShowsColoursAreFixedColours) {
    EXPECT_EQ(crt_palette()[0], Rgb{});
    EXPECT_EQ(crt_palette_index(0), 0);
    // A round trip: value to RGB, RGB to index, index back to RGB. It must end on the same colour,
    // so no colour of the default palette is shifted in the GIF.
    for (const std::uint8_t v : default_palette) {
        const Rgb c = ega_colour(v);
        const std::uint32_t rgb = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
        EXPECT_EQ(crt_palette()[crt_palette_index(rgb)], c) << "colour value " << int{v};
    }
    // A dim colour is the same hue, darker.
    const Rgb dim = crt_palette()[crt_palette_index(0x00002A)];
    EXPECT_EQ(dim.r, 0);
    EXPECT_EQ(dim.g, 0);
    // 0x2A is 42, so the entry's blue may lie anywhere from 33 to 51; the nearest fixed colour
    // need not be the colour itself.
    EXPECT_NEAR(dim.b, 0x2A, 9);
}

}  // namespace
}  // namespace sparkshow::record::test
