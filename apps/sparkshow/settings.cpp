/*
 * Turns environment variables into a Settings value, checking each one strictly. read_settings
 * starts from the defaults and asks the lookup for one variable at a time, so an unset variable
 * keeps its default. The first value that fails its check ends the read: refusal builds the
 * message and no Settings comes back.
 */
#include "settings.h"

#include <charconv>
#include <string_view>

namespace sparkshow::desktop {
namespace {

// A whole number in [lo, hi], written as plain decimal digits and nothing else.
std::optional<long> whole_number(std::string_view text, long lo, long hi) {
    // Nine characters at most keeps the value within a 32-bit long: 000000060 passes as 60. A
    // variable set to nothing is refused here rather than treated as unset.
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so 60fps leaves end short of the
    // text's end. It does accept a minus sign, and without the last test -0 would pass as 0.
    if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-') {
        return std::nullopt;
    }
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

std::string refusal(const char* name, const std::string& rule, const char* value) {
    return std::string(name) + " must be " + rule + ", not \"" + value + "\"";
}

}  // namespace

std::optional<Settings> read_settings(const std::function<const char*(const char*)>& lookup,
                                      std::string& error) {
    Settings s;
    if (const char* v = lookup("SPARKSHOW_FPS")) {
        const auto fps = whole_number(v, min_fps, max_fps);
        if (!fps) {
            error = refusal(
                "SPARKSHOW_FPS",
                "a whole number from " + std::to_string(min_fps) + " to " + std::to_string(max_fps),
                v);
            return std::nullopt;
        }
        s.fps = static_cast<int>(*fps);
    }
    if (const char* v = lookup("SPARKSHOW_MUTE")) {
        const std::string_view m = v;
        if (m != "0" && m != "1") {
            error = refusal("SPARKSHOW_MUTE", "0 or 1", v);
            return std::nullopt;
        }
        s.mute = m == "1";
    }
    if (const char* v = lookup("SPARKSHOW_SEED")) {
        const auto seed = whole_number(v, 0, 65535);
        if (!seed) {
            error = refusal("SPARKSHOW_SEED", "a whole number from 0 to 65535", v);
            return std::nullopt;
        }
        s.seed = static_cast<std::uint16_t>(*seed);
    }
    if (const char* v = lookup("SPARKSHOW_RENDER")) {
        const std::string_view d = v;
        if (d == "auto") {
            s.drawing = Drawing::automatic;
        } else if (d == "gpu") {
            s.drawing = Drawing::gpu;
        } else if (d == "software") {
            s.drawing = Drawing::software;
        } else {
            error = refusal("SPARKSHOW_RENDER", "auto, gpu or software", v);
            return std::nullopt;
        }
    }
    return s;
}

}  // namespace sparkshow::desktop
