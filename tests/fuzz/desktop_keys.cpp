// The desktop's keyboard (apps/desktop/keys.h): SDL's key presses and text
// input, in any order, as the window system and its input methods give them.
// Input: events one after another, each a byte of its kind (0 a key press, 1
// text), then for a key press 4 bytes of the key, 2 of the modifiers and 1 of
// the repeat, for text up to 31 bytes ended by a NUL byte.
#include <cstring>

#include "fuzz_input.h"
#include "keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    desktop::KeyTranslator keys;
    while (size > 0) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        if (fuzz::take_number(data, size, 1) % 2 == 0) {
            event.type = SDL_KEYDOWN;
            event.key.keysym.sym = static_cast<SDL_Keycode>(fuzz::take_number(data, size, 4));
            event.key.keysym.mod = static_cast<Uint16>(fuzz::take_number(data, size, 2));
            event.key.repeat = static_cast<Uint8>(fuzz::take_number(data, size, 1));
        } else {
            event.type = SDL_TEXTINPUT;
            std::size_t n = 0;
            while (size > 0 && n + 1 < sizeof event.text.text) {
                const auto c = static_cast<char>(fuzz::take_number(data, size, 1));
                if (c == '\0') break;
                event.text.text[n++] = c;
            }
        }
        for (const DosKey& k : keys.translate(event).keys) {
            if ((k.code == 0) == (k.scan == 0))
                fuzz::fail("a key of a code and a scan code, or neither", "");
        }
    }
    return 0;
}
