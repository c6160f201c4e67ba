// The DOS key codes of a modern keyboard's keys, for every host.
//
// A key reaches the program through the PC's BIOS keyboard buffer as one
// keystroke, which DOS reports as the character code, or, for a key that has
// none (arrows, function keys, the editing keys, Alt with a letter), as 0
// followed by the key's scan code. Hosts
// name the keys whose code does not depend on the keyboard layout as the web's
// KeyboardEvent.code does ("ArrowUp", "F1", "Enter"); typed characters come
// from the host's text input, and Ctrl or Alt with a letter from the letter the
// layout puts on the key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sparkshow {

class EmulatedPc;

struct DosKey {
    std::uint8_t code = 0;  // the character code; 0 for an extended key
    std::uint8_t scan = 0;  // an extended key's scan code; 0 for a plain one

    constexpr bool extended() const { return code == 0; }
    friend constexpr bool operator==(DosKey, DosKey) = default;
};

constexpr DosKey plain_key(std::uint8_t code) { return DosKey{code, 0}; }
constexpr DosKey extended_key(std::uint8_t scan) { return DosKey{0, scan}; }

// Escape: the show ends at once; the one key a shared show takes.
inline constexpr DosKey escape_key = plain_key(27);

struct NamedDosKey {
    std::string_view name;  // KeyboardEvent.code
    DosKey key;
};

// Every named key: Enter and NumpadEnter 13, Backspace 8, Tab 9, Escape 27; the
// arrows, Home, End, PageUp, PageDown, Insert, Delete and F1 to F12 as 0 and
// their scan code. Keys not listed (modifiers alone, Print Screen, ...) give
// nothing. A host that keeps a key for itself (full screen on F11) filters it
// before looking it up.
std::span<const NamedDosKey> dos_named_keys();

// The key of a KeyboardEvent.code name, if it is one of the named keys.
std::optional<DosKey> dos_key_named(std::string_view name);

// A typed character: printable ASCII (space to '~') gives its own code, and a
// character of the PC's character set (code page 437: accented letters, '£',
// '½', ...) its code there, 128 to 255. Other characters give nothing.
std::optional<DosKey> dos_typed_key(char32_t c);

// The characters of codes 128 to 255 of the PC's character set, in order:
// those that dos_typed_key takes beside printable ASCII.
std::span<const char16_t, 128> dos_upper_characters();

// Ctrl with a letter (either case) gives the control code 1 to 26.
std::optional<DosKey> dos_ctrl_key(char32_t letter);

// Alt with a letter (either case) or a digit gives 0 and the key's scan code
// (Alt+Q 10h ... Alt+M 32h, Alt+1 78h ... Alt+0 81h).
std::optional<DosKey> dos_alt_key(char32_t c);

// Puts a key into the PC's keyboard buffer as one keystroke: the character,
// or 0 and the scan code. False when the buffer is full and the key is dropped.
bool push_dos_key(EmulatedPc& pc, DosKey key);

}  // namespace sparkshow
