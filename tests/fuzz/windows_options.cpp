// The Windows programs' command lines (apps/windows/options.h): the
// screensaver's mode (/s, /p HWND, /c) and either program's host options, with
// the screensaver's stored settings behind them. Input: a byte choosing the
// program (bit 0) and the stored start (bit 1: the next word is it), then the
// words, split at NUL bytes.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/show_settings.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    using namespace sparkshow::windows;
    const auto choice = fuzz::take_number(data, size, 1);
    const Program program = (choice & 1) != 0 ? Program::screensaver : Program::exe;
    std::vector<std::string> args = fuzz::words(data, size);
    ScreensaverSettings stored;
    if ((choice & 2) != 0) {
        stored.at = args.front();
        args.erase(args.begin());
    }
    const std::vector<const char*> argv = fuzz::pointers(args);
    std::string error;
    const auto invocation = read_invocation(program, argv, error, [&stored] { return stored; });
    if (!invocation) {
        fuzz::check_message(error);
        return 0;
    }
    if (program == Program::exe && (invocation->mode != Mode::window || invocation->parent != 0))
        fuzz::fail("sparkshow.exe in a screensaver's mode", args[0]);
    if (invocation->mode == Mode::preview && invocation->action == Invocation::Action::play &&
        invocation->parent == 0)
        fuzz::fail("a preview without its parent window", args[0]);
    const Settings& s = invocation->settings;
    if (s.fps < min_fps || s.fps > max_fps) fuzz::fail("frames a second out of range", args[0]);
    return 0;
}
