// settings_driver: a user at the screensaver's settings dialog, for the tests.
//
//   settings_driver SCREENSAVER.scr ok|cancel|refused SEED FPS LOOK AT
//
// Starts "SCREENSAVER /c" and finds its dialog. Chooses the show of clock
// word SEED, frames a second FPS, sound on, LOOK (exact, crt or long) and the
// shared show's start AT ("-" for none), through the dialog's controls, then
// presses OK, or Cancel. With "refused", presses OK, expects the dialog to
// refuse the fields with a message (printed as "refused: TEXT"), then
// presses Cancel. Waits for the screensaver to end and prints "ended
// STATUS", then what is stored (each value "Name=VALUE", or "no settings").
// Exits 0 when every step was seen, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "settings_ids.h"
#include "start_program.h"

namespace {

constexpr DWORD patience_ms = 120000;  // against a hang only

// Polls for a window; null after the patience.
template <class Find>
HWND wait_for(Find find) {
    for (const DWORD start = GetTickCount(); GetTickCount() - start < patience_ms; Sleep(20)) {
        if (const HWND w = find()) return w;
    }
    return nullptr;
}

std::wstring wide(const char* text) {
    std::wstring w;
    for (const char* c = text; *c != '\0'; ++c) w.push_back(static_cast<wchar_t>(*c));
    return w;
}

std::string narrow(const std::wstring& text) {
    std::string s;
    for (const wchar_t c : text) s.push_back(c < 128 ? static_cast<char>(c) : '?');
    return s;
}

void set_text(HWND dialog, int id, const char* text) {
    const std::wstring w = wide(text);
    SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(w.c_str()));
}

void press(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void print_stored() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\sparkshow\\Screensaver", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        std::printf("no settings\n");
        return;
    }
    for (const wchar_t* name : {L"Seed", L"Fps", L"Sound", L"Look", L"At"}) {
        wchar_t text[256] = {};
        DWORD type = 0;
        DWORD size = sizeof text - sizeof(wchar_t);
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS)
            continue;
        if (type == REG_DWORD) {
            DWORD v = 0;
            std::memcpy(&v, text, sizeof v);
            std::printf("%s=%lu\n", narrow(name).c_str(), v);
        } else {
            std::printf("%s=%s\n", narrow(name).c_str(), narrow(text).c_str());
        }
    }
    RegCloseKey(key);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::printf("usage: settings_driver SCREENSAVER.scr ok|cancel|refused SEED FPS LOOK AT\n");
        return 2;
    }
    const std::string action = argv[2];
    const HANDLE process = sparkshow::windows::start_program(std::string("\"") + argv[1] + "\" /c");
    if (process == nullptr) return 1;
    // A modal dialog is shown once WM_INITDIALOG has set its controls; until
    // then what is set here could be overwritten.
    const HWND dialog = wait_for([] {
        const HWND w = FindWindowW(L"#32770", L"sparkshow settings");
        return w != nullptr && IsWindowVisible(w) ? w : nullptr;
    });
    if (dialog == nullptr) {
        std::printf("no dialog\n");
        TerminateProcess(process, 1);
        return 1;
    }
    std::printf("dialog\n");

    SendDlgItemMessageW(dialog, SPARKSHOW_NEW_SHOW, BM_SETCHECK, BST_UNCHECKED, 0);
    SendDlgItemMessageW(dialog, SPARKSHOW_FIXED_SHOW, BM_SETCHECK, BST_CHECKED, 0);
    press(dialog, SPARKSHOW_FIXED_SHOW);
    set_text(dialog, SPARKSHOW_SEED, argv[3]);
    set_text(dialog, SPARKSHOW_FPS, argv[4]);
    SendDlgItemMessageW(dialog, SPARKSHOW_SOUND, BM_SETCHECK, BST_CHECKED, 0);
    // The looks' items in the dialog's order.
    const std::string look = argv[5];
    SendDlgItemMessageW(dialog, SPARKSHOW_LOOK, CB_SETCURSEL,
                        look == "long"  ? 2
                        : look == "crt" ? 1
                                        : 0,
                        0);
    set_text(dialog, SPARKSHOW_AT, std::string(argv[6]) == "-" ? "" : argv[6]);

    bool seen = true;
    if (action == "cancel") {
        press(dialog, IDCANCEL);
    } else {
        press(dialog, IDOK);
    }
    if (action == "refused") {
        // The message box the dialog owns.
        const HWND box = wait_for([&] {
            HWND w = nullptr;
            while ((w = FindWindowExW(nullptr, w, L"#32770", L"sparkshow")) != nullptr) {
                if (GetWindow(w, GW_OWNER) == dialog) return w;
            }
            return static_cast<HWND>(nullptr);
        });
        wchar_t text[512] = {};
        if (box != nullptr) GetDlgItemTextW(box, 0xFFFF, text, 511);
        std::printf(box != nullptr ? "refused: %s\n" : "not refused\n", narrow(text).c_str());
        seen = box != nullptr && IsWindow(dialog);
        if (box != nullptr) PostMessageW(box, WM_COMMAND, IDOK, 0);
        // Back at the dialog, which is still there.
        wait_for([&] { return IsWindow(box) ? nullptr : dialog; });
        press(dialog, IDCANCEL);
    }

    WaitForSingleObject(process, patience_ms);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    if (status == STILL_ACTIVE) {
        std::printf("still running\n");
        return 1;
    }
    std::printf("ended %lu\n", status);
    print_stored();
    return seen && status == 0 ? 0 : 1;
}
