#include "look/long_exposure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pc/ega_colours.h"

namespace sparkshow::look {
namespace {

constexpr int sw = LongExposure::source_width;
constexpr int sh = LongExposure::source_height;
constexpr std::uint32_t black = 0xFF000000u;
constexpr double frame_60 = 1000.0 / 60;

std::array<std::uint32_t, 16> default_colours() {
    std::array<std::uint32_t, 16> c{};
    for (std::size_t i = 0; i < 16; ++i)
        c[i] = 0xFF000000u | pack_argb(ega_colour(default_palette[i]));
    return c;
}

struct Frame {
    std::vector<std::uint8_t> index = std::vector<std::uint8_t>(LongExposure::source_pixels, 0);
    void set(int x, int y, std::uint8_t c) { index[static_cast<std::size_t>(y) * sw + x] = c; }
};

std::uint32_t at(const LongExposure& s, int x, int y) {
    return s.picture()[static_cast<std::size_t>(y) * sw + x];
}

int channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFFu); }

// A spark that moves on leaves a trail in its colour that dims frame by frame
// and is exactly black by dark_after_ms, the screen settled; around it a
// glow in the same hue, fainter with distance. A lit pixel shows its colour
// at least.
TEST(LongExposure, ASparkLeavesAFadingTrailAndAGlowInItsColour) {
    LongExposure screen;
    const auto colours = default_colours();
    const std::uint32_t yellow = colours[14] & 0xFFFFFFu;  // 0xFFFF55
    Frame lit;
    lit.set(320, 170, 14);
    screen.advance(lit.index, colours, frame_60);
    const std::uint32_t head = at(screen, 320, 170);
    for (const int shift : {0, 8, 16})
        EXPECT_GE(channel(head, shift), channel(yellow, shift)) << std::hex << head;
    const std::uint32_t near = at(screen, 322, 170) & 0xFFFFFFu;
    const std::uint32_t far = at(screen, 327, 170) & 0xFFFFFFu;
    EXPECT_NE(near, 0u) << "no glow beside the spark";
    EXPECT_GT(channel(near, 16), channel(far, 16)) << "the glow does not fade with distance";
    EXPECT_EQ(channel(near, 16), channel(near, 8)) << "the glow is not yellow";
    EXPECT_LT(channel(near, 0), channel(near, 8)) << "the glow is not yellow";
    EXPECT_EQ(at(screen, 340, 170), black) << "the glow reaches too far";

    const Frame dark;
    int previous = 256;
    int frames = 0;
    while (!screen.settled() && frames < 200) {
        screen.advance(dark.index, colours, frame_60);
        ++frames;
        const int now = channel(at(screen, 320, 170), 16);
        ASSERT_LE(now, previous) << "frame " << frames;
        if (frames == 12) {
            EXPECT_GT(now, 40) << "the trail faded within 200 ms";
        }
        previous = now;
    }
    // Black by 900 ms, 54 frames (its last levels round to nothing a little sooner).
    EXPECT_LE(frames, 54);
    EXPECT_GE(frames, 50);
    for (int y = 150; y < 190; ++y) {
        for (int x = 300; x < 340; ++x) ASSERT_EQ(at(screen, x, y), black) << x << "," << y;
    }
}

// The picture follows the show's time, not the number of advances: a frame
// given again with no time, or a frame's time given in two halves, leaves it
// as it is; a time that passes with nothing new dims it.
TEST(LongExposure, FadesByTheShowsTimeAlone) {
    const auto colours = default_colours();
    std::vector<Frame> frames(40);
    for (int i = 0; i < 40; ++i) frames[static_cast<std::size_t>(i)].set(100 + 3 * i, 200 - i, 12);
    LongExposure once;
    LongExposure again;
    LongExposure halves;
    for (const Frame& f : frames) {
        once.advance(f.index, colours, frame_60);
        again.advance(f.index, colours, frame_60);
        again.advance(f.index, colours, 0);
        halves.advance(f.index, colours, frame_60 / 2);
        halves.advance(f.index, colours, frame_60 / 2);
    }
    EXPECT_TRUE(std::equal(once.picture().begin(), once.picture().end(), again.picture().begin()));
    EXPECT_TRUE(std::equal(once.picture().begin(), once.picture().end(), halves.picture().begin()));
    const std::vector<std::uint32_t> before(once.picture().begin(), once.picture().end());
    once.advance(frames.back().index, colours, frame_60);
    long dimmer = 0;
    for (std::size_t i = 0; i < before.size(); ++i) dimmer += once.picture()[i] != before[i];
    EXPECT_GT(dimmer, 100) << "a frame's time dimmed nothing";
}

// What changed is listed by row, and nothing else: the pixels outside the
// spans are those of the picture before.
TEST(LongExposure, ListsEveryPixelThatChanged) {
    const auto colours = default_colours();
    LongExposure screen;
    std::vector<std::uint32_t> shown(LongExposure::source_pixels, black);
    for (int i = 0; i < 110; ++i) {
        Frame f;
        if (i < 50) {
            f.set(10 + 7 * i, 20 + 4 * i, static_cast<std::uint8_t>(9 + i % 7));
            f.set(630 - 5 * i, 340 - 2 * i, 15);
        }
        screen.advance(f.index, colours, frame_60);
        const auto spans = screen.changes();
        for (int y = 0; y < sh; ++y) {
            const auto span = spans[static_cast<std::size_t>(y)];
            for (int x = 0; x < sw; ++x) {
                const std::size_t k = static_cast<std::size_t>(y) * sw + x;
                if (x >= span.begin && x < span.end) {
                    shown[k] = screen.picture()[k];
                } else {
                    ASSERT_EQ(shown[k], screen.picture()[k])
                        << "frame " << i << ": " << x << "," << y << " changed unlisted";
                }
            }
        }
        screen.take_changes();
    }
    EXPECT_TRUE(screen.settled());
}

}  // namespace
}  // namespace sparkshow::look
