// The CRC-32 of the emulated PC's index image, kept up to date as video bytes
// change instead of computed over all 224000 bytes again.
//
// CRC-32 is linear over GF(2): when an image changes by the bytes D (the XOR
// of old and new), its CRC changes by the CRC of D taken from a zero register
// with no final XOR. The image changes in groups of 8 bytes, one group a video
// byte; the group at offset o, read as a 64-bit polynomial, shifts on through
// the 8 * (27999 - o) bytes after it, and that shift is a multiplication by a
// power of x mod P, one constant per offset. Products are gathered unreduced
// (carry-less, at most 95 bits) and reduced only when the CRC is read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sparkshow {

class ScreenCrc {
public:
    static constexpr std::size_t groups = 28000;  // video bytes; 8 pixels each
    static constexpr std::size_t image_bytes = groups * 8;

    // Carry-less products gathered and not yet reduced: bits 0..63 and 64..127.
    struct Sum {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
    };

    // Starts from the CRC of `image` (image_bytes bytes).
    explicit ScreenCrc(std::span<const std::uint8_t> image);

    // The group at `offset` (0..groups-1) changed by `delta`: the XOR of its
    // old and new 8 bytes as a little-endian load gives them.
    void change(std::size_t offset, std::uint64_t delta);
    // Eight bytes as a native load gives them, as a little-endian load would.
    static std::uint64_t little_endian(std::uint64_t native) {
        if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(native);
        return native;
    }
    // Every byte of the image became 0.
    void cleared();
    // The CRC-32 of the image as it is now.
    std::uint32_t value() const;

    // For a caller that gathers in a local Sum of its own and folds it in
    // afterwards: the constant of each offset, one product, and the fold.
    const std::uint32_t* factors() const { return factors_; }
    // True when the processor multiplies carry-less itself (PCLMULQDQ).
    static bool has_clmul();
    static void add(Sum& sum, std::uint64_t delta, std::uint32_t factor) {
        // The carry-less product of delta and factor, one shifted copy of
        // delta for each set bit of factor.
        for (std::uint32_t k = factor; k != 0; k &= k - 1) {
            const int i = __builtin_ctz(k);
            sum.low ^= delta << i;
            if (i != 0) sum.high ^= delta >> (64 - i);
        }
    }
    void fold(const Sum& sum) {
        pending_.low ^= sum.low;
        pending_.high ^= sum.high;
    }

private:
    const std::uint32_t* factors_;  // one table for all, built once
    std::uint32_t base_;            // the CRC when pending_ was last empty
    Sum pending_;
};

}  // namespace sparkshow
