/*
 * Shows the picture in a window of its own, over all monitors or inside a preview parent. Views
 * draw into a 32-bit bitmap in memory, and blit() copies parts of it to the window, both for new
 * frames and for WM_PAINT. open() comes first and makes the window, its device contexts and the
 * bitmap; after that the caller alternates waiting with present(). The waits also dispatch window
 * messages, whose handlers do little more than record state: a wish to quit, typed keys, the
 * display's power. Each resize replaces the bitmap and rebuilds the list of screens.
 */
#include "window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "display_state.h"
#include "host/geometry.h"
#include "text.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Some SDK headers lack this name. Where the system refuses the flag at run time, open() falls
// back to a plain timer.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace sparkshow::windows {
namespace {

// The power setting of the display's state (GUID_CONSOLE_DISPLAY_STATE),
// here so that no GUID library is linked for it.
constexpr GUID display_state_setting = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

constexpr wchar_t window_class[] = L"sparkshow";
constexpr wchar_t window_title[] = L"sparkshow";

// How far the pointer may wander before the screensaver ends: a mouse on a
// shaken desk, not a hand on it.
constexpr int pointer_slack = 4;

// Used both to create the window and to bring its frame back after full screen, so the two always
// match.
constexpr DWORD own_window_style = WS_OVERLAPPEDWINDOW;

bool register_class(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    // CS_OWNDC gives the window a private device context, which is why open() can fetch it once
    // and keep it. The redraw styles invalidate the whole client area when its size changes.
    c.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = procedure;
    c.hInstance = instance;
    c.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    c.hIconSm = c.hIcon;
    c.hCursor = nullptr;  // none over the picture
    c.hbrBackground = nullptr;
    c.lpszClassName = window_class;
    // A class that is already registered is as good as a new one, so another window can be opened
    // in the same process.
    return RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

std::string last_error_text(const char* what) {
    // Read before any string is built, since another call could replace the code. Callers must
    // likewise call this directly after the failure.
    const DWORD code = GetLastError();
    return std::string(what) + " (error " + std::to_string(code) + ")";
}

// The LPARAM carries the address of the caller's vector; returning TRUE asks for the next monitor.
BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT r, LPARAM list) {
    reinterpret_cast<std::vector<RECT>*>(list)->push_back(*r);
    return TRUE;
}

}  // namespace

PictureWindow::~PictureWindow() {
    // The bitmap has to leave the device context before it is deleted, because GDI does not delete
    // a selected bitmap. Each handle is tested, so this also cleans up after an open() that failed
    // halfway.
    if (memory_dc_ != nullptr) {
        SelectObject(memory_dc_, old_bitmap_);
        DeleteDC(memory_dc_);
    }
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (display_note_ != nullptr) UnregisterPowerSettingNotification(display_note_);
    // DestroyWindow sends WM_DESTROY to this object while it still exists, and the handler clears
    // window_.
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
    if (timer_ != nullptr) CloseHandle(timer_);
}

