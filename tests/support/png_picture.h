// A picture read back from a PNG file, to compare a host's picture with the
// recorder's.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sparkshow::test {

// A PNG file's pixels, 0x00RRGGBB; empty when it cannot be read.
struct PngPicture {
    int w = 0;
    int h = 0;
    std::vector<std::uint32_t> rgb;
};
inline PngPicture read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngPicture p;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
    image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return p;
    for (std::uint32_t& px : pixels) px &= 0xFFFFFFu;
    p.w = static_cast<int>(image.width);
    p.h = static_cast<int>(image.height);
    p.rgb = std::move(pixels);
    return p;
}

}  // namespace sparkshow::test
