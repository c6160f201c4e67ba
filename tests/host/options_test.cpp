// The hosts' command-line readers: whole numbers (in range, out of range, not
// numbers, beyond 64 bits), pairs of them, the clock word, and the walk
// through a command line in both syntaxes the hosts use.
#include "host/options.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace sparkshow {
namespace {

// Runs the hosts' number and option readers over tables of cases, each row an input with the
// result it must give. The number tests build on one another: plain digits first, then a range
// check, then the fixed range of the clock word, then two numbers in one text. The option tests
// turn every step of a walk into a short string, so a whole command line is compared as one list,
// order included. The same table of options is walked under two syntaxes, which shows what depends
// on the syntax and what on the table.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

// Length does not decide overflow: 21 characters with a leading zero still fit, while 20 digits
// just past the largest value do not.
TEST(Options, WholeTextIsDigitsAloneAndSaysWhenItOverflows) {
    struct Case {
        const char* text;
        bool digits;
        // False for overflow and for text that is no number, so fits alone tells whether value can
        // be used; digits then tells the two failures apart.
        bool fits;
        // The largest value comes back both for 18446744073709551615, which fits, and for
        // 18446744073709551616, which does not. The value alone cannot show that a number
        // overflowed.
        std::uint64_t value;
    };
    const Case cases[] = {
        {"0", true, true, 0},
        {"7", true, true, 7},
        {"65535", true, true, 65535},
        {"000000060", true, true, 60},
        {"0000000000000000000000000000240", true, true, 240},
        {"18446744073709551615", true, true, most},
        {"018446744073709551615", true, true, most},
        // Beyond 64 bits: still digits, the value the largest.
        {"18446744073709551616", true, false, most},
        {"99999999999999999999999", true, false, most},
        {"", false, false, 0},
        {"+5", false, false, 0},
        {"-5", false, false, 0},
        {"-0", false, false, 0},
        {" 5", false, false, 0},
        {"5 ", false, false, 0},
        {"5.0", false, false, 0},
        {"1e3", false, false, 0},
        {"0x10", false, false, 0},
        {"12a", false, false, 0},
        {"abc", false, false, 0},
    };
    for (const Case& c : cases) {
        const WholeText w = read_whole_text(c.text);
        // The text is quoted in the message so that the empty case and those with a space before
        // or after can be recognised in a failure.
        EXPECT_EQ(w.digits, c.digits) << '"' << c.text << '"';
        EXPECT_EQ(w.fits, c.fits) << '"' << c.text << '"';
        EXPECT_EQ(w.value, c.value) << '"' << c.text << '"';
    }
}

// A number too big for 64 bits counts as above even when the upper bound is the largest 64-bit
// value, so it is never taken for that bound.
TEST(Options, BoundedWholeNumbersSayWhatIsWrong) {
    struct Case {
        const char* text;
        // Both bounds belong to the range: with 10 and 240, the texts 10 and 240 pass, while 9 is
        // below and 241 above.
        std::uint64_t lo;
        std::uint64_t hi;
        WholeFault fault;
        std::uint64_t value;  // 0 with a fault
    };
    using enum WholeFault;
    // The value 0 is no sign of a fault, since 0 read in a range from 0 is a good result. A caller
    // has to look at the fault first.
    const Case cases[] = {
        {"10", 10, 240, none, 10},
        {"240", 10, 240, none, 240},
        {"000000000060", 10, 240, none, 60},
        {"9", 10, 240, below, 0},
        {"0000000000", 10, 240, below, 0},
        {"241", 10, 240, above, 0},
        {"0000000000241", 10, 240, above, 0},
        {"99999999999", 10, 240, above, 0},
        {"123456789012345678901234567890", 10, 240, above, 0},
        {"", 10, 240, not_a_number, 0},
        {"+60", 10, 240, not_a_number, 0},
        {"-60", 10, 240, not_a_number, 0},
        {" 60", 10, 240, not_a_number, 0},
        {"60.5", 10, 240, not_a_number, 0},
        {"000000000060x", 10, 240, not_a_number, 0},
        // A range of one, and the whole 64 bits.
        {"5", 5, 5, none, 5},
        {"4", 5, 5, below, 0},
        {"6", 5, 5, above, 0},
        {"0", 0, most, none, 0},
        {"18446744073709551615", 0, most, none, most},
        {"18446744073709551616", 0, most, above, 0},
        // A count: 0 is below 1, a number beyond 64 bits above any bound.
        {"0", 1, 1024, below, 0},
        {"1025", 1, 1024, above, 0},
        {"99999999999999999999999", 1, most, above, 0},
    };
    for (const Case& c : cases) {
        const BoundedWhole b = read_whole(c.text, c.lo, c.hi);
        // The range is printed too, because the same text appears with different bounds: 0 is
        // accepted from 0 up but is below a range that starts at 1.
        EXPECT_EQ(b.fault, c.fault) << '"' << c.text << "\" in " << c.lo << ".." << c.hi;
        EXPECT_EQ(b.value, c.value) << '"' << c.text << '"';
    }
}

// The reader takes no bounds from its caller, so these cases hold its built-in limits in place:
// 65535 passes and 65536 is above.
TEST(Options, TheClockWordIsAWholeNumberFrom0To65535) {
    struct Case {
        const char* text;
        WholeFault fault;
        std::uint64_t value;
    };
    using enum WholeFault;
    // Leading zeros do not count against the number: 35 characters ending in 65535 are accepted,
    // while 20 nines are above although they do not even fit 64 bits.
    const Case cases[] = {
        {"0", none, 0},
        {"1234", none, 1234},
        {"65535", none, 65535},
        {"00000000000000000000000000000065535", none, 65535},
        {"65536", above, 0},
        {"0000000000000000000065536", above, 0},
        {"99999999999999999999", above, 0},
        {"", not_a_number, 0},
        {"-1", not_a_number, 0},
        {"+1", not_a_number, 0},
        {"x", not_a_number, 0},
    };
    for (const Case& c : cases) {
        const BoundedWhole b = read_clock_word(c.text);
        EXPECT_EQ(b.fault, c.fault) << '"' << c.text << '"';
        EXPECT_EQ(b.value, c.value) << '"' << c.text << '"';
    }
    // This is how many clock words there are, one more than the largest of them, 65535.
    EXPECT_EQ(clock_words, 65536u);
}

// A text with no separator and one that ends in it give the same result: 12 and 12: both leave the
// second side without digits or text. A fault on one side leaves the other side's number intact.
TEST(Options, PairsAreSplitAtTheFirstSeparator) {
    struct Side {
        bool digits;
        bool fits;
        std::uint64_t value;
        // The side's text as written, leading zeros and signs included: 0007 is kept beside the
        // value 7, and -1 is kept although it is no number.
        const char* text;
    };
    struct Case {
        const char* text;
        char separator;
        Side first;
        Side second;
    };
    const Case cases[] = {
        {"0:65536", ':', {true, true, 0, "0"}, {true, true, 65536, "65536"}},
        {"5:5", ':', {true, true, 5, "5"}, {true, true, 5, "5"}},
        {"0007:0027", ':', {true, true, 7, "0007"}, {true, true, 27, "0027"}},
        // No separator: the second is no number, and has no text.
        {"12", ':', {true, true, 12, "12"}, {false, false, 0, ""}},
        {"", ':', {false, false, 0, ""}, {false, false, 0, ""}},
        // A side left empty.
        {"12:", ':', {true, true, 12, "12"}, {false, false, 0, ""}},
        {":27", ':', {false, false, 0, ""}, {true, true, 27, "27"}},
        {":", ':', {false, false, 0, ""}, {false, false, 0, ""}},
        // Only the first separator splits.
        {"1:2:3", ':', {true, true, 1, "1"}, {false, false, 0, "2:3"}},
        // Signs and letters are no numbers.
        {"-1:4", ':', {false, false, 0, "-1"}, {true, true, 4, "4"}},
        {"5:-1", ':', {true, true, 5, "5"}, {false, false, 0, "-1"}},
        {"+1:+2", ':', {false, false, 0, "+1"}, {false, false, 0, "+2"}},
        {"a:b", ':', {false, false, 0, "a"}, {false, false, 0, "b"}},
        // Beyond 64 bits on either side.
        {"18446744073709551616:1",
         ':',
         {true, false, most, "18446744073709551616"},
         {true, true, 1, "1"}},
        {"0:99999999999999999999999",
         ':',
         {true, true, 0, "0"},
         {true, false, most, "99999999999999999999999"}},
        // Another separator: a picture's size.
        {"1920x1080", 'x', {true, true, 1920, "1920"}, {true, true, 1080, "1080"}},
        {"1920:1080", 'x', {false, false, 0, "1920:1080"}, {false, false, 0, ""}},
        {"bigxsmall", 'x', {false, false, 0, "big"}, {false, false, 0, "small"}},
    };
    for (const Case& c : cases) {
        const WholePair p = read_whole_pair(c.text, c.separator);
        // Both sides go through the same four checks, each as a tuple of the number read, its text
        // and what is wanted.
        for (const auto& [side, text, want] : {std::tuple{p.first, p.first_text, c.first},
                                               std::tuple{p.second, p.second_text, c.second}}) {
            EXPECT_EQ(side.digits, want.digits) << '"' << c.text << "\": " << want.text;
            EXPECT_EQ(side.fits, want.fits) << '"' << c.text << "\": " << want.text;
            EXPECT_EQ(side.value, want.value) << '"' << c.text << "\": " << want.text;
            EXPECT_EQ(text, want.text) << '"' << c.text << '"';
        }
    }
    // The separator defaults to the colon.
    EXPECT_EQ(read_whole_pair("3:4").second.value, 4u);
}

// --- the walk through a command line ------------------------------------------------

struct Entry {
    OptionForm form;
};

// The fields are the name, the name of the value and an alias. An empty value name means the
// option takes none, which is why --help has to spell it out to reach its alias.
constexpr Entry table[] = {
    {{"--seed", "N"}},
    {{"--fps", "N"}},
    {{"--mute"}},
    {{"--help", "", "-h"}},
    {{"--window-id", "ID", "-window-id"}},
};

// Each step in a line: its kind, the entry's name, how it was written when
// that differs, and the value of an option that takes one.
std::vector<std::string> walk(const std::vector<const char*>& args, OptionSyntax syntax) {
    std::vector<std::string> steps;
    // The words hold no program name: the very first one is already read as an option or an
    // argument.
    OptionReader<Entry> reader(args, table, syntax);
    while (const auto step = reader.next()) {
        std::string entry;
        // Arguments and unknown options have no entry, so the pointer is tested before the name is
        // read through it.
        if (step->entry != nullptr) {
            entry = std::string(step->entry->form.name);
            // The word is the part before any equals sign, so --seed=7 still matches its name and
            // gets no suffix; only an alias such as -h does.
            if (step->word != step->entry->form.name) entry += " as " + std::string(step->word);
        }
        // There is no default: a step of any other kind would add nothing, and the list would come
        // out one short of what is expected.
        switch (step->kind) {
            case OptionKind::option:
                steps.push_back("option " + entry);
                // What the table says decides this, not whether the value is empty. So --seed=
                // gives a step ending in an equals sign, which sets an empty value apart from an
                // option that takes none.
                if (!step->entry->form.value.empty())
                    steps.back() += " =" + std::string(step->value);
                break;
            case OptionKind::argument:
                EXPECT_EQ(step->entry, nullptr);
                steps.push_back("argument " + std::string(step->word));
                break;
            case OptionKind::unknown:
                EXPECT_EQ(step->entry, nullptr);
                steps.push_back("unknown " + std::string(step->word));
                break;
            case OptionKind::missing_value:
                steps.push_back("missing " + entry);
                break;
            case OptionKind::unexpected_value:
                steps.push_back("unexpected " + entry);
                break;
        }
    }
    return steps;
}

using Steps = std::vector<std::string>;
using Args = std::vector<const char*>;

TEST(Options, OptionsAreFoundWithTheirValuesAndArgumentsKeptInOrder) {
    // With this prefix, a word with a single dash is looked up whole. That is why -window-id
    // matches its alias but -window-id=5 is an argument.
    const OptionSyntax long_options{.prefix = "--", .double_dash_ends_options = true};
    // A null word after --seed is not used up: the option is reported as missing its value, then
    // the null comes back as an empty argument. A real word, even --, is taken as the value and so
    // does not end the options. In --=x the part before the equals sign is --, but the word is an
    // unknown option and ends nothing.
    const std::vector<std::pair<Args, Steps>> cases = {
        {{}, {}},
        {{"--seed", "7"}, {"option --seed =7"}},
        {{"--seed=7"}, {"option --seed =7"}},
        {{"--seed="}, {"option --seed ="}},
        {{"--seed=a=b"}, {"option --seed =a=b"}},
        // The next word is the value, whatever it is.
        {{"--seed", "--mute"}, {"option --seed =--mute"}},
        {{"--seed", ""}, {"option --seed ="}},
        {{"--mute", "--fps", "30"}, {"option --mute", "option --fps =30"}},
        // Aliases, reported with the word as written.
        {{"-h", "--help"}, {"option --help as -h", "option --help"}},
        {{"-window-id", "5"}, {"option --window-id as -window-id =5"}},
        // A single-dash word is an option only as the table has it, never split.
        {{"-window-id=5", "-c", "-", "", "c", "x=1"},
         {"argument -window-id=5", "argument -c", "argument -", "argument ", "argument c",
          "argument x=1"}},
        {{"x", "--fps", "30", "y"}, {"argument x", "option --fps =30", "argument y"}},
        // Mistakes, and the walk goes on after them.
        {{"--bogus", "--bogus=1", "--Help", "--=x"},
         {"unknown --bogus", "unknown --bogus", "unknown --Help", "unknown --"}},
        {{"--mute=1", "--mute="}, {"unexpected --mute", "unexpected --mute"}},
        {{"--fps"}, {"missing --fps"}},
        {{"c", "-window-id"}, {"argument c", "missing --window-id as -window-id"}},
        // A null word is empty, but no value.
        {{"--seed", nullptr}, {"missing --seed", "argument "}},
        {{nullptr, "c"}, {"argument ", "argument c"}},
        // "--" ends the options and goes nowhere; after it everything is an argument.
        {{"--", "--seed", "--bogus", "--"}, {"argument --seed", "argument --bogus", "argument --"}},
        {{"a", "--mute", "--", "b"}, {"argument a", "option --mute", "argument b"}},
        {{"--seed", "--"}, {"option --seed =--"}},
    };
    for (const auto& [args, steps] : cases) {
        // The words are printed on failure because the cases have no names; a null pointer among
        // them is printed as such.
        EXPECT_EQ(walk(args, long_options), steps) << ::testing::PrintToString(args);
    }
}

// The same table gives other results here: -window-id=5 is now split into option and value, and -x
// is unknown where the other syntax would pass it on as an argument.
TEST(Options, EveryDashWordIsAnOptionWhereTheSyntaxSaysSo) {
    const OptionSyntax dash_options{.prefix = "-", .double_dash_ends_options = false};
    // A lone dash stays an argument although it starts with the prefix, yet -=1 is an unknown
    // option named by the dash. The word -- has no special meaning, so --seed after it is still
    // read as an option, and lacks its value only because the line ends there.
    const std::vector<std::pair<Args, Steps>> cases = {
        {{"--seed", "1", "show"}, {"option --seed =1", "argument show"}},
        {{"-x", "-x=3", "--", "-=1"}, {"unknown -x", "unknown -x", "unknown --", "unknown -"}},
        {{"-", "x=1", ""}, {"argument -", "argument x=1", "argument "}},
        {{"-h", "-h=1"}, {"option --help as -h", "unexpected --help as -h"}},
        {{"-window-id=5"}, {"option --window-id as -window-id =5"}},
        {{"--", "--seed"}, {"unknown --", "missing --seed"}},
    };
    for (const auto& [args, steps] : cases) {
        EXPECT_EQ(walk(args, dash_options), steps) << ::testing::PrintToString(args);
    }
}

TEST(Options, MistakesAreSaidInOneWording) {
    // The last two kinds are no mistakes and give an empty text, so a caller can tell from the
    // text whether there is anything to report.
    const std::vector<std::tuple<OptionKind, std::string, std::string>> cases = {
        {OptionKind::unknown, "--colour", "unknown option --colour"},
        {OptionKind::missing_value, "--seed", "--seed needs a value"},
        {OptionKind::unexpected_value, "--mute", "--mute takes no value"},
        {OptionKind::option, "--seed", ""},
        {OptionKind::argument, "c", ""},
    };
    for (const auto& [kind, word, said] : cases)
        EXPECT_EQ(option_mistake(kind, word), said) << word;
}

}  // namespace
}  // namespace sparkshow