bool PictureWindow::open(Mode mode, HWND parent, look::Look look, bool full_screen,
                         std::string& error) {
    mode_ = mode;
    look_ = look;
    parent_ = parent;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!register_class(instance, procedure)) {
        error = last_error_text("cannot register the window class");
        return false;
    }
    // A high-resolution timer where Windows has one (10, 1803 on), else a
    // plain one, which waits to the system's timer tick.
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                    TIMER_ALL_ACCESS);
    if (timer_ == nullptr) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) {
        error = last_error_text("cannot make a timer");
        return false;
    }

    DWORD style = own_window_style;
    DWORD ex_style = 0;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int w = 0;
    int h = 0;
    HWND owner = nullptr;
    switch (mode) {
        case Mode::window: {
            // 4:3, as large as fits comfortably in the work area of the
            // primary monitor.
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            // With a work area of 1920 by 1040 the limits are 1600 and 866. The height becomes
            // min(866, 1600 * 3 / 4 = 1200) = 866 and the width 866 * 4 / 3 = 1154. The height
            // does not go below 240.
            const int avail_w = (work.right - work.left) * 5 / 6;
            const int avail_h = (work.bottom - work.top) * 5 / 6;
            const int ch = std::max(240, std::min(avail_h, avail_w * 3 / 4));
            RECT r{0, 0, ch * 4 / 3, ch};
            // Grows the rectangle by the frame and title bar, so that the client area, not the
            // outer window, has the 4:3 size. The left and top edges can become negative, hence
            // the subtraction for w and h.
            AdjustWindowRectEx(&r, style, FALSE, ex_style);
            w = r.right - r.left;
            h = r.bottom - r.top;
            break;
        }
        case Mode::screensaver:
            // One window over the whole virtual screen (every monitor).
            style = WS_POPUP;
            ex_style = WS_EX_TOPMOST;
            // The virtual screen's origin is negative when a monitor lies left of or above the
            // primary one.
            x = GetSystemMetrics(SM_XVIRTUALSCREEN);
            y = GetSystemMetrics(SM_YVIRTUALSCREEN);
            w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
            h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
            break;
        case Mode::preview: {
            RECT r{};
            // The handle came from the command line, so it may name no window at all or one that
            // has already closed.
            if (!IsWindow(parent) || !GetClientRect(parent, &r)) {
                error = "no window " + std::to_string(reinterpret_cast<std::uintptr_t>(parent));
                return false;
            }
            style = WS_CHILD;
            owner = parent;
            x = 0;
            y = 0;
            w = r.right;
            h = r.bottom;
            break;
        }
    }
    // Passing `this` is what lets procedure() tie the window to the object while the window is
    // still being created.
    window_ = CreateWindowExW(ex_style, window_class, window_title, style, x, y, w, h, owner,
                              nullptr, instance, this);
    if (window_ == nullptr) {
        error = last_error_text("cannot make the window");
        return false;
    }
    // Windows says at once whether the display is on, then at each change.
    // Without the notification (an older system) the display counts as on.
    display_note_ = RegisterPowerSettingNotification(window_, &display_state_setting,
                                                     DEVICE_NOTIFY_WINDOW_HANDLE);
    window_dc_ = GetDC(window_);
    memory_dc_ = CreateCompatibleDC(window_dc_);
    RECT client{};
    GetClientRect(window_, &client);
    // A WM_SIZE sent during creation finds no memory_dc_ and is ignored by resize(), so the first
    // bitmap is made here.
    resize(client.right, client.bottom);
    // Done before the window is shown, so it does not first appear with its frame.
    if (full_screen && mode == Mode::window) toggle_full_screen();
    // The preview is shown without being activated, which leaves the focus with the dialog around
    // it.
    ShowWindow(window_, mode == Mode::preview ? SW_SHOWNA : SW_SHOW);
    if (mode != Mode::preview) SetForegroundWindow(window_);
    UpdateWindow(window_);
    return true;
}

LRESULT CALLBACK PictureWindow::procedure(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    // The object's address is stored with the first message that carries it. Messages before that
    // find no object and get the default handling. window_ is set here too, because handlers may
    // need it before CreateWindowExW returns.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<PictureWindow*>(create->lpCreateParams)->window_ = w;
    }
    auto* self = reinterpret_cast<PictureWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(w, message, wp, lp);
    return self->handle_message(w, message, wp, lp);
}

// True means the message is used up; false lets handle_message() go on with it.
bool PictureWindow::screensaver_message(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
        case WM_MOUSEWHEEL:
            quit_ = true;
            return true;
        case WM_MOUSEMOVE: {
            // The coordinates are signed 16-bit values; without the casts -1 would read as 65535.
            const POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            // The first move only records where the pointer is, since Windows can send one when a
            // window appears under a resting mouse. Later moves are measured from that point, not
            // from the previous move, so slow drift adds up: from x = 100, 104 still plays on and
            // 105 ends it.
            if (!pointer_known_) {
                pointer_known_ = true;
                pointer_ = p;
            } else if (std::abs(p.x - pointer_.x) > pointer_slack ||
                       std::abs(p.y - pointer_.y) > pointer_slack) {
                quit_ = true;
            }
            return true;
        }
        case WM_ACTIVATEAPP:
            if (wp == FALSE) quit_ = true;  // another program took over
            return false;
        default:
            return false;
    }
}

