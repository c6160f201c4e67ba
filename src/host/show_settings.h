// The settings every host's show takes from its command line or environment
// (frames a second, the seed, the look), read from their text with one
// wording of what is wrong, whichever host or option it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/geometry.h"
#include "host/settings_table.h"
#include "host/when.h"
#include "look/look.h"

namespace sparkshow {

// `name` must be `rule`, not "`value`": the one line a host says of a bad
// setting.
std::string setting_refusal(std::string_view name, std::string_view rule, std::string_view value);

// "a whole number from LO to HI".
std::string whole_rule(std::uint64_t lo, std::uint64_t hi);

// Each reads `value` (given as `name`) into its setting, or leaves it and
// says why in `error`: frames a second from min_fps to max_fps, the DOS clock
// word the show is seeded from, the look ("exact", "crt" or "long"), a
// shared show's start.
bool read_fps_setting(std::string_view value, std::string_view name, int& fps, std::string& error);
bool read_seed_setting(std::string_view value, std::string_view name,
                       std::optional<std::uint16_t>& seed, std::string& error);
bool read_look_setting(std::string_view value, std::string_view name, look::Look& look,
                       std::string& error);
// A screen's place on a wall, CxR+X+Y: C by R screens (1 to most_tiles
// each), this one at column X and row Y from 0.
bool read_tile_setting(std::string_view value, std::string_view name, Tile& tile,
                       std::string& error);
// A shared show's start (read_when's forms), read at `now` on the wall clock.
// A local clock time also gives, in `passed`, its moment that has passed
// (clock_time_passed), for joined_start; else `passed` is reset.
bool read_start_setting(std::string_view value, std::string_view name, Centis now,
                        std::optional<Centis>& at, std::string& error,
                        std::optional<Centis>* passed = nullptr);

// How long the show seeded by `clock_word`, played once, is on at `fps`: from
// frame 1's deadline to its last frame's, the finale's pauses included, as a
// shared show's schedule counts them. Found by running the show headless
// (about 15 ms).
std::int64_t show_length_us(std::uint16_t clock_word, int fps);

// Whether the program's arguments repeat the show: the first begins with c
// or C, as the program reads them.
bool show_repeats(std::span<const std::string> args);

// A shared show's start given as a clock time: its moment that has passed
// when the show begun then is still on at `now` (joined where it is), else
// the next one. A repeating show is always on (it starts afresh every hour of
// its grid); one played once is on for show_length_us. `clock_word` is the
// show's (show_seed): the same for both moments, which are whole days apart.
Centis joined_start(Centis next, std::optional<Centis> passed, Centis now, std::uint16_t clock_word,
                    int fps, bool repeats);

}  // namespace sparkshow
