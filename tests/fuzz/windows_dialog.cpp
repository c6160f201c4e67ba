// The screensaver's settings dialog (apps/windows/store.h, read_dialog): the
// fields as a user types them. Input: a byte of the check boxes and the look,
// 5 bytes of the wall clock, then the clock word, frames a second and start
// fields, split at NUL bytes.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    using namespace sparkshow::windows;
    const auto boxes = fuzz::take_number(data, size, 1);
    const Centis now = fuzz::take_now(data, size);
    std::vector<std::string> texts = fuzz::words(data, size);
    texts.resize(std::max<std::size_t>(texts.size(), 3));
    DialogFields fields;
    fields.fixed_show = (boxes & 1) != 0;
    fields.sound = (boxes & 2) != 0;
    fields.look = (boxes & 4) != 0 ? look::Look::crt : look::Look::exact;
    fields.seed = texts[0];
    fields.fps = texts[1];
    fields.at = texts[2];
    std::string error;
    const auto settings = read_dialog(fields, now, error);
    if (!settings) {
        fuzz::check_message(error);
        return 0;
    }
    // What the dialog saves is what the screensaver then plays.
    if (read_stored(to_stored(*settings), now) != *settings)
        fuzz::fail("saved settings that do not read back", fields.at);
    return 0;
}