LRESULT PictureWindow::handle_message(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (mode_ == Mode::screensaver && screensaver_message(message, wp, lp)) return 0;
    switch (message) {
        case WM_SIZE:
            // A minimised window reports a size of 0; skipping it keeps the bitmap for the
            // restore.
            if (wp != SIZE_MINIMIZED) resize(LOWORD(lp), HIWORD(lp));
            return 0;
        case WM_ERASEBKGND:
            return 1;  // the picture covers every pixel
        case WM_DPICHANGED:
            // Moved to a monitor of another scale: the size Windows suggests
            // keeps the window as large on it as it looked before.
            if (mode_ == Mode::window && !full_screen_) {
                const auto* r = reinterpret_cast<const RECT*>(lp);
                SetWindowPos(w, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        // The bitmap still holds the last picture, so a repaint needs no drawing by the views.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(w, &ps);
            blit(ps.rcPaint);
            EndPaint(w, &ps);
            return 0;
        }
        case WM_SETCURSOR:
            // The pointer is hidden over the picture only; on the frame the default handling keeps
            // the sizing arrows.
            if (LOWORD(lp) == HTCLIENT) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        // Windows uses the low four bits of wp itself, so they are masked off before the
        // comparison.
        case WM_SYSCOMMAND:
            // A running screensaver starts no other, nor does a monitor's
            // power saving end the show.
            if ((wp & 0xFFF0) == SC_SCREENSAVE) return 0;
            break;
        case WM_POWERBROADCAST:
            if (wp == PBT_POWERSETTINGCHANGE && lp != 0)
                power_setting_changed(*reinterpret_cast<const POWERBROADCAST_SETTING*>(lp));
            return TRUE;
        // Only asks to quit. The window stays until the destructor, so the caller's loop can
        // finish its frame with valid handles.
        case WM_CLOSE:
            quit_ = true;
            return 0;
        case WM_DESTROY:
            // A preview's window goes with its parent.
            quit_ = true;
            // The handle is dead from here on; clearing it keeps present(), set_title() and the
            // destructor from using it.
            window_ = nullptr;
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
        case WM_SYSCHAR: {
            // In the other modes keys are not collected: the screensaver has already ended on the
            // key press, and the preview leaves keys to the default handling.
            if (mode_ != Mode::window) break;
            const KeyAction action = keys_.translate(message, wp, lp);
            if (action.toggle_full_screen) toggle_full_screen();
            typed_.insert(typed_.end(), action.keys.begin(), action.keys.end());
            // A key that translate() does not claim goes on to DefWindowProcW, so system key
            // combinations keep their meaning.
            if (action.handled) return 0;
            break;
        }
        default:
            break;
    }
    return DefWindowProcW(w, message, wp, lp);
}

void PictureWindow::power_setting_changed(const POWERBROADCAST_SETTING& setting) {
    if (!IsEqualGUID(setting.PowerSetting, display_state_setting) ||
        setting.DataLength < sizeof(DWORD))
        return;
    DWORD data = 0;
    // Data is declared as a byte array, so the DWORD is copied out instead of being read through a
    // cast pointer.
    std::memcpy(&data, setting.Data, sizeof data);
    const std::optional<bool> on = display_shows_picture(data);
    // A state without a clear answer leaves the last known one in place.
    if (!on) return;
    // Only a change from off to on sets the flag, so a repeated "on" does not cut a wait short.
    if (*on && !display_on_) display_back_ = true;
    display_on_ = *on;
}

void PictureWindow::pump() {
    MSG m;
    // The null window takes in messages for all windows of this thread and also WM_QUIT, which
    // belongs to none. WM_QUIT is turned into quit_, and the loop goes on until the queue is
    // empty.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            quit_ = true;
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    // The parent may belong to another process, so its end is also checked here and not left to
    // WM_DESTROY alone.
    if (mode_ == Mode::preview && !IsWindow(parent_)) quit_ = true;
}

// Returns at `due`, or earlier when quitting or when the display comes back on. A caller must
// therefore not take the return as proof that the time has come.
void PictureWindow::wait_until(clock::time_point due) {
    // Forgets a return of the display from before this wait, which would otherwise end it at once.
    display_back_ = false;
    for (;;) {
        pump();
        // Read after pump(), since handling messages can itself take time.
        const clock::time_point now = clock::now();
        // The display on again ends the wait: the show goes on at once.
        if (quit_ || now >= due || std::exchange(display_back_, false)) return;
        LARGE_INTEGER when;
        // Negative: relative, in 100 ns units.
        when.QuadPart = -std::max<long long>(
            1, std::chrono::duration_cast<std::chrono::nanoseconds>(due - now).count() / 100);
        // If the timer cannot be set, the loop falls back to checking the clock about every
        // millisecond.
        if (!SetWaitableTimer(timer_, &when, 0, nullptr, nullptr, FALSE)) {
            Sleep(1);
            continue;
        }
        // MWMO_INPUTAVAILABLE makes the call return for input that is already in the queue;
        // without it the wait could sleep on messages seen but not removed. A wake by a message
        // goes round the loop, which sets the timer again for the time that is left.
        const DWORD woke =
            MsgWaitForMultipleObjectsEx(1, &timer_, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0) {
            // Handles what arrived during the wait, so that the next frame already sees those
            // keys.
            pump();
            return;
        }
    }
}

void PictureWindow::wait_for_message() {
    // After a wish to quit no further message may come, and the wait below has no time limit.
    if (quit_) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    pump();
}

std::vector<DosKey> PictureWindow::take_keys() {
    // The swap empties typed_, so each key is handed out once, in the order typed.
    std::vector<DosKey> keys;
    keys.swap(typed_);
    return keys;
}

void PictureWindow::resize(int w, int h) {
    // Nothing to do before the device context exists, for an empty area, or when the size is
    // unchanged and a bitmap is already there.
    if (memory_dc_ == nullptr || w <= 0 || h <= 0 ||
        (w == width_ && h == height_ && bitmap_ != nullptr))
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The new bitmap is made before the old one is released, so a failure leaves bitmap_, pixels_
    // and the sizes consistent with each other.
    HBITMAP bitmap = CreateDIBSection(window_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return;  // keeps the old picture
    if (bitmap_ != nullptr) {
        SelectObject(memory_dc_, old_bitmap_);
        DeleteObject(bitmap_);
    }
    bitmap_ = bitmap;
    // The context holds its original bitmap at this point, on the first call as on later ones, so
    // old_bitmap_ is again the one to put back.
    old_bitmap_ = SelectObject(memory_dc_, bitmap_);
    // This memory belongs to the bitmap and goes with it, so no pointer into it may be kept across
    // a resize.
    pixels_ = static_cast<std::uint32_t*>(bits);
    width_ = w;
    height_ = h;
    // Starts all black. Parts of the virtual screen that lie on no monitor stay that way.
    std::fill_n(pixels_, static_cast<std::size_t>(w) * h, 0u);

    // The screensaver shows the same show on every monitor, each at 4:3
    // between bars of its own; elsewhere the client area is one picture.
    std::vector<RECT> areas;
    if (mode_ == Mode::screensaver) {
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&areas));
        // Monitors are reported in virtual-screen coordinates, the bitmap counts from the window's
        // corner. With the window at x = -1920, a monitor at -1920 moves to 0 and the primary one
        // to 1920.
        POINT origin{0, 0};
        ClientToScreen(window_, &origin);
        for (RECT& a : areas) OffsetRect(&a, -origin.x, -origin.y);
    }
    if (areas.empty()) areas.push_back(RECT{0, 0, w, h});
    // The views are made anew, so what they had been told is lost; that is why the tile and the
    // sync rate are kept in members and applied again here.
    screens_.clear();
    screens_.reserve(areas.size());
    for (const RECT& a : areas) {
        Screen& screen = screens_.emplace_back(look_);
        screen.area = a;
        screen.view.set_sync_test(sync_fps_);
        screen.view.set_tile(tile_);
    }
}

