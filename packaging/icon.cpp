// sparkshow-icon: the application icon from a picture of the show.
//
//   sparkshow-icon [--maskable] PICTURE.png X Y SIDE SIZE ICON.png
//
// Writes a SIZE x SIZE RGBA PNG on a rounded dark square, from the SIDE x SIDE
// square at (X, Y) of PICTURE (a recorder PNG) showing a burst. With
// --maskable the dark square is whole, its corners not rounded: for a system
// that cuts the icon to a shape of its own (a web app's maskable icon).
//
// - from 128 pixels up, the square itself: each icon pixel takes the brightest
//   picture pixel it covers, so a one-pixel spark stays a spark instead of
//   fading into the sky;
// - below that, where the burst's hundred sparks would run together into
//   noise, the burst drawn anew for the size: a few thick sparks on rays in the
//   burst's two colours around its centre, with the rocket's trail below.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr long smallest_cut = 128;  // smaller icons are drawn

bool whole(const char* text, long lo, long hi, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= lo && value <= hi;
}

// How much of pixel (x, y) lies inside a square of side `size` with corners
// rounded at `radius`, from 4x4 samples.
double coverage(int x, int y, int size, double radius) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const double px = x + (sx + 0.5) / 4;
            const double py = y + (sy + 0.5) / 4;
            const double cx = std::clamp(px, radius, size - radius);
            const double cy = std::clamp(py, radius, size - radius);
            if ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius) ++inside;
        }
    }
    return inside / 16.0;
}

using Rgb = std::array<png_byte, 3>;

struct Picture {
    long width = 0;
    long height = 0;
    std::vector<png_byte> rgb;
    Rgb at(long x, long y) const {
        const png_byte* p = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
        return {p[0], p[1], p[2]};
    }
};

// An RGBA icon being made.
struct Icon {
    long size;
    std::vector<png_byte> rgba;
    explicit Icon(long s) : size(s), rgba(static_cast<std::size_t>(s * s * 4), 0) {}
    png_byte* at(long x, long y) { return &rgba[static_cast<std::size_t>((y * size + x) * 4)]; }
    void set(long x, long y, const Rgb& c) {
        if (x < 0 || y < 0 || x >= size || y >= size) return;
        std::copy(c.begin(), c.end(), at(x, y));
    }
};

// The square cut out: each icon pixel the brightest of the picture pixels under it.
void cut(const Picture& picture, long x0, long y0, long side, Icon& icon) {
    const long size = icon.size;
    for (long y = 0; y < size; ++y) {
        // The picture rows and columns under icon pixel (x, y): at least one.
        const long top = y0 + y * side / size;
        const long bottom = std::max(top + 1, y0 + (y + 1) * side / size);
        for (long x = 0; x < size; ++x) {
            const long left = x0 + x * side / size;
            const long right = std::max(left + 1, x0 + (x + 1) * side / size);
            png_byte* out = icon.at(x, y);
            for (long py = top; py < bottom; ++py) {
                for (long px = left; px < right; ++px) {
                    const Rgb p = picture.at(px, py);
                    if (p[0] + p[1] + p[2] > out[0] + out[1] + out[2])
                        std::copy(p.begin(), p.end(), out);
                }
            }
        }
    }
}

// A colour's strength of hue: how far its brightest channel is above its dimmest.
int saturation(const Rgb& c) {
    return *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end());
}

// A spark of the show as the EGA draws it, a plus, in bars `thick` pixels
// wide around (x, y): three times as long as wide.
void spark(Icon& icon, double x, double y, long thick, const Rgb& c) {
    const long left = std::lround(x - thick * 1.5);
    const long top = std::lround(y - thick * 1.5);
    for (long j = 0; j < 3 * thick; ++j) {
        for (long i = 0; i < 3 * thick; ++i) {
            const bool across = j >= thick && j < 2 * thick;
            const bool down = i >= thick && i < 2 * thick;
            if (across || down) icon.set(left + i, top + j, c);
        }
    }
}

