// How a host presents the screen: `exact` shows the EGA's pixels as they are,
// `crt` shows them as a colour monitor would (crt_screen.h). The look is
// presentation only: it never feeds back into the show.
#pragma once

#include <optional>
#include <string_view>

namespace sparkshow::look {

enum class Look { exact, crt };

// "exact" or "crt"; anything else has no look.
std::optional<Look> parse_look(std::string_view name);
std::string_view look_name(Look look);

// The names parse_look takes, for messages: "exact, crt".
inline constexpr std::string_view look_names = "exact, crt";

}  // namespace sparkshow::look
