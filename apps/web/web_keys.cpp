#include "web_keys.h"

#include <cstdint>

#include "host/utf8.h"

namespace sparkshow {
namespace {

// The letter or digit at a key's position ("KeyQ", "Digit1"), for layouts
// whose key string with Ctrl or Alt is no letter.
std::optional<char32_t> position_character(std::string_view code) {
    if (code.size() == 4 && code.starts_with("Key")) return static_cast<char32_t>(code[3]);
    if (code.size() == 6 && code.starts_with("Digit")) return static_cast<char32_t>(code[5]);
    return std::nullopt;
}

template <typename Lookup>
std::optional<DosKey> with_modifier(std::string_view code, std::string_view key, Lookup lookup) {
    if (const auto c = single_utf8_character(key)) {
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
    if (const auto c = single_utf8_character(key)) return dos_typed_key(*c);
    return std::nullopt;
}

}  // namespace sparkshow
