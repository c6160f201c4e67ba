/*
 * Decodes one character from the front of a text: the lead byte fixes the length and the bounds of
 * the second byte, then each continuation byte adds six bits. single_utf8_character accepts a text
 * only when that one decode succeeds and uses up all of it.
 */
#include "host/utf8.h"

namespace sparkshow {

Utf8Char decode_utf8(std::string_view s) {
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return Utf8Char{lead, 1, true};

    // The sequence's length and the range its second byte must be in, which
    // rules out overlong forms, surrogates and code points beyond U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return Utf8Char{replacement_character, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size()) return Utf8Char{replacement_character, i, false};
        const unsigned char next = byte(i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        // The length given back is the count of bytes accepted so far, so the byte that failed is
        // read again as a new start: E2 82 41 gives length 2 and leaves 41.
        if (next < lo || next > hi) return Utf8Char{replacement_character, i, false};
        // E2 82 AC builds up as 0x2, then 0x82, then 0x20AC.
        c = c << 6 | (next & 0x3Fu);
    }
    return Utf8Char{c, length, true};
}

std::optional<char32_t> single_utf8_character(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const Utf8Char c = decode_utf8(s);
    if (!c.valid || c.length != s.size()) return std::nullopt;
    return c.code_point;
}

}  // namespace sparkshow
