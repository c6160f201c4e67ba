// The X server's DPMS answers, for a show run with this library preloaded
// (LD_PRELOAD): the virtual displays of the tests have no DPMS extension. The
// power level is the digit in the file FAKE_DPMS_LEVEL names (0 on, 1
// standby, 2 suspend, 3 off; on when it cannot be read), and each answer's
// digit is appended to the file FAKE_DPMS_ASKED names, so that a test knows
// when the show has seen a change.
#include <cstdio>
#include <cstdlib>

// Last: Xlib's macros would clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

extern "C" {

Bool DPMSQueryExtension(Display*, int* event_base, int* error_base) {
    *event_base = 0;
    *error_base = 0;
    return True;
}

Bool DPMSCapable(Display*) { return True; }

Status DPMSInfo(Display*, CARD16* power_level, BOOL* state) {
    int level = 0;
    if (const char* path = std::getenv("FAKE_DPMS_LEVEL")) {
        if (std::FILE* f = std::fopen(path, "r")) {
            const int c = std::fgetc(f);
            if (c >= '0' && c <= '3') level = c - '0';
            std::fclose(f);
        }
    }
    if (const char* path = std::getenv("FAKE_DPMS_ASKED")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fputc('0' + level, f);
            std::fclose(f);
        }
    }
    *power_level = static_cast<CARD16>(level);
    *state = True;
    return True;
}

}  // extern "C"
