// The animated GIF, read back with giflib and played: the screen after each
// image is the frame's screen in the trace, at the frame's time.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "outputs.h"
#include "pc/crc32.h"

namespace sparkshow::record::test {
namespace {

// One image's rectangle on the screen; `pixels` holds its width * height colour indices, row by
// row.
struct GifImage {
    int left, top, width, height;
    // In hundredths of a second, the GIF's own unit.
    int delay;
    // giflib gives -1 when there is no transparent index. No 8-bit pixel equals that, so play()
    // then draws every pixel.
    int transparent;
    std::vector<std::uint8_t> pixels;
};

struct Gif {
    int width = 0, height = 0;
    std::vector<Rgb> palette;
    bool loops_forever = false;
    std::vector<GifImage> images;

    // The screen after each image, built up from black.
    template <typename Visit>
    void play(Visit visit) const {
        std::vector<std::uint8_t> canvas(
            static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        int time = 0;
        for (const GifImage& im : images) {
            for (int y = 0; y < im.height; ++y) {
                for (int x = 0; x < im.width; ++x) {
                    const std::uint8_t v = im.pixels[static_cast<std::size_t>(y * im.width + x)];
                    if (v != im.transparent)
                        canvas[static_cast<std::size_t>((im.top + y) * width + im.left + x)] = v;
                }
            }
            // Runs before the delay is added, so `time` is when this image appears. The canvas is
            // reused for the next image: a visitor that wants to keep it must copy it.
            visit(im, time, canvas);
            time += im.delay;
        }
    }
};

// Decodes the whole file at once, then copies out what the tests need before closing it. If the
// file cannot be opened or decoded, the test is marked as failed and the Gif comes back empty.
Gif read_gif(const std::string& path) {
    Gif g;
    int err = 0;
    GifFileType* f = DGifOpenFileName(path.c_str(), &err);
    if (f == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << GifErrorString(err);
        return g;
    }
    if (DGifSlurp(f) != GIF_OK) {
        // f->Error has to be read before the close, which frees f.
        ADD_FAILURE() << path << " is not a valid GIF: " << GifErrorString(f->Error);
        DGifCloseFile(f, &err);
        return g;
    }
    g.width = f->SWidth;
    g.height = f->SHeight;
    if (f->SColorMap != nullptr) {
        for (int i = 0; i < f->SColorMap->ColorCount; ++i) {
            const GifColorType c = f->SColorMap->Colors[i];
            g.palette.push_back(Rgb{c.Red, c.Green, c.Blue});
        }
    }
    for (int i = 0; i < f->ImageCount; ++i) {
        const SavedImage& s = f->SavedImages[i];
        for (int e = 0; e + 1 < s.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = s.ExtensionBlocks[e];
            const ExtensionBlock& next = s.ExtensionBlocks[e + 1];
            // giflib stores the data that follows the application's name as a block of its own, so
            // the loop count is in `next`.
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
                next.Bytes[0] == 1) {
                // The count is two bytes, and zero means without end.
                g.loops_forever = next.Bytes[1] == 0 && next.Bytes[2] == 0;
            }
        }
        GraphicsControlBlock gcb{};
        EXPECT_EQ(DGifSavedExtensionToGCB(f, i, &gcb), GIF_OK) << "image " << i << " has no delay";
        // play() draws each image over the last and never clears the canvas, which is right only
        // for this disposal mode.
        EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
        // The screens are compared by colour index, so a palette of an image's own would change
        // the colours without changing any CRC.
        EXPECT_EQ(s.ImageDesc.ColorMap, nullptr) << "one palette for all";
        GifImage im{s.ImageDesc.Left,
                    s.ImageDesc.Top,
                    s.ImageDesc.Width,
                    s.ImageDesc.Height,
                    gcb.DelayTime,
                    gcb.TransparentColor,
                    {}};
        // Copied, because closing the file frees the raster.
        im.pixels.assign(s.RasterBits,
                         s.RasterBits + static_cast<std::size_t>(im.width) * im.height);
        g.images.push_back(im);
    }
    DGifCloseFile(f, &err);
    return g;
}

TEST_F(Outputs, GifReplaysTheScreenFrameByFrame) {
    // At 25 fps every frame lasts 4 cs: no image is too short to keep.
    const auto crcs = frame_crcs(record({"--seed", "1234", "--frames", "400", "--fps", "25",
                                         "--square-pixels", "--gif", path("g.gif")}));
    const Gif g = read_gif(path("g.gif"));
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 350);
    EXPECT_EQ(g.palette, default_rgb());
    EXPECT_TRUE(g.loops_forever);
    ASSERT_FALSE(g.images.empty());
    EXPECT_EQ(g.images[0].width * g.images[0].height, 640 * 350)
        << "the first image is the whole screen";

