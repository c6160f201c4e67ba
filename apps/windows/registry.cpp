/*
 * Loads and saves the screensaver's settings as values of one registry key of the current user.
 * Each value crosses through a small typed helper in which an empty optional stands for a value
 * that is not there: reading gives one when the value is missing or of another type, and writing
 * one deletes the value. Ranges are not checked here; read_stored() does that. Value names come
 * from the settings table, so loading and saving cannot disagree on them.
 */
#include "registry.h"

#include <windows.h>

#include "host/settings_table.h"
#include "text.h"

namespace sparkshow::windows {
namespace {

// A setting's value name, as the settings table has it.
std::wstring value_name(SettingId id) { return wide(std::string(setting(id).registry)); }

constexpr wchar_t key_path[] = L"Software\\sparkshow\\Screensaver";

// The type flag makes the call fail for a value that is not a DWORD, so a wrong type reads the
// same as a missing value.
std::optional<std::uint32_t> read_dword(HKEY key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Asks for the size first, then for the text. Should the value grow between the two calls, the
// second one fails and the result is none.
std::optional<std::string> read_text(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The size is in bytes and includes the terminator: "exact" gives 12, so 12 / 2 + 1 = 7
    // characters are reserved, one more than needed. The resize below cuts the text back to its 5
    // characters.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    return utf8(text);
}

LSTATUS write_dword(HKEY key, const wchar_t* name, const std::optional<std::uint32_t>& value) {
    if (!value) {
        const LSTATUS r = RegDeleteValueW(key, name);
        // Deleting a value that is not there has already reached its goal, so it counts as
        // success; otherwise a first save without a seed would fail.
        return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
    }
    const DWORD v = *value;
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

LSTATUS write_text(HKEY key, const wchar_t* name, const std::optional<std::string>& value) {
    if (!value) {
        const LSTATUS r = RegDeleteValueW(key, name);
        return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
    }
    const std::wstring w = wide(*value);
    // The length is in bytes and must include the terminator: "crt" is stored as (3 + 1) * 2 = 8
    // bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                          static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

StoredValues load_stored_values() {
    StoredValues v;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return v;
    // Each temporary name lives until the end of its statement, long enough for the pointer passed
    // to the call.
    v.seed = read_dword(key, value_name(SettingId::seed).c_str());
    v.fps = read_dword(key, value_name(SettingId::fps).c_str());
    v.sound = read_dword(key, value_name(SettingId::sound).c_str());
    v.look = read_text(key, value_name(SettingId::look).c_str());
    v.at = read_text(key, value_name(SettingId::at).c_str());
    RegCloseKey(key);
    return v;
}

bool save_stored_values(const StoredValues& values, std::string& error) {
    HKEY key = nullptr;
    // Opens the key or creates it. The right to set values also covers deleting them, which the
    // helpers do for an empty optional.
    LSTATUS r = RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &key, nullptr);
    if (r == ERROR_SUCCESS) {
        // The braced list runs all five writes, in order, before the loop looks at the first
        // result. One failure therefore does not hold back the other values, and r keeps the first
        // error for the message.
        for (const LSTATUS each :
             {write_dword(key, value_name(SettingId::seed).c_str(), values.seed),
              write_dword(key, value_name(SettingId::fps).c_str(), values.fps),
              write_dword(key, value_name(SettingId::sound).c_str(), values.sound),
              write_text(key, value_name(SettingId::look).c_str(), values.look),
              write_text(key, value_name(SettingId::at).c_str(), values.at)}) {
            if (each != ERROR_SUCCESS && r == ERROR_SUCCESS) r = each;
        }
        RegCloseKey(key);
    }
    if (r != ERROR_SUCCESS) {
        error = "The settings could not be saved (error " + std::to_string(r) + ").";
        return false;
    }
    return true;
}

}  // namespace sparkshow::windows
