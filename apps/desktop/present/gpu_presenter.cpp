// The GPU presenter: SDL's renderer takes the screen as a texture, enlarges
// it by whole numbers into a second one and filters that to the picture.
//
// A picture smaller than the screen in the exact look is drawn by Scaler
// instead, which keeps the brightest pixel where several fall into one (a
// texture filter would average a spark with the black around it), and the
// renderer shows it as it is. At those sizes that is little work.
//
// The crt look is drawn by the renderer too, at the screen's 640x350, by the
// passes of gpu_crt_passes.cpp, and scaled as the exact look is.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "look/exact_look.h"
#include "present/gpu_crt_passes.h"
#include "present/presenter.h"
#include "present/renderer_detection.h"

namespace sparkshow::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The crt look fades on between frames at about this pace.
constexpr double fade_pace_ms = 16.0;

class GpuPresenter final : public Presenter {
public:
    GpuPresenter(SDL_Window* window, SDL_Renderer* renderer, const SDL_RendererInfo& info, bool crt)
        : window_(window), renderer_(renderer), info_(info) {
        if (crt) crt_.emplace(renderer);
    }
    GpuPresenter(const GpuPresenter&) = delete;
    GpuPresenter& operator=(const GpuPresenter&) = delete;
    ~GpuPresenter() override {
        drop_textures();
        SDL_DestroyRenderer(renderer_);
    }

    void present(const ViewFrame& screen, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    void device_reset() override {
        drop_textures();
        stale_ = true;
    }
    Rect picture() const override { return picture_; }
    SDL_Point drawable() const override { return SDL_Point{width_, height_}; }
    const char* name() const override { return "gpu"; }

private:
    bool prepare();
    void upload(const ViewFrame& screen, bool all);
    void draw_small(const ViewFrame& screen);
    void drop_textures() {
        destroy(small_);
        destroy(big_);
        destroy(stream_);
        if (crt_) crt_->drop();
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_RendererInfo info_;
    SDL_Texture* stream_ = nullptr;  // the screen, 640x350, nearest
    SDL_Texture* big_ = nullptr;     // the screen enlarged by whole numbers, linear
    int width_ = 0;
    int height_ = 0;
    Rect picture_;
    ScreenChanges changes_;  // since the last present
    std::array<std::uint32_t, 16> last_argb_{};
    std::vector<std::uint32_t> rows_;  // changed rows as the stream takes them
    bool uploaded_ = false;            // the stream holds the screen of the last present
    bool stale_ = true;

    // A picture smaller than the screen in the exact look: drawn by Scaler
    // where the screen changed, into `pixels_` and the texture `small_`.
    bool shrinks_ = false;
    SDL_Texture* small_ = nullptr;
    bool small_fresh_ = true;  // small_ holds nothing yet
    Scaler scaler_;
    ChangedRects rects_;
    std::vector<Rect> changed_;
    std::vector<std::uint32_t> pixels_;

    // The crt look's passes, in that look; the time of its last frame, and
    // of the last picture drawn.
    std::optional<GpuCrtPasses> crt_;
    Clock::time_point last_frame_{};
    Clock::time_point last_draw_{};
    bool timed_ = false;
};

// Makes the textures fit the drawable's current size.
bool GpuPresenter::prepare() {
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        picture_ = picture_rect(w, h);
        destroy(big_);
        destroy(small_);
    }
    shrinks_ = !crt_ && (picture_.width < source_width || picture_.height < source_height);
    if (shrinks_) {
        if (small_ == nullptr) {
            small_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  picture_.width, picture_.height);
            if (small_ == nullptr) return false;
            SDL_SetTextureScaleMode(small_, SDL_ScaleModeNearest);
            scaler_.resize(picture_.width, picture_.height);
            pixels_.assign(static_cast<std::size_t>(picture_.area()), 0);
            small_fresh_ = true;
        }
        return true;
    }
    if (stream_ == nullptr) {
        stream_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, source_width, source_height);
        if (stream_ == nullptr) return false;
        SDL_SetTextureScaleMode(stream_, SDL_ScaleModeNearest);
        if (crt_) SDL_SetTextureBlendMode(stream_, SDL_BLENDMODE_BLEND);
        uploaded_ = false;
    }
    if (big_ == nullptr && (info_.flags & SDL_RENDERER_TARGETTEXTURE) != 0) {
        int kx = (picture_.width + source_width - 1) / source_width;
        int ky = (picture_.height + source_height - 1) / source_height;
        if (info_.max_texture_width > 0) kx = std::min(kx, info_.max_texture_width / source_width);
        if (info_.max_texture_height > 0)
            ky = std::min(ky, info_.max_texture_height / source_height);
        kx = std::max(kx, 1);
        ky = std::max(ky, 1);
        if (kx > 1 || ky > 1) {
            big_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                     kx * source_width, ky * source_height);
            if (big_ != nullptr) SDL_SetTextureScaleMode(big_, SDL_ScaleModeLinear);
        }
    }
    if (crt_ && !crt_->prepare(picture_.height)) return false;
    // Without the enlarged copy the screen itself is filtered to the picture.
    SDL_SetTextureScaleMode(crt_ ? crt_->composed() : stream_,
                            big_ != nullptr ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return true;
}

