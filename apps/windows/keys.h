// Keys as Windows reports them, turned into the PC's keystrokes: the keys
// without a character (arrows, F1..F12, the editing keys) and Alt with a
// letter or digit from WM_KEYDOWN / WM_SYSKEYDOWN, everything that types a
// character from WM_CHAR, through the keyboard layout (dead keys and input
// methods end in WM_CHAR too, once for each character they make).
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "host/dos_keys.h"

namespace sparkshow::windows {

struct KeyAction {
    std::vector<DosKey> keys;         // for the show, in order
    bool toggle_full_screen = false;  // F11, Alt+Enter
    bool handled = false;             // the message is not passed on to DefWindowProc
};

class KeyTranslator {
public:
    // A key message: WM_KEYDOWN, WM_SYSKEYDOWN, WM_CHAR or WM_SYSCHAR.
    KeyAction translate(UINT message, WPARAM w, LPARAM l);

private:
    wchar_t high_surrogate_ = 0;  // the first half of a character beyond U+FFFF
};

}  // namespace sparkshow::windows
