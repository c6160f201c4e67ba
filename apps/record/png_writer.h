// The screen as a 16-colour palette PNG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "picture.h"

namespace sparkshow::record {

// Writes the 640x350 index image `image` to `out` as a 4-bit palette PNG of
// the (default) geometry's size. Pictures of stored-shape pixels carry a pHYs
// chunk giving the pixels' 35:48 shape. Messages call `out` `name`.
bool write_png(std::FILE* out, const std::string& name, std::span<const std::uint8_t> image,
               const Palette& palette, const Geometry& geometry, std::string& error);

// Writes `picture` (0xFFRRGGBB, the geometry's size, as DrawnPicture draws
// it) as an 8-bit RGB PNG, with the same pHYs chunk.
bool write_png_rgb(std::FILE* out, const std::string& name, std::span<const std::uint32_t> picture,
                   const Geometry& geometry, std::string& error);

}  // namespace sparkshow::record