// The burst of the square drawn for a small icon: its two commonest colours
// (of strong hue, as the burst's sparks are; the trail is grey) on alternate
// rays of sparks, a white spark at the heart, and the rocket's trail towards
// the lower left.
void draw(const Picture& picture, long x0, long y0, long side, Icon& icon) {
    std::map<Rgb, long> counts;
    for (long y = y0; y < y0 + side; ++y) {
        for (long x = x0; x < x0 + side; ++x) {
            const Rgb c = picture.at(x, y);
            if (saturation(c) >= 0x80) ++counts[c];
        }
    }
    std::vector<std::pair<long, Rgb>> by_count;
    for (const auto& [c, n] : counts) by_count.emplace_back(n, c);
    std::sort(by_count.rbegin(), by_count.rend());
    const Rgb first = by_count.empty() ? Rgb{0xFF, 0xFF, 0x55} : by_count[0].second;
    const Rgb second = by_count.size() < 2 ? first : by_count[1].second;

    const double size = static_cast<double>(icon.size);
    // Above the middle and to the right, leaving room for the trail; in the
    // middle when there is no room for one.
    const bool trail = icon.size >= 32;
    const double cx = size * (trail ? 0.56 : 0.5);
    const double cy = size * (trail ? 0.44 : 0.5);
    const double radius = size * (trail ? 0.31 : 0.34);
    const long thick = std::max(1L, std::lround(size / 24));
    constexpr int rays = 8;
    constexpr double pi = 3.14159265358979323846;

    // The trail first, so that the burst lies over it.
    if (trail) {
        const double tx = size * 0.17;
        const double ty = size * 0.85;
        for (const double t : {0.0, 0.3}) {
            spark(icon, tx + (cx - tx) * t, ty + (cy - ty) * t, std::max(1L, thick / 2),
                  Rgb{0xAA, 0xAA, 0xAA});
        }
    }
    // The outer ring on every ray, in alternate colours; from 32 pixels an
    // inner ring on every other ray.
    for (int k = 0; k < rays; ++k) {
        const double angle = 2 * pi * k / rays + pi / rays;
        const double dx = std::cos(angle);
        const double dy = std::sin(angle);
        spark(icon, cx + radius * dx, cy + radius * dy, thick, k % 2 == 0 ? first : second);
        if (icon.size >= 32 && k % 2 == 1) {
            spark(icon, cx + radius * 0.55 * dx, cy + radius * 0.55 * dy, thick, first);
        }
    }
    spark(icon, cx, cy, thick, Rgb{0xFF, 0xFF, 0xFF});
}

}  // namespace

int main(int argc, char** argv) {
    const bool maskable = argc > 1 && std::string(argv[1]) == "--maskable";
    if (maskable) {
        --argc;
        ++argv;
    }
    long x0 = 0, y0 = 0, side = 0, size = 0;
    if (argc != 7 || !whole(argv[2], 0, 100000, x0) || !whole(argv[3], 0, 100000, y0) ||
        !whole(argv[4], 1, 100000, side) || !whole(argv[5], 1, 4096, size)) {
        std::fputs("usage: sparkshow-icon [--maskable] PICTURE.png X Y SIDE SIZE ICON.png\n",
                   stderr);
        return 2;
    }
    const char* in_name = argv[1];
    const char* out_name = argv[6];

    png_image in{};
    in.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&in, in_name)) {
        std::fprintf(stderr, "sparkshow-icon: %s: %s\n", in_name, in.message);
        return 1;
    }
    in.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.rgb.resize(PNG_IMAGE_SIZE(in));
    if (!png_image_finish_read(&in, nullptr, picture.rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "sparkshow-icon: %s: %s\n", in_name, in.message);
        return 1;
    }
    picture.width = in.width;
    picture.height = in.height;
    if (x0 + side > picture.width || y0 + side > picture.height) {
        std::fprintf(
            stderr,
            "sparkshow-icon: %s: the square %ldx%ld at %ld,%ld is outside the %ldx%ld picture\n",
            in_name, side, side, x0, y0, picture.width, picture.height);
        return 2;
    }

    Icon icon(size);
    if (size >= smallest_cut) {
        cut(picture, x0, y0, side, icon);
    } else {
        draw(picture, x0, y0, side, icon);
    }
    const double radius = maskable ? 0.0 : size / 8.0;
    for (long y = 0; y < size; ++y) {
        for (long x = 0; x < size; ++x) {
            icon.at(x, y)[3] = static_cast<png_byte>(
                std::lround(255 * coverage(static_cast<int>(x), static_cast<int>(y),
                                           static_cast<int>(size), radius)));
        }
    }

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(size);
    png.height = static_cast<png_uint_32>(size);
    png.format = PNG_FORMAT_RGBA;
    const std::string temporary = std::string(out_name) + ".part";
    if (!png_image_write_to_file(&png, temporary.c_str(), 0, icon.rgba.data(), 0, nullptr) ||
        std::rename(temporary.c_str(), out_name) != 0) {
        std::fprintf(stderr, "sparkshow-icon: %s: %s\n", out_name,
                     png.message[0] ? png.message : "cannot write");
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
