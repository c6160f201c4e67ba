// Keeps standard error quiet for as long as it lives.
//
// The libraries behind SDL (ALSA, libwayland, ...) print their own complaints
// on standard error while SDL tries them one after another, even when another
// one then works; SDL's error names what finally failed, in one line.
#pragma once

#include <cstdio>

#if defined(__unix__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace sparkshow::desktop {

class QuietStderr {
public:
    QuietStderr() {
#if defined(__unix__)
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0) ::dup2(null, 2);
        ::close(null);
#endif
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
    ~QuietStderr() {
#if defined(__unix__)
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
#endif
    }

private:
    int saved_ = -1;
};

}  // namespace sparkshow::desktop
