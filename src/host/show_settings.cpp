#include "host/show_settings.h"

#include <variant>

#include "host/options.h"

namespace sparkshow {

std::string setting_refusal(std::string_view name, std::string_view rule, std::string_view value) {
    std::string text(name);
    return text.append(" must be ").append(rule).append(", not ").append(quoted_text(value));
}

std::string whole_rule(std::uint64_t lo, std::uint64_t hi) {
    std::string text = "a whole number from ";
    return text.append(std::to_string(lo)).append(" to ").append(std::to_string(hi));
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
        error.assign(name).append(why->starts_with("must") ? " " : ": ").append(*why);
        return false;
    }
    at = std::get<Centis>(when);
    return true;
}

}  // namespace sparkshow
