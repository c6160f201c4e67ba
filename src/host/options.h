// Reading a host's command line: whole numbers and pairs of them, the DOS
// clock word, and a table-driven walk through the words that finds each
// option and its value. What a mistake is called is the program's own: the
// readers say what is wrong, the program says it in its words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sparkshow {

// --- Values ------------------------------------------------------------------------

// Decimal digits and nothing else: no sign, no spaces, any number of leading
// zeros. `fits` is false when the number is beyond 64 bits; `value` is then
// the largest there is, so that it is above any bound.
struct WholeText {
    bool digits = false;  // the text is one or more digits
    bool fits = false;
    std::uint64_t value = 0;
};
WholeText read_whole_text(std::string_view text);

// "A:B" (the separator may be another character, as the x of "640x480"): the
// whole numbers on either side of the first separator, and their texts. With
// no separator the second is not a number.
struct WholePair {
    WholeText first;
    WholeText second;
    std::string_view first_text;
    std::string_view second_text;
};
WholePair read_whole_pair(std::string_view text, char separator = ':');

// A whole number from lo to hi, or why not.
enum class WholeFault : std::uint8_t {
    none,
    not_a_number,  // not digits alone (empty, a sign, a space, a point, a letter)
    below,         // below lo
    above,         // above hi, or beyond 64 bits
};
struct BoundedWhole {
    WholeFault fault = WholeFault::not_a_number;
    std::uint64_t value = 0;  // when fault is none, else 0
};
BoundedWhole read_whole(std::string_view text, std::uint64_t lo, std::uint64_t hi);

// The clock word the DOS time call returns (seconds and hundredths, dh and
// dl), which seeds the show: 0 to 65535, one of clock_words.
inline constexpr std::uint32_t clock_words = 65536;
inline constexpr std::uint64_t largest_clock_word = clock_words - 1;
BoundedWhole read_clock_word(std::string_view text);

// --- Options -------------------------------------------------------------------------

// One option of a program's table.
struct OptionForm {
    std::string_view name;        // "--seed"
    std::string_view value = {};  // the value's name ("N"); empty for a flag, which takes none
    std::string_view alias = {};  // another spelling of the same option ("-h"), or empty
};

// How a program's command line is written.
struct OptionSyntax {
    // An option word starts with this and is longer: "--name" or "--name=value".
    // A word that is not one is an argument, unless the table has it as it is
    // (the single-dash "-root" of a program whose option words start with "--").
    std::string_view prefix = "--";
    // A word "--" ends the options and goes nowhere itself; every word after it
    // is an argument.
    bool double_dash_ends_options = true;
};

// One step of the walk.
enum class OptionKind : std::uint8_t {
    option,            // `entry` with `value` (empty for a flag)
    argument,          // a word that is no option: `word`
    unknown,           // an option word the table does not have: `word`, its name
    missing_value,     // `entry`, the last word, takes a value
    unexpected_value,  // `entry`, a flag, was given one with "="
};
template <class Entry>
struct OptionStep {
    OptionKind kind = OptionKind::argument;
    const Entry* entry = nullptr;  // for option, missing_value and unexpected_value
    std::string_view word;         // the option's name as written (before "="), or the argument
    std::string_view value;
};

// `text` as a one-line message may repeat it: every control character
// written as an escape (\n, \r, \t, \xHH; \u0080 to \u009f for the
// C1 controls in UTF-8), so that no value can end the line or start another
// (a forged "sparkshow: ..." line) or steer a terminal. Everything else,
// UTF-8 included, is as it was.
std::string escaped_text(std::string_view text);
// `text` escaped, with its backslashes and double quotes too, in double quotes.
std::string quoted_text(std::string_view text);

// What a host says of a mistake the walk found (below): "unknown option
// --x", "--seed needs a value", "--mute takes no value", with `word` the
// option's name as written; empty for an option or an argument.
std::string option_mistake(OptionKind kind, std::string_view word);

