// What the Win32 helpers of the tests share: starting the program under test.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace sparkshow::windows {

// Starts the command `line`; its process handle, or null (said on the
// standard output) when it could not be started.
inline HANDLE start_program(std::string line) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        std::printf("cannot start %s (error %lu)\n", line.c_str(), GetLastError());
        return nullptr;
    }
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

}  // namespace sparkshow::windows
