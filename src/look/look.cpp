/*
 * Converts between looks and their names; the two functions must agree, so that
 * parse_look(look_name(x)) gives back x.
 */
#include "look/look.h"

namespace sparkshow::look {

// Case counts: "CRT" gives nullopt.
std::optional<Look> parse_look(std::string_view name) {
    if (name == "exact") return Look::exact;
    if (name == "crt") return Look::crt;
    if (name == "long") return Look::long_exposure;
    return std::nullopt;
}

std::string_view look_name(Look look) {
    switch (look) {
        case Look::crt:
            return "crt";
        case Look::long_exposure:
            return "long";
        case Look::exact:
            break;
    }
    // Also reached by a value outside the enumeration.
    return "exact";
}

}  // namespace sparkshow::look