// The entry of `table` (whose entries have an OptionForm `form`) that `name`
// names, by its name or its alias; nullptr for none.
template <class Entry>
const Entry* find_option(std::span<const Entry> table, std::string_view name) {
    for (const Entry& e : table) {
        if (e.form.name == name || (!e.form.alias.empty() && e.form.alias == name)) return &e;
    }
    return nullptr;
}

// The words of a command line, one at a time, without the table: what is an
// argument, and an option word's name and its "=" value. OptionReader below
// walks with it.
class OptionWords {
public:
    // `args`: the arguments after the program's name; a null one is an empty
    // word, but no option's value.
    OptionWords(std::span<const char* const> args, OptionSyntax syntax);

    struct Word {
        std::string_view text;                  // the whole word
        bool options_ended = false;             // after "--": an argument, whatever it is
        bool option_word = false;               // starts with the prefix
        std::string_view name;                  // the option word up to "=", else the word
        std::optional<std::string_view> value;  // after "=", in an option word
    };
    // The next word, or none at the end.
    std::optional<Word> next();
    // The word after the last, as an option's value; none at the end.
    std::optional<std::string_view> take_value();

private:
    std::span<const char* const> args_;
    OptionSyntax syntax_;
    std::size_t next_ = 0;
    bool ended_ = false;
};

// Walks a command line through a program's table of options: "--name VALUE",
// "--name=VALUE", flags, arguments, and the mistakes (an unknown option, a
// missing value, a value for a flag), one step at a time. What the program
// does with each step (set it, refuse a second one, stop at --help) is its own.
template <class Entry>
class OptionReader {
public:
    OptionReader(std::span<const char* const> args, std::span<const Entry> table,
                 OptionSyntax syntax = {})
        : words_(args, syntax), table_(table) {}

    // The next step, or none at the end of the words.
    std::optional<OptionStep<Entry>> next() {
        const auto word = words_.next();
        if (!word) return std::nullopt;
        OptionStep<Entry> step;
        step.word = word->text;
        if (word->options_ended) return step;
        step.entry = find_option(table_, word->name);
        if (step.entry == nullptr) {
            if (word->option_word) {
                step.kind = OptionKind::unknown;
                step.word = word->name;
            }
            return step;
        }
        step.word = word->name;
        if (step.entry->form.value.empty()) {
            step.kind = word->value ? OptionKind::unexpected_value : OptionKind::option;
            return step;
        }
        const auto value = word->value ? word->value : words_.take_value();
        step.kind = value ? OptionKind::option : OptionKind::missing_value;
        step.value = value.value_or(std::string_view{});
        return step;
    }

private:
    OptionWords words_;
    std::span<const Entry> table_;
};

// A host's whole walk through its command line: the arguments go to
// `arguments` in order, each option to `on_option(step)`, which returns false
// to end the walk there (a bad value, said in `error`, or --help); the first
// mistake ends it, said by option_mistake() with `see_help` after it.
enum class OptionWalk : std::uint8_t {
    ended,    // every word was taken
    stopped,  // on_option ended it
    mistake,  // a mistake ended it
};
template <class Entry, class OnOption>
OptionWalk walk_options(std::span<const char* const> args, std::span<const Entry> table,
                        std::vector<std::string>& arguments, std::string_view see_help,
                        std::string& error, OnOption&& on_option) {
    OptionReader<Entry> reader(args, table);
    while (const auto step = reader.next()) {
        switch (step->kind) {
            case OptionKind::argument:
                arguments.emplace_back(step->word);
                continue;
            case OptionKind::unknown:
            case OptionKind::missing_value:
            case OptionKind::unexpected_value:
                error = option_mistake(step->kind, step->word) + std::string(see_help);
                return OptionWalk::mistake;
            case OptionKind::option:
                break;
        }
        if (!on_option(*step)) return OptionWalk::stopped;
    }
    return OptionWalk::ended;
}

}  // namespace sparkshow
