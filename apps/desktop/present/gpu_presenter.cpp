// The GPU presenter: the kit's View draws the picture in either look, as it
// does for every host that draws in software, and SDL's renderer takes the
// parts that changed into a texture the drawable's size and shows it pixel
// for pixel. The window then shows exactly the recorder's picture of each
// frame at its size (the sharp rule, the crt look faded by the show's time);
// the renderer's own filtering and blending, which round otherwise, have no
// part in it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "present/presenter.h"
#include "present/renderer_detection.h"

namespace sparkshow::desktop {
namespace {

// Past this many rectangles a frame, the one around them all goes up
// instead: one upload costs less than many small ones.
constexpr std::size_t most_uploads = 32;

void destroy(SDL_Texture*& t) {
    if (t != nullptr) SDL_DestroyTexture(t);
    t = nullptr;
}

class GpuPresenter final : public Presenter {
public:
    GpuPresenter(SDL_Renderer* renderer, look::Look look) : renderer_(renderer), view_(look) {}
    GpuPresenter(const GpuPresenter&) = delete;
    GpuPresenter& operator=(const GpuPresenter&) = delete;
    ~GpuPresenter() override {
        destroy(texture_);
        SDL_DestroyRenderer(renderer_);
    }

    void present(const ViewFrame& frame, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    void device_reset() override {
        destroy(texture_);
        stale_ = true;
    }
    Rect picture() const override { return picture_; }
    SDL_Point drawable() const override { return SDL_Point{width_, height_}; }
    const char* name() const override { return "gpu"; }
    void set_sync_test(int fps) override { view_.set_sync_test(fps); }
    void set_tile(const Tile& tile) override {
        view_.set_tile(tile);
        width_ = -1;  // the picture's place is found anew
    }

private:
    void upload(const Rect& r);

    SDL_Renderer* renderer_;
    View view_;
    SDL_Texture* texture_ = nullptr;  // the picture, the drawable's size
    std::vector<std::uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
    Rect picture_;
    bool stale_ = true;  // the window must be drawn again
};

void GpuPresenter::upload(const Rect& r) {
    const SDL_Rect to{r.x, r.y, r.width, r.height};
    SDL_UpdateTexture(texture_, &to,
                      pixels_.data() + static_cast<std::ptrdiff_t>(r.y) * width_ + r.x,
                      width_ * static_cast<int>(sizeof(std::uint32_t)));
}

void GpuPresenter::present(const ViewFrame& frame, bool only_if_changed) {
    // Every frame reaches the view, drawn or not: the crt look fades by it.
    view_.advance(frame);
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return;
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        picture_ = tile_picture(w, h, view_.tile());
        destroy(texture_);
        pixels_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    }
    if (texture_ == nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, width_, height_);
        if (texture_ == nullptr) return;
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        view_.invalidate();
        stale_ = true;
    }
    const auto drawn = view_.render(pixels_.data(), width_, height_, width_);
    if (only_if_changed && drawn.empty() && !stale_) return;
    if (drawn.size() > most_uploads) {
        Rect all;
        for (const Rect& r : drawn) all = bounding(all, r);
        upload(all);
    } else {
        for (const Rect& r : drawn) upload(r);
    }
    stale_ = false;
    // The renderer's picture is undefined after each present: all of it is
    // drawn again, from the texture.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

}  // namespace

std::unique_ptr<Presenter> make_gpu_presenter(SDL_Window* window, bool vsync, bool any,
                                              look::Look look, std::string& why) {
    Uint32 flags = SDL_RENDERER_ACCELERATED;
    if (vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    if (renderer == nullptr && vsync)
        renderer = SDL_CreateRenderer(window, -1, flags & ~SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        why = SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    // A rasteriser on the CPU draws the texture far slower than the software
    // presenter draws the picture.
    const std::string gl = gl_renderer_name(info);
    const bool soft = (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
                      (info.flags & SDL_RENDERER_SOFTWARE) != 0 || is_software_rasteriser(gl);
    why.clear();
    if (soft) {
        why = "the renderer is a software rasteriser (" +
              (gl.empty() ? std::string(info.name) : gl) + ")";
        if (!any) {
            SDL_DestroyRenderer(renderer);
            return nullptr;
        }
    }
    return std::make_unique<GpuPresenter>(renderer, look);
}

}  // namespace sparkshow::desktop
