// Where the software presenter draws: a buffer of 32-bit pixels the size of
// the window's drawable, and a way to send parts of it to the display.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/geometry.h"

namespace sparkshow::desktop {

// The buffer, for one frame's drawing.
struct Pixels {
    std::uint32_t* base = nullptr;
    std::ptrdiff_t pitch = 0;  // in pixels
    int width = 0;
    int height = 0;
    bool fresh = false;  // what it held was lost: everything must be drawn
};

class Canvas {
public:
    virtual ~Canvas() = default;
    // The buffer, fitted to the drawable's current size; false when there is
    // nothing to draw on now. Each acquire() is followed by one send().
    virtual bool acquire(Pixels& pixels) = 0;
    // Shows `parts` of what was drawn since acquire() (in drawable pixels),
    // or all of it for `whole`.
    virtual void send(std::span<const Rect> parts, bool whole) = 0;
    // 0xAARRGGBB in the buffer's layout.
    virtual std::uint32_t map(std::uint32_t argb) const = 0;
    // Whether the buffer's pixels are laid out as 0x..RRGGBB.
    virtual bool rgb_layout() const = 0;
    virtual const char* name() const = 0;
};

// The window's own surface, through SDL; nullptr with the reason when the
// window has none.
std::unique_ptr<Canvas> make_surface_canvas(SDL_Window* window, std::string& error);

// A Wayland window, drawn through shared memory (wl_shm) on SDL's surface;
// nullptr when the window is no Wayland window (`error` left empty) or, with
// the reason, when the compositor shares no memory.
std::unique_ptr<Canvas> make_wayland_canvas(SDL_Window* window, std::string& error);

// An X window, drawn through shared memory on a connection of its own that
// never waits for the server; nullptr when the window is no X window or the
// server shares no memory with this process.
std::unique_ptr<Canvas> make_x11_canvas(SDL_Window* window);

}  // namespace sparkshow::desktop
