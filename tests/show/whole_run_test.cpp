#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "host/show_run.h"
#include "pc/emulated_pc.h"

namespace sparkshow {
namespace {

// Watches a whole run on the emulated PC: counts frames and keeps the picture
// of the last frame in which the finale's letters hovered (global gravity 0).
struct Watcher final : PcListener {
    const World* w = nullptr;
    long frames = 0;
    long hover_frames = 0;
    std::vector<std::uint8_t> hover_picture;
    bool frame_start(EmulatedPc&) override {
        ++frames;
        return true;
    }
    void frame_end(EmulatedPc& pc, bool) override {
        if (w->gravity != 0) return;
        ++hover_frames;
        hover_picture.assign(pc.index_image().begin(), pc.index_image().end());
    }
};

TEST(WholeRun, PlaysToTheEndAndSpellsTheText) {
    ShowRun run(0x0A1B);
    const EmulatedPc& pc = run.pc();
    Watcher watch;
    watch.w = &run.world();
    const ProgramEnd end = run.run(&watch);
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.video_mode, text_mode);
    EXPECT_EQ(pc.video_mode(), text_mode);
    EXPECT_TRUE(pc.exited());
    EXPECT_EQ(pc.exit_status(), 0);
    // A performance, its first drain, the letters' 28 frames and the fall.
    EXPECT_GT(watch.frames, 2405 + 28 + 100);
    EXPECT_LT(watch.frames, 2405 + 2000 + 28 + 800);
    EXPECT_EQ(watch.hover_frames, 28);

    // Every set glyph bit of "THE END" shows as a magenta diamond at its place
    // (within the 4-pixel spread of the spawn position, moved by nothing), and
    // nothing else is on the screen.
    ASSERT_EQ(watch.hover_picture.size(), std::size_t{screen_width} * screen_height);
    const auto at = [&](int x, int y) {
        return watch.hover_picture[static_cast<std::size_t>(y * screen_width + x)];
    };
    const char* text = "THE END";
    int bits = 0;
    for (int c = 0; c < 7; ++c) {
        for (int r = 0; r < 8; ++r) {
            for (int b = 0; b < 8; ++b) {
                if ((pc.font_row(text[c], r) & (0x80 >> b)) == 0) continue;
                ++bits;
                bool found = false;
                for (int y = 8 * r + 149; y <= 8 * r + 152; ++y) {
                    for (int x = 72 * c + 8 * b + 67; x <= 72 * c + 8 * b + 70; ++x) {
                        found = found || at(x, y) == 13;
                    }
                }
                EXPECT_TRUE(found) << text[c] << " row " << r << " column " << b;
            }
        }
    }
    EXPECT_GT(bits, 60);
    int magenta = 0;
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; ++x) {
            const std::uint8_t p = at(x, y);
            if (p == 0) continue;
            EXPECT_EQ(p, 13) << x << "," << y;
            EXPECT_TRUE(x >= 65 && x <= 560 && y >= 147 && y <= 210) << x << "," << y;
            ++magenta;
        }
    }
    EXPECT_GT(magenta, bits * 5);
}

}  // namespace
}  // namespace sparkshow
