// The kit's command-line readers (host/options.h): whole numbers, pairs of
// them, and the walk through a table of options. Input: the words, split at
// NUL bytes; the first is also read as numbers.
#include <charconv>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/options.h"

namespace {

using namespace sparkshow;

// Holds the number readers and the option walk to answers worked out separately here. The first
// word goes through check_whole, which compares read_whole_text and read_whole with the standard
// library, and so do both halves that read_whole_pair cuts from it. All the words, the first
// included, then go through walk_options with a small table, while a callback counts the options
// met.
struct Entry {
    OptionForm form;
};
constexpr Entry table[] = {
    {{"--flag"}},
    {{"--value", "N"}},
    {{"--help", "", "-h"}},
    {{"-root"}},
};

// read_whole_text against the library's reading of the same digits.
void check_whole(std::string_view text) {
    const WholeText w = read_whole_text(text);
    const bool digits =
        !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (w.digits != digits) fuzz::fail("digits told wrong", text);
    if (!digits) return;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On overflow from_chars leaves value at 0, so value is compared only when fits holds. For
    // 18446744073709551616, one past the largest, the reader must give digits true, fits false and
    // UINT64_MAX.
    const bool fits = ec == std::errc{} && end == text.data() + text.size();
    if (w.fits != fits || (fits && w.value != value)) fuzz::fail("a whole number misread", text);
    if (!fits && w.value != UINT64_MAX) fuzz::fail("a number beyond 64 bits not the largest", text);
    const BoundedWhole b = read_whole(text, 10, 240);
    // Both bounds belong to the range: 10 and 240 pass, 9 and 241 do not.
    const bool in_range = fits && value >= 10 && value <= 240;
    if ((b.fault == WholeFault::none) != in_range || (in_range && b.value != value))
        fuzz::fail("a bounded whole number misread", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> words = fuzz::words(data, size);
    // fuzz::words gives at least one word, even for empty input, so words[0] exists.
    check_whole(words[0]);
    const WholePair pair = read_whole_pair(words[0]);
    check_whole(pair.first_text);
    check_whole(pair.second_text);
    (void)read_clock_word(words[0]);

    const std::vector<const char*> args = fuzz::pointers(words);
    std::vector<std::string> arguments;
    std::string error;
    std::size_t options = 0;
    const OptionWalk walk =
        walk_options(std::span<const char* const>(args), std::span<const Entry>(table), arguments,
                     " (see --help)", error, [&options](const OptionStep<Entry>& step) {
                         if (step.entry == nullptr)
                             fuzz::fail("an option without its entry", step.word);
                         ++options;
                         return step.entry->form.name != "--help";
                     });
    if (walk == OptionWalk::mistake) fuzz::check_message(error);
    // A step uses up at least one word, and an option's value uses another: "--value", "5", "x"
    // are three words but one option and one argument.
    if (walk == OptionWalk::ended && arguments.size() + options > words.size())
        fuzz::fail("more steps than words", words[0]);
    return 0;
}
