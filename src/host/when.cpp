#include "host/when.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "host/options.h"

namespace sparkshow {

namespace {

constexpr Centis per_second = 100;
constexpr Centis per_day = 86400 * per_second;

// Reads the text from the front, a piece at a time.
struct Cursor {
    std::string_view rest;

    // A failed take leaves the text as it was, so a caller can try another character at the same
    // place, as take_either and zone do.
    bool take(char c) {
        if (rest.empty() || rest.front() != c) return false;
        rest.remove_prefix(1);
        return true;
    }
    bool take_either(char a, char b) { return take(a) || take(b); }
    // Exactly `count` digits.
    std::optional<int> digits(int count) {
        if (rest.size() < static_cast<std::size_t>(count)) return std::nullopt;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = rest[static_cast<std::size_t>(i)];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        // The digits are removed only after all of them have passed, so a failed read takes
        // nothing.
        rest.remove_prefix(static_cast<std::size_t>(count));
        return value;
    }
    std::size_t digit_run() const {
        std::size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
        return n;
    }
};

// In double quotes, its control characters escaped (the kit's rule for a
// value a message repeats).
std::string quoted(std::string_view text) { return quoted_text(text); }

std::string not_a_when(std::string_view text) {
    return "must be a time with its zone (2026-12-31T23:59:30Z), a clock time (23:59:30) or "
           "+SECONDS, not " +
           quoted(text);
}

// The hundredths of an optional fraction after seconds: ".4" is 40, ".45" is 45.
// Returns nullopt (and says why) when there are more digits than that.
std::optional<int> hundredths(Cursor& at, std::string_view text, std::string& error) {
    // No fraction is a success with value 0; nullopt is kept for a fraction that is there but bad.
    if (!at.take('.')) return 0;
    const std::size_t n = at.digit_run();
    if (n == 0 || n > 2) {
        error = n == 0 ? not_a_when(text)
                       : quoted(text) + " is finer than the clock's hundredths of a second";
        return std::nullopt;
    }
    const int value = *at.digits(static_cast<int>(n));
    // A single digit is tenths, so it is scaled up: ".4" must not read the same as ".04".
    return n == 1 ? value * 10 : value;
}

// HH:MM[:SS[.hh]] into hundredths of the day; nullopt (with `error`) when bad.
std::optional<Centis> clock_time(Cursor& at, std::string_view text, std::string& error) {
    const std::optional<int> h = at.digits(2);
    // Errors of shape return with the error still empty, which read_when turns into the general
    // wording.
    if (!h || !at.take(':')) return std::nullopt;
    const std::optional<int> m = at.digits(2);
    if (!m) return std::nullopt;
    int s = 0;
    int c = 0;
    if (at.take(':')) {
        const std::optional<int> sec = at.digits(2);
        if (!sec) return std::nullopt;
        s = *sec;
        const std::optional<int> frac = hundredths(at, text, error);
        if (!frac) return std::nullopt;
        c = *frac;
    }
    // The ranges are checked only once the shape has been read, so 24:00 is told that it is not a
    // time of day. A second of 60 is refused too.
    if (*h > 23 || *m > 59 || s > 59) {
        error = quoted(text) + " is not a time of day";
        return std::nullopt;
    }
    // 23:59:30.45 is 86370 whole seconds, so 8637045 hundredths.
    return ((Centis{*h} * 60 + *m) * 60 + s) * per_second + c;
}

// A UTC offset after a time: Z, +HH, +HHMM or +HH:MM (or -), in hundredths.
std::optional<Centis> zone(Cursor& at) {
    if (at.take_either('Z', 'z')) return 0;
    int sign = 1;
    if (at.take('-')) {
        sign = -1;
    } else if (!at.take('+')) {
        return std::nullopt;
    }
    const std::optional<int> h = at.digits(2);
    if (!h) return std::nullopt;
    int m = 0;
    // A bare +HH ends here with no minutes. Once anything follows the hours, two digits must come,
    // with or without a colon before them.
    if (!at.rest.empty()) {
        at.take(':');
        const std::optional<int> mm = at.digits(2);
        if (!mm) return std::nullopt;
        m = *mm;
    }
    if (*h > 23 || m > 59) return std::nullopt;
    // The sign covers hours and minutes together: -05:30 is -330 minutes, or -1980000 hundredths.
    return sign * (Centis{*h} * 60 + m) * 60 * per_second;
}

// The day holding the moment, rounded down also before 1970: -1 gives day -1, where plain division
// would give day 0 and leave a negative time of day.
std::chrono::sys_days day_of(Centis at) {
    const Centis days = at >= 0 ? at / per_day : -((-at + per_day - 1) / per_day);
    return std::chrono::sys_days(std::chrono::days(days));
}

// The moments a start may be: those written in the years 0000 to 9999 (UTC),
// the only ones when_text writes in a form read_when reads back.
constexpr Centis first_moment = Centis{-719528} * per_day;  // 0000-01-01T00:00:00Z
constexpr Centis end_moment = Centis{2932897} * per_day;    // 10000-01-01T00:00:00Z
static_assert(std::chrono::sys_days(std::chrono::year(0) / 1 / 1).time_since_epoch().count() ==
              -719528);
static_assert(std::chrono::sys_days(std::chrono::year(10000) / 1 / 1).time_since_epoch().count() ==
              2932897);

WhenReading within_years(Centis at, std::string_view text) {
    if (at < first_moment || at >= end_moment) {
        return quoted(text) + " lies outside the years 0000 to 9999 (UTC)";
    }
    return at;
}

constexpr std::int64_t seconds_a_day = 86400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// What the local clock reads at a moment (seconds since 1970), counted in
// seconds as though it were a UTC time; nullopt where the C library cannot say.
std::optional<std::int64_t> local_reading(std::int64_t moment) {
    const auto t = static_cast<std::time_t>(moment);
    if (static_cast<std::int64_t>(t) != moment) return std::nullopt;
    const std::tm* local = std::localtime(&t);
    if (local == nullptr) return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year(local->tm_year + 1900),
        std::chrono::month(static_cast<unsigned>(local->tm_mon + 1)),
        std::chrono::day(static_cast<unsigned>(local->tm_mday))};
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    return days * seconds_a_day + local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
}

// Every moment at which the local clock reads `reading` (as local_reading
// counts it), earliest first: none where the clocks skip it, two where they
// go back over it. Each candidate takes the offset from UTC in force a day
// before, at, or a day after the reading, and stands if the clock reads it.
std::vector<std::int64_t> moments_reading(std::int64_t reading) {
    std::vector<std::int64_t> found;
    for (const std::int64_t probe : {reading - seconds_a_day, reading, reading + seconds_a_day}) {
        const std::optional<std::int64_t> there = local_reading(probe);
        if (!there) continue;
        const std::int64_t moment = reading - (*there - probe);
        if (local_reading(moment) == reading &&
            std::find(found.begin(), found.end(), moment) == found.end()) {
            found.push_back(moment);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The next moment after `now` at which the local clock reads `of_day`
// (hundredths of the day): on a night the clocks skip that time, the next
// day's; on one they go back over it, the first of its two that is to come.
WhenReading next_local(Centis of_day, Centis now, std::string_view text) {
    const std::int64_t now_second = floor_div(now, per_second);
    const std::optional<std::int64_t> today = local_reading(now_second);
    if (!today) return std::string("the local clock's date cannot be read");
    const std::int64_t day = floor_div(*today, seconds_a_day);
    // Three days: a zone may skip a whole day (as one did, crossing the date line).
    for (std::int64_t d = day; d < day + 3; ++d) {
        for (const std::int64_t second : moments_reading(d * seconds_a_day + of_day / per_second)) {
            const Centis moment = second * per_second + of_day % per_second;
            if (moment > now) return moment;
        }
    }
    return quoted(text) + " does not occur on the local clock in the next three days";
}

}  // namespace

std::optional<Centis> clock_time_passed(std::string_view text, Centis now) {
    Cursor at{text};
    std::string error;
    if (at.digit_run() != 2) return std::nullopt;
    const std::optional<Centis> of_day = clock_time(at, text, error);
    if (!of_day || !at.rest.empty()) return std::nullopt;
    const std::optional<std::int64_t> today = local_reading(floor_div(now, per_second));
    if (!today) return std::nullopt;
    const std::int64_t day = floor_div(*today, seconds_a_day);
    for (const std::int64_t d : {day, day - 1}) {
        const std::vector<std::int64_t> moments =
            moments_reading(d * seconds_a_day + *of_day / per_second);
        // A day the clocks changed over it: only the next moment is meant.
        if (moments.size() != 1) return std::nullopt;
        const Centis moment = moments.front() * per_second + *of_day % per_second;
        if (moment <= now) return moment;
    }
    return std::nullopt;
}

std::string local_clock_text(Centis at) {
    const auto whole = static_cast<std::time_t>(at >= 0 ? at / per_second : 0);
    const std::tm* local = std::localtime(&whole);
    if (local == nullptr) return "";
    char text[96];  // some C libraries name the zone in full
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", local);
    return std::string(text, n);
}

std::string shared_start_note(Centis at) {
    const std::string local = local_clock_text(at);
    return "a shared show, beginning at " + when_text(at) +
           (local.empty() ? "" : " (" + local + " here)");
}

WhenReading read_when(std::string_view text, Centis now) {
    Cursor at{text};
    std::string error;
    if (at.take('+')) {
        const std::size_t n = at.digit_run();
        if (n == 0 || n > 9) return not_a_when(text);
        Centis seconds = 0;
        for (std::size_t i = 0; i < n; ++i) seconds = seconds * 10 + (at.rest[i] - '0');
        at.rest.remove_prefix(n);
        const std::optional<int> frac = hundredths(at, text, error);
        if (!frac) return error;
        if (!at.rest.empty()) return not_a_when(text);
        return within_years(now + seconds * per_second + *frac, text);
    }
    if (at.digit_run() == 2) {
        const std::optional<Centis> of_day = clock_time(at, text, error);
        if (!of_day) return error.empty() ? not_a_when(text) : error;
        if (!at.rest.empty()) return not_a_when(text);
        const WhenReading next = next_local(*of_day, now, text);
        if (const Centis* moment = std::get_if<Centis>(&next)) return within_years(*moment, text);
        return next;
    }
    const std::optional<int> y = at.digits(4);
    if (!y || !at.take('-')) return not_a_when(text);
    const std::optional<int> mo = at.digits(2);
    if (!mo || !at.take('-')) return not_a_when(text);
    const std::optional<int> d = at.digits(2);
    if (!d || !at.take_either('T', 't')) return not_a_when(text);
    const std::optional<Centis> of_day = clock_time(at, text, error);
    if (!of_day) return error.empty() ? not_a_when(text) : error;
    const std::chrono::year_month_day date{std::chrono::year(*y),
                                           std::chrono::month(static_cast<unsigned>(*mo)),
                                           std::chrono::day(static_cast<unsigned>(*d))};
    if (!date.ok()) return quoted(text) + " is not a date";
    if (at.rest.empty()) {
        return quoted(text) + " needs its zone: Z for UTC, or e.g. +01:00 for an hour east of it";
    }
    const std::optional<Centis> offset = zone(at);
    if (!offset || !at.rest.empty()) return not_a_when(text);
    const Centis days = std::chrono::sys_days(date).time_since_epoch().count();
    return within_years(days * per_day + *of_day - *offset, text);
}

std::string when_text(Centis at) {
    const std::chrono::sys_days day = day_of(at);
    const std::chrono::year_month_day date(day);
    // day_of rounds down, so this runs from 0 to one less than per_day and no field printed below
    // is negative.
    const Centis of_day = at - Centis{day.time_since_epoch().count()} * per_day;
    const auto seconds = static_cast<int>(of_day / per_second);
    const auto fraction = static_cast<int>(of_day % per_second);
    char text[40];
    int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d",
                          static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                          static_cast<unsigned>(date.day()), seconds / 3600, seconds / 60 % 60,
                          seconds % 60);
    if (fraction != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ".%02d", fraction);
    }
    return std::string(text, static_cast<std::size_t>(n)) + "Z";
}

std::uint16_t clock_word_at(Centis at) {
    // The remainder of a negative moment is negative; adding a minute and taking the remainder
    // again brings it into 0 to 5999.
    const Centis in_minute = ((at % (60 * per_second)) + 60 * per_second) % (60 * per_second);
    // 30.45 seconds gives 30 * 256 + 45 = 7725.
    return static_cast<std::uint16_t>((in_minute / per_second) * 256 + in_minute % per_second);
}

std::int64_t wall_clock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Centis wall_clock_now() {
    const std::int64_t us = wall_clock_us();
    // Division alone would round towards zero, so a negative count is rounded away from it: -1
    // microsecond gives -1, while 9999 gives 0.
    return us >= 0 ? us / 10000 : -((-us + 9999) / 10000);
}

}  // namespace sparkshow
