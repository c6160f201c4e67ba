// The GPU presenter: SDL's renderer takes the screen as a texture, enlarges
// it by whole numbers into a second one and filters that to the picture.
//
// A picture smaller than the screen in the exact look is drawn by Scaler
// instead, which keeps the brightest pixel where several fall into one (a
// texture filter would average a spark with the black around it), and the
// renderer shows it as it is. At those sizes that is little work.
//
// The crt look is drawn by the renderer too, at the screen's 640x350, from a
// phosphor picture kept in a render target:
// - persistence: each frame the phosphor is darkened for the real time since
//   the last one, x -> x e^(-dt/tau) - s (one rectangle in a blend mode that
//   scales and subtracts), where s = k (1 - e^(-dt/tau)) makes the fade reach
//   black at about the model's black_after_ms; the frame's lit pixels then
//   replace what is there (a texture whose black is transparent);
// - glow: the phosphor blurred by the model's kernel, made separable (a
//   Gaussian across the columns, then one across the lines), by copies of it
//   shifted a pixel at a time and added with the kernel's weights;
// - the exact colour at lit pixels: they are drawn once more on top;
// - scan lines: a column of grey, one texel an output row, holding what the
//   model's beam profile leaves of an evenly lit screen, multiplied over the
//   picture.
// What differs from the software model (look::CrtScreen): colours are 8 bits
// a channel at every step, so dim light fades and glows in coarser steps and
// the glow of very dim light is lost; the fade's floor is subtracted as a
// grey, the same for every colour, so dim colours reach black a little
// sooner than bright ones; the kernel's corner taps beyond its Gaussian are
// not cut off exactly; and scan lines multiply a plain linear blend of the
// two lines around an output row instead of weighting each line by the beam.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "look/crt_screen.h"
#include "look/exact_look.h"
#include "present/presenter.h"
#include "present/renderer_detection.h"

namespace sparkshow::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The phosphor's time constant, and the model's fade: e^(-t/tau) lowered by
// its value at black_after_ms and stretched back to 1, so that it ends there.
constexpr double fade_ms = look::CrtScreen::fade_ms;
const double fade_floor = std::exp(-look::CrtScreen::black_after_ms / fade_ms);
const double fade_lowered = fade_floor / (1.0 - fade_floor);
// Darkening in steps shorter than this would round to no change at all; the
// time is kept for the next frame.
constexpr double shortest_fade_ms = 4.0;
// After this much fading without a change the phosphor is black.
constexpr double settle_ms = 250.0;
// Fading goes on between frames at about this pace.
constexpr double fade_pace_ms = 16.0;

// The glow's kernel as the product of two Gaussians (the model's 0.3 at the
// centre, 53/256 a column away, 38/256 a line away): the weights across the
// columns (scaled so that their sum stays within a byte) and across the
// lines (which take that scale back).
constexpr std::array<std::uint8_t, 4> glow_across = {87, 60, 20, 3};  // at 0, 1, 2, 3 columns
constexpr std::array<std::uint8_t, 3> glow_down = {224, 111, 15};     // at 0, 1, 2 lines
// What of a pixel's own light stays with it: the kernel has nothing at its
// centre, the separable one has 0.3 there.
constexpr std::uint8_t own_light = 179;

// One rectangle darkens the phosphor: dst * (1 - alpha) - grey, its alpha
// kept. OpenGL's renderer takes one operation for colour and alpha alike.
SDL_BlendMode fade_blend() {
    return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                      SDL_BLENDOPERATION_REV_SUBTRACT, SDL_BLENDFACTOR_ZERO,
                                      SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_REV_SUBTRACT);
}

class RendererPresenter final : public Presenter {
public:
    RendererPresenter(SDL_Window* window, SDL_Renderer* renderer, const SDL_RendererInfo& info,
                      bool crt)
        : window_(window), renderer_(renderer), info_(info), crt_(crt) {}
    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;
    ~RendererPresenter() override {
        drop_textures();
        SDL_DestroyRenderer(renderer_);
    }

