#include "host/show_settings.h"

#include <variant>

#include "host/options.h"

namespace sparkshow {

std::string setting_refusal(std::string_view name, std::string_view rule, std::string_view value) {
    return std::string(name) + " must be " + std::string(rule) + ", not " + quoted_text(value);
}

std::string whole_rule(std::uint64_t lo, std::uint64_t hi) {
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

bool read_fps_setting(std::string_view value, std::string_view name, int& fps, std::string& error) {
    const BoundedWhole read = read_whole(value, min_fps, max_fps);
    if (read.fault != WholeFault::none) {
        error = setting_refusal(name, whole_rule(min_fps, max_fps), value);
        return false;
    }
    fps = static_cast<int>(read.value);
    return true;
}

bool read_seed_setting(std::string_view value, std::string_view name,
                       std::optional<std::uint16_t>& seed, std::string& error) {
    const BoundedWhole read = read_clock_word(value);
    if (read.fault != WholeFault::none) {
        error = setting_refusal(name, whole_rule(0, largest_clock_word), value);
        return false;
    }
    seed = static_cast<std::uint16_t>(read.value);
    return true;
}

bool read_look_setting(std::string_view value, std::string_view name, look::Look& look,
                       std::string& error) {
    const auto read = look::parse_look(value);
    if (!read) {
        error = setting_refusal(name, "exact or crt", value);
        return false;
    }
    look = *read;
    return true;
}

bool read_start_setting(std::string_view value, std::string_view name, Centis now,
                        std::optional<Centis>& at, std::string& error) {
    const WhenReading when = read_when(value, now);
    if (const std::string* why = std::get_if<std::string>(&when)) {
        // "must be ..." reads on from the name; a particular fault is quoted.
        error = std::string(name) + (why->starts_with("must") ? " " : ": ") + *why;
        return false;
    }
    at = std::get<Centis>(when);
    return true;
}

}  // namespace sparkshow
