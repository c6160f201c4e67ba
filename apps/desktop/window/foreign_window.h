// A window of another program that the show draws into: the screensaver
// daemon's (or its settings' preview), a window named by id, or the root
// window. The window is left as it is: not mapped, unmapped, resized or given
// hints; only its size changes, exposures and destruction are listened to.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sparkshow::desktop {

// The X window to adopt: `id`, or the default screen's root window for 0.
// nullopt with the reason when there is no such window, it is an input-only
// window, or there is no X display.
std::optional<std::uint32_t> find_foreign_window(std::uint32_t id, std::string& error);

// Asks the display for the adopted window's structure (size, destruction) and
// exposure events on SDL's connection, adding to what it selected already.
void follow_foreign_window(SDL_Window* window);

// The top left corner of the window `id` (0: the default screen's root
// window) on its root window: where the screensaver daemon placed the window
// of one monitor. nullopt when there is no such window or no X display.
std::optional<SDL_Point> foreign_window_position(std::uint32_t id);

// Fills the adopted window with black, so that the show's last frame does not
// stay on it (the root window keeps what was drawn on it) once the show ends.
void blacken_foreign_window(SDL_Window* window);

}  // namespace sparkshow::desktop
