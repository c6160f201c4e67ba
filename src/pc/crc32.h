// CRC-32 as zlib and PNG compute it: reflected polynomial EDB88320h, initial
// value and final XOR FFFFFFFFh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sparkshow {

// CRC of `size` bytes at `data`. To hash a stream in pieces, pass the CRC of the
// pieces so far as `crc` (0 to start).
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

inline std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    return crc32(bytes.data(), bytes.size(), crc);
}

}  // namespace sparkshow
