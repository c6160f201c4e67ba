// preview_parent: the screensaver settings' little monitor, for the tests.
//
//   preview_parent SCREENSAVER.scr PICTURE [ARG]...
//
// Makes a window whose client area is 480x300 and starts
// "SCREENSAVER /p HWND ARG..." with its handle. Once the child window it
// makes is there, covering the client area, and the show has saved its
// picture to PICTURE (the test's hold, SPARKSHOW_HOLD_FRAME and
// SPARKSHOW_HOLD_PICTURE, passed on through the environment), it destroys
// its window and waits for the screensaver to end. Prints what it saw, one
// line a step; exits 0 when all held, 1 otherwise.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "start_program.h"

namespace {

constexpr int client_w = 480;
constexpr int client_h = 300;
constexpr DWORD patience_ms = 120000;  // against a hang only

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Handles messages for `ms` milliseconds, or until `process` ends.
void wait(DWORD ms, HANDLE process = nullptr) {
    const DWORD end = GetTickCount() + ms;
    for (DWORD now = GetTickCount(); static_cast<int>(end - now) > 0; now = GetTickCount()) {
        const DWORD n = process != nullptr ? 1 : 0;
        const DWORD r = MsgWaitForMultipleObjects(n, &process, FALSE, end - now, QS_ALLINPUT);
        pump();
        if (process != nullptr && r == WAIT_OBJECT_0) return;
    }
}

// Waits, handling messages, until `done` holds; false after the patience.
template <class Done>
bool wait_until(Done done) {
    for (const DWORD start = GetTickCount(); GetTickCount() - start < patience_ms;) {
        if (done()) return true;
        wait(20);
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: preview_parent SCREENSAVER.scr PICTURE [ARG]...\n");
        return 2;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = instance;
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    c.lpszClassName = L"preview_parent";
    RegisterClassW(&c);
    RECT r{0, 0, client_w, client_h};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    AdjustWindowRect(&r, style, FALSE);
    HWND parent = CreateWindowW(L"preview_parent", L"preview", style, 0, 0, r.right - r.left,
                                r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    ShowWindow(parent, SW_SHOW);
    pump();

    std::string line = std::string("\"") + argv[1] + "\" /p " +
                       std::to_string(reinterpret_cast<std::uintptr_t>(parent));
    for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
    const HANDLE process = sparkshow::windows::start_program(line);
    if (process == nullptr) return 1;

    HWND child = nullptr;
    wait_until([&] { return (child = FindWindowExW(parent, nullptr, L"sparkshow", nullptr)); });
    if (child == nullptr) {
        std::printf("no child window\n");
        return 1;
    }
    RECT cr{};
    GetClientRect(child, &cr);
    const bool covers = cr.right == client_w && cr.bottom == client_h &&
                        (GetWindowLongW(child, GWL_STYLE) & WS_CHILD) != 0;
    std::printf("child %ldx%ld%s\n", cr.right, cr.bottom, covers ? "" : " (not the client area)");

    const char* picture = argv[2];
    const bool saved =
        wait_until([&] { return GetFileAttributesA(picture) != INVALID_FILE_ATTRIBUTES; });
    std::printf(saved ? "picture saved\n" : "no picture\n");

    DestroyWindow(parent);
    wait(patience_ms, process);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process, &status);
    if (status == STILL_ACTIVE) {
        std::printf("still running after its parent went away\n");
        TerminateProcess(process, 1);
        return 1;
    }
    std::printf("ended %lu\n", status);
    CloseHandle(process);
    return covers && saved && status == 0 ? 0 : 1;
}
