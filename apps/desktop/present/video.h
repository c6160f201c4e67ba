// The show's window: the 640x350 screen at the 4:3 shape of a PC monitor,
// sharply scaled, with black bars around it when the window has another shape.
//
// The kit's View draws the picture either way (host/view.h: the same pixels
// as every host and the recorder). Where a GPU renders, SDL's renderer takes
// the parts that changed into a texture and shows it whole each frame. Where
// the renderer would be a software rasteriser (Mesa's llvmpipe and the like),
// that costs more than sending the changed parts of the window's own surface,
// which it then does.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "present/presenter.h"
#include "settings.h"
#include "window/window_watch.h"

namespace sparkshow::desktop {

class Video {
public:
    Video() = default;
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;
    ~Video();

    // Opens the window, the largest 4:3 one that fits comfortably on the
    // desktop (or covering it, for settings.full_screen); or, in screensaver
    // mode, adopts the window named by the settings. False with the reason
    // when no window can be shown.
    bool open(const Settings& settings, std::string& error);

    // Nothing is drawn once the window was destroyed from outside.
    void present(const ViewFrame& frame) {
        if (!window_gone()) presenter_->present(frame, false);
    }
    void present_if_changed(const ViewFrame& frame) {
        if (!window_gone()) presenter_->present(frame, true);
    }

    // Window events, mouse motion and render resets.
    void handle(const SDL_Event& event);
    // Does nothing to an adopted window.
    void toggle_full_screen();
    bool full_screen() const;

    // Takes the window off the screen at once (the program is ending); an
    // adopted window stays as it is, its owner's to take away.
    void hide();

    SDL_Window* window() const { return window_; }
    // The window is the show's own, not another program's.
    bool owns_window() const { return window_ != nullptr && !adopted_; }
    const char* drawing() const { return presenter_ ? presenter_->name() : "none"; }

private:
    bool open_own(const Settings& settings, std::string& error);
    bool adopt(const Settings& settings, std::string& error);
    void update_cursor(int x, int y);

    SDL_Window* window_ = nullptr;
    std::unique_ptr<Presenter> presenter_;
    bool adopted_ = false;  // another program's window
    bool cursor_hidden_ = false;
};

}  // namespace sparkshow::desktop
