/*
 * Opens the window the show is drawn in, either its own or one adopted from another program, and
 * puts each screen on it. Video picks one of two presenters: one fills textures through SDL's
 * renderer, the other scales changed parts onto the window's surface and is the fallback when no
 * renderer could be made. Window and device events become marks that make the next present redraw
 * everything, and mouse events keep the pointer's visibility in step with the picture. The
 * presenter must exist before events are handled and must go before the window does.
 */
#include "video.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foreign_window.h"
#include "window_watch.h"

#if defined(__linux__)
#include <unistd.h>
#endif

namespace sparkshow::desktop {
namespace {

// Lower bounds for the size a new window starts with; it can still be shrunk to the smaller
// minimum set in open_own.
constexpr int min_width = 640;
constexpr int min_height = 480;
constexpr double desktop_share = 0.85;  // of the usable desktop a new window takes

// --- drawing on the window's own surface -------------------------------------

// A 32-bit pixel layout whose channels are whole bytes, so Scaler's blend
// works on it directly.
bool byte_channels(const SDL_PixelFormat* f) {
    // A 16-bit layout fails here. A 10-bit one such as ARGB2101010 fails below, because its red
    // mask 0x3FF00000 is not a whole byte. An alpha mask of 0 is accepted, as in XRGB layouts, but
    // the three colours must be there.
    if (f->BytesPerPixel != 4) return false;
    auto lane = [](Uint32 mask) {
        return mask == 0 || mask == 0xFFu || mask == 0xFF00u || mask == 0xFF0000u ||
               mask == 0xFF000000u;
    };
    return lane(f->Rmask) && lane(f->Gmask) && lane(f->Bmask) && lane(f->Amask) && f->Rmask != 0 &&
           f->Gmask != 0 && f->Bmask != 0;
}

// Draws and sends only what changed, unless stale_ asks for everything. window_changed merely sets
// that flag, so the work waits for the next present.
class SurfacePresenter final : public Presenter {
public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
    SurfacePresenter(const SurfacePresenter&) = delete;
    SurfacePresenter& operator=(const SurfacePresenter&) = delete;
    ~SurfacePresenter() override {
        if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    }

