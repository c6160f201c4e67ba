// Putting the show's own window on the screen without waiting for ever.
//
// Under X11, SDL_ShowWindow asks the display to map the window and then waits
// for the notice that it is mapped, with no limit: a window manager that takes
// over the request (SubstructureRedirect on the root window) and never maps
// the window, or loses the request, would leave the program hanging there.
// SDL asks and waits only while the window is unmapped, so the window is
// mapped here first, with a limit on the wait.
#pragma once

#include <SDL.h>

#include <chrono>

namespace sparkshow::desktop {

// Asks for `window` to be mapped and waits, at most `limit`, until it is;
// false when it still is not, or is gone. An unmapped window is then asked for
// once more (a window manager may have lost the request) and not waited for:
// it shows whenever the window manager maps it, which SDL reports as
// SDL_WINDOWEVENT_SHOWN. True at once where the window system is not X11:
// SDL_ShowWindow does not wait there.
bool map_window(SDL_Window* window, std::chrono::milliseconds limit);

}  // namespace sparkshow::desktop
