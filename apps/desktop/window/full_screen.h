// Full screen where no window manager makes it.
//
// SDL asks the window manager to make a window cover its display (the
// _NET_WM_STATE_FULLSCREEN state) and leaves the rest to it. On an X server
// with no window manager (a bare Xvfb, a kiosk) nothing answers, and the
// window would keep its size and place. There, and only there, the window is
// moved over its display here, and back to where it was on the way out.
#pragma once

#include <SDL.h>

namespace sparkshow::desktop {

// Follows SDL's full-screen state of `window` (just set to `full`) where no
// window manager does; does nothing where one runs or the window system is
// not X11.
void follow_full_screen(SDL_Window* window, bool full);

}  // namespace sparkshow::desktop
