#include "fast_crc32.h"

#include <array>

#include "crc32_table.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SPARKSHOW_RECORD_CLMUL 1
#include <immintrin.h>
#endif

namespace sparkshow::record {
namespace {

// --- slicing-by-8 ---------------------------------------------------------
// slice[k][b] is the CRC state change of byte b followed by k zero bytes, so
// eight bytes are folded in with eight independent look-ups. slice[0] is the
// plain CRC-32 table.
constexpr std::array<std::array<std::uint32_t, 256>, 8> slice = [] {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t n = 0; n < 256; ++n) t[0][n] = crc32_table.entry[n];
    for (std::uint32_t n = 0; n < 256; ++n) {
        for (std::size_t k = 1; k < 8; ++k)
            t[k][n] = t[0][t[k - 1][n] & 0xFFu] ^ (t[k - 1][n] >> 8);
    }
    return t;
}();

// Compiles to one load on a little-endian machine.
inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// `state` is the register without the final XOR.
std::uint32_t slice8(std::uint32_t state, const std::uint8_t* p, std::size_t n) {
    while (n >= 8) {
        std::uint32_t lo = load_le32(p) ^ state;
        const std::uint32_t hi = load_le32(p + 4);
        state = slice[7][lo & 0xFFu] ^ slice[6][(lo >> 8) & 0xFFu] ^ slice[5][(lo >> 16) & 0xFFu] ^
                slice[4][lo >> 24] ^ slice[3][hi & 0xFFu] ^ slice[2][(hi >> 8) & 0xFFu] ^
                slice[1][(hi >> 16) & 0xFFu] ^ slice[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) state = slice[0][(state ^ *p++) & 0xFFu] ^ (state >> 8);
    return state;
}

#if SPARKSHOW_RECORD_CLMUL
// --- carry-less multiplication ---------------------------------------------
// The message is a polynomial over GF(2) whose first bit (bit 0 of byte 0) has
// the highest degree; the raw CRC is message * x^32 mod P. A 16-byte block
// loaded little-endian holds bit m as the coefficient of x^(127-m). A block A
// followed by D more bits equals A * x^D, and with A = H * x^64 + L (H in the
// low 64-bit lane) that is congruent to H * (x^(64+D) mod P) + L * (x^D mod P),
// which has fewer than 128 bits and is added into the block D bits on. The
// product of two reflected operands comes out one place low, so the constants
// are x^(n-1) mod P, bit-reversed into the high half of a 64-bit lane.

constexpr std::uint64_t poly = 0x104C11DB7u;  // P, x^32 included, bit t = x^t

// x^n mod P, bit t = coefficient of x^t.
constexpr std::uint32_t x_pow_mod(unsigned n) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 32)) r ^= poly;
    }
    return static_cast<std::uint32_t>(r);
}

constexpr std::uint32_t reverse32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

constexpr std::uint64_t fold_constant(unsigned n) {
    return std::uint64_t{reverse32(x_pow_mod(n - 1))} << 32;
}

// Folding four blocks (512 bits) at a time, and one block (128 bits) at the end.
constexpr std::uint64_t k512_high = fold_constant(64 + 512);
constexpr std::uint64_t k512_low = fold_constant(512);
constexpr std::uint64_t k128_high = fold_constant(64 + 128);
constexpr std::uint64_t k128_low = fold_constant(128);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x00);  // low lane (H) * k.low
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x11);   // high lane (L) * k.high
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// `n` is a multiple of 64 and at least 64; returns the raw state after them.
__attribute__((target("pclmul,sse2"))) std::uint32_t clmul_blocks(std::uint32_t state,
                                                                  const std::uint8_t* p,
                                                                  std::size_t n) {
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 =
        _mm_set_epi64x(static_cast<long long>(k512_low), static_cast<long long>(k512_high));
    while (n >= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k128 =
        _mm_set_epi64x(static_cast<long long>(k128_low), static_cast<long long>(k128_high));
    x1 = fold(x0, k128, x1);
    x2 = fold(x1, k128, x2);
    x3 = fold(x2, k128, x3);
    // What is left is congruent to the whole message: its CRC from a zero state.
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
    return slice8(0, rest, sizeof rest);
}

// The same folding on four blocks per register: four registers of 64 bytes
// each move 256 bytes (2048 bits) on per step.
constexpr std::uint64_t k2048_high = fold_constant(64 + 2048);
constexpr std::uint64_t k2048_low = fold_constant(2048);

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold4(__m512i x, __m512i k,
                                                                   __m512i next) {
    const __m512i high = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i low = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(high, low, next, 0x96);  // three-way XOR
}

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i broadcast(std::uint64_t high,
                                                                       std::uint64_t low) {
    const auto h = static_cast<long long>(high);
    const auto l = static_cast<long long>(low);
    return _mm512_set_epi64(l, h, l, h, l, h, l, h);
}

// `n` is a multiple of 256 and at least 256; returns the raw state after them.
__attribute__((target("avx512f,vpclmulqdq"))) std::uint32_t wide_blocks(std::uint32_t state,
                                                                        const std::uint8_t* p,
                                                                        std::size_t n) {
    __m512i x0 = _mm512_xor_si512(
        _mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state))));
    __m512i x1 = _mm512_loadu_si512(p + 64);
    __m512i x2 = _mm512_loadu_si512(p + 128);
    __m512i x3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = broadcast(k2048_high, k2048_low);
    while (n >= 256) {
        x0 = fold4(x0, k2048, _mm512_loadu_si512(p));
        x1 = fold4(x1, k2048, _mm512_loadu_si512(p + 64));
        x2 = fold4(x2, k2048, _mm512_loadu_si512(p + 128));
        x3 = fold4(x3, k2048, _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    // Four registers into one (each 512 bits on from the one before), then its
    // four blocks into one.
    const __m512i k512 = broadcast(k512_high, k512_low);
    x1 = fold4(x0, k512, x1);
    x2 = fold4(x1, k512, x2);
    x3 = fold4(x2, k512, x3);
    alignas(64) std::uint8_t blocks[64];
    _mm512_store_si512(blocks, x3);
    const __m128i k128 =
        _mm_set_epi64x(static_cast<long long>(k128_low), static_cast<long long>(k128_high));
    __m128i r = load(blocks);
    r = fold(r, k128, load(blocks + 16));
    r = fold(r, k128, load(blocks + 32));
    r = fold(r, k128, load(blocks + 48));
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), r);
    return slice8(0, rest, sizeof rest);
}

// What the processor offers, asked once at start-up; that may be before
// libgcc's own start-up code, hence the explicit init.
bool probe_wide_clmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
}
bool probe_clmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}
const bool has_wide_clmul = probe_wide_clmul();
const bool has_clmul = probe_clmul();
#else
constexpr bool has_clmul = false;
#endif

}  // namespace

std::uint32_t table_crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    return slice8(crc ^ 0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

std::uint32_t fast_crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    std::uint32_t state = crc ^ 0xFFFFFFFFu;
#if SPARKSHOW_RECORD_CLMUL
    if (has_wide_clmul && size >= 256) {
        const std::size_t bulk = size & ~std::size_t{255};
        state = wide_blocks(state, data, bulk);
        data += bulk;
        size -= bulk;
    }
    if (has_clmul && size >= 64) {
        const std::size_t bulk = size & ~std::size_t{63};
        state = clmul_blocks(state, data, bulk);
        data += bulk;
        size -= bulk;
    }
#endif
    return slice8(state, data, size) ^ 0xFFFFFFFFu;
}

bool fast_crc32_uses_clmul() { return has_clmul; }

}  // namespace sparkshow::record