    // One image for each frame whose screen changed.
    std::size_t changes = 1;
    // The count starts at 1 for frame 1, which has no frame before it to differ from.
    for (std::uint64_t f = 2; f <= 400; ++f) changes += crcs.at(f) != crcs.at(f - 1) ? 1 : 0;
    EXPECT_EQ(g.images.size(), changes);
    std::size_t area = 0;
    int total = 0;
    g.play([&](const GifImage& im, int start, const std::vector<std::uint8_t>& screen) {
        ASSERT_EQ(start % 4, 0);
        // With 4 cs a frame, an image that starts at 8 cs is frame 3.
        const auto frame = static_cast<std::uint64_t>(start / 4 + 1);
        EXPECT_EQ(crc32(screen), crcs.at(frame)) << "frame " << frame;
        area += static_cast<std::size_t>(im.width * im.height);
        total = start + im.delay;
    });
    // Frames that change nothing add no image, so the delays of the others must cover their time
    // too.
    EXPECT_EQ(total, 1600) << "400 frames of 4 cs";
    EXPECT_LT(area, g.images.size() * 640 * 350 / 2) << "changed rectangles, not whole screens";
}

// Without --square-pixels the picture has 480 rows, so each screen goes through unstretch() before
// its CRC is compared with the trace.
TEST_F(Outputs, GifAtSixtyFramesASecond) {
    const auto crcs =
        frame_crcs(record({"--seed", "1234", "--frames", "300", "--gif", path("g.gif")}));
    const Gif g = read_gif(path("g.gif"));
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    int total = 0;
    std::vector<std::uint8_t> last;
    // Frame F starts at (F-1) * 100 / 60 cs, rounded: 0, 2, 3, 5, 7, 8, ...
    auto frame_start_cs = [](std::uint64_t f) {
        // Adding 60, half the divisor, rounds to the nearest: frame 4 gives 660 / 120 = 5. A frame
        // 301 would start at 500, the total expected below.
        return static_cast<int>(((f - 1) * 200 + 60) / 120);
    };
    g.play([&](const GifImage& im, int start, const std::vector<std::uint8_t>& screen) {
        EXPECT_GE(im.delay, 2) << "viewers stretch shorter delays";
        // An image starts where a frame starts and shows that frame, or the
        // next one when the first would have shown for less than 2 cs.
        std::uint64_t frame = 1;
        while (frame_start_cs(frame) < start) ++frame;
        // Starts rise with each frame, so the search stops at the first one not before `start`.
        ASSERT_EQ(frame_start_cs(frame), start) << "an image between frames";
        const std::uint32_t shown = crc32(unstretch(screen));
        bool matches = false;
        // For an image at 2 cs, frames 2 and 3 (at 2 and 3 cs) both qualify, but frame 4 (at 5 cs)
        // does not.
        for (std::uint64_t f = frame; f <= 300 && frame_start_cs(f) < start + 2; ++f) {
            matches = matches || crcs.at(f) == shown;
        }
        EXPECT_TRUE(matches) << "image at " << start << " cs";
        total = start + im.delay;
        last = screen;
    });
    EXPECT_EQ(total, 500) << "300 frames at 60 a second";
    EXPECT_EQ(crc32(unstretch(last)), crcs.at(300));
}

// Steps of 7 from frame 1 reach 197 (196 is 28 * 7) and then pass 200, so the last frame has to be
// added outside the steps.
TEST_F(Outputs, GifEveryKthFrameEndsOnTheLast) {
    const auto crcs =
        frame_crcs(record({"--seed", "1234", "--frames", "200", "--fps", "25", "--every", "7",
                           "--square-pixels", "--gif", path("g.gif")}));
    const Gif g = read_gif(path("g.gif"));
    int total = 0;
    std::uint64_t last_frame = 0;
    g.play([&](const GifImage& im, int start, const std::vector<std::uint8_t>& screen) {
        const auto frame = static_cast<std::uint64_t>(start / 4 + 1);
        EXPECT_TRUE((frame - 1) % 7 == 0 || frame == 200) << "frame " << frame;
        EXPECT_EQ(crc32(screen), crcs.at(frame)) << "frame " << frame;
        total = start + im.delay;
        last_frame = frame;
    });
    EXPECT_EQ(total, 800);
    // The total alone would also hold if frame 197's image were stretched to the end; this
    // requires an image that starts at 796 cs.
    EXPECT_EQ(last_frame, 200u);
}

}  // namespace
}  // namespace sparkshow::record::test
