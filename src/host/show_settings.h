// The settings every host's show takes from its command line or environment
// (frames a second, the seed, the look), read from their text with one
// wording of what is wrong, whichever host or option it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// word the show is seeded from, the look ("exact" or "crt"), a shared show's
// start.
bool read_fps_setting(std::string_view value, std::string_view name, int& fps, std::string& error);
bool read_seed_setting(std::string_view value, std::string_view name,
                       std::optional<std::uint16_t>& seed, std::string& error);
bool read_look_setting(std::string_view value, std::string_view name, look::Look& look,
                       std::string& error);
// A shared show's start (read_when's forms), read at `now` on the wall clock.
bool read_start_setting(std::string_view value, std::string_view name, Centis now,
                        std::optional<Centis>& at, std::string& error);

}  // namespace sparkshow
