// The video's pixels made by the recorder: known colours by both matrices,
// the mean of a 4:2:0 block and the odd edges, and the palette path equal to
// the true-colour one.
#include "yuv_picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace sparkshow::record {
namespace {

TEST(YuvPicture, KnownColoursByEachMatrix) {
    struct Case {
        bool bt709;
        Rgb rgb;
        Yuv yuv;
    };
    // Luma runs from 16 to 235 and chroma from 16 to 240 around 128, so a grey has both chroma
    // values at 128 by either matrix. Grey 85 gives 16 + 219 * 85 / 255 = 89. The matrices differ
    // on colours: red's luma is 16 + 0.299 * 219, about 81, by BT.601 and 16 + 0.2126 * 219, about
    // 63, by BT.709.
    const Case cases[] = {
        {false, {0, 0, 0}, {16, 128, 128}},       {false, {255, 255, 255}, {235, 128, 128}},
        {false, {85, 85, 85}, {89, 128, 128}},    {false, {255, 0, 0}, {81, 90, 240}},
        {false, {0, 255, 0}, {145, 54, 34}},      {false, {0, 0, 255}, {41, 240, 110}},
        {true, {0, 0, 0}, {16, 128, 128}},        {true, {255, 255, 255}, {235, 128, 128}},
        {true, {170, 170, 170}, {162, 128, 128}}, {true, {255, 0, 0}, {63, 102, 240}},
        {true, {0, 255, 0}, {173, 42, 26}},       {true, {0, 0, 255}, {32, 240, 118}},
    };
    for (const Case& c : cases) {
        const Yuv got = to_yuv(YuvMatrix(c.bt709), c.rgb);
        // The channels are bytes, which a stream would print as characters; int{} makes the
        // message show numbers.
        EXPECT_EQ(got, c.yuv) << (c.bt709 ? "BT.709 " : "BT.601 ") << int{c.rgb.r} << ","
                              << int{c.rgb.g} << "," << int{c.rgb.b} << ": got " << int{got.y}
                              << "," << int{got.u} << "," << int{got.v};
    }
}

// A 3x3 picture: red at (0,0), the rest black; in 4:2:0 its chroma is 2x2,
// the first block the mean of one red and three black, the others black (the
// odd column and row repeated).
TEST(YuvPicture, HalfChromaIsEachBlocksMeanWithOddEdgesRepeated) {
    const YuvMatrix m(false);
    // Pixels are 0xAARRGGBB: this is opaque black, and 0xFFFF0000 below is opaque red.
    std::vector<std::uint32_t> picture(9, 0xFF000000u);
    picture[0] = 0xFFFF0000u;
    std::vector<std::uint8_t> out(yuv_bytes(3, 3, false));
    // Nine luma bytes, then a U and a V plane of 2x2 each, as an odd size is rounded up: (3 + 1) /
    // 2 = 2.
    ASSERT_EQ(out.size(), 9u + 2 * 4);
    yuv_from_argb(m, picture, 3, 3, false, out.data());
    EXPECT_EQ(out[0], 81);
    for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(out[i], 16) << "luma " << i;
    // Red's chroma is 128 - 37.8 and 128 + 112: a quarter of that, rounded.
    const std::vector<std::uint8_t> u = {out.begin() + 9, out.begin() + 13};
    const std::vector<std::uint8_t> v = {out.begin() + 13, out.end()};
    // 128 - 37.8 / 4 = 118.55 rounds to 119; for V, 128 + 112 / 4 = 156.
    EXPECT_EQ(u, (std::vector<std::uint8_t>{119, 128, 128, 128}));
    EXPECT_EQ(v, (std::vector<std::uint8_t>{156, 128, 128, 128}));
}

TEST(YuvPicture, PaletteRowsGiveWhatTheirTrueColourPictureGives) {
    const std::array<Rgb, 16> palette = {{{0, 0, 0},
                                          {0, 0, 170},
                                          {0, 170, 0},
                                          {0, 170, 170},
                                          {170, 0, 0},
                                          {170, 0, 170},
                                          {170, 85, 0},
                                          {170, 170, 170},
                                          {85, 85, 85},
                                          {85, 85, 255},
                                          {85, 255, 85},
                                          {85, 255, 255},
                                          {255, 85, 85},
                                          {255, 85, 255},
                                          {255, 255, 85},
                                          {255, 255, 255}}};
    constexpr int width = 8;
    // Five source rows shown as seven (rows repeated), indices with high
    // bits set that the palette ignores.
    std::vector<std::uint8_t> image(width * 5);
    // Every fifth index gets 0x30 on top: at i = 5, (35 + 1) % 16 = 4 is stored as 0x34 and must
    // still pick colour 4.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 16 + (i % 5 == 0 ? 0x30 : 0));
    // Entry n is the source row shown in output row n. In 4:2:0 the output rows pair up as source
    // rows 0 and 1, 1 and 2, 3 and 3, and the seventh stands alone, so a block's mean must follow
    // the output rows, not the source rows.
    const std::vector<std::int16_t> rows = {0, 1, 1, 2, 3, 3, 4};
    std::vector<std::uint32_t> picture;
    for (const std::int16_t r : rows) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = palette[image[static_cast<std::size_t>(r * width + x)] & 0x0F];
            picture.push_back(0xFF000000u | std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 |
                              c.b);
        }
    }
    for (const bool full : {true, false}) {
        for (const bool bt709 : {false, true}) {
            const YuvMatrix m(bt709);
            // The height is rows.size(), not the image's five rows: 3 * 56 = 168 bytes in 4:4:4
            // and 56 + 2 * 16 = 88 in 4:2:0.
            std::vector<std::uint8_t> from_indices(yuv_bytes(width, 7, full));
            std::vector<std::uint8_t> from_argb(from_indices.size());
            yuv_from_indices(m, image, rows, width, palette, full, from_indices.data());
            yuv_from_argb(m, picture, width, 7, full, from_argb.data());
            EXPECT_EQ(from_indices, from_argb) << (full ? "4:4:4" : "4:2:0") << " bt709 " << bt709;
        }
    }
}

