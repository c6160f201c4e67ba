// The desktop's keyboard, as the program's DOS keyboard sees it.
//
// SDL reports a printable key twice, as a key press and as text (under X11 Alt
// with a letter too), and Ctrl with a letter or Alt+Enter as a key press only.
// Each key must reach the program once: the keys of the shared table
// (src/host/dos_keys.h) and Ctrl or Alt with a letter are taken from the key
// press, characters from the text, and the text of an Alt+letter that already
// gave its key is dropped. F11 and Alt+Enter belong to the window (full
// screen) and never reach the program.
#pragma once

#include <SDL.h>

#include <vector>

#include "host/dos_keys.h"

namespace sparkshow::desktop {

struct KeyAction {
    std::vector<DosKey> keys;  // for the PC's keyboard buffer, one keystroke each, in order
    bool toggle_full_screen = false;
};

class KeyTranslator {
public:
    // What a keyboard or text event means; other events mean nothing.
    KeyAction translate(const SDL_Event& event);

private:
    KeyAction key_down(const SDL_KeyboardEvent& key);
    KeyAction text(const char* utf8);

    bool drop_text_ = false;  // the next text belongs to an Alt+letter already given
};

// The KeyboardEvent.code name of a key that the shared table knows by name,
// or nullptr. `mod` matters for the keypad, whose keys are arrows and editing
// keys while Num Lock is off.
const char* key_name(SDL_Keycode sym, Uint16 mod);

}  // namespace sparkshow::desktop