// Applies to the present screens and is remembered for those a later resize makes. It can be
// called before open(), when there are no screens yet.
void PictureWindow::set_tile(const Tile& tile) {
    tile_ = tile;
    for (Screen& s : screens_) s.view.set_tile(tile);
}

void PictureWindow::set_sync_test(int fps) {
    sync_fps_ = fps;
    for (Screen& s : screens_) s.view.set_sync_test(fps);
}

void PictureWindow::toggle_full_screen() {
    if (mode_ != Mode::window) return;
    if (!full_screen_) {
        // Borderless over the monitor the window is on.
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        placement_.length = sizeof placement_;
        // The placement must be saved before the style changes. If either query fails, the window
        // stays as it is.
        if (!GetWindowPlacement(window_, &placement_) ||
            !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &mi))
            return;
        // Writing the style replaces all of it, so visibility has to be carried over by hand;
        // open() calls this while the window is still hidden.
        SetWindowLongPtrW(window_, GWL_STYLE,
                          WS_POPUP | (IsWindowVisible(window_) ? WS_VISIBLE : 0));
        // SWP_FRAMECHANGED makes Windows apply the new style's frame. The change of size comes
        // back as WM_SIZE, which rebuilds the bitmap.
        SetWindowPos(window_, HWND_TOP, mi.rcMonitor.left, mi.rcMonitor.top,
                     mi.rcMonitor.right - mi.rcMonitor.left, mi.rcMonitor.bottom - mi.rcMonitor.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        full_screen_ = true;
    } else {
        // The framed style goes back first, then the saved position and size, and last the frame
        // is recalculated without moving anything.
        SetWindowLongPtrW(window_, GWL_STYLE, own_window_style | WS_VISIBLE);
        SetWindowPlacement(window_, &placement_);
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        full_screen_ = false;
    }
}

