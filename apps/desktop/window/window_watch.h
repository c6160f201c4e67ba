// Notices when the window is taken away from outside the program: destroyed
// (a window manager's or xdotool's XDestroyWindow) or its connection to the
// display killed (XKillClient). Either ends the show quietly with status 0,
// as closing the window does.
//
// Under X11 the display's error handlers would otherwise print the failed
// request and exit with status 1 at the next call on the vanished window.
#pragma once

#include <SDL.h>

namespace sparkshow::desktop {

// Starts watching `window` (once it exists). A killed connection ends the
// process at once with status 0; errors about the destroyed window are
// swallowed and mark it gone.
void watch_window(SDL_Window* window);

// Stops watching, after the window was destroyed: first collects the
// display's answers to the calls so far, so that errors about a window
// destroyed from outside still reach the watch.
void unwatch_window();

// The event says the watched window was destroyed; marks it gone.
bool window_destroyed(const SDL_Event& event);

// The watched window no longer exists; nothing more should be drawn.
bool window_gone();

// Ends the process with `status` once the window is gone. SDL's own teardown
// would wait for the vanished window (hiding it waits for an unmap event that
// never comes), so nothing of it runs; written output is flushed.
[[noreturn]] void end_without_window(int status);

}  // namespace sparkshow::desktop
