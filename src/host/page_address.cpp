/*
 * Splits an address query into name and value pairs and applies each to one AddressSettings,
 * turning whatever it cannot use into a warning instead of stopping. Names are looked up in a
 * small table cut from settings_list at compile time, and a switch on the setting's id hands the
 * value to its reader. The start time is settled only after the last pair, because the seed, frame
 * rate and repeat passed along with it may come later in the query.
 */
#include "host/page_address.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/options.h"
#include "host/settings_table.h"
#include "host/show_settings.h"

namespace sparkshow {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A name or value of a query: "+" is a space, %XX the byte XX; a "%" not
// followed by two hexadecimal digits stays as it is.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // %3A gives 3 * 16 + 10 = 58, a colon. The result can be any byte, control characters
            // included.
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Ignores the case of ASCII letters in `text` only; `lower` must already be lower case, as a
// capital in it could never match.
bool lower_equal(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// ?repeat alone, or repeat=1/true/yes/on; repeat=0/false/no/off.
std::optional<bool> read_repeat(std::string_view value) {
    for (const std::string_view on : {"", "1", "true", "yes", "on"}) {
        if (lower_equal(value, on)) return true;
    }
    for (const std::string_view off : {"0", "false", "no", "off"}) {
        if (lower_equal(value, off)) return false;
    }
    return std::nullopt;
}

// The page's settings, picked from the table as the program is built: the
// page's code then holds their names and ranges alone, not every host's help
// and names.
struct PageSetting {
    SettingId id;
    std::string_view address;
    std::uint64_t lo;
    std::uint64_t hi;
};
// Counted first because the array's size must be a constant. The test has to stay the same as the
// one that fills the array: fewer matches there would leave blank entries, and more would not
// compile.
constexpr std::size_t page_setting_count = [] {
    std::size_t n = 0;
    for (const Setting& s : settings_list) n += (s.hosts & page_host) != 0 ? 1 : 0;
    return n;
}();
constexpr std::array<PageSetting, page_setting_count> page_settings = [] {
    std::array<PageSetting, page_setting_count> list{};
    std::size_t n = 0;
    for (const Setting& s : settings_list) {
        if ((s.hosts & page_host) != 0) list[n++] = {s.id, s.address, s.lo, s.hi};
    }
    return list;
}();

// The page's option of an address name, or nullptr.
const PageSetting* page_setting(std::string_view name) {
    for (const PageSetting& s : page_settings) {
        if (s.address == name) return &s;
    }
    return nullptr;
}

std::string known_names() {
    std::string names;
    for (const PageSetting& s : page_settings) {
        // Entries without an address name are left out, so the list shows no blank items.
        if (s.address.empty()) continue;
        if (!names.empty()) names += ", ";
        names.append(s.address);
    }
    return names;
}

// Reads one option into `a`, or says why not in `error`.
bool read_option(AddressSettings& a, const PageSetting& s, const std::string& name,
                 const std::string& value, Centis now, std::string& error) {
    switch (s.id) {
        case SettingId::seed:
            return read_seed_setting(value, name, a.seed, error);
        case SettingId::at:
            // The passed moment is kept beside the start, for read_address() to hand to
            // joined_start() once every pair is read.
            return read_start_setting(value, name, now, a.at, error, &a.at_passed);
        case SettingId::fps:
            return read_fps_setting(value, name, a.fps, error);
        case SettingId::look:
            return read_look_setting(value, name, a.look, error);
        case SettingId::tile: {
            // An address's "+" reaches here as a space: either separates.
            std::string plus = value;
            std::replace(plus.begin(), plus.end(), ' ', '+');
            return read_tile_setting(plus, name, a.tile, error);
        }
        case SettingId::repeat:
        case SettingId::sync_test: {
            const auto on = read_repeat(value);
            // Refused before anything is stored, so a bad value leaves the result of an earlier
            // pair standing.
            if (!on) {
                error = setting_refusal(name, "empty (?" + name + " alone), 1 or 0", value);
                return false;
            }
            (s.id == SettingId::repeat ? a.repeat : a.sync_test) = *on;
            return true;
        }
        case SettingId::clock:
            // Matched exactly, unlike the switch words above, which ignore case. No value sets
            // clock_off back to false.
            if (value != "off") {
                error = setting_refusal(
                    name, "off (without it the page measures its clock against its web host)",
                    value);
                return false;
            }
            a.clock_off = true;
            return true;
        case SettingId::frames: {
            // The bounds come from the table but the refusal's wording is fixed below, so a change
            // of range needs both.
            const BoundedWhole frames = read_whole(value, s.lo, s.hi);
            if (frames.fault != WholeFault::none) {
                error = setting_refusal(name, "a whole number from 1 up", value);
                return false;
            }
            a.frames = frames.value;
            return true;
        }
        // A setting newly given to the page needs a case above; without one it would be taken with
        // no effect and no warning.
        default:
            break;
    }
    return true;
}

}  // namespace

// fps has no initialiser in the class, so without this it would be left unset when the query names
// no rate.
AddressSettings::AddressSettings() : fps(default_fps) {}

AddressSettings read_address(std::string_view query, Centis now) {
    AddressSettings a;
    if (query.starts_with('?')) query.remove_prefix(1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Moves past the pair before anything can continue the loop, so each turn shortens the
        // query and the loop ends.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        // Split first and decoded after, so an escaped separator stays part of the text: "a%3Db=1"
        // has the name "a=b" and the value "1".
        const std::string name = decoded(pair.substr(0, eq));
        const std::string value =
            eq == std::string_view::npos ? std::string() : decoded(pair.substr(eq + 1));
        std::string error;
        if (const PageSetting* s = page_setting(name); s == nullptr) {
            // The name is already decoded and may hold control characters, so it is quoted with
            // escapes to keep the warning on one line.
            error.assign("unknown option ")
                .append(quoted_text(name))
                .append(" (known: ")
                .append(known_names())
                .append(")");
        } else if (read_option(a, *s, name, value, now, error)) {
            continue;
        }
        error.insert(0, "sparkshow: ignored: ");
        a.warnings.push_back(std::move(error));
    }
    // A clock time whose show is still on is joined where it is.
    if (a.at)
        a.at = joined_start(*a.at, a.at_passed, now, *show_seed(a.seed, a.at), a.fps, a.repeat);
    return a;
}

}  // namespace sparkshow
