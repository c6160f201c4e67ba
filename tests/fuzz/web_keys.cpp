// The page's keys (apps/web/web_keys.h): a KeyboardEvent's code and key as
// the page writes them for the worker, and its modifiers. Input: a byte of
// modifiers, then the code and the key, split at a NUL byte; each is cut to
// the 63 bytes the page has room for.
#include "web_keys.h"

#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    const auto modifiers = static_cast<int>(fuzz::take_number(data, size, 1));
    std::vector<std::string> texts = fuzz::words(data, size);
    texts.resize(std::max<std::size_t>(texts.size(), 2));
    for (std::string& t : texts) t.resize(std::min<std::size_t>(t.size(), 63));
    const auto key = web_dos_key(texts[0], texts[1], modifiers);
    if (key && (key->code == 0) == (key->scan == 0))
        fuzz::fail("a key of a code and a scan code, or neither", texts[0]);
    return 0;
}
