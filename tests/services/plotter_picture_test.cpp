/*
 * Plots sparks on an emulated adapter and reads the screen back as colour indices, to check shape,
 * colour, erasing and clearing. The tests run once for each value of a boolean, which decides
 * whether the world is attached to the PC or only given a pointer to it; start_up follows in both
 * cases. Sparks combine with the picture by exclusive or, so a test that needs an empty screen
 * again clears it or plots the same sparks a second time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pc/emulated_pc.h"
#include "services/plotter.h"
#include "show/show.h"

namespace sparkshow {
namespace {

// The plotter's effect on the picture, through the emulated adapter: on the
// register-level path, and on the emulated PC's own plotting entries.
struct PlotterPicture : ::testing::TestWithParam<bool> {
    EmulatedPc pc;
    World w;
    void SetUp() override {
        pc.set_clock_word(0);
        if (GetParam()) {
            attach(w, pc);
        } else {
            w.pc = &pc;
        }
        start_up(w);
    }
    // Returns a copy, so a picture kept by a test stays as it was while later sparks are plotted.
    std::vector<std::uint8_t> picture() const {
        return {pc.index_image().begin(), pc.index_image().end()};
    }
    int pixels_of(int colour) const {
        int n = 0;
        for (std::uint8_t p : pc.index_image()) n += p == colour;
        return n;
    }
    // Positions are in 1/32 of a pixel.
    static int sub(int pixel) { return pixel * 32; }
};

TEST_P(PlotterPicture, DiamondsHaveTheirShapeAndColour) {
    struct Case {
        int size, pixels;
    };
    for (const Case c : {Case{1, 1}, Case{2, 5}, Case{3, 13}, Case{4, 25}}) {
        clear_screen(w);
        // 100 * 32 + 17 = 3217 must land on column 100: the fraction is cut off, as rounding to
        // the nearest would give 101.
        plot_spark(w, sub(100) + 17, sub(50) + 3, 11, c.size);  // fractions do not matter
        EXPECT_EQ(pixels_of(11), c.pixels) << c.size;
        EXPECT_EQ(pixels_of(0), screen_width * screen_height - c.pixels) << c.size;
        for (int d = -(c.size - 1); d <= c.size - 1; ++d) {
            // Half the row's width without its centre: size 3 has rows of 1, 3, 5, 3 and 1 pixels,
            // 13 in all.
            const int half = c.size - 1 - (d < 0 ? -d : d);
            EXPECT_EQ(pc.pixel(100 - half, 50 + d), 11);
            EXPECT_EQ(pc.pixel(100 + half, 50 + d), 11);
            EXPECT_EQ(pc.pixel(100 - half - 1, 50 + d), 0);
            EXPECT_EQ(pc.pixel(100 + half + 1, 50 + d), 0);
        }
        EXPECT_TRUE(pc.in_resting_state());
    }
}

TEST_P(PlotterPicture, PlottingTwiceRestoresAndOverlapsCombineByXor) {
    plot_spark(w, sub(300), sub(200), 9, 4);
    const auto once = picture();
    plot_spark(w, sub(302), sub(200), 12, 4);
    // Size 4 reaches three pixels each way, so in row 200 the sparks cover columns 297..303 and
    // 299..305 and share 299..303.
    EXPECT_EQ(pc.pixel(301, 200), 9 ^ 12);  // colour 5 where they overlap
    EXPECT_EQ(pc.pixel(301, 200), 5);
    EXPECT_EQ(pc.pixel(297, 200), 9);
    EXPECT_EQ(pc.pixel(305, 200), 12);
    plot_spark(w, sub(302), sub(200), 12, 4);
    EXPECT_EQ(picture(), once);
    plot_spark(w, sub(300), sub(200), 9, 4);
    EXPECT_EQ(pixels_of(0), screen_width * screen_height);
}

TEST_P(PlotterPicture, ColourZeroChangesNothing) {
    plot_spark(w, sub(300), sub(200), 14, 3);
    const auto before = picture();
    plot_spark(w, sub(300), sub(200), 0, 3);
    EXPECT_EQ(picture(), before);
}

TEST_P(PlotterPicture, CornersStayOnScreen) {
    plot_spark(w, sub(5), sub(5), 15, 4);
    EXPECT_EQ(pc.pixel(2, 5), 15);
    EXPECT_EQ(pc.pixel(5, 2), 15);
    plot_spark(w, sub(634), sub(344), 15, 4);
    EXPECT_EQ(pc.pixel(637, 344), 15);
    EXPECT_EQ(pc.pixel(634, 347), 15);
    // Two whole diamonds of 25 pixels: nothing was cut off at the edges.
    EXPECT_EQ(pixels_of(15), 50);
}

TEST_P(PlotterPicture, ClearEmptiesAllFourPlanes) {
    for (int k = 0; k < 200; ++k)
        plot_spark(w, sub(10 + 3 * k), sub(20 + k), 1 + k % 15, 1 + k % 4);
    clear_screen(w);
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::uint8_t b : pc.plane(p)) ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(pixels_of(0), screen_width * screen_height);
}

INSTANTIATE_TEST_SUITE_P(Paths, PlotterPicture, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Attached" : "RegisterLevel";
                         });

}  // namespace
}  // namespace sparkshow
