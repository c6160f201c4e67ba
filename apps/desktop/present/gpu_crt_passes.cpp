// The crt look drawn by SDL's renderer, at the screen's 640x350, from a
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
#include "present/gpu_crt_passes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "look/crt_screen.h"

namespace sparkshow::desktop {
namespace {

// The phosphor's time constant, and the model's fade: e^(-t/tau) lowered by
// its value at black_after_ms and stretched back to 1, so that it ends there.
constexpr double fade_ms = look::CrtScreen::fade_ms;
const double fade_floor = std::exp(-look::CrtScreen::black_after_ms / fade_ms);
const double fade_lowered = fade_floor / (1.0 - fade_floor);
// Darkening in steps shorter than this would round to no change at all; the
// time is kept for the next frame.
constexpr double shortest_fade_ms = 4.0;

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

}  // namespace

SDL_Texture* GpuCrtPasses::target() {
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_TARGET, screen_width, screen_height);
    if (t != nullptr) SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    return t;
}

void GpuCrtPasses::fill(SDL_Texture* t) {
    SDL_SetRenderTarget(renderer_, t);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer_);
}

void GpuCrtPasses::drop() {
    destroy(phosphor_);
    destroy(across_);
    destroy(composed_);
    destroy(lines_);
}

bool GpuCrtPasses::prepare(int height) {
    auto make = [&](SDL_Texture*& t) {
        if (t == nullptr) {
            t = target();
            if (t != nullptr) fill(t);
        }
        return t != nullptr;
    };
    if (!make(phosphor_) || !make(across_) || !make(composed_)) return false;
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetTextureBlendMode(composed_, SDL_BLENDMODE_NONE);
    if (lines_ != nullptr && lines_height_ == height) return true;

    // The scan lines: what the model draws of a screen lit white all over,
    // a column of it (drawn at the screen's width, where every column shows).
    destroy(lines_);
    lines_height_ = height;
    if (height <= 0) return true;
    look::CrtScreen white;
    std::vector<std::uint8_t> lit(look::CrtScreen::source_pixels, 15);
    std::array<std::uint32_t, 16> palette{};
    palette[15] = 0xFFFFFFFFu;
    white.advance(lit, palette, 0);
    std::vector<std::uint32_t> drawn(static_cast<std::size_t>(height) * screen_width);
    white.render(drawn.data(), screen_width, height, screen_width);
    std::vector<std::uint32_t> column(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < column.size(); ++y)
        column[y] = drawn[y * screen_width + screen_width / 2];
    lines_plain_ = std::all_of(column.begin(), column.end(),
                               [](std::uint32_t c) { return (c & 0xFFFFFFu) == 0xFFFFFFu; });
    lines_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, height);
    if (lines_ == nullptr) return false;
    SDL_SetTextureScaleMode(lines_, SDL_ScaleModeNearest);
    SDL_UpdateTexture(lines_, nullptr, column.data(), static_cast<int>(sizeof(std::uint32_t)));
    return SDL_SetTextureBlendMode(lines_, SDL_BLENDMODE_MOD) == 0;
}

SDL_Texture* GpuCrtPasses::draw(SDL_Texture* stream, double elapsed_ms) {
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
    SDL_RenderCopy(renderer_, stream, nullptr, nullptr);

    // Glow across the columns, into its own target...
    fill(across_);
    SDL_SetTextureBlendMode(phosphor_, SDL_BLENDMODE_ADD);
    for (int dx = -3; dx <= 3; ++dx) {
        SDL_SetTextureAlphaMod(phosphor_, glow_across[static_cast<std::size_t>(std::abs(dx))]);
        const SDL_Rect to{dx, 0, screen_width, screen_height};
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
        const SDL_Rect to{0, dy, screen_width, screen_height};
        SDL_RenderCopy(renderer_, across_, nullptr, &to);
    }
    SDL_RenderCopy(renderer_, stream, nullptr, nullptr);
    return composed_;
}

void GpuCrtPasses::cover(const SDL_Rect& to) {
    if (!lines_plain_ && lines_ != nullptr) SDL_RenderCopy(renderer_, lines_, nullptr, &to);
}

bool GpuCrtPasses::supported(SDL_Renderer* renderer, std::string& why) {
    if (SDL_RenderTargetSupported(renderer) != SDL_TRUE) {
        why = "the renderer has no render targets for the crt look";
        return false;
    }
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                       screen_width, screen_height);
    bool ok = t != nullptr && SDL_SetRenderDrawBlendMode(renderer, fade_blend()) == 0;
    for (const SDL_BlendMode mode :
         {SDL_BLENDMODE_ADD, SDL_BLENDMODE_BLEND, SDL_BLENDMODE_MOD, SDL_BLENDMODE_NONE})
        ok = ok && SDL_SetTextureBlendMode(t, mode) == 0;
    if (!ok) why = std::string("the renderer cannot blend the crt look (") + SDL_GetError() + ")";
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    if (t != nullptr) SDL_DestroyTexture(t);
    return ok;
}

}  // namespace sparkshow::desktop
