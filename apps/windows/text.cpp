/*
 * Converts text both ways in two calls, the first to learn the length and the second to fill a
 * string of that size.
 */
#include "text.h"

#include <windows.h>

namespace sparkshow::windows {

// The size is passed, so no terminator is counted; an empty text gives length 0 and an empty
// result.
std::wstring wide(const std::string& text) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

std::string utf8(const std::wstring& text) {
    const auto size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace sparkshow::windows
