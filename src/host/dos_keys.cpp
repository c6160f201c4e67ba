/*
 * Turns a host's keys into DOS keystrokes and puts them into the emulated PC's keyboard buffer.
 * Named keys and characters above ASCII are searched for in constant tables, while Ctrl and Alt
 * keys are worked out from the letter's place in the alphabet or the digit. Each of these lookups
 * gives an empty result for a key it does not know, so the result must be checked before it goes
 * to push_dos_key.
 */
#include "host/dos_keys.h"

#include <algorithm>
#include <array>

#include "pc/emulated_pc.h"

namespace sparkshow {
namespace {

// The array size must equal the number of rows: with a row too few, the last entry would have an
// empty name, and dos_key_named would find it for an empty string.
constexpr std::array<NamedDosKey, 27> named_keys = {{
    {"Enter", plain_key(13)},           {"NumpadEnter", plain_key(13)},
    {"Backspace", plain_key(8)},        {"Tab", plain_key(9)},
    {"Escape", plain_key(27)},          {"ArrowUp", extended_key(0x48)},
    {"ArrowDown", extended_key(0x50)},  {"ArrowLeft", extended_key(0x4B)},
    {"ArrowRight", extended_key(0x4D)}, {"Home", extended_key(0x47)},
    {"End", extended_key(0x4F)},        {"PageUp", extended_key(0x49)},
    {"PageDown", extended_key(0x51)},   {"Insert", extended_key(0x52)},
    {"Delete", extended_key(0x53)},     {"F1", extended_key(0x3B)},
    {"F2", extended_key(0x3C)},         {"F3", extended_key(0x3D)},
    {"F4", extended_key(0x3E)},         {"F5", extended_key(0x3F)},
    {"F6", extended_key(0x40)},         {"F7", extended_key(0x41)},
    {"F8", extended_key(0x42)},         {"F9", extended_key(0x43)},
    {"F10", extended_key(0x44)},        {"F11", extended_key(0x85)},
    {"F12", extended_key(0x86)},
}};

// Scan codes of the letter keys A to Z, in alphabetical order.
constexpr std::array<std::uint8_t, 26> letter_scan_codes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// Codes 128 to 255 of the PC's character set (code page 437), as Unicode.
constexpr std::array<char16_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// 0 to 25 for a letter of either case, -1 otherwise.
int letter_index(char32_t c) {
    if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a');
    if (c >= U'A' && c <= U'Z') return static_cast<int>(c - U'A');
    return -1;
}

}  // namespace

std::span<const NamedDosKey> dos_named_keys() { return named_keys; }

std::optional<DosKey> dos_key_named(std::string_view name) {
    const auto it = std::find_if(named_keys.begin(), named_keys.end(),
                                 [name](const NamedDosKey& k) { return k.name == name; });
    if (it == named_keys.end()) return std::nullopt;
    return it->key;
}

std::span<const char16_t, 128> dos_upper_characters() { return upper_half; }

std::optional<DosKey> dos_typed_key(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return plain_key(static_cast<std::uint8_t>(c));
    // Below A0h are only DEL and control characters, which the table does not hold. Above FFFFh
    // the cast to char16_t would drop the high bits, so that U+100E9 would pass for U+00E9.
    if (c < 0xA0 || c > 0xFFFF) return std::nullopt;
    const auto it = std::find(upper_half.begin(), upper_half.end(), static_cast<char16_t>(c));
    if (it == upper_half.end()) return std::nullopt;
    // The place in the table is the code's distance from 128: U+00E9 stands at index 2 and gives
    // 82h, and the last entry gives FFh.
    return plain_key(static_cast<std::uint8_t>(0x80 + (it - upper_half.begin())));
}

std::optional<DosKey> dos_ctrl_key(char32_t letter) {
    const int i = letter_index(letter);
    if (i < 0) return std::nullopt;
    // Adding 1 keeps the code from being 0, which would mark the key as extended. Ctrl+C gives 3,
    // and Ctrl+M gives 13, the same key as Enter.
    return plain_key(static_cast<std::uint8_t>(i + 1));
}

std::optional<DosKey> dos_alt_key(char32_t c) {
    const int i = letter_index(c);
    // The table is in alphabetical order because scan codes follow the keyboard's rows, not the
    // alphabet: C is index 2 and gives 2Eh.
    if (i >= 0) return extended_key(letter_scan_codes[static_cast<std::size_t>(i)]);
    // The digit row's scan codes run 1 to 9, then 0: 78h to 81h with Alt.
    if (c >= U'1' && c <= U'9') return extended_key(static_cast<std::uint8_t>(0x78 + (c - U'1')));
    // Zero comes last in the digit row, so it cannot share the sum above, which would put it
    // before 1, at 77h.
    if (c == U'0') return extended_key(0x81);
    return std::nullopt;
}

bool push_dos_key(EmulatedPc& pc, DosKey key) {
    // Code 0 alone decides the route, so a default DosKey goes in as an extended key with scan
    // code 0.
    return key.extended() ? pc.push_extended_key(key.scan) : pc.push_key(key.code);
}

}  // namespace sparkshow
