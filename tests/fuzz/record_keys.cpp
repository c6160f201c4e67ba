// The recorder's key schedules (--key F:CODE, repeated), read and then played
// into a run of the show. Input: 1 byte of frames to run (up to 255), then
// the F:CODE values, split at NUL bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "options.h"
#include "recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    using namespace sparkshow::record;
    const std::string frames = std::to_string(1 + fuzz::take_number(data, size, 1));
    std::vector<std::string> words = {"--quiet", "--seed", "1234", "--frames", frames};
    for (std::string& value : fuzz::words(data, size)) {
        words.emplace_back("--key");
        words.push_back(std::move(value));
    }
    const std::vector<const char*> argv = fuzz::pointers(words);
    ParseResult r = parse_options(static_cast<int>(argv.size()), argv.data());
    if (!r.error.empty()) {
        fuzz::check_message(r.error);
        return 0;
    }
    const std::vector<ScheduledKey>& keys = r.options.keys;
    const bool sorted = std::is_sorted(
        keys.begin(), keys.end(),
        [](const ScheduledKey& a, const ScheduledKey& b) { return a.frame < b.frame; });
    if (!sorted) fuzz::fail("keys out of frame order", words.back());
    for (const ScheduledKey& k : keys) {
        if (k.frame < 1) fuzz::fail("a key before frame 1", words.back());
        if (k.scan != 0 && k.code != 0)
            fuzz::fail("a key with a code and a scan code", words.back());
    }
    Recorder recorder(std::move(r.options));
    recorder.digest_trace();
    if (!recorder.prepare().ok()) fuzz::fail("a run without outputs not prepared", words.back());
    (void)recorder.run();
    if (!recorder.finish().ok()) fuzz::fail("a run without outputs not finished", words.back());
    return 0;
}