    // Asks for the surface once up front so that a failure is reported while the window is being
    // opened; present fetches it again and silently skips the frame if there is none.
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
    // Owned by SDL, so it is not freed here; it is kept to notice when SDL hands out a different
    // one.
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

// Takes on a new window surface. The shadow must be settled before map_palette runs, since the
// colours are mapped for whichever of the two is drawn on.
void SurfacePresenter::attach(SDL_Surface* surface) {
    surface_ = surface;
    width_ = surface->w;
    height_ = surface->h;
    if (shadow_ != nullptr) {
        SDL_FreeSurface(shadow_);
        shadow_ = nullptr;
    }
    if (!byte_channels(surface->format)) {
        // The shadow covers the whole window, bars included, so the same coordinates serve both
        // surfaces when parts are copied across.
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
        // The casts keep the low byte of each shift: 0xFF55AA00 gives red 0x55, green 0xAA and
        // blue 0x00. Alpha is forced to opaque whatever the palette holds.
        pixels_[i] = SDL_MapRGBA(f, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8),
                                 static_cast<Uint8>(c), 0xFF);
    }
}

void SurfacePresenter::present(const Screen& screen, bool only_if_changed) {
    (void)only_if_changed;  // only changes are ever sent
    // SDL replaces the window's surface after a resize, so the pointer from the last frame cannot
    // be relied on. The size is compared as well as the address, because a new surface may be
    // allocated where the old one was.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (surface != surface_ || surface->w != width_ || surface->h != height_) attach(surface);
    // Drawing writes 32-bit pixels, which would overrun the rows of, say, a 16-bit surface, so
    // nothing is drawn directly on an unsuitable layout.
    if (shadow_ == nullptr && !byte_channels(surface_->format)) return;  // no memory for the shadow
    // The tracker sees only colour numbers, so a palette change with the same image would go
    // unnoticed; marking everything stale makes it show.
    if (*screen.argb != argb_) {
        argb_ = *screen.argb;
        map_palette();
        stale_ = true;
    }
    // A stale frame cannot build on what the window already shows, so the tracker is reset before
    // it compares, not after.
    if (stale_) tracker_.forget();
    tracker_.update(screen.image.data(), changed_);
    if (changed_.empty()) return;

    SDL_Surface* target = shadow_ != nullptr ? shadow_ : surface_;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    // SDL gives the pitch in bytes, while the drawing steps in 32-bit pixels: a pitch of 3200
    // becomes 800. It may exceed the width, so rows are found by pitch and not by width_.
    const std::ptrdiff_t pitch = target->pitch / 4;
    auto* base = static_cast<std::uint32_t*>(target->pixels);
    std::uint32_t* origin = base + picture_.y * pitch + picture_.x;
    if (stale_) {
        // The bars are black whatever colour 0 shows.
        const Uint32 bar = SDL_MapRGBA(target->format, 0, 0, 0, 0xFF);
        for (int y = 0; y < height_; ++y) std::fill_n(base + y * pitch, width_, bar);
    }
    sent_.clear();
    // The scaler works relative to the picture's corner, but SDL wants window coordinates. With
    // the picture at 100,0 a drawn part at 20,30 is sent as 120,30.
    for (const Rect& r : changed_) {
        const Rect d = scaler_.draw(screen.image.data(), pixels_.data(), r, origin, pitch);
        if (!d.empty()) sent_.push_back(SDL_Rect{d.x + picture_.x, d.y + picture_.y, d.w, d.h});
    }
    // The lock must be released before the copying below, as SDL does not blit surfaces that are
    // locked.
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    // The bars were repainted too and are not listed in sent_, so the whole window goes out.
    if (stale_) {
        if (shadow_ != nullptr) SDL_BlitSurface(shadow_, nullptr, surface_, nullptr);
        SDL_UpdateWindowSurface(window_);
        stale_ = false;
        return;
    }
    if (sent_.empty()) return;
    if (shadow_ != nullptr) {
        for (SDL_Rect r : sent_) {
            // SDL_BlitSurface writes the clipped area back into its destination rectangle, so it
            // gets a copy of its own.
            SDL_Rect to = r;
            SDL_BlitSurface(shadow_, &r, surface_, &to);
        }
    }
    SDL_UpdateWindowSurfaceRects(window_, sent_.data(), static_cast<int>(sent_.size()));
}

// --- drawing through SDL's renderer -------------------------------------------

#if defined(_WIN32)
#define SPARKSHOW_GL_CALL __stdcall
#else
#define SPARKSHOW_GL_CALL
#endif

// The OpenGL implementation behind the renderer, when it is one and says so.
std::string gl_renderer_name(const SDL_RendererInfo& info) {
    // The prefix also matches SDL's OpenGL ES renderers, such as opengles2. Asking for the name
    // needs a current context; without one the answer is empty.
    if (std::strncmp(info.name, "opengl", 6) != 0 || SDL_GL_GetCurrentContext() == nullptr)
        return {};
    using GetString = const unsigned char*(SPARKSHOW_GL_CALL*)(unsigned int);
    // Looking the function up at run time spares the program from linking to an OpenGL library.
    // The calling convention in the type must match the platform's.
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return {};
    constexpr unsigned int gl_renderer = 0x1F01;
    const unsigned char* name = get_string(gl_renderer);
    return name != nullptr ? reinterpret_cast<const char*>(name) : std::string();
}

// Looks for known software implementations by name, ignoring case. An empty name matches none of
// them, so a renderer that is not OpenGL is judged by its flags alone.
bool is_software_rasteriser(const std::string& gl_name) {
    std::string lower = gl_name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

// Draws the whole picture on each present that is not skipped, in up to two passes: the screen is
// enlarged by whole numbers with hard pixel edges, then scaled smoothly to the picture. This keeps
// pixels evenly wide without the blur of a single smooth enlargement.
class RendererPresenter final : public Presenter {
public:
    RendererPresenter(SDL_Window* window, SDL_Renderer* renderer, const SDL_RendererInfo& info)
        : window_(window), renderer_(renderer), info_(info) {}
    RendererPresenter(const RendererPresenter&) = delete;
    RendererPresenter& operator=(const RendererPresenter&) = delete;
    ~RendererPresenter() override {
        // Textures belong to the renderer, so they are released while it still exists.
        drop_textures();
        SDL_DestroyRenderer(renderer_);
    }

    void present(const Screen& screen, bool only_if_changed) override;
    void window_changed() override { stale_ = true; }
    void device_reset() override {
        // After a device reset the textures are no longer usable; prepare makes them again on the
        // next present.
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
    // Kept for prepare, which needs the texture size limits and whether drawing into a texture is
    // supported.
    SDL_RendererInfo info_;
    SDL_Texture* stream_ = nullptr;  // the screen, 640x350, nearest
    SDL_Texture* big_ = nullptr;     // the screen enlarged by whole numbers, linear
    int width_ = 0;
    int height_ = 0;
    Rect picture_;
    // Starts empty, so it cannot equal a real screen; the comparison in present checks lengths
    // too.
    std::vector<std::uint8_t> last_image_;
    std::array<std::uint32_t, 16> last_argb_{};
    bool stale_ = true;
};

// Makes the textures fit the drawable's current size.
bool RendererPresenter::prepare() {
    int w = 0;
    int h = 0;
    // An output without area, as a window may have while minimised, gives nothing to draw on, so
    // the frame is skipped and stale_ stays as it was.
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        picture_ = picture_rect(w, h);
        // Only the enlarged copy depends on the window's size. The stream texture always has the
        // screen's own size and survives a resize.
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
        // Rounds up so that the second pass shrinks rather than enlarges, unless a texture limit
        // prevents it. For a 640x350 screen and a 1600x1200 picture, kx is 2239 / 640 = 3 and ky
        // is 1549 / 350 = 4, which makes a 1920x1400 texture.
        int kx = (picture_.w + source_width - 1) / source_width;
        int ky = (picture_.h + source_height - 1) / source_height;
        // A limit of 0 means the renderer states none. A limit of 2048 allows at most 2048 / 640 =
        // 3 times the width.
        if (info_.max_texture_width > 0) kx = std::min(kx, info_.max_texture_width / source_width);
        if (info_.max_texture_height > 0)
            ky = std::min(ky, info_.max_texture_height / source_height);
        // A tiny picture or a low limit could give 0, and no texture has zero size. At 1 by 1 the
        // copy would gain nothing, so none is made.
        kx = std::max(kx, 1);
        ky = std::max(ky, 1);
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
    // With only_if_changed the frame is skipped when neither image nor palette differs from the
    // last one taken, unless something made the window stale. Without it, the same screen is
    // presented again.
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
    // A locked streaming texture is write-only and its old contents are not kept, so every pixel
    // is written below.
    if (SDL_LockTexture(stream_, nullptr, &pixels, &pitch) != 0) return;
    const std::uint32_t* argb = screen.argb->data();
    const std::uint8_t* src = screen.image.data();
    for (int y = 0; y < source_height; ++y) {
        // The pitch is in bytes and may include padding, so each row's start is computed on a byte
        // pointer before the cast.
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
        // The mask keeps the index within the 16 palette entries, whatever the upper four bits
        // hold.
        for (int x = 0; x < source_width; ++x) row[x] = argb[*src++ & 0x0Fu];
    }
    SDL_UnlockTexture(stream_);

    SDL_Texture* shown = stream_;
    // If the texture cannot become the target, the screen itself is shown directly. The target
    // must be set back to the window before the final copy, or the picture would not reach it.
    if (big_ != nullptr && SDL_SetRenderTarget(renderer_, big_) == 0) {
        SDL_RenderCopy(renderer_, stream_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        shown = big_;
    }
    // The clear paints the bars black; SDL does not promise that the previous frame survives a
    // present, so it is done each time.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0xFF);
    SDL_RenderClear(renderer_);
    const SDL_Rect to{picture_.x, picture_.y, picture_.w, picture_.h};
    SDL_RenderCopy(renderer_, shown, nullptr, &to);
    SDL_RenderPresent(renderer_);
    // Cleared only after a present, so a frame given up earlier leaves a pending redraw pending.
    stale_ = false;
}

// A renderer for the window on a GPU; nullptr with the reason when there is
// none, or when it turns out to be a software rasteriser and `any` is false.
std::unique_ptr<Presenter> make_renderer(SDL_Window* window, bool vsync, bool any,
                                         std::string& why) {
    // Target textures are asked for because the two-pass enlargement draws into one.
    Uint32 flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    if (vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, flags);
    // A driver may refuse vsync alone, so a second try goes without it before giving up.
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
        // An accelerated flag is not enough: OpenGL may itself run on the processor, which only
        // its renderer name reveals.
        const bool soft = (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
                          (info.flags & SDL_RENDERER_SOFTWARE) != 0 || is_software_rasteriser(gl);
        if (soft) {
            why = "the renderer is a software rasteriser (" +
                  (gl.empty() ? std::string(info.name) : gl) + ")";
            // The window must be free of this renderer before the caller falls back to the
            // window's surface, as SDL does not support using both on one window.
            SDL_DestroyRenderer(renderer);
            return nullptr;
        }
    }
    // From here the presenter owns the renderer and destroys it.
    return std::make_unique<RendererPresenter>(window, renderer, info);
}

// Whether this machine has a GPU device that a renderer could use. Without
// one, every OpenGL is a software rasteriser, and trying one only costs time
// and memory.
bool gpu_device_present() {
#if defined(__linux__)
    // Only existence is tested and either path will do. A device that is present but unusable
    // still leads to an attempt, whose failure make_renderer reports.
    return access("/dev/dri", F_OK) == 0 || access("/dev/nvidia0", F_OK) == 0;
#else
    // There is no such check on other systems, so a renderer is always tried.
    return true;
#endif
}

// The largest window of the picture's shape on a good share of the desktop.
SDL_Point default_window_size() {
    SDL_Rect usable{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        usable = SDL_Rect{0, 0, 1024, 768};
    }
    // Takes the tighter of the two limits as a width, turning the height into one by the 4:3
    // shape. On 1024x768 both come to 870.4.
    const double fit_w = std::min(usable.w * desktop_share, usable.h * desktop_share * 4 / 3);
    // Rounding down to a multiple of 4 makes the 4:3 height a whole number: 870 becomes 868, and
    // 868 * 3 / 4 is 651.
    int w = std::max(min_width, static_cast<int>(fit_w) / 4 * 4);
    return SDL_Point{w, w * 3 / 4 < min_height ? min_height : w * 3 / 4};
}

}  // namespace

Video::~Video() {
    // The presenter's destructor releases the renderer or surface made for this window, so it must
    // run before the window is destroyed.
    presenter_.reset();
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        unwatch_window();
    }
}

namespace {

// Vsync only where the display keeps up with the frame rate: presenting
// would otherwise hold every frame back to the display's pace.
bool vsync_keeps_up(int fps) {
    // The refresh rate is a whole number, and a 59.94 Hz display may be reported as 59; the extra
    // 1 lets 60 frames a second still count. An unknown rate, given as 0, means no vsync.
    SDL_DisplayMode mode{};
    return SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 &&
           fps <= mode.refresh_rate + 1;
}

}  // namespace

bool Video::open(const Settings& settings, std::string& error) {
    return settings.screensaver() ? adopt(settings, error) : open_own(settings, error);
}

bool Video::open_own(const Settings& settings, std::string& error) {
    // The window starts hidden and is shown only once a presenter is ready, so a failed opening
    // does not flash an empty window.
    const SDL_Point size = default_window_size();
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Full screen keeps the window's size for the way back.
    if (settings.full_screen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("sparkshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x,
                               size.y, flags);
    if (window_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    const bool vsync = vsync_keeps_up(settings.fps);

    std::string why;
    // Each case may leave presenter_ empty, which leads to the surface below. An explicit gpu
    // request accepts even a software OpenGL and prints why it failed; automatic refuses one and
    // falls back without a message.
    switch (settings.drawing) {
        case Drawing::gpu:
            presenter_ = make_renderer(window_, vsync, true, why);
            if (!presenter_)
                std::fprintf(stderr, "sparkshow: no renderer (%s); drawing in software\n",
                             why.c_str());
            break;
        case Drawing::automatic:
            if (gpu_device_present()) presenter_ = make_renderer(window_, vsync, false, why);
            break;
        case Drawing::software:
            break;
    }
    if (!presenter_) {
        auto surface = std::make_unique<SurfacePresenter>(window_);
        if (!surface->init(error)) return false;
        presenter_ = std::move(surface);
    }
    // Only now: a renderer for OpenGL puts a new X window in the old one's place.
    watch_window(window_);
    SDL_ShowWindow(window_);
    if (full_screen()) {
        // Full screen hides the pointer everywhere.
        SDL_ShowCursor(SDL_DISABLE);
        // Recorded because update_cursor calls SDL only when the wanted state differs from this
        // one.
        cursor_hidden_ = true;
    }
    return true;
}

// The window belongs to the screensaver daemon (or whoever named it): it is
// drawn on and followed, nothing more.
bool Video::adopt(const Settings& settings, std::string& error) {
    // An id of 0 is passed when the settings name no window; find_foreign_window then has to
    // supply one or fail with the error.
    const auto id = find_foreign_window(
        settings.target == Target::foreign_window ? settings.window_id : 0, error);
    if (!id) return false;
    // Set before anything is created, since the other methods test it to leave the owner's
    // pointer, size and visibility alone.
    adopted_ = true;
    // Files dropped on a window are the owner's business: no drop target.
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    // SDL's renderer needs OpenGL on the window, which for an adopted one must
    // be asked for beforehand; its visual may not suit OpenGL, so only on
    // request. The window's own surface works with any visual.
    const bool gpu = settings.drawing == Drawing::gpu;
    // SDL reads this hint while adopting the window, so it has to be set before
    // SDL_CreateWindowFrom.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, gpu ? "1" : "0");
    void* const handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(*id));
    window_ = SDL_CreateWindowFrom(handle);
    std::string why;
    // If adoption with OpenGL fails, the window is taken without it. The reason stays in why,
    // which then also rules out a renderer below.
    if (window_ == nullptr && gpu) {
        why = SDL_GetError();
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
        window_ = SDL_CreateWindowFrom(handle);
    }
    if (window_ == nullptr) {
        error = SDL_GetError();
        return false;
    }
    watch_window(window_);
    follow_foreign_window(window_);
    if (gpu) {
        // A filled why means the window was adopted without OpenGL, so no renderer is tried and
        // the message gives the earlier reason.
        if (why.empty())
            presenter_ = make_renderer(window_, vsync_keeps_up(settings.fps), true, why);
        if (!presenter_)
            std::fprintf(stderr, "sparkshow: no renderer (%s); drawing in software\n", why.c_str());
    }
    if (!presenter_) {
        auto surface = std::make_unique<SurfacePresenter>(window_);
        if (!surface->init(error)) return false;
        presenter_ = std::move(surface);
    }
    return true;
}

bool Video::full_screen() const {
    // SDL_WINDOW_FULLSCREEN_DESKTOP consists of more than one bit, one of them shared with
    // exclusive full screen, so all of them must be set.
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void Video::toggle_full_screen() {
    if (adopted_) return;
    SDL_SetWindowFullscreen(window_, full_screen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // The surface or output may keep its address and size across the switch, so the redraw is
    // asked for explicitly.
    presenter_->window_changed();
    // No mouse event need follow the switch, so the pointer's position is fetched to settle at
    // once whether it shows.
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    update_cursor(x, y);
}

void Video::hide() {
    // An adopted window stays up because it is not this program's to hide.
    if (window_ != nullptr && !adopted_ && !window_gone()) SDL_HideWindow(window_);
}

// The pointer hides over the picture (everywhere in full screen), so it never
// sits on the fireworks; over the bars of a window it stays.
void Video::update_cursor(int x, int y) {
    if (adopted_) return;  // the pointer is the daemon's
    bool hide_it = full_screen();
    if (!hide_it) {
        int ww = 0;
        int wh = 0;
        // Mouse positions are in window units but the picture is in drawable pixels, and the two
        // differ on high-density displays. In an 800-wide window with a 1600-wide drawable, x =
        // 400 becomes 800.
        SDL_GetWindowSize(window_, &ww, &wh);
        const SDL_Point d = presenter_->drawable();
        const Rect p = presenter_->picture();
        // Guards the divisions below; a window without size leaves the pointer visible.
        if (ww > 0 && wh > 0) {
            const long px = static_cast<long>(x) * d.x / ww;
            const long py = static_cast<long>(y) * d.y / wh;
            hide_it = px >= p.x && px < p.x + p.w && py >= p.y && py < p.y + p.h;
        }
    }
    // Calls SDL only on a change, as this runs for each mouse movement.
    if (hide_it != cursor_hidden_) {
        SDL_ShowCursor(hide_it ? SDL_DISABLE : SDL_ENABLE);
        cursor_hidden_ = hide_it;
    }
}

void Video::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                // After any of these the window's contents may be lost or of the wrong size. The
                // new size itself is not taken from the event; the next present measures it.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                    presenter_->window_changed();
                    break;
                default:
                    break;
            }
            break;
        case SDL_MOUSEMOTION:
            update_cursor(event.motion.x, event.motion.y);
            break;
        // Target textures have lost their contents but still exist, so a full redraw is enough to
        // refill them.
        case SDL_RENDER_TARGETS_RESET:
            presenter_->window_changed();
            break;
        // Here the textures themselves are lost, so the presenter must drop them as well as
        // redraw.
        case SDL_RENDER_DEVICE_RESET:
            presenter_->device_reset();
            break;
        default:
            break;
    }
}

}  // namespace sparkshow::desktop
