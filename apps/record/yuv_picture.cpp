/*
 * Converts pictures, given either as packed 32-bit colours or as palette indices with a row map,
 * into three consecutive planes of limited-range Y'CbCr. Both converters write luma in a first
 * pass, and 4:4:4 chroma along with it. For 4:2:0 they then hand a pixel-reading lambda to one
 * shared block walker, which averages R'G'B' before converting. Nothing is kept between calls: the
 * matrix is passed in, and the last-colour caches live on the stack. The caller supplies a buffer
 * of yuv_bytes() bytes, and partial updates rely on the rest of it still holding the earlier
 * picture.
 */
#include "yuv_picture.h"

#include <cstring>

namespace sparkshow::record {
namespace {

constexpr int fraction = 16;
constexpr std::int32_t one = std::int32_t{1} << fraction;

// The cast truncates towards zero, so half a unit is added away from zero first to round to
// nearest: 219/255 gives 56283.86 and becomes 56284.
std::int32_t fixed(double v) { return static_cast<std::int32_t>(v * one + (v < 0 ? -0.5 : 0.5)); }

std::uint8_t clamp(std::int32_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

Rgb rgb_of(std::uint32_t c) {
    return Rgb{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
               static_cast<std::uint8_t>(c)};
}

// Chroma of the sum of n colours' channels (n = 1 or 4: shift 0 or 2).
Yuv chroma_of_sum(const YuvMatrix& m, std::int32_t r, std::int32_t g, std::int32_t b, int shift) {
    // A sum of four pixels is divided by 4 in the same shift that drops the fraction, so the mean
    // is rounded only once. Channel sums reach at most 1020 and the weights stay below one, so the
    // products fit in 32 bits.
    const int s = fraction + shift;
    const std::int32_t half = std::int32_t{1} << (s - 1);
    Yuv c;
    // The weighted sum may be negative; the right shift rounds down, and with half added that is
    // rounding to nearest. For a grey the weights cancel, leaving exactly 128.
    c.u = clamp(128 + ((m.u[0] * r + m.u[1] * g + m.u[2] * b + half) >> s));
    c.v = clamp(128 + ((m.v[0] * r + m.v[1] * g + m.v[2] * b + half) >> s));
    return c;
}

// One chroma sample of a 4:2:0 picture: the mean of the block's pixels a, b
// (right), c (below) and d, 0xAARRGGBB; `last` and `last_yuv` the last
// colour converted whole.
Yuv block_chroma(const YuvMatrix& m, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                 std::uint32_t d, std::uint32_t& last, Yuv& last_yuv) {
    // The XORs are all zero only when the four pixels are equal, alpha included. The whole-colour
    // conversion then gives the same chroma as the mean would, since both the sum and its rounding
    // half scale by 4.
    if (((a ^ b) | (a ^ c) | (a ^ d)) == 0) {
        if (a != last) {
            last = a;
            last_yuv = to_yuv(m, rgb_of(a));
        }
        return last_yuv;
    }
    const auto channel = [](std::uint32_t p, int at) {
        return static_cast<std::int32_t>((p >> at) & 0xFFu);
    };
    return chroma_of_sum(m, channel(a, 16) + channel(b, 16) + channel(c, 16) + channel(d, 16),
                         channel(a, 8) + channel(b, 8) + channel(c, 8) + channel(d, 8),
                         channel(a, 0) + channel(b, 0) + channel(c, 0) + channel(d, 0), 2);
}

// The chroma samples of blocks bx0..bx1 - 1 in block rows by0..by1 - 1 of a
// 4:2:0 picture, pixel(x, y) giving 0xAARRGGBB; a block cut by an odd edge
// repeats its last column or row.
template <typename Pixel>
void half_chroma(const YuvMatrix& m, int width, int height, int bx0, int by0, int bx1, int by1,
                 Pixel pixel, std::uint8_t* u, std::uint8_t* v) {
    const auto chroma_width = static_cast<std::size_t>((width + 1) / 2);
    // The cached colour and its conversion must always match, so the cache starts with a real
    // pair, opaque black, and not with an empty mark.
    std::uint32_t last = 0xFF000000u;
    Yuv last_yuv = to_yuv(m, rgb_of(last));
    for (int by = by0; by < by1; ++by) {
        const int y = 2 * by;
        const int y1 = y + 1 < height ? y + 1 : y;
        // The stride is that of the whole chroma plane, so a partial range of blocks still lands
        // in its place.
        const std::size_t at = static_cast<std::size_t>(by) * chroma_width;
        for (int bx = bx0; bx < bx1; ++bx) {
            const int x = 2 * bx;
            // At width 5 the last block has x = 4 and x1 = 4, so its only column counts twice and
            // nothing is read past the row.
            const int x1 = x + 1 < width ? x + 1 : x;
            const Yuv out = block_chroma(m, pixel(x, y), pixel(x1, y), pixel(x, y1), pixel(x1, y1),
                                         last, last_yuv);
            u[at + static_cast<std::size_t>(bx)] = out.u;
            v[at + static_cast<std::size_t>(bx)] = out.v;
        }
    }
}

}  // namespace

YuvMatrix::YuvMatrix(bool bt709) {
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1 - kr - kb;
    // Each row's weights rounded so that greys stay exact: the luma weights
    // sum to 219/255 and the chroma weights to 0.
    y[0] = fixed(219.0 / 255 * kr);
    y[2] = fixed(219.0 / 255 * kb);
    y[1] = fixed(219.0 / 255) - y[0] - y[2];
    u[0] = fixed(-224.0 / 255 * kr / (2 * (1 - kb)));
    u[1] = fixed(-224.0 / 255 * kg / (2 * (1 - kb)));
    u[2] = -u[0] - u[1];
    v[1] = fixed(-224.0 / 255 * kg / (2 * (1 - kr)));
    v[2] = fixed(-224.0 / 255 * kb / (2 * (1 - kr)));
    v[0] = -v[1] - v[2];
}

Yuv to_yuv(const YuvMatrix& m, Rgb c) {
    Yuv out = chroma_of_sum(m, c.r, c.g, c.b, 0);
    // White gives (56284 * 255 + 32768) >> 16 = 219, so luma 235; black gives 16.
    out.y = clamp(16 + ((m.y[0] * c.r + m.y[1] * c.g + m.y[2] * c.b + one / 2) >> fraction));
    return out;
}

std::size_t yuv_bytes(int width, int height, bool full_chroma) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (full_chroma) return 3 * w * h;
    // Odd sizes round the chroma planes up: 5x3 takes 15 + 2 * 3 * 2 = 27 bytes.
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

void yuv_from_argb(const YuvMatrix& m, std::span<const std::uint32_t> picture, int width,
                   int height, bool full_chroma, std::uint8_t* out, const look::Rect& area) {
    // The area clipped, and in 4:2:0 out to whole blocks.
    int x0 = area.x < 0 ? 0 : area.x;
    int y0 = area.y < 0 ? 0 : area.y;
    int x1 = area.x + area.width > width ? width : area.x + area.width;
    int y1 = area.y + area.height > height ? height : area.y + area.height;
    // This has to come before the rounding to blocks, which could turn an empty range such as 5..5
    // into 4..6.
    if (x0 >= x1 || y0 >= y1) return;
    if (!full_chroma) {
        x0 &= ~1;
        y0 &= ~1;
        // Columns 3..5 (end exclusive) of a picture 8 wide become 2..6. Near the right edge the
        // end is the width itself, which may be odd, so it never passes the picture.
        x1 = x1 + 1 < width ? (x1 + 1) & ~1 : width;
        y1 = y1 + 1 < height ? (y1 + 1) & ~1 : height;
    }
    const auto w = static_cast<std::size_t>(width);
    const std::size_t pixels = w * static_cast<std::size_t>(height);
    std::uint8_t* const luma = out;
    std::uint8_t* const u = out + pixels;
    std::uint8_t* const v =
        u + (full_chroma ? pixels : ((w + 1) / 2) * ((static_cast<std::size_t>(height) + 1) / 2));
    std::uint32_t last = 0xFF000000u;
    Yuv last_yuv = to_yuv(m, rgb_of(last));
    for (int y = y0; y < y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * w;
        for (std::size_t i = row + static_cast<std::size_t>(x0);
             i < row + static_cast<std::size_t>(x1); ++i) {
            if (picture[i] != last) {
                last = picture[i];
                last_yuv = to_yuv(m, rgb_of(last));
            }
            luma[i] = last_yuv.y;
            if (full_chroma) {
                u[i] = last_yuv.u;
                v[i] = last_yuv.v;
            }
        }
    }
    if (full_chroma) return;
    // Chroma waits for its own pass because each block needs two rows. The starts are even by now,
    // and an end is odd only at an odd picture edge, where adding 1 takes in the cut block.
    half_chroma(
        m, width, height, x0 / 2, y0 / 2, (x1 + 1) / 2, (y1 + 1) / 2,
        [&](int x, int y) {
            return picture[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
        },
        u, v);
}

void yuv_from_indices(const YuvMatrix& m, std::span<const std::uint8_t> image,
                      std::span<const std::int16_t> rows, int width,
                      const std::array<Rgb, 16>& palette, bool full_chroma, std::uint8_t* out,
                      std::span<const std::uint8_t> changed) {
    std::array<Yuv, 16> table;
    std::array<std::uint32_t, 16> argb;
    for (std::size_t i = 0; i < 16; ++i) {
        table[i] = to_yuv(m, palette[i]);
        // 4:2:0 blocks are averaged as R'G'B', so the palette is also kept packed, in the form the
        // block walker reads.
        argb[i] = 0xFF000000u | std::uint32_t{palette[i].r} << 16 |
                  std::uint32_t{palette[i].g} << 8 | palette[i].b;
    }
    const auto w = static_cast<std::size_t>(width);
    const int height = static_cast<int>(rows.size());
    const std::size_t pixels = w * rows.size();
    const auto row_of = [&](int y) {
        return image.data() + static_cast<std::size_t>(rows[static_cast<std::size_t>(y)]) * w;
    };
    const auto wanted = [&](int y) {
        return changed.empty() || changed[static_cast<std::size_t>(y)] != 0;
    };
    std::uint8_t* const luma = out;
    std::uint8_t* const u = out + pixels;
    std::uint8_t* const v = u + (full_chroma ? pixels : ((w + 1) / 2) * ((rows.size() + 1) / 2));
    for (int y = 0; y < height; ++y) {
        if (!wanted(y)) continue;
        const std::size_t at = static_cast<std::size_t>(y) * w;
        // A row shown again is the one above it again.
        if (y > 0 && wanted(y - 1) &&
            rows[static_cast<std::size_t>(y)] == rows[static_cast<std::size_t>(y) - 1]) {
            // The copy is valid only because the row above was written in this same call; a row
            // that was skipped may hold older output.
            std::memcpy(luma + at, luma + at - w, w);
            if (full_chroma) {
                std::memcpy(u + at, u + at - w, w);
                std::memcpy(v + at, v + at - w, w);
            }
            continue;
        }
        const std::uint8_t* const source = row_of(y);
        for (std::size_t x = 0; x < w; ++x) {
            // The mask keeps any index byte within the 16 entries.
            const Yuv& c = table[source[x] & 0x0Fu];
            luma[at + x] = c.y;
            if (full_chroma) {
                u[at + x] = c.u;
                v[at + x] = c.v;
            }
        }
    }
    if (full_chroma) return;
    const auto pixel = [&](int x, int y) {
        return argb[row_of(y)[static_cast<std::size_t>(x)] & 0x0Fu];
    };
    const int block_rows = (height + 1) / 2;
    for (int by = 0; by < block_rows; ++by) {
        // One changed row is enough to redo the block row, as its chroma mixes both. With 5 rows,
        // the last block row has only row 4, and the height test keeps changed[5] from being read.
        if (!wanted(2 * by) && !(2 * by + 1 < height && wanted(2 * by + 1))) continue;
        half_chroma(m, width, height, 0, by, (width + 1) / 2, by + 1, pixel, u, v);
    }
}

}  // namespace sparkshow::record
