#include "web_keys.h"

#include <cstdint>

namespace sparkshow {
namespace {

// The one character of `s` (UTF-8), or nothing when it holds more or less.
std::optional<char32_t> single_character(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        length = 1;
        c = lead;
    } else if ((lead & 0xE0u) == 0xC0u) {
        length = 2;
        c = lead & 0x1Fu;
    } else if ((lead & 0xF0u) == 0xE0u) {
        length = 3;
        c = lead & 0x0Fu;
    } else if ((lead & 0xF8u) == 0xF0u) {
        length = 4;
        c = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    if (s.size() != length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(s[i]);
        if ((next & 0xC0u) != 0x80u) return std::nullopt;
        c = (c << 6) | (next & 0x3Fu);
    }
    return c;
}

// The letter or digit at a key's position ("KeyQ", "Digit1"), for layouts
// whose key string with Ctrl or Alt is no letter.
std::optional<char32_t> position_character(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key")) return static_cast<char32_t>(code[3]);
    if (code.size() == 6 && code.starts_with("Digit")) return static_cast<char32_t>(code[5]);
    return std::nullopt;
}

template <typename Lookup>
std::optional<DosKey> with_modifier(std::string_view code, std::string_view key, Lookup lookup) {
    if (const auto c = single_character(key)) {
        if (const auto k = lookup(*c)) return k;
    }
    if (const auto c = position_character(code)) return lookup(*c);
    return std::nullopt;
}

}  // namespace

std::optional<DosKey> web_dos_key(std::string_view code, std::string_view key, int modifiers) {
    if (const auto named = dos_key_named(code)) return named;
    // The keypad with Num Lock off: code "Numpad8", key "ArrowUp".
    if (const auto named = dos_key_named(key)) return named;
    const bool ctrl = (modifiers & web_key_ctrl) != 0;
    const bool alt = (modifiers & web_key_alt) != 0;
    if (ctrl && !alt) return with_modifier(code, key, dos_ctrl_key);
    if (alt && !ctrl) return with_modifier(code, key, dos_alt_key);
    if (const auto c = single_character(key)) return dos_typed_key(*c);
    return std::nullopt;
}

}  // namespace sparkshow
