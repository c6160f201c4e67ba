// CRC-32 (zlib/PNG polynomial) fast enough to hash the whole screen every frame:
// the full CRC that the emulated PC's tracked screen CRC, which the trace
// prints, is held against frame by frame.
//
// Same results as sparkshow::crc32 in src/pc: reflected polynomial EDB88320h,
// initial value and final XOR FFFFFFFFh. Uses carry-less multiplication where
// the processor has it, slicing-by-8 tables elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sparkshow::record {

// CRC of `size` bytes at `data`, continuing `crc` (0 to start).
std::uint32_t fast_crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

inline std::uint32_t fast_crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    return fast_crc32(bytes.data(), bytes.size(), crc);
}

// The table-only path, whatever the processor offers (for tests and comparisons).
std::uint32_t table_crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

// True when fast_crc32 uses carry-less multiplication.
bool fast_crc32_uses_clmul();

}  // namespace sparkshow::record
