// A browser key press as DOS key codes, through the shared key table.
#pragma once

#include <optional>
#include <string_view>

#include "host/dos_keys.h"

namespace sparkshow {

// Modifier flags of web_dos_key.
inline constexpr int web_key_ctrl = 1;
inline constexpr int web_key_alt = 2;

// The DOS key of a keydown: `code` and `key` are the KeyboardEvent's (key as
// UTF-8), `modifiers` its Ctrl and Alt. Named keys go by their code, or by
// their key (the keypad's arrows, Home, ... with Num Lock off); Ctrl or
// Alt with a letter (or Alt with a digit) by the letter the layout puts on the
// key, or by the key's position when the layout gives no such letter; a typed
// character by itself. Ctrl and Alt together (AltGr on many layouts) type a
// character. Nothing for keys the table does not know.
std::optional<DosKey> web_dos_key(std::string_view code, std::string_view key, int modifiers);

}  // namespace sparkshow
