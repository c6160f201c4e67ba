// sparkshow-icon: the application icon from a picture of the show.
//
//   sparkshow-icon PICTURE.png X Y SIDE SIZE ICON.png
//
// Cuts the SIDE x SIDE square at (X, Y) out of PICTURE (a recorder PNG) and
// writes it as a SIZE x SIZE RGBA PNG on a rounded dark square. Each icon
// pixel takes the brightest picture pixel it covers, so a one-pixel spark
// stays a spark at any size instead of fading into the sky.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    long x0 = 0, y0 = 0, side = 0, size = 0;
    if (argc != 7 || !whole(argv[2], 0, 100000, x0) || !whole(argv[3], 0, 100000, y0) ||
        !whole(argv[4], 1, 100000, side) || !whole(argv[5], 1, 4096, size)) {
        std::fputs("usage: sparkshow-icon PICTURE.png X Y SIDE SIZE ICON.png\n", stderr);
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
    std::vector<png_byte> picture(PNG_IMAGE_SIZE(in));
    if (!png_image_finish_read(&in, nullptr, picture.data(), 0, nullptr)) {
        std::fprintf(stderr, "sparkshow-icon: %s: %s\n", in_name, in.message);
        return 1;
    }
    const long width = in.width, height = in.height;
    if (x0 + side > width || y0 + side > height) {
        std::fprintf(
            stderr,
            "sparkshow-icon: %s: the square %ldx%ld at %ld,%ld is outside the %ldx%ld picture\n",
            in_name, side, side, x0, y0, width, height);
        return 2;
    }

    const double radius = size / 8.0;
    std::vector<png_byte> icon(static_cast<std::size_t>(size * size * 4));
    for (long y = 0; y < size; ++y) {
        // The picture rows and columns under icon pixel (x, y): at least one.
        const long top = y0 + y * side / size;
        const long bottom = std::max(top + 1, y0 + (y + 1) * side / size);
        for (long x = 0; x < size; ++x) {
            const long left = x0 + x * side / size;
            const long right = std::max(left + 1, x0 + (x + 1) * side / size);
            png_byte* out = &icon[static_cast<std::size_t>((y * size + x) * 4)];
            for (long py = top; py < bottom; ++py) {
                for (long px = left; px < right; ++px) {
                    const png_byte* p = &picture[static_cast<std::size_t>((py * width + px) * 3)];
                    if (p[0] + p[1] + p[2] > out[0] + out[1] + out[2]) std::copy(p, p + 3, out);
                }
            }
            out[3] = static_cast<png_byte>(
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
    if (!png_image_write_to_file(&png, temporary.c_str(), 0, icon.data(), 0, nullptr) ||
        std::rename(temporary.c_str(), out_name) != 0) {
        std::fprintf(stderr, "sparkshow-icon: %s: %s\n", out_name,
                     png.message[0] ? png.message : "cannot write");
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
