// The window's own surface, which SDL sends to the display.
#include <algorithm>
#include <vector>

#include "present/canvas.h"

namespace sparkshow::desktop {
namespace {

// A 32-bit pixel layout whose channels are whole bytes, so Scaler's blend
// works on it directly.
bool byte_channels(const SDL_PixelFormat* f) {
    // Frames are drawn through a pointer to 32-bit pixels, so a 16-bit or 24-bit surface is turned
    // down before its masks are looked at.
    if (f->BytesPerPixel != 4) return false;
    // Zero passes here because a format without alpha has an Amask of 0; the colour masks are
    // tested against zero separately below. A ten-bit channel such as 0x3FF00000 fails.
    auto lane = [](Uint32 mask) {
        return mask == 0 || mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u ||
               mask == 0xFF000000u;
    };
    return lane(f->Rmask) && lane(f->Gmask) && lane(f->Bmask) && lane(f->Amask) && f->Rmask != 0 &&
           f->Gmask != 0 && f->Bmask != 0;
}

// Each frame is an acquire followed by a send. The window's surface belongs to SDL and is not
// freed here; the shadow belongs to this object.
class SurfaceCanvas final : public Canvas {
public:
    explicit SurfaceCanvas(SDL_Window* window) : window_(window) {}
    SurfaceCanvas(const SurfaceCanvas&) = delete;
    SurfaceCanvas& operator=(const SurfaceCanvas&) = delete;
    ~SurfaceCanvas() override {
        if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    }

    bool acquire(Pixels& pixels) override;
    void send(std::span<const Rect> parts, bool whole) override;
    // Takes 0xRRGGBB and gives the pixel in the target's own layout, with full alpha where it has
    // any. Needs an earlier successful acquire, since target() is null until then.
    std::uint32_t map(std::uint32_t c) const override {
        const SDL_PixelFormat* f = target()->format;
        return SDL_MapRGBA(f, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                           static_cast<Uint8>(c), 0xFF);
    }
    bool rgb_layout() const override {
        const SDL_PixelFormat* f = target()->format;
        return f->Rmask == 0xFF0000u && f->Gmask == 0xFF00u && f->Bmask == 0xFFu;
    }
    const char* name() const override { return "window surface"; }

private:
    SDL_Surface* target() const { return shadow_ != nullptr ? shadow_ : surface_; }

    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* shadow_ = nullptr;  // ARGB8888, when the window's pixels are laid out otherwise
    int width_ = 0;
    int height_ = 0;
    bool locked_ = false;
    std::vector<SDL_Rect> sent_;
};

bool SurfaceCanvas::acquire(Pixels& pixels) {
    // Asked for again each frame, because SDL drops the old surface when the window is resized and
    // the kept pointer would then dangle.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    pixels.fresh = false;
    // The size is compared as well as the pointer, since a new surface may be allocated at the old
    // one's address.
    if (surface != surface_ || surface->w != width_ || surface->h != height_) {
        surface_ = surface;
        width_ = surface->w;
        height_ = surface->h;
        if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
        shadow_ = nullptr;
        if (!byte_channels(surface->format)) {
            shadow_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                     SDL_PIXELFORMAT_ARGB8888);
        }
        pixels.fresh = true;
    }
    if (shadow_ == nullptr && !byte_channels(surface_->format)) return false;  // no memory
    SDL_Surface* t = target();
    // The lock comes before t->pixels is read: for a surface that needs locking, that pointer
    // holds only while it is locked.
    if (SDL_MUSTLOCK(t)) {
        if (SDL_LockSurface(t) != 0) return false;
        locked_ = true;
    }
    pixels.base = static_cast<std::uint32_t*>(t->pixels);
    // SDL counts the pitch in bytes, the canvas in pixels: 2560 becomes 640.
    pixels.pitch = t->pitch / 4;
    pixels.width = t->w;
    pixels.height = t->h;
    return true;
}

void SurfaceCanvas::send(std::span<const Rect> parts, bool whole) {
    SDL_Surface* t = target();
    // SDL does not blit from a locked surface, so this precedes the copying; it also precedes the
    // return for empty parts, so that no lock outlasts its frame.
    if (locked_) {
        SDL_UnlockSurface(t);
        locked_ = false;
    }
    if (whole) {
        if (shadow_ != nullptr) SDL_BlitSurface(shadow_, nullptr, surface_, nullptr);
        SDL_UpdateWindowSurface(window_);
        return;
    }
    if (parts.empty()) return;
    sent_.clear();
    for (const Rect& r : parts) sent_.push_back(SDL_Rect{r.x, r.y, r.width, r.height});
    if (shadow_ != nullptr) {
        for (SDL_Rect r : sent_) {
            // SDL_BlitSurface writes the clipped rectangle back into its destination argument, so
            // it gets a copy and sent_ stays as it was for the update below.
            SDL_Rect to = r;
            SDL_BlitSurface(shadow_, &r, surface_, &to);
        }
    }
    SDL_UpdateWindowSurfaceRects(window_, sent_.data(), static_cast<int>(sent_.size()));
}

}  // namespace

std::unique_ptr<Canvas> make_surface_canvas(SDL_Window* window, std::string& error) {
    // Cleared first so that an older error isn't given as the reason, and an empty text below
    // means this call left none.
    SDL_ClearError();
    if (SDL_GetWindowSurface(window) == nullptr) {
        error = SDL_GetError();
        // SDL says nothing when its video driver has no surface for a window
        // of its own and the renderer behind one is turned off.
        if (error.empty()) {
            const char* driver = SDL_GetCurrentVideoDriver();
            error = std::string("SDL's ") + (driver != nullptr ? driver : "current") +
                    " video driver gives the window no surface to draw on (--render gpu draws "
                    "with its renderer)";
        }
        return nullptr;
    }
    return std::make_unique<SurfaceCanvas>(window);
}

}  // namespace sparkshow::desktop
