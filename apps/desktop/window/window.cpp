// The show's window: opened, or adopted from another program; full screen,
// its events, and the presenter that draws it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "kept_libraries.h"
#include "present/renderer_detection.h"
#include "present/video.h"
#include "window/foreign_window.h"
#include "window/full_screen.h"
#include "window/window_map.h"
#include "window/window_watch.h"

namespace sparkshow::desktop {
namespace {

constexpr int min_width = 640;
constexpr int min_height = 480;
constexpr double desktop_share = 0.85;  // of the usable desktop a new window takes
// How long a new window may take to be mapped before the show starts without
// it: a window manager maps one within milliseconds, unless it never does.
constexpr std::chrono::milliseconds map_wait{3000};

// The largest window of the picture's shape on a good share of the desktop.
SDL_Point default_window_size() {
    SDL_Rect usable{0, 0, 1024, 768};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        usable = SDL_Rect{0, 0, 1024, 768};
    }
    const double fit_w = std::min(usable.w * desktop_share, usable.h * desktop_share * 4 / 3);
    int w = std::max(min_width, static_cast<int>(fit_w) / 4 * 4);
    return SDL_Point{w, w * 3 / 4 < min_height ? min_height : w * 3 / 4};
}

// Vsync only where the display keeps up with the frame rate: presenting
// would otherwise hold every frame back to the display's pace.
bool vsync_keeps_up(int fps) {
    SDL_DisplayMode mode{};
    return SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 &&
           fps <= mode.refresh_rate + 1;
}

}  // namespace

Video::~Video() {
    presenter_.reset();
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        unwatch_window();
    }
}

namespace {

// Asked for, the renderer is used even when it draws on the CPU; the user
// hears once that the software presenter is faster there.
void say_software_rasteriser(const std::string& why) {
    if (!why.empty())
        std::fprintf(stderr, "sparkshow: %s, slower than --render software\n", why.c_str());
}

}  // namespace

bool Video::open(const Settings& settings, std::string& error) {
    // What SDL's renderer loads (OpenGL, the graphics driver) is still there
    // for a sanitizer build's leak check at exit.
    const KeepNewLibraries keep;
    return settings.screensaver() ? adopt(settings, error) : open_own(settings, error);
}

bool Video::open_own(const Settings& settings, std::string& error) {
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
    switch (settings.drawing) {
        case Drawing::gpu:
            presenter_ = make_gpu_presenter(window_, vsync, true, settings.look, why);
            if (!presenter_)
                std::fprintf(stderr, "sparkshow: no renderer (%s); drawing in software\n",
                             why.c_str());
            else
                say_software_rasteriser(why);
            break;
        case Drawing::automatic:
            if (gpu_device_present())
                presenter_ = make_gpu_presenter(window_, vsync, false, settings.look, why);
            break;
        case Drawing::software:
            break;
    }
    if (!presenter_) {
        presenter_ = make_software_presenter(window_, settings.look, error);
        if (!presenter_) return false;
    }
    presenter_->set_sync_test(settings.sync_test ? settings.fps : 0);
    presenter_->set_tile(settings.tile);
    // Only now: a renderer for OpenGL puts a new X window in the old one's place.
    watch_window(window_);
    // Mapped, the window is only marked shown by SDL; unmapped, SDL would wait
    // for it without end.
    if (map_window(window_, map_wait)) SDL_ShowWindow(window_);
    if (full_screen()) {
        follow_full_screen(window_, true);
        // Full screen hides the pointer everywhere.
        SDL_ShowCursor(SDL_DISABLE);
        cursor_hidden_ = true;
    }
    return true;
}

// The window belongs to the screensaver daemon (or whoever named it): it is
// drawn on and followed, nothing more.
bool Video::adopt(const Settings& settings, std::string& error) {
    const auto id = find_foreign_window(
        settings.target == Target::foreign_window ? settings.window_id : 0, error);
    if (!id) return false;
    adopted_ = true;
    // Files dropped on a window are the owner's business: no drop target.
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    // SDL's renderer needs OpenGL on the window, which for an adopted one must
    // be asked for beforehand; its visual may not suit OpenGL, so only on
    // request. The window's own surface works with any visual.
    const bool gpu = settings.drawing == Drawing::gpu;
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, gpu ? "1" : "0");
    void* const handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(*id));
    window_ = SDL_CreateWindowFrom(handle);
    std::string why;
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
        if (why.empty())
            presenter_ =
                make_gpu_presenter(window_, vsync_keeps_up(settings.fps), true, settings.look, why);
        if (!presenter_)
            std::fprintf(stderr, "sparkshow: no renderer (%s); drawing in software\n", why.c_str());
        else
            say_software_rasteriser(why);
    }
    if (!presenter_) {
        presenter_ = make_software_presenter(window_, settings.look, error);
        if (!presenter_) return false;
    }
    presenter_->set_sync_test(settings.sync_test ? settings.fps : 0);
    presenter_->set_tile(settings.tile);
    return true;
}

bool Video::full_screen() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
           SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void Video::toggle_full_screen() {
    if (adopted_) return;
    const bool full = !full_screen();
    SDL_SetWindowFullscreen(window_, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    follow_full_screen(window_, full);
    presenter_->window_changed();
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    update_cursor(x, y);
}

void Video::hide() {
    if (window_ != nullptr && !adopted_ && !window_gone()) SDL_HideWindow(window_);
}

void Video::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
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
        case SDL_RENDER_TARGETS_RESET:
            presenter_->window_changed();
            break;
        case SDL_RENDER_DEVICE_RESET:
            presenter_->device_reset();
            break;
        default:
            break;
    }
}

}  // namespace sparkshow::desktop
