// The PNG, read back with libpng: its size, palette and pixel aspect, and its
// colour indices, whose CRC is the frame's screen CRC in the trace.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "outputs.h"
#include "pc/crc32.h"

namespace sparkshow::record::test {
namespace {

TEST_F(Outputs, PngSquarePixelsIsTheScreen) {
    const auto crcs = frame_crcs(
        record({"--seed", "1234", "--frames", "700", "--png", path("p.png"), "--square-pixels"}));
    const Png p = read_png(path("p.png"));
    EXPECT_EQ(p.width, 640u);
    EXPECT_EQ(p.height, 350u);
    EXPECT_EQ(p.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(p.bit_depth, 4);
    EXPECT_EQ(p.palette, default_rgb());
    // Pixels 35 wide for 48 tall: 48 pixels a unit across, 35 down.
    EXPECT_TRUE(p.has_phys);
    EXPECT_EQ(p.phys_x, 48u);
    EXPECT_EQ(p.phys_y, 35u);
    EXPECT_EQ(p.phys_unit, PNG_RESOLUTION_UNKNOWN);
    ASSERT_EQ(p.pixels.size(), 224000u);
    EXPECT_EQ(crc32(p.pixels), crcs.at(700));
}

TEST_F(Outputs, PngFourThreeRepeatsNearestRows) {
    const auto crcs =
        frame_crcs(record({"--seed", "1234", "--frames", "700", "--png", path("p.png")}));
    const Png p = read_png(path("p.png"));
    EXPECT_EQ(p.width, 640u);
    EXPECT_EQ(p.height, 480u);
    EXPECT_EQ(p.palette.size(), 16u);
    EXPECT_FALSE(p.has_phys);
    ASSERT_EQ(p.pixels.size(), 640u * 480u);
    const auto screen = unstretch(p.pixels);
    EXPECT_EQ(crc32(screen), crcs.at(700));
    for (int y = 0; y < aspect_height; ++y) {
        ASSERT_EQ(
            std::memcmp(&p.pixels[static_cast<std::size_t>(y) * width],
                        &screen[static_cast<std::size_t>(nearest_source_row(y)) * width], width),
            0)
            << "row " << y;
    }
}

TEST_F(Outputs, PngOfAnEndInTextModeIsTheLastFrame) {
    // A key in the finale's letters: the run ends in text mode with sparks'
    // traces still on the screen, which the switch to text mode clears.
    const auto trace =
        record({"--seed", "1234", "--key", "3050:32", "--png", path("p.png"), "--square-pixels"});
    ASSERT_EQ(trace.back(), "end 0 text");
    FrameLine last;
    ASSERT_TRUE(parse_frame_line(trace[trace.size() - 2], last));
    ASSERT_NE(last.crc, crc32(std::vector<std::uint8_t>(224000, 0)))
        << "the case needs a picture that is not black";
    EXPECT_EQ(crc32(read_png(path("p.png")).pixels), last.crc);
}

TEST_F(Outputs, PngOfEscapeIsTheScreenLeft) {
    const auto trace =
        record({"--seed", "1234", "--key", "500:27", "--png", path("p.png"), "--square-pixels"});
    ASSERT_EQ(trace.back(), "end 0 graphics");
    // Frame 500 saw the key and drew nothing: the screen is frame 499's.
    EXPECT_EQ(crc32(read_png(path("p.png")).pixels), frame_crcs(trace).at(499));
}

// The whole show ends on an empty sky: its last picture is black, and the
// recorder says so and how to picture another frame. A picture with sparks on
// it, or a frame asked for, gets no such word.
TEST_F(Outputs, PngOfTheWholeShowSaysItsLastFrameIsBlack) {
    const std::string note =
        "sparkshow-record: --png: the last frame (3247) is black, as the show ends on an empty "
        "sky; --frames N writes frame N's picture\n";
    const RunResult whole = run_recorder({"--seed", "1234", "--png", path("p.png"), "--quiet"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, note);
    const Png p = read_png(path("p.png"));
    EXPECT_TRUE(
        std::all_of(p.pixels.begin(), p.pixels.end(), [](std::uint8_t i) { return i == 0; }));

    for (const std::vector<std::string>& args : {std::vector<std::string>{"--key", "3050:32"},
                                                 std::vector<std::string>{"--frames", "3247"}}) {
        std::vector<std::string> run = {"--seed", "1234", "--png", path("q.png"), "--quiet"};
        run.insert(run.end(), args.begin(), args.end());
        const RunResult r = run_recorder(run);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << args.front();
    }
}

TEST_F(Outputs, PngWithTheSyncTestPatternShowsTheFrameAndItsPlaceInTheSecond) {
    // The digits as a photo reads them: 3x5 cells.
    static const char* const font[10][5] = {
        {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"},
        {"###", "..#", "###", "#..", "###"}, {"###", "..#", "###", "..#", "###"},
        {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
        {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"},
        {"###", "#.#", "###", "#.#", "###"}, {"###", "#.#", "###", "..#", "###"},
    };
    struct Case {
        const char* frame;
        const char* look;
        int mark;  // the frame's place in the second, 60 frames a second
    };
    const Case cases[] = {{"123", "exact", 2}, {"160", "crt", 39}, {"181", "exact", 0}};
    const std::vector<std::string> plain = record({"--seed", "1234", "--frames", "181"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const std::vector<std::string> trace =
            record({"--seed", "1234", "--frames", c.frame, "--look", c.look, "--sync-test", "--png",
                    path("p.png"), "--gif", path("p.gif")});
        // Presentation alone: the trace is the show's without the pattern.
        ASSERT_FALSE(trace.empty());
        EXPECT_TRUE(std::equal(trace.begin(), trace.end() - 1, plain.begin()));
        const Png p = read_png(path("p.png"));
        ASSERT_EQ(p.width, 640u);
        ASSERT_EQ(p.height, 480u);
        ASSERT_EQ(p.pixels.size(), 640u * 480u * 3u);
        // A box at the top left, a cell in: 29 cells by 10, within half the picture.
        const int cell = std::min(640 / 58, 480 / 20);
        const auto at = [&](int cx, int cy) {  // the colour at the middle of a cell
            const std::size_t i = (static_cast<std::size_t>(cell * (1 + cy) + cell / 2) * 640 +
                                   static_cast<std::size_t>(cell * (1 + cx) + cell / 2)) *
                                  3;
            return static_cast<std::uint32_t>(p.pixels[i] << 16 | p.pixels[i + 1] << 8 |
                                              p.pixels[i + 2]);
        };
        const std::string digits = c.frame;
        for (int d = 0; d < 7; ++d) {
            for (int row = 0; row < 5; ++row) {
                for (int col = 0; col < 3; ++col) {
                    const bool lit =
                        d < static_cast<int>(digits.size()) &&
                        font[digits[static_cast<std::size_t>(d)] - '0'][row][col] == '#';
                    EXPECT_EQ(at(1 + 4 * d + col, 1 + row), lit ? 0xFFFFFFu : 0u)
                        << "digit " << d << " row " << row << " col " << col;
                }
            }
        }
        // The bar, 27 cells below the digits: its mark at the frame's place,
        // the whole bar lit at a second's first frame.
        const int bar_x = 2 * cell;
        const int bar_width = 27 * cell;
        const int bar_y = 8 * cell + cell;  // inside its two cells' height
        const auto bar_at = [&](int x) {
            const std::size_t i = (static_cast<std::size_t>(bar_y) * 640 + x) * 3;
            return static_cast<std::uint32_t>(p.pixels[i] << 16 | p.pixels[i + 1] << 8 |
                                              p.pixels[i + 2]);
        };
        const int mark_x = bar_x + (2 * c.mark + 1) * bar_width / 120;
        EXPECT_EQ(bar_at(mark_x), 0xFFFFFFu);
        const int away = bar_x + ((c.mark + 30) % 60 * 2 + 1) * bar_width / 120;
        EXPECT_EQ(bar_at(away), c.mark == 0 ? 0xFFFFFFu : 0x555555u);
        // The GIF's last picture has the same box.
        const Played gif = play_gif(path("p.gif"));
        ASSERT_EQ(gif.screen.size(), 640u * 480u);
        for (int y = cell; y < 11 * cell; ++y) {
            for (int x = cell; x < 30 * cell; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * 640 + x;
                const Rgb g = gif.palette.at(gif.screen[i]);
                ASSERT_EQ(
                    static_cast<std::uint32_t>(g.r << 16 | g.g << 8 | g.b),
                    static_cast<std::uint32_t>(p.pixels[3 * i] << 16 | p.pixels[3 * i + 1] << 8 |
                                               p.pixels[3 * i + 2]))
                    << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace sparkshow::record::test
