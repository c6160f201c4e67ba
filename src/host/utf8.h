// UTF-8 text as hosts receive it (a window system's text input, a browser's
// key names), one character at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace sparkshow {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Utf8Char {
    char32_t code_point = 0;  // replacement_character when not valid
    std::size_t length = 0;   // bytes taken from the text, at least 1
    bool valid = false;
};

// The character at the start of `s`, which must not be empty. A stray
// continuation byte, a byte no sequence starts with (C0, C1, F5..FF), a
// sequence cut short, an overlong form, a surrogate (U+D800..DFFF) or a code
// point beyond U+10FFFF is not valid: it gives the replacement character and
// takes the longest start of a valid sequence it has (at least one byte), so
// that decoding goes on at the first byte that does not belong to it.
Utf8Char decode_utf8(std::string_view s);

// The one character `s` holds: nothing when it is empty, holds more than one,
// or is not valid UTF-8.
std::optional<char32_t> single_utf8_character(std::string_view s);

}  // namespace sparkshow