    void present(const Screen& screen, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    void device_reset() override {
        drop_textures();
        stale_ = true;
    }
    Rect picture() const override { return picture_; }
    SDL_Point drawable() const override { return SDL_Point{width_, height_}; }
    const char* name() const override { return "renderer"; }

private:
    bool prepare();
    bool prepare_crt();
    void upload(const Screen& screen, bool all);
    void draw_small(const Screen& screen);
    SDL_Texture* draw_crt(double elapsed_ms);
    static void drop(SDL_Texture*& t) {
        if (t != nullptr) SDL_DestroyTexture(t);
        t = nullptr;
    }
    void drop_textures() {
        drop(small_);
        drop(big_);
        drop(stream_);
        drop(phosphor_);
        drop(across_);
        drop(composed_);
        drop(lines_);
    }
    SDL_Texture* target(int w, int h) {
        SDL_Texture* t =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (t != nullptr) SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
        return t;
    }
    void fill(SDL_Texture* t) {
        SDL_SetRenderTarget(renderer_, t);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
        SDL_RenderClear(renderer_);
    }

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_RendererInfo info_;
    bool crt_;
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

    // The crt look: the phosphor, its glow across the columns, the picture
    // composed from both at 640x350, and the scan lines at the picture's
    // height; the time of the last frame and what faded since a change.
    SDL_Texture* phosphor_ = nullptr;
    SDL_Texture* across_ = nullptr;
    SDL_Texture* composed_ = nullptr;
    SDL_Texture* lines_ = nullptr;
    int lines_height_ = 0;
    bool lines_plain_ = true;  // no scan lines show at this height
    Clock::time_point last_frame_{};
    Clock::time_point last_draw_{};
    bool timed_ = false;
    double pending_ms_ = 0;  // time not yet faded
    double quiet_ms_ = 0;    // faded since the picture last changed
};

// Makes the textures fit the drawable's current size.
bool RendererPresenter::prepare() {
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        picture_ = picture_rect(w, h);
        drop(big_);
        drop(small_);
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
    if (crt_ && !prepare_crt()) return false;
    // Without the enlarged copy the screen itself is filtered to the picture.
    SDL_SetTextureScaleMode(crt_ ? composed_ : stream_,
                            big_ != nullptr ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    return true;
}

bool RendererPresenter::prepare_crt() {
    auto make = [&](SDL_Texture*& t) {
        if (t == nullptr) {
            t = target(source_width, source_height);
            if (t != nullptr) fill(t);
        }
        return t != nullptr;
    };
    if (!make(phosphor_) || !make(across_) || !make(composed_)) return false;
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetTextureBlendMode(composed_, SDL_BLENDMODE_NONE);
    if (lines_ != nullptr && lines_height_ == picture_.height) return true;

    // The scan lines: what the model draws of a screen lit white all over,
    // a column of it (drawn at the screen's width, where every column shows).
    drop(lines_);
    lines_height_ = picture_.height;
    if (picture_.height <= 0) return true;
    look::CrtScreen white;
    std::vector<std::uint8_t> lit(look::CrtScreen::source_pixels, 15);
    std::array<std::uint32_t, 16> palette{};
    palette[15] = 0xFFFFFFFFu;
    white.advance(lit, palette, 0);
    std::vector<std::uint32_t> drawn(static_cast<std::size_t>(picture_.height) * source_width);
    white.render(drawn.data(), source_width, picture_.height, source_width);
    std::vector<std::uint32_t> column(static_cast<std::size_t>(picture_.height));
    for (std::size_t y = 0; y < column.size(); ++y)
        column[y] = drawn[y * source_width + source_width / 2];
    lines_plain_ = std::all_of(column.begin(), column.end(),
                               [](std::uint32_t c) { return (c & 0xFFFFFFu) == 0xFFFFFFu; });
    lines_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1,
                               picture_.height);
    if (lines_ == nullptr) return false;
    SDL_SetTextureScaleMode(lines_, SDL_ScaleModeNearest);
    SDL_UpdateTexture(lines_, nullptr, column.data(), static_cast<int>(sizeof(std::uint32_t)));
    return SDL_SetTextureBlendMode(lines_, SDL_BLENDMODE_MOD) == 0;
}

// Sends the rows that changed since the last upload (all of them with
// `all`) to the stream: in the crt look, black ones transparent.
void RendererPresenter::upload(const Screen& screen, bool all) {
    int first = 0;
    int last = source_height;
    if (!all) {
        first = changes_.rows_begin();
        last = changes_.rows_end();
        if (first == last) return;
    }
    std::array<std::uint32_t, 16> colours = *screen.argb;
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
void RendererPresenter::draw_small(const Screen& screen) {
    const bool whole = small_fresh_ || *screen.argb != last_argb_;
    small_fresh_ = false;
    last_argb_ = *screen.argb;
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

// The crt look's passes for one frame; the picture at 640x350.
SDL_Texture* RendererPresenter::draw_crt(double elapsed_ms) {
    // Fade: x e^(-dt/tau) - k (1 - e^(-dt/tau)), at least one step a byte.
    pending_ms_ += elapsed_ms;
    SDL_SetRenderTarget(renderer_, phosphor_);
    if (pending_ms_ >= shortest_fade_ms) {
        const double keep = std::exp(-pending_ms_ / fade_ms);
        const double alpha = std::round(255.0 * (1.0 - keep));
        const double grey = std::max(1.0, std::round(255.0 * fade_lowered * (1.0 - keep)));
        SDL_SetRenderDrawBlendMode(renderer_, fade_blend());
        SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(grey), static_cast<Uint8>(grey),
                               static_cast<Uint8>(grey), static_cast<Uint8>(alpha));
        SDL_RenderFillRect(renderer_, nullptr);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        quiet_ms_ += pending_ms_;
        pending_ms_ = 0;
    }
    // The lit pixels shine at their colour.
    SDL_RenderCopy(renderer_, stream_, nullptr, nullptr);

    // Glow across the columns, into its own target...
    fill(across_);
    SDL_SetTextureBlendMode(phosphor_, SDL_BLENDMODE_ADD);
    for (int dx = -3; dx <= 3; ++dx) {
        SDL_SetTextureAlphaMod(phosphor_, glow_across[static_cast<std::size_t>(std::abs(dx))]);
        const SDL_Rect to{dx, 0, source_width, source_height};
        SDL_RenderCopy(renderer_, phosphor_, nullptr, &to);
    }
    SDL_SetTextureAlphaMod(phosphor_, 0xFF);
    // ...then the picture: the phosphor's own light, the glow down the lines
    // added, and the lit pixels exactly.
    SDL_SetRenderTarget(renderer_, composed_);
    SDL_SetTextureBlendMode(phosphor_, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(phosphor_, own_light, own_light, own_light);
    SDL_RenderCopy(renderer_, phosphor_, nullptr, nullptr);
    SDL_SetTextureColorMod(phosphor_, 0xFF, 0xFF, 0xFF);
    SDL_SetTextureBlendMode(across_, SDL_BLENDMODE_ADD);
    for (int dy = -2; dy <= 2; ++dy) {
        SDL_SetTextureAlphaMod(across_, glow_down[static_cast<std::size_t>(std::abs(dy))]);
        const SDL_Rect to{0, dy, source_width, source_height};
        SDL_RenderCopy(renderer_, across_, nullptr, &to);
    }
    SDL_RenderCopy(renderer_, stream_, nullptr, nullptr);
    return composed_;
}

void RendererPresenter::present(const Screen& screen, bool only_if_changed) {
    const Clock::time_point now = Clock::now();
    if (screen.image.size() < std::size_t{source_width} * source_height) return;
    take_changes(changes_, screen);
    const bool same = !stale_ && *screen.argb == last_argb_ && !changes_.any();
    if (only_if_changed && same) {
        // The crt look fades on between frames, at about a frame's pace.
        if (!crt_ || quiet_ms_ >= settle_ms) return;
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
    const bool all = !uploaded_ || *screen.argb != last_argb_;
    last_argb_ = *screen.argb;
    upload(screen, all);
    uploaded_ = true;

    SDL_Texture* shown = stream_;
    if (crt_) {
        const double elapsed =
            timed_ ? std::chrono::duration<double, std::milli>(now - last_frame_).count() : 0.0;
        last_frame_ = now;
        timed_ = true;
        if (!same) quiet_ms_ = 0;
        shown = draw_crt(elapsed);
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
    if (crt_ && !lines_plain_ && lines_ != nullptr) SDL_RenderCopy(renderer_, lines_, nullptr, &to);
    SDL_RenderPresent(renderer_);
    stale_ = false;
}

// Whether the renderer can draw the crt look: render targets, and the blend
// modes its passes use.
bool draws_crt(SDL_Renderer* renderer, std::string& why) {
    if (SDL_RenderTargetSupported(renderer) != SDL_TRUE) {
        why = "the renderer has no render targets for the crt look";
        return false;
    }
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       source_width, source_height);
    bool ok = t != nullptr && SDL_SetRenderDrawBlendMode(renderer, fade_blend()) == 0;
    for (const SDL_BlendMode mode :
         {SDL_BLENDMODE_ADD, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_MOD, SDL_BLENDMODE_NONE})
        ok = ok && SDL_SetTextureBlendMode(t, mode) == 0;
    if (!ok) why = std::string("the renderer cannot blend the crt look (") + SDL_GetError() + ")";
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    if (t != nullptr) SDL_DestroyTexture(t);
    return ok;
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
    if (crt && !draws_crt(renderer, why)) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return std::make_unique<RendererPresenter>(window, renderer, info, crt);
}

}  // namespace sparkshow::desktop
