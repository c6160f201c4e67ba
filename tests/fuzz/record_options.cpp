// The recorder's command line (apps/record/options.h). Input: its words,
// split at NUL bytes. (File names are only looked at, never opened.)
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow::record;
    const std::vector<std::string> words = sparkshow::fuzz::words(data, size);
    const std::vector<const char*> argv = sparkshow::fuzz::pointers(words);
    const ParseResult r = parse_options(static_cast<int>(argv.size()), argv.data());
    if (!r.error.empty()) {
        sparkshow::fuzz::check_message(r.error);
        return 0;
    }
    const Options& o = r.options;
    if (o.fps_milli < 1000 || o.fps_milli > 1'000'000)
        sparkshow::fuzz::fail("--fps out of range", "");
    (void)format_fps(o.fps_milli);
    return 0;
}
