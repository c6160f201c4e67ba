// How a host presents the screen: `exact` shows the EGA's pixels as they are,
// `crt` shows them as a colour monitor would (crt_screen.h), `long` as a
// long-exposure photograph, trails and glow (long_exposure.h). The look is
// presentation only: it never feeds back into the show.
#pragma once

#include <optional>
#include <string_view>

namespace sparkshow::look {

enum class Look { exact, crt, long_exposure };

// Whether the look's picture of a frame depends on the frames before it and
// the show's time (crt and long): it is drawn from every frame shown.
constexpr bool fades(Look look) { return look != Look::exact; }

// "exact", "crt" or "long"; anything else has no look.
std::optional<Look> parse_look(std::string_view name);
std::string_view look_name(Look look);

// The names parse_look takes, for messages: "exact, crt, long".
inline constexpr std::string_view look_names = "exact, crt, long";

}  // namespace sparkshow::look
