// The web page's address (host/page_address.h), read in wasm as the page
// hands it over. Input: 5 bytes of the wall clock, then the query (up to a
// NUL byte, which an address never holds once decoded).
#include "host/page_address.h"

#include <string>

#include "fuzz_input.h"
#include "host/settings_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    const Centis now = fuzz::take_now(data, size);
    const std::string query = fuzz::words(data, size).front();
    const AddressSettings read = read_address(query, now);
    if (read.fps < min_fps || read.fps > max_fps) fuzz::fail("frames a second out of range", query);
    // Each option ignored is one warning line of the page's own form.
    for (const std::string& warning : read.warnings) {
        if (!warning.starts_with("sparkshow: ignored: "))
            fuzz::fail("a warning not in the page's form", warning);
        fuzz::check_message(warning);
    }
    return 0;
}
