/*
 * Turns SDL key presses and text events into DOS keystrokes or a full-screen toggle. A press is
 * tested in a fixed order: window shortcuts first, then keys with a name, then Ctrl or Alt with a
 * letter or digit; whatever matches none yields nothing and is left to its text event. The two
 * paths share one flag, set by an Alt press and used up by the next text, so events must be
 * translated in the order they arrive.
 */
#include "keys.h"

#include <string_view>

#include "host/utf8.h"

namespace sparkshow::desktop {
namespace {

// SDL's codes for letters are the lowercase ASCII values, with or without Shift, so they can be
// cast straight to a character.
bool is_letter(SDL_Keycode sym) { return sym >= SDLK_a && sym <= SDLK_z; }
bool is_digit(SDL_Keycode sym) { return sym >= SDLK_0 && sym <= SDLK_9; }

}  // namespace

const char* key_name(SDL_Keycode sym, Uint16 mod) {
    switch (sym) {
        case SDLK_RETURN:
            return "Enter";
        case SDLK_RETURN2:
            return "Enter";
        case SDLK_KP_ENTER:
            return "NumpadEnter";
        case SDLK_BACKSPACE:
            return "Backspace";
        case SDLK_TAB:
            return "Tab";
        case SDLK_ESCAPE:
            return "Escape";
        case SDLK_UP:
            return "ArrowUp";
        case SDLK_DOWN:
            return "ArrowDown";
        case SDLK_LEFT:
            return "ArrowLeft";
        case SDLK_RIGHT:
            return "ArrowRight";
        case SDLK_HOME:
            return "Home";
        case SDLK_END:
            return "End";
        case SDLK_PAGEUP:
            return "PageUp";
        case SDLK_PAGEDOWN:
            return "PageDown";
        case SDLK_INSERT:
            return "Insert";
        case SDLK_DELETE:
            return "Delete";
        case SDLK_F1:
            return "F1";
        case SDLK_F2:
            return "F2";
        case SDLK_F3:
            return "F3";
        case SDLK_F4:
            return "F4";
        case SDLK_F5:
            return "F5";
        case SDLK_F6:
            return "F6";
        case SDLK_F7:
            return "F7";
        case SDLK_F8:
            return "F8";
        case SDLK_F9:
            return "F9";
        case SDLK_F10:
            return "F10";
        case SDLK_F11:
            return "F11";
        case SDLK_F12:
            return "F12";
        default:
            break;
    }
    // With Num Lock on the keypad types digits and a point, which come as text.
    if ((mod & KMOD_NUM) != 0) return nullptr;
    // Reached only with Num Lock off: keypad 8 is then "ArrowUp", while with it on the name is
    // null and the "8" comes from the text event.
    switch (sym) {
        case SDLK_KP_8:
            return "ArrowUp";
        case SDLK_KP_2:
            return "ArrowDown";
        case SDLK_KP_4:
            return "ArrowLeft";
        case SDLK_KP_6:
            return "ArrowRight";
        case SDLK_KP_7:
            return "Home";
        case SDLK_KP_1:
            return "End";
        case SDLK_KP_9:
            return "PageUp";
        case SDLK_KP_3:
            return "PageDown";
        case SDLK_KP_0:
            return "Insert";
        case SDLK_KP_PERIOD:
            return "Delete";
        default:
            return nullptr;
    }
}

KeyAction KeyTranslator::translate(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
            return key_down(event.key);
        case SDL_TEXTINPUT:
            return text(event.text.text);
        default:
            return {};
    }
}

KeyAction KeyTranslator::key_down(const SDL_KeyboardEvent& key) {
    KeyAction action;
    // Cleared on every press, so an Alt+letter that produced no text cannot swallow the character
    // of a later key.
    drop_text_ = false;
    const SDL_Keycode sym = key.keysym.sym;
    const Uint16 mod = key.keysym.mod;
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;

    // Tested before the names, or Alt+Enter would be passed on as a plain "Enter".
    const bool enter = sym == SDLK_RETURN || sym == SDLK_RETURN2 || sym == SDLK_KP_ENTER;
    if (sym == SDLK_F11 || (enter && alt)) {
        // Auto-repeat of a held key is swallowed without toggling again.
        action.toggle_full_screen = key.repeat == 0;
        return action;
    }
    if (const char* name = key_name(sym, mod)) {
        if (auto k = dos_key_named(name)) action.keys.push_back(*k);
        return action;
    }
    if (ctrl && !alt && is_letter(sym)) {
        if (auto k = dos_ctrl_key(static_cast<char32_t>(sym))) action.keys.push_back(*k);
        return action;
    }
    // With Ctrl and Alt both down neither branch applies, so a character typed that way still
    // arrives as text.
    if (alt && !ctrl && (is_letter(sym) || is_digit(sym))) {
        if (auto k = dos_alt_key(static_cast<char32_t>(sym))) {
            action.keys.push_back(*k);
            // Set only when a DOS key was found; otherwise the text is the keystroke's only trace
            // and must pass.
            drop_text_ = true;
        }
    }
    return action;
}

KeyAction KeyTranslator::text(const char* utf8) {
    KeyAction action;
    if (drop_text_) {
        drop_text_ = false;
        return action;
    }
    for (std::string_view s = utf8; !s.empty();) {
        const Utf8Char c = decode_utf8(s);
        // Advances before the validity test, so a malformed sequence is skipped instead of being
        // decoded again without end.
        s.remove_prefix(c.length);
        if (!c.valid) continue;
        if (auto k = dos_typed_key(c.code_point)) action.keys.push_back(*k);
    }
    return action;
}

}  // namespace sparkshow::desktop
