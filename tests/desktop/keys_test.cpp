// SDL's keyboard events as the program's DOS keyboard sees them: every key once.
#include "keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/emulated_pc.h"
#include "support/pc_runs.h"

namespace sparkshow::desktop {
namespace {

// Starts from a zeroed event, so fields not set here, such as the scancode, stay 0. The modifiers
// travel in the event itself, so a case states them per press: Alt+X is `press(SDLK_x,
// KMOD_LALT)`, with no Alt press before it.
SDL_Event press(SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // strncpy writes no terminator when it fills its count. Stopping one byte short leaves the
    // last byte of the zeroed event as the end of the string; a longer text is cut there, possibly
    // inside a UTF-8 character.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    return e;
}

SDL_Event release(SDL_Keycode sym) {
    SDL_Event e = press(sym);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    return e;
}

struct Outcome {
    std::vector<int> codes;  // the bytes DOS read key returns
    int toggles = 0;
};

// One translator sees the whole sequence, because what a text event gives can depend on the press
// before it. A fresh one per call keeps cases independent of their order in the table.
Outcome feed(const std::vector<SDL_Event>& events) {
    KeyTranslator t;
    Outcome o;
    for (const SDL_Event& e : events) {
        const KeyAction a = t.translate(e);
        for (DosKey k : a.keys) {
            o.codes.push_back(k.code);
            // An extended key reads as two bytes, its code and then its scan code: Alt+X becomes
            // 0, 0x2D, while a plain 'a' adds one entry.
            if (k.extended()) o.codes.push_back(k.scan);
        }
        o.toggles += a.toggle_full_screen ? 1 : 0;
    }
    return o;
}

struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<int> codes;
    // The default lets rows leave the count out; a row that expects toggles has to write its codes
    // too, even as an empty list.
    int toggles = 0;
};

TEST(KeyTranslator, EveryKeyArrivesOnce) {
    // The malformed texts are chosen so that a lax decoder would show. C0 A0 would decode to 0x20,
    // a space, and C1 A1 to 0x61, an 'a', so accepting overlong forms would add codes to the lone
    // 'x' expected.
    const std::vector<Case> cases = {
        {"letter, pressed then typed", {press(SDLK_a), text("a"), release(SDLK_a)}, {'a'}},
        {"shifted letter",
         {press(SDLK_LSHIFT, KMOD_LSHIFT), press(SDLK_a, KMOD_LSHIFT), text("A")},
         {'A'}},
        {"space and digits", {press(SDLK_SPACE), text(" "), press(SDLK_7), text("7")}, {' ', '7'}},
        {"ctrl+letter comes as a press only", {press(SDLK_c, KMOD_LCTRL)}, {3}},
        {"alt+letter: the text that follows is the same key",
         {press(SDLK_x, KMOD_LALT), text("x")},
         {0, 0x2D}},
        {"alt+letter without text loses nothing after it",
         {press(SDLK_x, KMOD_LALT), press(SDLK_b), text("b")},
         {0, 0x2D, 'b'}},
        {"enter, escape, backspace, tab",
         {press(SDLK_RETURN), press(SDLK_ESCAPE), press(SDLK_BACKSPACE), press(SDLK_TAB)},
         {13, 27, 8, 9}},
        {"keypad enter", {press(SDLK_KP_ENTER)}, {13}},
        {"arrows and editing keys",
         {press(SDLK_UP), press(SDLK_DOWN), press(SDLK_LEFT), press(SDLK_RIGHT), press(SDLK_HOME),
          press(SDLK_END), press(SDLK_PAGEUP), press(SDLK_PAGEDOWN), press(SDLK_INSERT),
          press(SDLK_DELETE)},
         {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D, 0, 0x47,
          0, 0x4F, 0, 0x49, 0, 0x51, 0, 0x52, 0, 0x53}},
        {"function keys",
         {press(SDLK_F1), press(SDLK_F10), press(SDLK_F12)},
         {0, 0x3B, 0, 0x44, 0, 0x86}},
        {"F11 and alt+enter are the window's",
         {press(SDLK_F11), press(SDLK_RETURN, KMOD_RALT)},
         {},
         2},
        {"a held toggle key toggles once", {press(SDLK_F11), press(SDLK_F11, KMOD_NONE, 1)}, {}, 1},
        {"modifiers alone give nothing",
         {press(SDLK_LSHIFT, KMOD_LSHIFT), press(SDLK_RCTRL, KMOD_RCTRL),
          press(SDLK_LALT, KMOD_LALT), press(SDLK_CAPSLOCK), press(SDLK_LGUI, KMOD_LGUI)},
         {}},
        {"keypad without num lock: arrows",
         {press(SDLK_KP_8), press(SDLK_KP_PERIOD)},
         {0, 0x48, 0, 0x53}},
        {"keypad with num lock: digits as text", {press(SDLK_KP_8, KMOD_NUM), text("8")}, {'8'}},
        {"held keys repeat",
         {press(SDLK_a), text("a"), press(SDLK_a, KMOD_NONE, 1), text("a")},
         {'a', 'a'}},
        {"accented letter in the PC character set", {press(SDLK_e), text("\xC3\xA9")}, {0x82}},
        {"characters outside it give nothing",
         {text("\xE2\x82\xAC"), text("\xD0\x96"), text("\xFF")},
         {}},
        {"several characters at once", {text("ok")}, {'o', 'k'}},
        {"overlong forms are no characters", {text("\xC0\xA0"), text("\xC1\xA1x")}, {'x'}},
        {"a cut-off character gives nothing, what follows does", {text("\xC3z")}, {'z'}},
    };
    for (const Case& c : cases) {
        const Outcome o = feed(c.events);
        // EXPECT lets the remaining cases run after a mismatch, and the streamed name tells which
        // row failed.
        EXPECT_EQ(o.codes, c.codes) << c.what;
        EXPECT_EQ(o.toggles, c.toggles) << c.what;
    }
}

// The host's path: each translated key into the PC's keyboard buffer.
TEST(KeyTranslator, EachKeyTakesOneKeystrokeOfTheBuffer) {
    KeyTranslator t;
    EmulatedPc pc;
    std::vector<SDL_Event> events;
    // Twenty events but ten keystrokes: the text after each Alt+X must add nothing, or the buffer
    // would fill before the letters come.
    for (int i = 0; i < 10; ++i) events.insert(events.end(), {press(SDLK_x, KMOD_LALT), text("x")});
    events.push_back(text("abcdefghij"));  // a paste, say: more than fits
    int stored = 0;
    int dropped = 0;
    for (const SDL_Event& e : events) {
        // The conditional yields the counter itself, not a copy, so the addition lands in `stored`
        // or `dropped` according to whether the push succeeded.
        for (DosKey k : t.translate(e).keys) (push_dos_key(pc, k) ? stored : dropped) += 1;
    }
    // Twenty keys are offered, ten Alt+X and ten letters, and fifteen fit. Were an extended key to
    // take two places, the Alt+X presses alone would need twenty.
    EXPECT_EQ(stored, 15);
    EXPECT_EQ(dropped, 5);
    EXPECT_EQ(pc.keys_waiting(), 15u);

    const std::vector<int> read = test::read_dos_keys(pc);
    // Fifteen keystrokes read as 25 bytes, two for each Alt+X and one for each letter. A full
    // buffer refuses new keys and keeps the old, so 'f' to 'j' are the ones missing.
    std::vector<int> want;
    for (int i = 0; i < 10; ++i) want.insert(want.end(), {0, 0x2D});  // Alt+X
    want.insert(want.end(), {'a', 'b', 'c', 'd', 'e'});
    EXPECT_EQ(read, want);
}

}  // namespace
}  // namespace sparkshow::desktop
