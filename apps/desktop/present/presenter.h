// What draws the show's window: the picture of the 640x350 screen, scaled to
// the window, by one of two presenters (see video.h for when each is used).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/changed_rects.h"
#include "host/screen_changes.h"
#include "host/sharp_scaler.h"
#include "host/view.h"
#include "look/look.h"

namespace sparkshow::desktop {

// The emulated screen, as the presenters call it.
inline constexpr int source_width = screen_width;
inline constexpr int source_height = screen_height;

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows `frame` (its record of writes and show time since the last
    // call). With `only_if_changed`, does nothing unless the screen or the
    // window changed since the last call.
    virtual void present(const ViewFrame& frame, bool only_if_changed) = 0;
    // The window's size changed, or its content was lost (exposed, reset).
    virtual void window_changed() = 0;
    // The GPU's resources were lost.
    virtual void device_reset() { window_changed(); }
    // The drawable's size and the picture's rectangle in it, in pixels.
    virtual SDL_Point drawable() const = 0;
    virtual Rect picture() const = 0;
    virtual const char* name() const = 0;
    // The sync test pattern over the picture, `fps` frames a second (0: none).
    virtual void set_sync_test(int fps) = 0;
    // The window is `tile` of a wall: it shows its part of the wall's picture.
    virtual void set_tile(const Tile& tile) = 0;
};

// Draws on the window's own surface in `look` (the kit's View), sending
// only what changed; nullptr with the reason when the window has no surface.
std::unique_ptr<Presenter> make_software_presenter(SDL_Window* window, look::Look look,
                                                   std::string& error);

class Canvas;
// The same on `canvas`.
std::unique_ptr<Presenter> make_software_presenter(std::unique_ptr<Canvas> canvas, look::Look look);

// The GPU presenter: the kit's View draws `look`, SDL's accelerated renderer
// shows it through a texture, pixel for pixel; nullptr with the reason when
// there is none, or when it turns out to be a software rasteriser (slower
// than the software presenter) and `any` is false. With `any`, a software
// rasteriser's presenter comes with `why` saying so (empty otherwise).
std::unique_ptr<Presenter> make_gpu_presenter(SDL_Window* window, bool vsync, bool any,
                                              look::Look look, std::string& why);

}  // namespace sparkshow::desktop
