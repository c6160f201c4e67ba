// The show's window on Windows: a window of its own (F11 / Alt+Enter full
// screen, borderless on its monitor), the screensaver's window over every
// monitor, or the preview as a child of the settings' little monitor. The
// picture is drawn into a DIB section by the looks and the sharp rule, only
// where it changed, and copied to the window with BitBlt; the frames are
// paced by a high-resolution waitable timer while the window's messages are
// handled.
#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/view.h"
#include "keys.h"
#include "look/look.h"
#include "options.h"

namespace sparkshow::windows {

class PictureWindow {
public:
    using clock = std::chrono::steady_clock;

    PictureWindow() = default;
    PictureWindow(const PictureWindow&) = delete;
    PictureWindow& operator=(const PictureWindow&) = delete;
    ~PictureWindow();

    // Makes the window for `mode` (for the preview, a child of `parent`);
    // false with the reason when it cannot.
    bool open(Mode mode, HWND parent, look::Look look, bool full_screen, std::string& error);
    // The sync test pattern over the picture, `fps` frames a second (0: none).
    void set_sync_test(int fps);
    // Each monitor's picture is `tile` of a wall of screens its size.
    void set_tile(const Tile& tile);

    // Handles the messages that are waiting.
    void pump();
    // Handles messages until `due`, or until the window is to close.
    void wait_until(clock::time_point due);
    // Waits for the next message, and handles it with all that are waiting.
    void wait_for_message();
    // The window was closed, destroyed (a preview's parent went away), or the
    // user stirred in the screensaver.
    bool quitting() const { return quit_; }
    // The keys typed since the last call, for the show.
    std::vector<DosKey> take_keys();
    // The display shows the picture: not while Windows says it is off (its
    // display-state notification, which also ends a wait when it is on again).
    bool display_on() const { return display_on_; }

    // Draws `frame`, whose record of writes and show time run since the last
    // call.
    void present(const ViewFrame& frame);

    // Writes the window's picture (its client area as drawn) to `path` as a
    // 32-bit BMP file, whole or not at all; false when it could not.
    bool save_picture(const std::string& path) const;

    // The window's title (a shared show's countdown).
    void set_title(const std::string& title);

    HWND handle() const { return window_; }
    // The size of the window's picture area (its client area).
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // One 4:3 picture inside the window: the whole client area, or one monitor
    // of the screensaver's.
    struct Screen {
        explicit Screen(look::Look look) : view(look) {}
        RECT area{};  // in the window's client coordinates
        View view;
    };

    static LRESULT CALLBACK procedure(HWND w, UINT message, WPARAM wp, LPARAM lp);
    LRESULT handle_message(HWND w, UINT message, WPARAM wp, LPARAM lp);
    bool screensaver_message(UINT message, WPARAM wp, LPARAM lp);
    void power_setting_changed(const POWERBROADCAST_SETTING& setting);
    void resize(int w, int h);
    void toggle_full_screen();
    void blit(const RECT& r);

    Mode mode_ = Mode::window;
    look::Look look_ = look::Look::exact;
    int sync_fps_ = 0;
    Tile tile_;
    HWND window_ = nullptr;
    HWND parent_ = nullptr;
    HDC window_dc_ = nullptr;
    HDC memory_dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_bitmap_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    HANDLE timer_ = nullptr;
    HPOWERNOTIFY display_note_ = nullptr;
    bool display_on_ = true;
    bool display_back_ = false;  // it came on again since the wait began

    std::vector<Screen> screens_;

    KeyTranslator keys_;
    std::vector<DosKey> typed_;
    bool quit_ = false;
    bool full_screen_ = false;
    WINDOWPLACEMENT placement_{};
    bool pointer_known_ = false;  // the screensaver's first pointer position
    POINT pointer_{};
};

}  // namespace sparkshow::windows
