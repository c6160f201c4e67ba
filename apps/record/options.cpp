/*
 * Turns the recorder's command line into an Options value, or into the first problem found, and
 * words the help and version texts. One table, built once from the recorder's own rows and the
 * shared settings table, feeds both the option reader and the help, so the two cannot drift apart.
 * parse_options() hands each option to apply(), which checks and stores the value and notes the
 * name in `seen`. Rules that span several options wait until the last word is read, since options
 * may come in any order. The file names are then compared by identity, and last of all the keys
 * are sorted and paired into keystrokes.
 */
#include "options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <variant>

#include "host/options.h"
#include "host/settings_table.h"
#include "host/show_settings.h"
#include "output_file.h"

namespace sparkshow::record {
namespace {

// Both bounds are inclusive and in thousandths of a frame per second, the unit of decimal_milli()
// and fps_milli. The --fps messages and the help row spell the range out as 1..1000, so they
// change together with these.
constexpr std::uint32_t fps_min_milli = 1'000;
constexpr std::uint32_t fps_max_milli = 1'000'000;

// " is too large (at most 4294967295)".
std::string too_large(std::uint64_t most) {
    return " is too large (at most " + std::to_string(most) + ")";
}

// " is outside 0..65535".
std::string outside(std::uint64_t lo, std::uint64_t hi) {
    return " is outside " + std::to_string(lo) + ".." + std::to_string(hi);
}

// What is wrong with a whole number from lo to hi (read_whole's fault).
std::string whole_problem(std::string_view value, WholeFault fault, std::uint64_t lo,
                          std::uint64_t hi) {
    // Only text that is no number gets quotes and escapes; a number out of range is printed bare.
    if (fault == WholeFault::not_a_number) return in_quotes(value) + " is not a whole number";
    return std::string(value) + outside(lo, hi);
}

// The same of a whole number from 1 to `most`, where 0 is no count at all.
std::string positive_problem(std::string_view value, WholeFault fault, std::uint64_t most) {
    // 0 and text that is no number share the second message; only a number above `most` is told
    // the limit.
    if (fault == WholeFault::above) return std::string(value) + too_large(most);
    return in_quotes(value) + " is not a positive whole number";
}

// "60", "59.94", "0.5": up to three decimals, in thousandths. `huge` says
// that the text is such a number, only far too large.
std::optional<std::uint64_t> decimal_milli(std::string_view s, bool& huge) {
    // Cleared first, so an early return for malformed text leaves it false and the caller can tell
    // the two failures apart.
    huge = false;
    const auto dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    // "60." is refused here, and so is a lone "."; a text without a dot passes with an empty
    // fraction.
    if (dot != std::string_view::npos && frac.empty()) return std::nullopt;
    // A fourth decimal is refused, not rounded: "59.9401" is an error.
    if (frac.size() > 3) return std::nullopt;
    const WholeText fraction = read_whole_text(frac);
    if (!frac.empty() && !fraction.digits) return std::nullopt;
    // ".5" has no digits before the dot and counts as 0.5. The condition on the fraction keeps an
    // empty text from passing as 0.
    const WholeText w =
        whole.empty() && !frac.empty() ? WholeText{true, true, 0} : read_whole_text(whole);
    if (!w.digits) return std::nullopt;
    // The cap comes before the multiplication: the result stays below 10,000,001,000, so the
    // 64-bit product cannot overflow. The fraction was checked earlier, so a huge number with a
    // malformed fraction is reported as malformed.
    if (!w.fits || w.value > 10'000'000) {
        huge = true;
        return std::nullopt;
    }
    std::uint64_t milli = w.value * 1000;
    if (!frac.empty()) {
        std::uint64_t scaled = fraction.value;
        // Scales by the length of the text, not by the value, so leading zeros count: "59.94"
        // gives 94, then 940, and 59940 in all; "59.05" gives 5, then 50, and 59050.
        for (std::size_t i = frac.size(); i < 3; ++i) scaled *= 10;
        milli += scaled;
    }
    return milli;
}

// The keystrokes of the --key codes, sorted by frame: a 0 and the next code of
// its frame make one extended keystroke, the 0 and that scan code.
std::vector<ScheduledKey> keystrokes(const std::vector<ScheduledKey>& codes) {
    // The input must already be sorted by frame, with the codes of one frame in the order given,
    // because only direct neighbours are paired.
    std::vector<ScheduledKey> out;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        ScheduledKey k = codes[i];
        // The second code is consumed with the 0, so it cannot start a pair of its own: 0, 0, 59
        // in one frame become the extended keystroke 0/0 and then the character 59. A 0 that comes
        // last, or last in its frame, stays a keystroke with scan code 0.
        if (k.code == 0 && i + 1 < codes.size() && codes[i + 1].frame == k.frame)
            k.scan = codes[++i].code;
        out.push_back(k);
    }
    return out;
}

// One finished row of the table. The help is an owned string because it may be put together from
// several pieces.
struct OptionEntry {
    OptionForm form;
    std::string help;
};

// The recorder's own options, and where the settings table's come in
// (`shared`: the form and help are the table's).
struct OwnOption {
    OptionForm form;
    // Required in a row without `shared`, where it is the whole help text. In a row with `shared`
    // it may be null, or else it is appended to the settings table's text.
    const char* help = nullptr;
    std::optional<SettingId> shared = std::nullopt;
};

// The rows are listed by --help in this order. A new row also needs its branch in apply(): a name
// without one falls through to the file names at the end and would be stored as the video file.
const OwnOption own_options[] = {
    {{}, nullptr, SettingId::seed},
    {{}, nullptr, SettingId::at},
    {{"--arg", "WORD"}, "the show's first argument, e.g. c to repeat the show (default: none)"},
    {{"--key", "F:CODE"},
     "key CODE (0..255) joins the BIOS keyboard buffer at the start of frame F (repeatable)"},
    {{}, nullptr, SettingId::frames},
    {{"--font", "FILE"}, "8x8 font file, 2048 or 1024 bytes, instead of the built-in glyphs"},
    {{"--trace", "FILE"},
     "one line a frame: counts, random draws, screen CRC ('-': standard output)"},
    {{"--png", "FILE"},
     "last graphics picture of the run as a 16-colour PNG (the show's last is black)"},
    {{"--gif", "FILE"}, "the run as an animated GIF (changed rectangles only, loops forever)"},
    {{"--every", "K"}, "GIF: keep every K-th frame (default: 1; needs --gif)"},
    {{"--fps", "RATE"}, "frames per second of GIF, WAV and video, 1..1000 (default: {default})"},
    {{"--wav", "FILE"}, "the speaker's clicks, 48 kHz mono 16-bit"},
    {{"--video", "FILE"}, "picture and sound through ffmpeg (.mp4, .webm or .mkv)"},
    {{"--chroma", "444|420"},
     "video colour: each pixel's own, or a 2x2 block's (default: 420 from --scale 2, else 444)"},
    {{}, "(PNG, GIF and video)", SettingId::look},
    {{}, "(PNG, GIF and video)", SettingId::sync_test},
    {{}, "(PNG, GIF and video; --size is one screen's size)", SettingId::tile},
    {{"--square-pixels"}, "pictures at 640x350 as stored (default: 640x480, 4:3)"},
    {{"--size", "WxH"}, "PNG, GIF and video at WxH (even), sharply scaled to 4:3 between bars"},
    {{"--scale", "N"},
     "as --size at N times 640x480 (1..12), N times 640x350 with --square-pixels"},
    {{"--seeds", "A:B"}, "batch: every clock word from A to B-1 (B at most 65536)"},
    {{"--summary"}, "batch: one line a seed on standard output (see below)"},
    {{"--jobs", "N"}, "batch: seeds run at once (default: one a core)"},
    {{"--quiet"}, "no progress display on standard error"},
    {{}, nullptr, SettingId::help},
    {{}, nullptr, SettingId::version},
};

// The one list of options: the parser's and --help's.
const std::vector<OptionEntry>& option_table() {
    // Built on the first call and kept for the rest of the run, so references to its entries stay
    // valid.
    static const std::vector<OptionEntry> table = [] {
        std::vector<OptionEntry> list;
        for (const OwnOption& o : own_options) {
            if (o.shared) {
                HelpEntry e = help_entry(setting(*o.shared));
                if (o.help != nullptr) e.text.append(" ").append(o.help);
                list.push_back({e.form, e.text});
                continue;
            }
            std::string help = o.help;
            // Only the first "{default}" in a row is replaced; the 9 below is the length of that
            // placeholder.
            if (const auto at = help.find("{default}"); at != std::string::npos)
                help.replace(at, 9, std::to_string(default_fps));
            list.push_back({o.form, help});
        }
        return list;
    }();
    return table;
}

// Sets one option; returns the problem, or an empty string.
std::string apply(Options& o, std::string_view name, std::string_view value,
                  std::vector<std::string>& seen) {
    // --key is thus never entered in `seen`, so a later test of whether it was given must look at
    // o.keys instead.
    const bool repeatable = name == "--key";
    if (!repeatable) {
        // The names compared are the table's own, so `--fps 50` and `--fps=60` count as the same
        // option.
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return "given more than once";
        seen.emplace_back(name);
    }

    if (name == "--seed") {
        const BoundedWhole v = read_clock_word(value);
        if (v.fault != WholeFault::none)
            return whole_problem(value, v.fault, 0, largest_clock_word);
        o.seed = static_cast<std::uint16_t>(v.value);
    } else if (name == "--at") {
        // The current time goes in with the text; what comes back holds either the problem as a
        // string or the moment itself.
        const WhenReading when = read_when(value, wall_clock_now());
        if (const std::string* why = std::get_if<std::string>(&when)) return *why;
        o.at = std::get<Centis>(when);
    } else if (name == "--arg") {
        // Any word is accepted. Being optional, the field tells an empty argument from none at
        // all.
        o.arg = std::string(value);
    } else if (name == "--key") {
        const WholePair fc = read_whole_pair(value);
        const WholeText& f = fc.first;
        const WholeText& c = fc.second;
        if (!f.digits || !c.digits)
            return in_quotes(value) + " is not F:CODE (a frame number, a colon, a key code)";
        // The frame's own value is printed as the limit here, so this test must come before those
        // that treat it as the number typed.
        if (!f.fits) return "frame " + std::string(fc.first_text) + too_large(f.value);
        if (f.value < 1) return "frame " + std::to_string(f.value) + " is below 1";
        if (c.value > 255) return "code " + std::string(fc.second_text) + outside(0, 255);
        // The scan code stays 0 for now. Whether a code is a scan code depends on its neighbours
        // after sorting, so keystrokes() decides that at the end of parse_options().
        o.keys.push_back(ScheduledKey{f.value, static_cast<std::uint8_t>(c.value)});
    } else if (name == "--frames" || name == "--every") {
        // Each limit is the largest value of the field that receives the number, 64 bits for
        // --frames and 32 for --every, so the cast below loses nothing.
        const std::uint64_t most = name == "--frames" ? std::numeric_limits<std::uint64_t>::max()
                                                      : std::numeric_limits<std::uint32_t>::max();
        const BoundedWhole v = read_whole(value, 1, most);
        if (v.fault != WholeFault::none) return positive_problem(value, v.fault, most);
        if (name == "--frames") {
            o.frames = v.value;
        } else {
            o.every = static_cast<std::uint32_t>(v.value);
        }
    } else if (name == "--size") {
        const WholePair wh = read_whole_pair(value, 'x');
        const WholeText& w = wh.first;
        const WholeText& h = wh.second;
        if (!w.digits || !h.digits)
            return in_quotes(value) + " is not WxH (two whole numbers and an x, e.g. 1920x1080)";
        // Each direction is checked by itself: 640x4320 passes although it is far from 4:3. The
        // bounds also make the casts to int below exact.
        if (w.value < least_width || h.value < least_height || w.value > most_width ||
            h.value > most_height) {
            return std::string(value) + " is outside " + std::to_string(least_width) + "x" +
                   std::to_string(least_height) + ".." + std::to_string(most_width) + "x" +
                   std::to_string(most_height);
        }
        if (w.value % 2 != 0 || h.value % 2 != 0)
            return std::string(value) + " is not even in both directions (as video needs)";
        o.size = Options::Size{static_cast<int>(w.value), static_cast<int>(h.value)};
    } else if (name == "--scale") {
        // Starting at 1 keeps 0 free to mean "not given" in o.scale.
        const BoundedWhole v = read_whole(value, 1, most_scale);
        if (v.fault != WholeFault::none) return whole_problem(value, v.fault, 1, most_scale);
        o.scale = static_cast<std::uint32_t>(v.value);
    } else if (name == "--chroma") {
        if (value == "444") {
            o.chroma = Options::Chroma::full;
        } else if (value == "420") {
            o.chroma = Options::Chroma::half;
        } else {
            return in_quotes(value) + " is not 444 or 420";
        }
    } else if (name == "--fps") {
        bool huge = false;
        const auto v = decimal_milli(value, huge);
        // Must come before the test of `v`, which is empty in this case too: a number far too
        // large is out of range, not malformed.
        if (huge) return std::string(value) + " is outside 1..1000";
        if (!v) return in_quotes(value) + " is not a number (at most three decimals)";
        // Compared in thousandths, so the edges are exact: 0.999 gives 999 and is refused, 1000
        // gives 1000000 and passes, 1000.001 is refused.
        if (*v < fps_min_milli || *v > fps_max_milli)
            return std::string(value) + " is outside 1..1000";
        o.fps_milli = static_cast<std::uint32_t>(*v);
    } else if (name == "--look") {
        const auto look = look::parse_look(value);
        if (!look)
            return in_quotes(value) + " is not a look (" + std::string(look::look_names) + ")";
        o.look = *look;
    } else if (name == "--seeds") {
        const WholePair ab = read_whole_pair(value);
        const WholeText& a = ab.first;
        const WholeText& b = ab.second;
        if (!a.digits || !b.digits)
            return in_quotes(value) + " is not A:B (two whole numbers and a colon)";
        // B is one past the last seed, so it may equal clock_words itself.
        if (!b.fits || b.value > clock_words)
            return "end " + std::string(ab.second_text) + " is beyond " +
                   std::to_string(clock_words);
        // Catches reversed ranges as well as empty ones: 5:5 and 7:3 both end here. Since B is
        // already bounded, A is then a valid clock word.
        if (a.value >= b.value) return std::string(value) + " is empty (A must be below B)";
        o.seeds = Options::SeedRange{static_cast<std::uint32_t>(a.value),
                                     static_cast<std::uint32_t>(b.value)};
    } else if (name == "--summary") {
        o.summary = true;
    } else if (name == "--jobs") {
        const BoundedWhole v = read_whole(value, 1, most_jobs);
        if (v.fault != WholeFault::none) return positive_problem(value, v.fault, most_jobs);
        o.jobs = static_cast<std::uint32_t>(v.value);
    } else if (name == "--sync-test") {
        o.sync_test = true;
    } else if (name == "--tile") {
        // Receives text from the reader that is not used; the message below describes the whole
        // form instead.
        std::string ignored;
        Tile tile;
        if (!read_tile_setting(value, name, tile, ignored))
            return in_quotes(value) + " is not CxR+X+Y (a wall of C by R screens, 1 to " +
                   std::to_string(most_tiles) + " each, this one at column X and row Y from 0)";
        o.tile = tile;
    } else if (name == "--square-pixels") {
        o.square_pixels = true;
    } else if (name == "--quiet") {
        o.progress = false;
    } else if (name == "--help") {
        // Only noted: parsing goes on, so a mistake elsewhere on the command line is still
        // reported.
        o.help = true;
    } else if (name == "--version") {
        o.version = true;
    } else {
        // A file name.
        if (value.empty()) return "needs a file name";
        if (value == "-" && name != "--trace") return "'-' (standard output) is for --trace only";
        if (name == "--video" && !has_extension(value, ".mp4") && !has_extension(value, ".webm") &&
            !has_extension(value, ".mkv")) {
            return in_quotes(value) + " does not end in .mp4, .webm or .mkv";
        }
        // The last arm has no test of its own; it takes whatever name the earlier branches and
        // arms left over, which must be --video.
        std::string* target = name == "--font"    ? &o.font
                              : name == "--trace" ? &o.trace
                              : name == "--png"   ? &o.png
                              : name == "--gif"   ? &o.gif
                              : name == "--wav"   ? &o.wav
                                                  : &o.video;
        *target = std::string(value);
    }
    return {};
}

}  // namespace

