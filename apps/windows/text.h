// Text between the program's UTF-8 and Windows' UTF-16.
#pragma once

#include <string>

namespace sparkshow::windows {

std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);

}  // namespace sparkshow::windows