void PictureWindow::present(const ViewFrame& frame) {
    // Every frame reaches each view, drawn or not: the crt look fades by it.
    for (Screen& s : screens_) s.view.advance(frame);
    if (pixels_ == nullptr || window_ == nullptr) return;
    // Counted in pixels, not bytes; 32-bit rows carry no padding, so a row is exactly width_
    // pixels.
    const std::ptrdiff_t pitch = width_;
    for (Screen& s : screens_) {
        // Only the rectangles the view drew go to the window, each on its
        // own: the one around them all is most of the picture when sparks
        // fly far apart.
        const RECT& a = s.area;
        // render() gets a pointer to its area's first pixel and answers in coordinates of that
        // area. For an area starting at x = 1920, a rectangle at x = 10 is copied at 1930 in both
        // bitmap and window.
        for (const Rect& r :
             s.view.render(pixels_ + static_cast<std::ptrdiff_t>(a.top) * pitch + a.left,
                           a.right - a.left, a.bottom - a.top, pitch))
            blit(RECT{a.left + r.x, a.top + r.y, a.left + r.x + r.width, a.top + r.y + r.height});
    }
    // GDI may hold the copies back in a batch. They must be done before the views write to the
    // bitmap's memory again, or a later frame could show through.
    GdiFlush();
}

bool PictureWindow::save_picture(const std::string& path) const {
    if (pixels_ == nullptr) return false;
    // Rows need no padding at 4 bytes a pixel: 640 by 480 gives 1,228,800 bytes, and with 54 bytes
    // of headers a file of 1,228,854.
    const auto bytes = static_cast<DWORD>(width_) * static_cast<DWORD>(height_) * 4;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + bytes;
    info.biSize = sizeof info;
    info.biWidth = width_;
    info.biHeight = -height_;  // top-down rows, as drawn
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    // Written beside it, then moved into place: a reader never sees half.
    const std::string part = path + ".part";
    FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                         std::fwrite(&info, sizeof info, 1, out) == 1 &&
                         std::fwrite(pixels_, 1, bytes, out) == bytes;
    // fclose comes first in the condition, so the file is closed even after a failed write, and an
    // error while flushing counts as a failure too. It must be closed before it is moved.
    if (std::fclose(out) == 0 && written &&
        MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    // Reached when a write, the close or the move failed; the partial file is removed and a
    // picture already at `path` is left alone.
    std::remove(part.c_str());
    return false;
}

void PictureWindow::set_title(const std::string& title) {
    if (window_ != nullptr) SetWindowTextW(window_, wide(title).c_str());
}

void PictureWindow::blit(const RECT& r) {
    if (memory_dc_ == nullptr || bitmap_ == nullptr || window_dc_ == nullptr) return;
    // The bitmap has the client area's size, so source and target use the same coordinates.
    BitBlt(window_dc_, r.left, r.top, r.right - r.left, r.bottom - r.top, memory_dc_, r.left, r.top,
           SRCCOPY);
}

}  // namespace sparkshow::windows