// A picture changed inside a rectangle at odd coordinates (cutting 2x2
// blocks), and palette rows changed, converted again only there, give what
// converting the whole changed picture gives.
TEST(YuvPicture, ConvertingOnlyWhatChangedGivesTheWholePicture) {
    constexpr int width = 9;
    constexpr int height = 7;
    std::vector<std::uint32_t> before(width * height);
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x0B1F37u & 0xFFFFFFu);
    std::vector<std::uint32_t> after = before;
    // The rectangle puts one changed pixel into each of four chroma blocks, so each of their means
    // also needs three pixels from outside it.
    const look::Rect changed{3, 1, 2, 2};
    for (int y = changed.y; y < changed.y + changed.height; ++y)
        for (int x = changed.x; x < changed.x + changed.width; ++x)
            after[static_cast<std::size_t>(y * width + x)] = 0xFFFF5555u;
    for (const bool full : {true, false}) {
        const YuvMatrix m(false);
        std::vector<std::uint8_t> step(yuv_bytes(width, height, full));
        std::vector<std::uint8_t> whole(step.size());
        // step must first hold the whole old picture, since the call with a rectangle relies on
        // the bytes outside it being there already. A stale chroma block at the rectangle's edge
        // would make step differ from whole.
        yuv_from_argb(m, before, width, height, full, step.data());
        yuv_from_argb(m, after, width, height, full, step.data(), changed);
        yuv_from_argb(m, after, width, height, full, whole.data());
        EXPECT_EQ(step, whole) << (full ? "4:4:4" : "4:2:0");
    }

    std::array<Rgb, 16> palette{};
    for (std::size_t i = 0; i < 16; ++i)
        palette[i] = Rgb{static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(255 - i * 9),
                         static_cast<std::uint8_t>(i * 5)};
    std::vector<std::uint8_t> image(width * 4);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i % 16);
    const std::vector<std::int16_t> rows = {0, 1, 1, 2, 3};
    std::vector<std::uint8_t> new_image = image;
    // Source row 1 held indices 9 to 15, then 0 and 1; now its nine pixels all have index 15.
    for (int x = 0; x < width; ++x) new_image[static_cast<std::size_t>(width + x)] = 15;
    // One flag for each output row: source row 1 is shown in output rows 1 and 2. In 4:2:0 row 1
    // shares its blocks with row 0, and row 2 with row 3, so two chroma rows change although rows
    // 0 and 3 are not flagged.
    const std::vector<std::uint8_t> changed_rows = {0, 1, 1, 0, 0};  // source row 1
    for (const bool full : {true, false}) {
        const YuvMatrix m(true);
        std::vector<std::uint8_t> step(yuv_bytes(width, 5, full));
        std::vector<std::uint8_t> whole(step.size());
        yuv_from_indices(m, image, rows, width, palette, full, step.data());
        yuv_from_indices(m, new_image, rows, width, palette, full, step.data(), changed_rows);
        yuv_from_indices(m, new_image, rows, width, palette, full, whole.data());
        EXPECT_EQ(step, whole) << (full ? "4:4:4" : "4:2:0");
    }
}

}  // namespace
}  // namespace sparkshow::record
