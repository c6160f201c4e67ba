// The exact look at the screen's own size: each of the EGA's 640x350 pixels
// in its palette colour, as the adapter shows it. Hosts that scale the
// picture, or hand it to a GPU, start from these pixels; a host redraws only
// the rows that changed (host/screen_changes.h finds them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sparkshow::look {

// Rows [first, last) of `image` (640x350 colour indices) through `palette`
// (the sixteen colours in the output's own pixel layout) into `out`, which
// receives row `first` and the next ones `pitch` pixels apart.
void draw_exact_rows(const std::uint8_t* image, const std::array<std::uint32_t, 16>& palette,
                     int first, int last, std::uint32_t* out, std::ptrdiff_t pitch);

}  // namespace sparkshow::look
