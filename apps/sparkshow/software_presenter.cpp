// The software presenter: the window's own surface, drawn by Scaler where the
// screen changed, and only those parts sent to the display.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "presenter.h"

namespace sparkshow::desktop {
namespace {

// A 32-bit pixel layout whose channels are whole bytes, so Scaler's blend
// works on it directly.
bool byte_channels(const SDL_PixelFormat* f) {
    if (f->BytesPerPixel != 4) return false;
    auto lane = [](Uint32 mask) {
        return mask == 0 || mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u ||
               mask == 0xFF000000u;
    };
    return lane(f->Rmask) && lane(f->Gmask) && lane(f->Bmask) && lane(f->Amask) && f->Rmask != 0 &&
           f->Gmask != 0 && f->Bmask != 0;
}

class SurfacePresenter final : public Presenter {
public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
    SurfacePresenter(const SurfacePresenter&) = delete;
    SurfacePresenter& operator=(const SurfacePresenter&) = delete;
    ~SurfacePresenter() override {
        if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    }

    bool init(std::string& error) {
        if (SDL_GetWindowSurface(window_) == nullptr) {
            error = SDL_GetError();
            return false;
        }
        return true;
    }

    void present(const Screen& screen, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    Rect picture() const override { return picture_; }
    SDL_Point drawable() const override { return SDL_Point{width_, height_}; }
    const char* name() const override { return "window surface"; }

private:
    void attach(SDL_Surface* surface);
    void map_palette();

    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* shadow_ = nullptr;  // ARGB8888, when the window's pixels are laid out otherwise
    int width_ = 0;
    int height_ = 0;
    Rect picture_;
    Scaler scaler_;
    DirtyTracker tracker_;
    std::array<std::uint32_t, 16> argb_{};
    std::array<std::uint32_t, 16> pixels_{};  // argb_ in the drawn surface's layout
    std::vector<Rect> changed_;
    std::vector<SDL_Rect> sent_;
    bool stale_ = true;  // everything must be drawn and sent again
};

void SurfacePresenter::attach(SDL_Surface* surface) {
    surface_ = surface;
    width_ = surface->w;
    height_ = surface->h;
    if (shadow_ != nullptr) {
        SDL_FreeSurface(shadow_);
        shadow_ = nullptr;
    }
    if (!byte_channels(surface->format)) {
        shadow_ = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_ARGB8888);
    }
    picture_ = picture_rect(width_, height_);
    scaler_.resize(picture_.w, picture_.h);
    map_palette();
    stale_ = true;
}

void SurfacePresenter::map_palette() {
    const SDL_PixelFormat* f = shadow_ != nullptr ? shadow_->format : surface_->format;
    for (std::size_t i = 0; i < argb_.size(); ++i) {
        const std::uint32_t c = argb_[i];
        pixels_[i] = SDL_MapRGBA(f, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                                 static_cast<Uint8>(c), 0xFF);
    }
}

void SurfacePresenter::present(const Screen& screen, bool only_if_changed) {
    (void)only_if_changed;  // only changes are ever sent
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (surface != surface_ || surface->w != width_ || surface->h != height_) attach(surface);
    if (shadow_ == nullptr && !byte_channels(surface_->format)) return;  // no memory for the shadow
    if (*screen.argb != argb_) {
        argb_ = *screen.argb;
        map_palette();
        stale_ = true;
    }
    if (stale_) tracker_.forget();
    tracker_.update(screen.image.data(), changed_);
    if (changed_.empty()) return;

    SDL_Surface* target = shadow_ != nullptr ? shadow_ : surface_;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    const std::ptrdiff_t pitch = target->pitch / 4;
    auto* base = static_cast<std::uint32_t*>(target->pixels);
    std::uint32_t* origin = base + picture_.y * pitch + picture_.x;
    if (stale_) {
        // The bars are black whatever colour 0 shows.
        const Uint32 bar = SDL_MapRGBA(target->format, 0, 0, 0, 0xFF);
        for (int y = 0; y < height_; ++y) std::fill_n(base + y * pitch, width_, bar);
    }
    sent_.clear();
    for (const Rect& r : changed_) {
        const Rect d = scaler_.draw(screen.image.data(), pixels_.data(), r, origin, pitch);
        if (!d.empty()) sent_.push_back(SDL_Rect{d.x + picture_.x, d.y + picture_.y, d.w, d.h});
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (stale_) {
        if (shadow_ != nullptr) SDL_BlitSurface(shadow_, nullptr, surface_, nullptr);
        SDL_UpdateWindowSurface(window_);
        stale_ = false;
        return;
    }
    if (sent_.empty()) return;
    if (shadow_ != nullptr) {
        for (SDL_Rect r : sent_) {
            SDL_Rect to = r;
            SDL_BlitSurface(shadow_, &r, surface_, &to);
        }
    }
    SDL_UpdateWindowSurfaceRects(window_, sent_.data(), static_cast<int>(sent_.size()));
}

}  // namespace

std::unique_ptr<Presenter> make_software_presenter(SDL_Window* window, std::string& error) {
    auto surface = std::make_unique<SurfacePresenter>(window);
    if (!surface->init(error)) return nullptr;
    return surface;
}

}  // namespace sparkshow::desktop
