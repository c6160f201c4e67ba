// The crt look's passes on SDL's renderer, for the GPU presenter: a
// phosphor picture kept in a render target, faded by the time between
// frames, its glow and the scan lines (gpu_crt_passes.cpp).
#pragma once

#include <SDL.h>

#include <string>

#include "machine/machine.h"

namespace sparkshow::desktop {

// Destroys a texture, if any, and forgets it.
inline void destroy(SDL_Texture*& t) {
    if (t != nullptr) SDL_DestroyTexture(t);
    t = nullptr;
}

class GpuCrtPasses {
public:
    // After this much fading without a change the phosphor is black.
    static constexpr double settle_ms = 250.0;

    explicit GpuCrtPasses(SDL_Renderer* renderer) : renderer_(renderer) {}
    GpuCrtPasses(const GpuCrtPasses&) = delete;
    GpuCrtPasses& operator=(const GpuCrtPasses&) = delete;

    // Whether `renderer` can draw the passes: render targets, and the blend
    // modes they use; else why not.
    static bool supported(SDL_Renderer* renderer, std::string& why);

    // Makes the render targets, and the scan lines for a picture `height`
    // rows high; false when the renderer cannot.
    bool prepare(int height);
    // One frame's passes over `stream` (the screen, black transparent),
    // `elapsed_ms` after the last; the picture at 640x350.
    SDL_Texture* draw(SDL_Texture* stream, double elapsed_ms);
    // The picture that draw() returns.
    SDL_Texture* composed() const { return composed_; }
    // Lays the scan lines over the picture at `to` on the current target.
    void cover(const SDL_Rect& to);

    // The screen changed: the fading to black starts again.
    void changed() { quiet_ms_ = 0; }
    // Faded to black since the last change.
    bool settled() const { return quiet_ms_ >= settle_ms; }

    // Lets go of the textures (the renderer's resources were lost, or it is
    // about to go).
    void drop();

private:
    SDL_Texture* target();
    void fill(SDL_Texture* t);

    SDL_Renderer* renderer_;
    // The phosphor, its glow across the columns, the picture composed from
    // both at 640x350, and the scan lines at the picture's height.
    SDL_Texture* phosphor_ = nullptr;
    SDL_Texture* across_ = nullptr;
    SDL_Texture* composed_ = nullptr;
    SDL_Texture* lines_ = nullptr;
    int lines_height_ = 0;
    bool lines_plain_ = true;  // no scan lines show at this height
    double pending_ms_ = 0;    // time not yet faded
    double quiet_ms_ = 0;      // faded since the picture last changed
};

}  // namespace sparkshow::desktop
