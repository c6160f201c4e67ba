#include "keys.h"

namespace sparkshow::windows {
namespace {

struct VirtualKey {
    UINT vk;
    const char* name;  // the kit's name of the key (KeyboardEvent.code)
};

// The keys without a character; the rest come as WM_CHAR.
constexpr VirtualKey named_keys[] = {
    {VK_UP, "ArrowUp"},    {VK_DOWN, "ArrowDown"}, {VK_LEFT, "ArrowLeft"}, {VK_RIGHT, "ArrowRight"},
    {VK_HOME, "Home"},     {VK_END, "End"},        {VK_PRIOR, "PageUp"},   {VK_NEXT, "PageDown"},
    {VK_INSERT, "Insert"}, {VK_DELETE, "Delete"},  {VK_F1, "F1"},          {VK_F2, "F2"},
    {VK_F3, "F3"},         {VK_F4, "F4"},          {VK_F5, "F5"},          {VK_F6, "F6"},
    {VK_F7, "F7"},         {VK_F8, "F8"},          {VK_F9, "F9"},          {VK_F10, "F10"},
    {VK_F12, "F12"},
};

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

KeyAction KeyTranslator::translate(UINT message, WPARAM w, LPARAM l) {
    KeyAction action;
    const bool alt = (l & (1L << 29)) != 0;  // the context code: Alt is down
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const auto vk = static_cast<UINT>(w);
            if (vk == VK_F11 || (vk == VK_RETURN && alt)) {
                // Held down, the key repeats; one press toggles once.
                const bool repeat = (l & (1L << 30)) != 0;
                action.toggle_full_screen = !repeat;
                action.handled = true;
                return action;
            }
            for (const VirtualKey& k : named_keys) {
                if (k.vk != vk) continue;
                if (vk == VK_F4 && alt) return action;  // Alt+F4 closes the window
                if (const auto key = dos_key_named(k.name)) action.keys.push_back(*key);
                action.handled = true;
                return action;
            }
            if (message == WM_SYSKEYDOWN && alt &&
                ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))) {
                // The virtual key of a letter is the letter the layout puts on it.
                if (const auto key = dos_alt_key(static_cast<char32_t>(vk)))
                    action.keys.push_back(*key);
                action.handled = true;  // no menu, no beep
            }
            return action;
        }
        case WM_SYSCHAR:
            // Alt with a key: taken at WM_SYSKEYDOWN above, or the system's own (Alt+Space).
            action.handled = alt && ((w >= 'a' && w <= 'z') || (w >= 'A' && w <= 'Z') ||
                                     (w >= '0' && w <= '9') || w == '\r');
            return action;
        case WM_CHAR: {
            action.handled = true;
            const auto c = static_cast<wchar_t>(w);
            if (is_high_surrogate(c)) {
                high_surrogate_ = c;
                return action;
            }
            char32_t code = c;
            if (is_low_surrogate(c)) {
                if (high_surrogate_ == 0) return action;  // half a character: nothing
                code = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) +
                       (static_cast<char32_t>(c) - 0xDC00);
            }
            high_surrogate_ = 0;
            if (code < 0x20) {
                // Enter 13, Backspace 8, Tab 9, Escape 27, Ctrl with a letter 1..26.
                action.keys.push_back(plain_key(static_cast<std::uint8_t>(code)));
            } else if (const auto key = dos_typed_key(code)) {
                action.keys.push_back(*key);
            }
            return action;
        }
        default:
            return action;
    }
}

}  // namespace sparkshow::windows
