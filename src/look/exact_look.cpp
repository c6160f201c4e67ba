/*
 * Turns colour indices into output pixels by one table lookup each, without scaling or blending.
 */
#include "look/exact_look.h"

#include "machine/machine.h"

namespace sparkshow::look {

void draw_exact_rows(const std::uint8_t* image, const std::array<std::uint32_t, 16>& palette,
                     int first, int last, std::uint32_t* out, std::ptrdiff_t pitch) {
    for (int y = first; y < last; ++y, out += pitch) {
        const std::uint8_t* row = image + static_cast<std::ptrdiff_t>(y) * screen_width;
        // The mask keeps the lookup within sixteen entries: 0x1F reads entry 15.
        for (int x = 0; x < screen_width; ++x) out[x] = palette[row[x] & 0x0Fu];
    }
}

}  // namespace sparkshow::look
