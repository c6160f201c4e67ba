/*
 * Runs the modal dialog in which the user sets what the screensaver plays. On WM_INITDIALOG the
 * saved values go through read_stored() into the controls, so a bad saved value shows as its
 * default. On OK, save() collects the raw fields, read_dialog() judges them and
 * save_stored_values() writes them; the dialog closes only if both succeed. Nothing is kept
 * between the two steps except in the controls themselves.
 */
#include "settings_dialog.h"

#include <commctrl.h>

#include <iterator>
#include <string>

#include "host/options.h"
#include "host/show_settings.h"
#include "registry.h"
#include "settings_ids.h"
#include "store.h"
#include "text.h"

namespace sparkshow::windows {
namespace {

// The look list's entries, in the order of look::Look.
// In the order of look::Look.
constexpr const wchar_t* look_names[] = {L"Exact pixels", L"A colour monitor (crt)",
                                         L"A long exposure: trails and glow (long)"};

// The extra character makes room for the terminator that GetWindowTextW writes. Its return value
// leaves the terminator out, so the resize drops it, and an empty field gives an empty string.
std::string field_text(HWND dialog, int id) {
    const HWND field = GetDlgItem(dialog, id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(field, text.data(), static_cast<int>(text.size()))));
    return utf8(text);
}

void set_field_text(HWND dialog, int id, const std::string& text) {
    SetDlgItemTextW(dialog, id, wide(text).c_str());
}

// The show number's field is in use only for a fixed show.
void enable_seed(HWND dialog) {
    const bool fixed = IsDlgButtonChecked(dialog, SPARKSHOW_FIXED_SHOW) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, SPARKSHOW_SEED), fixed);
    EnableWindow(GetDlgItem(dialog, SPARKSHOW_SEED_SPIN), fixed);
}

// Called once per dialog, from WM_INITDIALOG; a second call would add the look names to the list
// again.
void show_settings(HWND dialog, const ScreensaverSettings& s) {
    // Clears the buttons from the first id to the second and checks one, so the two ids must stay
    // next to each other.
    CheckRadioButton(dialog, SPARKSHOW_NEW_SHOW, SPARKSHOW_FIXED_SHOW,
                     s.seed ? SPARKSHOW_FIXED_SHOW : SPARKSHOW_NEW_SHOW);
    // The ranges bound the arrows, with the same limits that settings are checked against. Typed
    // text is checked when the user presses OK.
    SendDlgItemMessageW(dialog, SPARKSHOW_SEED_SPIN, UDM_SETRANGE32, 0,
                        static_cast<LPARAM>(largest_clock_word));
    SendDlgItemMessageW(dialog, SPARKSHOW_FPS_SPIN, UDM_SETRANGE32, min_fps, max_fps);
    // A new show each time has no number, so the disabled field shows 0.
    set_field_text(dialog, SPARKSHOW_SEED, std::to_string(s.seed.value_or(0)));
    set_field_text(dialog, SPARKSHOW_FPS, std::to_string(s.fps));
    CheckDlgButton(dialog, SPARKSHOW_SOUND, s.sound ? BST_CHECKED : BST_UNCHECKED);
    for (const wchar_t* name : look_names)
        SendDlgItemMessageW(dialog, SPARKSHOW_LOOK, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(name));
    // The enum's value serves as the list index, and save() casts it back. The names must
    // therefore stand in the list in the enum's order.
    SendDlgItemMessageW(dialog, SPARKSHOW_LOOK, CB_SETCURSEL, static_cast<WPARAM>(s.look), 0);
    set_field_text(dialog, SPARKSHOW_AT, s.at);
    // Comes after the radio buttons are set, because it reads them.
    enable_seed(dialog);
}

// OK: saves the fields if they are valid; else says why, and the dialog
// stays. True when it may close.
bool save(HWND dialog) {
    DialogFields f;
    f.fixed_show = IsDlgButtonChecked(dialog, SPARKSHOW_FIXED_SHOW) == BST_CHECKED;
    f.seed = field_text(dialog, SPARKSHOW_SEED);
    f.fps = field_text(dialog, SPARKSHOW_FPS);
    f.sound = IsDlgButtonChecked(dialog, SPARKSHOW_SOUND) == BST_CHECKED;
    // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected. Index 2 becomes the third
    // look; -1, 0 and anything past the list become exact.
    const LRESULT look = SendDlgItemMessageW(dialog, SPARKSHOW_LOOK, CB_GETCURSEL, 0, 0);
    f.look = look > 0 && look < static_cast<LRESULT>(std::size(look_names))
                 ? static_cast<look::Look>(look)
                 : look::Look::exact;
    f.at = field_text(dialog, SPARKSHOW_AT);
    std::string error;
    const auto settings = read_dialog(f, wall_clock_now(), error);
    // The order matters: the registry is touched only once the fields have been accepted.
    // Whichever step fails has filled `error`, so one message box serves both.
    if (!settings || !save_stored_values(to_stored(*settings), error)) {
        MessageBoxW(dialog, wide(error).c_str(), L"sparkshow", MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wp, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            // Returning TRUE lets Windows give the focus to the dialog's first control.
            show_settings(dialog, read_stored(load_stored_values(), wall_clock_now()));
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wp)) {
                case SPARKSHOW_NEW_SHOW:
                case SPARKSHOW_FIXED_SHOW:
                    // Either radio button leads here, and enable_seed() reads which one is now
                    // checked.
                    enable_seed(dialog);
                    return TRUE;
                case IDOK:
                    // When save() fails the dialog stays open with the user's text still in the
                    // fields.
                    if (save(dialog)) EndDialog(dialog, IDOK);
                    return TRUE;
                // Escape arrives as IDCANCEL too, and nothing has been written by then.
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace

void run_settings_dialog(HWND owner) {
    // The up-down control's class must be registered before the dialog is created; a template
    // naming an unknown class makes the creation fail.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Without an owner given, the settings belong to the window in front, as
    // Windows' own screensavers' do.
    if (owner == nullptr) owner = GetForegroundWindow();
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(SPARKSHOW_SETTINGS_DIALOG), owner,
                    procedure, 0);
}

}  // namespace sparkshow::windows
