// The screensaver's settings dialog: the show (a new one each time or a fixed
// clock word), frames a second, sound, look and a shared show's start, kept
// where /s and /p read them (registry.h). OK saves what is valid, and says
// what is not; Cancel leaves everything as it was.
#pragma once

#include <windows.h>

namespace sparkshow::windows {

// Shows the dialog, modal, owned by `owner` (none: the foreground window);
// returns when it is closed.
void run_settings_dialog(HWND owner);

}  // namespace sparkshow::windows
