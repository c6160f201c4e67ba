// A moment on the wall clock for a shared show: every screen told the same
// moment plays the same show, frame for frame, with no other agreement.
//
// A moment is kept in hundredths of a second since 1970-01-01T00:00:00Z, as
// fine as the DOS clock that seeds the show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace sparkshow {

using Centis = std::int64_t;  // hundredths of a second since 1970-01-01T00:00:00Z

// How a moment reads, or why it does not (one line, without the option's name).
using WhenReading = std::variant<Centis, std::string>;

// Reads WHEN as a shared show's start is given:
// - a time with its zone: 2026-12-31T23:59:30Z, 2026-12-31T23:59:30+01:00
//   (seconds optional; a fraction of one or two digits sets the hundredths);
// - a local clock time, HH:MM[:SS[.hh]]: the next moment after `now` at
//   which the local clock reads it (on a night the clocks skip that time,
//   the next day's; on one they go back over it, the first still to come);
// - +SECONDS from `now` (a fraction of up to two digits allowed).
// A moment outside the years 0000 to 9999 in UTC is refused: when_text could
// not write it in a form read back.
// `now` is the wall clock's reading; local times follow the C library's zone.
WhenReading read_when(std::string_view text, Centis now);

// A local clock time's moment that has passed: its last one at or before
// `now` (a day before read_when's), where a shared show begun then may still
// be on. None for the other forms, for what read_when refuses, and where the
// clocks changed that day and it occurred twice or never.
std::optional<Centis> clock_time_passed(std::string_view text, Centis now);

// The moment on the local clock, to the second, with its zone's abbreviation:
// "2027-01-01 00:59:30 CET" (empty where the local clock cannot say it).
std::string local_clock_text(Centis at);

// What a host says of a shared show's start, in UTC (which other screens can
// be given) and on the local clock, with its date (a clock time may be
// today's or tomorrow's): "a shared show, beginning at 2026-12-31T23:59:30Z
// (2027-01-01 00:59:30 CET here)".
std::string shared_start_note(Centis at);

// The moment in the form read_when takes, in UTC: 2026-12-31T23:59:30.45Z
// (the fraction only when there is one), for a moment read_when gives.
std::string when_text(Centis at);

// The DOS clock word a PC started at that moment reads: its seconds times 256
// plus its hundredths. (Every zone in use is whole minutes from UTC, so the
// seconds are the same on every screen's local clock.)
std::uint16_t clock_word_at(Centis at);

// The DOS clock word a show is seeded from: `seed` when one is given, else
// that of a PC started at a shared show's start `at`, else none (the real
// clock). So every screen given the same start plays the same show.
inline std::optional<std::uint16_t> show_seed(std::optional<std::uint16_t> seed,
                                              std::optional<Centis> at) {
    if (seed) return seed;
    if (at) return clock_word_at(*at);
    return std::nullopt;
}

// The wall clock now, in microseconds since 1970-01-01T00:00:00Z (the unit a
// shared show's schedule counts in), and in whole hundredths (rounded down).
std::int64_t wall_clock_us();
Centis wall_clock_now();

}  // namespace sparkshow
