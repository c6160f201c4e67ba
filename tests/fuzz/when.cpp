// The start-time reader (host/when.h): a moment read at some moment of the
// wall clock in some time zone. Input: a byte choosing the zone, 5 bytes of
// the clock, then the text (up to a NUL byte, which no command line,
// variable or stored value holds).
#include "host/when.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <variant>

#include "fuzz_input.h"

namespace {

// Zones with summer time (north and south, half an hour's change), odd
// offsets and the day's ends.
constexpr const char* zones[] = {
    "UTC",
    "Europe/Berlin",
    "America/New_York",
    "Australia/Lord_Howe",
    "Pacific/Chatham",
    "Asia/Kolkata",
    "America/St_Johns",
    "Pacific/Kiritimati",
};

void use_zone(const char* zone) {
    static const char* current = nullptr;
    if (zone == current) return;
    setenv("TZ", zone, 1);
    tzset();
    current = zone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    use_zone(zones[fuzz::take_number(data, size, 1) % std::size(zones)]);
    const Centis now = fuzz::take_now(data, size);
    const std::string text = fuzz::words(data, size).front();
    const WhenReading reading = read_when(text, now);
    if (const auto* why = std::get_if<std::string>(&reading)) {
        fuzz::check_message(*why);
        return 0;
    }
    const Centis at = std::get<Centis>(reading);
    (void)clock_word_at(at);
    constexpr Centis hour = 3600 * 100;
    if (text.starts_with('+')) {
        if (at < now) fuzz::fail("a start after now read before it", text);
    } else if (text.size() < 12) {
        // A clock time: the next such moment. A night the clocks skip it
        // moves it to the next day, and a zone has skipped a whole day, so it
        // lies within three days and a clock change.
        if (at <= now || at > now + 73 * hour) fuzz::fail("a clock time not the next one", text);
    } else {
        // A time with its zone is the same moment whenever it is read.
        const WhenReading later = read_when(text, now + 1000 * hour + 1);
        if (!std::holds_alternative<Centis>(later) || std::get<Centis>(later) != at)
            fuzz::fail("a time with its zone read differently at another moment", text);
    }
    // What the programs say of a start is read back as the same moment.
    if (fuzz::checking("round-trip")) {
        const std::string said = when_text(at);
        const WhenReading again = read_when(said, now);
        if (!std::holds_alternative<Centis>(again) || std::get<Centis>(again) != at)
            fuzz::fail("a start said in a form that does not read back", text + " -> " + said);
    }
    return 0;
}
