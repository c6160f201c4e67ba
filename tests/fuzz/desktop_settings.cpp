// The desktop program's command line and environment (apps/desktop/settings.h).
// Input: words split at NUL bytes; a word "env:NAME=VALUE" sets a variable,
// every other word is an argument.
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
    (void)desktop::show_clock_word(s, static_cast<int>(size), -static_cast<int>(size % 7),
                                   [] { return std::uint16_t{0x1234}; });
    return 0;
}
