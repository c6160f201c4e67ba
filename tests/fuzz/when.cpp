// The start-time reader (host/when.h): a moment read at some moment of the
// wall clock. Input: 5 bytes of the clock, then the text (up to a NUL byte,
// which no command line, variable or stored value holds).
#include "host/when.h"

#include <string>
#include <variant>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    const Centis now = fuzz::take_now(data, size);
    const std::string text = fuzz::words(data, size).front();
    const WhenReading reading = read_when(text, now);
    if (const auto* why = std::get_if<std::string>(&reading)) {
        fuzz::check_message(*why);
        return 0;
    }
    const Centis at = std::get<Centis>(reading);
    (void)clock_word_at(at);
    // What the programs say of a start is read back as the same moment.
    if (fuzz::checking("round-trip")) {
        const std::string said = when_text(at);
        const WhenReading again = read_when(said, now);
        if (!std::holds_alternative<Centis>(again) || std::get<Centis>(again) != at)
            fuzz::fail("a start said in a form that does not read back", text + " -> " + said);
    }
    return 0;
}
