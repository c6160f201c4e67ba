// The GPU presenter: SDL's renderer takes the screen as a texture, enlarges
// it by whole numbers into a second one and filters that to the picture.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "presenter.h"
#include "renderer_detection.h"

namespace sparkshow::desktop {
namespace {

// Draws through two textures that prepare() makes when first needed and keeps in step with the
// drawable. stale_ forces a redraw even when the screen itself is unchanged. The presenter owns
// the renderer and both textures, but not the window.
class RendererPresenter final : public Presenter {
public:
    RendererPresenter(SDL_Window* window, SDL_Renderer* renderer, const SDL_RendererInfo& info)
        : window_(window), renderer_(renderer), info_(info) {}
    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;
    ~RendererPresenter() override {
        // SDL_DestroyRenderer frees the renderer's textures as well, so they must go first;
        // afterwards their pointers would dangle.
        drop_textures();
        SDL_DestroyRenderer(renderer_);
    }

    void present(const Screen& screen, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    void device_reset() override {
        // Textures may not survive a device reset; with both pointers null, prepare() creates them
        // anew.
        drop_textures();
        stale_ = true;
    }
    Rect picture() const override { return picture_; }
    SDL_Point drawable() const override { return SDL_Point{width_, height_}; }
    const char* name() const override { return "renderer"; }

private:
    bool prepare();
    void drop_textures() {
        if (big_ != nullptr) SDL_DestroyTexture(big_);
        if (stream_ != nullptr) SDL_DestroyTexture(stream_);
        big_ = nullptr;
        stream_ = nullptr;
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_RendererInfo info_;
    SDL_Texture* stream_ = nullptr;  // the screen, 640x350, nearest
    SDL_Texture* big_ = nullptr;     // the screen enlarged by whole numbers, linear
    int width_ = 0;
    int height_ = 0;
    Rect picture_;
    std::vector<std::uint8_t> last_image_;
    std::array<std::uint32_t, 16> last_argb_{};
    bool stale_ = true;
};

// Makes the textures fit the drawable's current size.
bool RendererPresenter::prepare() {
    int w = 0;
    int h = 0;
    // A drawable without area, or a failed query, leaves sizes and textures as they were, and
    // present() draws nothing.
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        picture_ = picture_rect(w, h);
        // The enlarged texture's factors follow from the picture's size, so it is remade; stream_
        // has the screen's fixed size and stays.
        if (big_ != nullptr) SDL_DestroyTexture(big_);
        big_ = nullptr;
    }
    if (stream_ == nullptr) {
        stream_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, source_width, source_height);
        if (stream_ == nullptr) return false;
        SDL_SetTextureScaleMode(stream_, SDL_ScaleModeNearest);
    }
    if (big_ == nullptr && (info_.flags & SDL_RENDERER_TARGETTEXTURE) != 0) {
        // The factors round up so that, unless the texture limit caps them, the final linear step
        // never enlarges: a 1440x1080 picture gets kx = 2079 / 640 = 3 and ky = 1429 / 350 = 4, a
        // 1920x1400 texture that is then shrunk.
        int kx = (picture_.w + source_width - 1) / source_width;
        int ky = (picture_.h + source_height - 1) / source_height;
        if (info_.max_texture_width > 0) kx = std::min(kx, info_.max_texture_width / source_width);
        if (info_.max_texture_height > 0)
            ky = std::min(ky, info_.max_texture_height / source_height);
        kx = std::max(kx, 1);
        ky = std::max(ky, 1);
        // At 1 by 1 the copy would equal the screen, so big_ stays null, as it does when its
        // creation fails.
        if (kx > 1 || ky > 1) {
            big_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                     kx * source_width, ky * source_height);
            if (big_ != nullptr) SDL_SetTextureScaleMode(big_, SDL_ScaleModeLinear);
        }
    }
    // Without the enlarged copy the screen itself is filtered to the picture.
    SDL_SetTextureScaleMode(stream_, big_ != nullptr ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return true;
}

void RendererPresenter::present(const Screen& screen, bool only_if_changed) {
    // An unchanged screen must still be redrawn after a resize or reset, hence stale_. The
    // four-iterator std::equal also copes with last_image_ still being empty.
    if (only_if_changed && !stale_ && *screen.argb == last_argb_ &&
        std::equal(screen.image.begin(), screen.image.end(), last_image_.begin(),
                   last_image_.end())) {
        return;
    }
    if (!prepare()) return;
    last_image_.assign(screen.image.begin(), screen.image.end());
    last_argb_ = *screen.argb;

    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(stream_, nullptr, &pixels, &pitch) != 0) return;
    const std::uint32_t* argb = screen.argb->data();
    const std::uint8_t* src = screen.image.data();
    for (int y = 0; y < source_height; ++y) {
        // pitch counts bytes and may exceed 640 * 4 = 2560, so each row starts from the byte
        // pointer. src runs on without gaps, so the image must hold all 640x350 indices.
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
        for (int x = 0; x < source_width; ++x) row[x] = argb[*src++ & 0x0Fu];
    }
    SDL_UnlockTexture(stream_);

    SDL_Texture* shown = stream_;
    if (big_ != nullptr && SDL_SetRenderTarget(renderer_, big_) == 0) {
        SDL_RenderCopy(renderer_, stream_, nullptr, nullptr);
        // The window must be the target again before the clear, which would otherwise wipe big_.
        SDL_SetRenderTarget(renderer_, nullptr);
        shown = big_;
    }
    // Clearing blackens the bars around picture_; the back buffer's content is undefined after
    // each SDL_RenderPresent.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer_);
    const SDL_Rect to{picture_.x, picture_.y, picture_.w, picture_.h};
    SDL_RenderCopy(renderer_, shown, nullptr, &to);
    SDL_RenderPresent(renderer_);
    stale_ = false;
}

}  // namespace

std::unique_ptr<Presenter> make_gpu_presenter(SDL_Window* window, bool vsync, bool any,
                                              look::Look look, std::string& why) {
    if (look != look::Look::exact) {
        why = "the " + std::string(look::look_name(look)) + " look is drawn in software";
        return nullptr;
    }
    Uint32 flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    if (renderer == nullptr && vsync)
        renderer = SDL_CreateRenderer(window, -1, flags & ~SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) {
        why = SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info{};
    // Should the query fail, info stays zeroed, and flags of 0 count as software below unless
    // `any` is set.
    SDL_GetRendererInfo(renderer, &info);
    if (!any) {
        const std::string gl = gl_renderer_name(info);
        // The flags alone do not settle it: an OpenGL driver can count as accelerated and still
        // draw on the CPU, hence the look at its name.
        const bool soft = (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
                          (info.flags & SDL_RENDERER_SOFTWARE) != 0 || is_software_rasteriser(gl);
        if (soft) {
            why = "the renderer is a software rasteriser (" +
                  (gl.empty() ? std::string(info.name) : gl) + ")";
            // The presenter takes ownership only at the end, so a refusal has to destroy the
            // renderer here.
            SDL_DestroyRenderer(renderer);
            return nullptr;
        }
    }
    return std::make_unique<RendererPresenter>(window, renderer, info);
}

}  // namespace sparkshow::desktop
