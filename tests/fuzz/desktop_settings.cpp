// The desktop program's command line and environment (apps/desktop/settings.h).
// Input: words split at NUL bytes; a word "env:NAME=VALUE" sets a variable,
// every other word is an argument.
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    std::map<std::string, std::string, std::less<>> environment;
    std::vector<std::string> args;
    for (std::string& word : fuzz::words(data, size)) {
        if (word.starts_with("env:") && word.find('=') != std::string::npos) {
            const std::size_t eq = word.find('=');
            environment[word.substr(4, eq - 4)] = word.substr(eq + 1);
        } else {
            args.push_back(std::move(word));
        }
    }
    const desktop::Lookup lookup = [&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };
    const std::vector<const char*> argv = fuzz::pointers(args);
    std::string error;
    const auto invocation = desktop::read_invocation(argv, lookup, error);
    if (!invocation) {
        fuzz::check_message(error);
        return 0;
    }
    const desktop::Settings& s = invocation->settings;
    if (s.fps < min_fps || s.fps > max_fps) fuzz::fail("frames a second out of range", error);
    // The word a screen's show is seeded from, at positions of several
    // monitors: at (0, 0) the settings' own (or the clock's); moved from the
    // clock's, one the DOS clock gives (seconds below 60, hundredths below 100).
    constexpr std::uint16_t clock_word = 59 << 8 | 99;
    const auto clock_now = [] { return clock_word; };
    const auto seed = show_seed(s.seed, s.at);
    const auto own = seed || !s.different_per_screen ? seed : std::optional(clock_word);
    if (desktop::show_clock_word(s, 0, 0, clock_now) != own)
        fuzz::fail("the screen at (0, 0) not seeded as the settings say", "");
    constexpr int positions[][2] = {{1920, 0}, {-1280, -1024}, {INT_MAX, INT_MIN}, {0, 7}};
    for (const auto& [x, y] : positions) {
        const auto word = desktop::show_clock_word(s, x, y, clock_now);
        if (!seed && s.different_per_screen &&
            (!word || (*word >> 8) >= 60 || (*word & 0xFF) >= 100))
            fuzz::fail("a screen's clock word the DOS clock never gives", std::to_string(x));
    }
    return 0;
}
