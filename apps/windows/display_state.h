// What Windows' display-state notification says (the power setting
// GUID_CONSOLE_DISPLAY_STATE, in WM_POWERBROADCAST's PBT_POWERSETTINGCHANGE):
// its data is 0 when the display is off, 1 when on, 2 when dimmed. Plain C++,
// so that the rule is tested off Windows too.
#pragma once

#include <cstdint>
#include <optional>

namespace sparkshow::windows {

// Whether the display shows the picture for the notification's `data`: off
// shows nothing, on and dimmed do. None for a value Windows does not
// document, which leaves the state as it was.
constexpr std::optional<bool> display_shows_picture(std::uint32_t data) {
    switch (data) {
        case 0:
            return false;
        case 1:
        case 2:
            return true;
        default:
            return std::nullopt;
    }
}

}  // namespace sparkshow::windows
