/*
 * Converts looks to names and back; parsing is case-sensitive, so "CRT" gives nullopt.
 */
#include "look/look.h"

namespace sparkshow::look {

std::optional<Look> parse_look(std::string_view name) {
    if (name == "exact") return Look::exact;
    if (name == "crt") return Look::crt;
    return std::nullopt;
}

// Any value other than crt is named "exact".
std::string_view look_name(Look look) { return look == Look::crt ? "crt" : "exact"; }

}  // namespace sparkshow::look