// Sends the rows that changed since the last upload (all of them with
// `all`) to the stream: in the crt look, black ones transparent.
void GpuPresenter::upload(const ViewFrame& screen, bool all) {
    int first = 0;
    int last = source_height;
    if (!all) {
        first = changes_.rows_begin();
        last = changes_.rows_end();
        if (first == last) return;
    }
    std::array<std::uint32_t, 16> colours = screen.argb;
    if (crt_) {
        for (std::uint32_t& c : colours) c = (c & 0xFFFFFFu) != 0 ? c | 0xFF000000u : 0u;
    }
    rows_.resize(static_cast<std::size_t>(last - first) * source_width);
    look::draw_exact_rows(screen.image.data(), colours, first, last, rows_.data(), source_width);
    const SDL_Rect rows{0, first, source_width, last - first};
    SDL_UpdateTexture(stream_, &rows, rows_.data(),
                      source_width * static_cast<int>(sizeof(std::uint32_t)));
}

// Redraws the picture where the screen changed (all of it on a new texture
// or palette) and sends those pixels to the texture.
void GpuPresenter::draw_small(const ViewFrame& screen) {
    const bool whole = small_fresh_ || screen.argb != last_argb_;
    small_fresh_ = false;
    last_argb_ = screen.argb;
    rects_.update(changes_, changed_, whole);
    Rect drawn;
    for (const Rect& r : changed_)
        drawn = bounding(drawn, scaler_.draw(screen.image.data(), last_argb_.data(), r,
                                             pixels_.data(), picture_.width));
    if (!drawn.empty()) {
        const SDL_Rect to{drawn.x, drawn.y, drawn.width, drawn.height};
        SDL_UpdateTexture(
            small_, &to,
            pixels_.data() + static_cast<std::ptrdiff_t>(drawn.y) * picture_.width + drawn.x,
            picture_.width * static_cast<int>(sizeof(std::uint32_t)));
    }
    // The stream falls behind meanwhile: all of it goes up at the next
    // picture as large as the screen.
    uploaded_ = false;
}

void GpuPresenter::present(const ViewFrame& screen, bool only_if_changed) {
    const Clock::time_point now = Clock::now();
    if (screen.image.size() < std::size_t{source_width} * source_height) return;
    if (screen.written.empty()) {
        changes_.take_all(screen.image.data());
    } else {
        changes_.note(screen.written);
        changes_.take(screen.image.data());
    }
    const bool same = !stale_ && screen.argb == last_argb_ && !changes_.any();
    if (only_if_changed && same) {
        // The crt look fades on between frames, at about a frame's pace.
        if (!crt_ || crt_->settled()) return;
        if (timed_ && now - last_draw_ < std::chrono::duration<double, std::milli>(fade_pace_ms))
            return;
    }
    if (!prepare()) {
        // Nothing was drawn: all of it is drawn next time.
        changes_.forget();
        return;
    }
    if (shrinks_) {
        draw_small(screen);
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
        SDL_RenderClear(renderer_);
        const SDL_Rect to{picture_.x, picture_.y, picture_.width, picture_.height};
        SDL_RenderCopy(renderer_, small_, nullptr, &to);
        SDL_RenderPresent(renderer_);
        stale_ = false;
        return;
    }
    const bool all = !uploaded_ || screen.argb != last_argb_;
    last_argb_ = screen.argb;
    upload(screen, all);
    uploaded_ = true;

    SDL_Texture* shown = stream_;
    if (crt_) {
        const double elapsed =
            timed_ ? std::chrono::duration<double, std::milli>(now - last_frame_).count() : 0.0;
        last_frame_ = now;
        timed_ = true;
        if (!same) crt_->changed();
        shown = crt_->draw(stream_, elapsed);
    }
    last_draw_ = now;
    if (big_ != nullptr && SDL_SetRenderTarget(renderer_, big_) == 0) {
        SDL_RenderCopy(renderer_, shown, nullptr, nullptr);
        shown = big_;
    }
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer_);
    const SDL_Rect to{picture_.x, picture_.y, picture_.width, picture_.height};
    SDL_RenderCopy(renderer_, shown, nullptr, &to);
    if (crt_) crt_->cover(to);
    SDL_RenderPresent(renderer_);
    stale_ = false;
}

}  // namespace

std::unique_ptr<Presenter> make_gpu_presenter(SDL_Window* window, bool vsync, bool any,
                                              look::Look look, std::string& why) {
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
    SDL_GetRendererInfo(renderer, &info);
    if (!any) {
        const std::string gl = gl_renderer_name(info);
        const bool soft = (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
                          (info.flags & SDL_RENDERER_SOFTWARE) != 0 || is_software_rasteriser(gl);
        if (soft) {
            why = "the renderer is a software rasteriser (" +
                  (gl.empty() ? std::string(info.name) : gl) + ")";
            SDL_DestroyRenderer(renderer);
            return nullptr;
        }
    }
    const bool crt = look == look::Look::crt;
    if (crt && !GpuCrtPasses::supported(renderer, why)) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return std::make_unique<GpuPresenter>(window, renderer, info, crt);
}

}  // namespace sparkshow::desktop
