#include "host/when.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "host/options.h"

namespace sparkshow {

namespace {

constexpr Centis per_second = 100;
constexpr Centis per_day = 86400 * per_second;

// Reads the text from the front, a piece at a time.
struct Cursor {
    std::string_view rest;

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
    if (!at.take('.')) return 0;
    const std::size_t n = at.digit_run();
    if (n == 0 || n > 2) {
        error = n == 0 ? not_a_when(text)
                       : quoted(text) + " is finer than the clock's hundredths of a second";
        return std::nullopt;
    }
    const int value = *at.digits(static_cast<int>(n));
    return n == 1 ? value * 10 : value;
}

// HH:MM[:SS[.hh]] into hundredths of the day; nullopt (with `error`) when bad.
std::optional<Centis> clock_time(Cursor& at, std::string_view text, std::string& error) {
    const std::optional<int> h = at.digits(2);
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
    if (*h > 23 || *m > 59 || s > 59) {
        error = quoted(text) + " is not a time of day";
        return std::nullopt;
    }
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
    if (!at.rest.empty()) {
        at.take(':');
        const std::optional<int> mm = at.digits(2);
        if (!mm) return std::nullopt;
        m = *mm;
    }
    if (*h > 23 || m > 59) return std::nullopt;
    return sign * (Centis{*h} * 60 + m) * 60 * per_second;
}

std::chrono::sys_days day_of(Centis at) {
    const Centis days = at >= 0 ? at / per_day : -((-at + per_day - 1) / per_day);
    return std::chrono::sys_days(std::chrono::days(days));
}

// The local clock time `of_day` on the local date `day_offset` days after that
// of `now` (a C library time), as a moment: nullopt (with `error`) where the
// clocks change and it occurs twice or never.
std::optional<Centis> local_moment(std::time_t now, Centis of_day, int day_offset,
                                   std::string_view text, std::string& error) {
    const std::tm* today = std::localtime(&now);
    if (today == nullptr) {
        error = "the local clock's date cannot be read";
        return std::nullopt;
    }
    // The date meant, at noon, where no clock changes.
    std::tm date = *today;
    date.tm_mday += day_offset;
    date.tm_hour = 12;
    date.tm_min = 0;
    date.tm_sec = 0;
    date.tm_isdst = -1;
    std::mktime(&date);
    const auto whole = static_cast<int>(of_day / per_second);
    const int hour = whole / 3600;
    const int minute = whole / 60 % 60;
    const int second = whole % 60;
    std::optional<std::time_t> found;
    int instances = 0;
    // The same clock time in standard time and in summer time: where both
    // are real the time occurs twice, where neither it never does.
    for (const int dst : {0, 1}) {
        std::tm t = date;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = dst;
        const std::time_t moment = std::mktime(&t);
        if (moment == static_cast<std::time_t>(-1) || t.tm_isdst != dst || t.tm_hour != hour ||
            t.tm_min != minute || t.tm_sec != second || t.tm_mday != date.tm_mday) {
            continue;
        }
        if (!found || *found != moment) ++instances;
        found = moment;
    }
    if (instances != 1) {
        error = quoted(text) + (instances == 0 ? " does not occur" : " occurs twice") +
                " on the local clock that day (its clocks change): give the time with its zone";
        return std::nullopt;
    }
    return static_cast<Centis>(*found) * per_second + of_day % per_second;
}

}  // namespace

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
        return now + seconds * per_second + *frac;
    }
    if (at.digit_run() == 2) {
        const std::optional<Centis> of_day = clock_time(at, text, error);
        if (!of_day) return error.empty() ? not_a_when(text) : error;
        if (!at.rest.empty()) return not_a_when(text);
        const auto second = static_cast<std::time_t>(now >= 0 ? now / per_second : 0);
        for (const int day_offset : {0, 1}) {
            const std::optional<Centis> moment =
                local_moment(second, *of_day, day_offset, text, error);
            if (!moment) return error;
            if (*moment > now) return *moment;
        }
        return not_a_when(text);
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
    return days * per_day + *of_day - *offset;
}

std::string when_text(Centis at) {
    const std::chrono::sys_days day = day_of(at);
    const std::chrono::year_month_day date(day);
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
    const Centis in_minute = ((at % (60 * per_second)) + 60 * per_second) % (60 * per_second);
    return static_cast<std::uint16_t>((in_minute / per_second) * 256 + in_minute % per_second);
}

std::int64_t wall_clock_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Centis wall_clock_now() {
    const std::int64_t us = wall_clock_us();
    return us >= 0 ? us / 10000 : -((-us + 9999) / 10000);
}

}  // namespace sparkshow
