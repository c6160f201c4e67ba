// The CRC-32 of zlib and PNG, as one table: reflected polynomial EDB88320h,
// initial value and final XOR FFFFFFFFh. Freestanding (only <cstdint>) and
// built as part of the core, which both the emulated PC and the real-mode DOS
// program may include: both take the same definition.
#pragma once

#include <cstdint>

namespace sparkshow {

inline constexpr std::uint32_t crc32_polynomial = 0xEDB88320u;

struct Crc32Table {
    std::uint32_t entry[256];
};

// entry[b]: the register's change when byte b is shifted through it.
inline constexpr Crc32Table crc32_table = [] {
    Crc32Table table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? crc32_polynomial ^ (c >> 1) : c >> 1;
        table.entry[n] = c;
    }
    return table;
}();

// One byte into the register `state` (the CRC before its final XOR).
constexpr std::uint32_t crc32_step(std::uint32_t state, std::uint8_t byte) {
    return crc32_table.entry[(state ^ byte) & 0xFFu] ^ (state >> 8);
}

}  // namespace sparkshow