std::string in_quotes(std::string_view s) { return "'" + escaped_text(s) + "'"; }

// Only the path's letters are folded, so an `ext` with a capital would never match. The folding
// covers A to Z alone and does not depend on the locale: "run.MP4" ends in ".mp4".
bool has_extension(std::string_view path, std::string_view ext) {
    if (path.size() < ext.size()) return false;
    const std::string_view tail = path.substr(path.size() - ext.size());
    return std::equal(tail.begin(), tail.end(), ext.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

ParseResult parse_options(int argc, const char* const* argv) {
    ParseResult r;
    std::vector<std::string> seen;
    // Returns a copy of the result, so the options read so far travel with the error.
    auto fail = [&r](std::string_view what, const std::string& problem) {
        r.error = std::string(what) + ": " + problem;
        return r;
    };
    // Every word is an option: one beginning with "-" (the unknown "-x" too).
    OptionReader<OptionEntry> reader({argv, static_cast<std::size_t>(argc)}, option_table(),
                                     {.prefix = "-", .double_dash_ends_options = false});
    while (const auto step = reader.next()) {
        // Every kind but `option` ends the parse, so the first bad word is the one reported. The
        // `break` leaves only the switch and goes on to apply().
        switch (step->kind) {
            case OptionKind::argument:
                return fail(in_quotes(step->word),
                            "unexpected argument (options begin with --; see --help)");
            case OptionKind::unknown:
                return fail(escaped_text(step->word), "unknown option (see --help)");
            case OptionKind::unexpected_value:
                return fail(step->entry->form.name, "takes no value");
            case OptionKind::missing_value:
                return fail(step->entry->form.name,
                            "needs a value (" + std::string(step->entry->form.value) + ")");
            case OptionKind::option:
                break;
        }
        const std::string_view name = step->entry->form.name;
        const std::string problem = apply(r.options, name, step->value, seen);
        if (!problem.empty()) return fail(name, problem);
    }

    // Whether an option was given at all, whatever its value.
    const auto given = [&seen](std::string_view option) {
        return std::find(seen.begin(), seen.end(), option) != seen.end();
    };

    // Batch mode makes summary lines and nothing else, each run from its own
    // clock word.
    Options& batch = r.options;
    if (batch.summary && !batch.seeds) return fail("--summary", "needs --seeds A:B");
    if (batch.seeds && !batch.summary) return fail("--seeds", "needs --summary");
    if (batch.jobs && !batch.summary) return fail("--jobs", "is for --summary only");
    if (batch.summary) {
        // Options with a default that a user could also type, such as --every 1, are looked up in
        // `seen`; the rest show in their values. --arg, --key, --frames and --font are absent
        // because they apply to every run of a batch.
        const std::pair<const char*, bool> others[] = {
            {"--seed", given("--seed")},        {"--at", given("--at")},
            {"--trace", !batch.trace.empty()},  {"--png", !batch.png.empty()},
            {"--gif", !batch.gif.empty()},      {"--wav", !batch.wav.empty()},
            {"--video", !batch.video.empty()},  {"--every", given("--every")},
            {"--fps", given("--fps")},          {"--square-pixels", batch.square_pixels},
            {"--size", batch.size.has_value()}, {"--chroma", batch.chroma.has_value()},
            {"--scale", batch.scale != 0},      {"--look", given("--look")},
            {"--tile", batch.tile.has_value()},
        };
        for (const auto& [option, used] : others) {
            if (used) return fail(option, "cannot be used with --summary");
        }
    }

    // A shared show is seeded from its start unless a seed is given, as
    // every host seeds it.
    r.options.seed = show_seed(r.options.seed, r.options.at);

    // An option for an output that is not asked for would go unused.
    if (given("--every") && r.options.gif.empty())
        return fail("--every", "is for --gif only (the video keeps every frame)");
    if (r.options.chroma && r.options.video.empty()) return fail("--chroma", "is for --video only");
    // A size fills the largest 4:3 picture it holds; square pixels have the
    // stored shape, which only --scale enlarges.
    if (r.options.size && r.options.scale != 0)
        return fail("--scale", "cannot be used with --size");
    if (r.options.size && r.options.square_pixels)
        return fail("--square-pixels", "cannot be used with --size (use --scale N)");
    // A tile is a screen of the wall's size: --size says it.
    if (r.options.tile && !r.options.size)
        return fail("--tile", "needs --size WxH (one screen's size)");
    // Runs after --size and --scale have been ruled out together, so at most one of them can fail
    // here.
    for (const char* option : {"--size", "--scale"}) {
        if (given(option) && r.options.png.empty() && r.options.gif.empty() &&
            r.options.video.empty())
            return fail(option, "is for --png, --gif and --video only");
    }

    // An output into the font, or two outputs into one file, would destroy
    // what is read or written, however the names are spelled ("x", "./x",
    // "dir/../x", a link to x, a second hard link, /dev/stdout for "-"). Two
    // outputs into one character device (the null device, a terminal) harm
    // nothing.
    Options& o = r.options;
    // --font must stay first: the device exception below tells the one input from the outputs by
    // its index 0.
    const std::pair<const char*, const std::string*> files[] = {
        {"--font", &o.font}, {"--trace", &o.trace}, {"--png", &o.png},
        {"--gif", &o.gif},   {"--wav", &o.wav},     {"--video", &o.video}};
    FileIdentity ids[std::size(files)];
    for (std::size_t a = 0; a < std::size(files); ++a) {
        if (!files[a].second->empty()) ids[a] = identify(*files[a].second);
    }
    // Each pair is compared once, and the complaint goes to the later of the two in the list,
    // naming the earlier one.
    for (std::size_t b = 1; b < std::size(files); ++b) {
        for (std::size_t a = 0; a < b; ++a) {
            if (files[a].second->empty() || files[b].second->empty() || !same_file(ids[a], ids[b]))
                continue;
            // Two outputs to /dev/null pass, but an output to the device the font is read from is
            // still refused. Testing ids[a] is enough, as both names lead to the same file.
            if (a > 0 && ids[a].exists && S_ISCHR(ids[a].mode)) continue;
            const std::string name =
                *files[b].second == "-" ? "standard output" : in_quotes(*files[b].second);
            return fail(files[b].first, name + " is also the " + files[a].first + " file");
        }
    }
    // The sort must be stable, since the order within a frame carries meaning: 5:0, 3:65, 5:59
    // becomes 3:65, 5:0, 5:59, and the last two then join into one extended keystroke.
    std::stable_sort(
        o.keys.begin(), o.keys.end(),
        [](const ScheduledKey& a, const ScheduledKey& b) { return a.frame < b.frame; });
    o.keys = keystrokes(o.keys);
    return r;
}

// The reverse of decimal_milli(): reading the text back gives the same number of thousandths.
std::string format_fps(std::uint32_t fps_milli) {
    std::string s = std::to_string(fps_milli / 1000);
    std::uint32_t frac = fps_milli % 1000;
    if (frac != 0) {
        // Adding 1000 and dropping the first digit keeps leading zeros: 59050 leaves 50, then
        // "1050", "050" and "05", giving "59.05". The loop below stops in time because a fraction
        // other than 0 has a digit other than 0.
        std::string digits = std::to_string(1000 + frac).substr(1);
        while (digits.back() == '0') digits.pop_back();
        s += "." + digits;
    }
    return s;
}

std::string help_text() {
    std::string t;
    t += "Usage: sparkshow-record [OPTION]...\n";
    t += "Runs the fireworks show headless on the emulated PC and records it.\n\n";
    std::vector<HelpEntry> entries;
    // Copies the parser's own rows, so an option added to the table shows up here without further
    // work; only the prose below is kept by hand.
    for (const OptionEntry& e : option_table()) entries.push_back({e.form, e.help});
    t += help_list(entries);
    t += "\nOptions also take the form --opt=value. Frames are numbered from 1 over the\n"
         "whole run; each lasts 1/fps in the GIF, WAV and video (the finale's pauses\n"
         "between letter sparks take no time). GIF delays are whole centiseconds; a frame\n"
         "that would show for less than 2 cs is merged into the next, as viewers stretch\n"
         "such short delays. Exit status: 0 done, 1 a file could not be read or written,\n"
         "2 bad usage.\n"
         "\nKeys: --key F:CODE is a keystroke with the character CODE (27 Escape).\n"
         "--key F:0 followed by --key F:SCAN of the same frame is one extended keystroke,\n"
         "which DOS reads as 0 and then SCAN (--key F:0 --key F:59 is F1); a lone\n"
         "--key F:0 is the word 0000h, which DOS discards. The buffer holds 15\n"
         "keystrokes: one given while it is full is dropped, as on a PC.\n"
         "\nBatch: --seeds A:B --summary runs every clock word from A to B-1, each from\n"
         "power-on (with --arg, --key, --frames and --font as given), on --jobs\n"
         "threads, and prints one line a seed in seed order: the seed, its frames, the\n"
         "trace's end line with colons for spaces (end:0:text) and, in 16 hex digits,\n"
         "the 64-bit FNV-1a hash of the whole trace that --trace would write for it.\n";
    return t;
}

std::string version_text() { return std::string(program_name) + " " + sparkshow::version + "\n"; }

}  // namespace sparkshow::record
