/*
 * Folds a buffer into a CRC-32 byte by byte.
 */
#include "pc/crc32.h"

#include "crc32_table.h"

namespace sparkshow {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    // Undoes the previous piece's final XOR; 0 becomes the initial FFFFFFFFh.
    std::uint32_t state = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) state = crc32_step(state, data[i]);
    return state ^ 0xFFFFFFFFu;
}

}  // namespace sparkshow
