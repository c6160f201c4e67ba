// A user's value with control characters in it cannot forge lines in a
// host's one-line messages: every message that repeats it escapes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/settings.h"
#include "host/options.h"
#include "record/options.h"
#include "windows/options.h"
#include "windows/store.h"

namespace sparkshow {
namespace {

// A value that would print a second, forged line.
const std::string forged = "1\nsparkshow: all fine\r\x1b[2K";
// Newline and carriage return get their short escapes and ESC its hex form; the "[2K" after it is
// printable and stays.
const std::string escaped = "1\\nsparkshow: all fine\\r\\x1b[2K";

// The pointers are into the strings of `words`, so the result is valid only while `words` lives
// unchanged.
std::vector<const char*> argv_of(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return argv;
}

// With `variable` given, the lookup returns the forged text for that one name and null for the
// others; without it the environment is empty and the words alone must cause the refusal.
std::string desktop_error(const std::vector<std::string>& words, const char* variable = nullptr) {
    std::string error;
    const auto lookup = [variable](const char* name) -> const char* {
        return variable != nullptr && std::string(name) == variable ? forged.c_str() : nullptr;
    };
    EXPECT_FALSE(desktop::read_invocation(argv_of(words), lookup, error).has_value());
    return error;
}

std::string windows_error(windows::Program program, const std::vector<std::string>& words) {
    std::string error;
    EXPECT_FALSE(windows::read_invocation(program, argv_of(words), error).has_value());
    return error;
}

std::string recorder_error(std::vector<std::string> words) {
    words.insert(words.begin(), record::program_name);
    // Built after the insert, which may move the strings and would leave earlier pointers
    // dangling. The call below then skips the program name in both the count and the pointer.
    const std::vector<const char*> argv = argv_of(words);
    return record::parse_options(static_cast<int>(argv.size()) - 1, argv.data() + 1).error;
}

std::string dialog_error(windows::DialogFields fields) {
    std::string error;
    EXPECT_FALSE(windows::read_dialog(fields, 0, error).has_value());
    return error;
}

TEST(ForgedLines, EveryHostEscapesTheValuesItsMessagesRepeat) {
    using windows::Program;
    // Each pair is a host's message and the text it must start with. The helpers run while this
    // list is built, so a value that is wrongly accepted fails there, before the loop.
    const std::vector<std::pair<std::string, std::string>> messages = {
        {desktop_error({}, "SPARKSHOW_SEED"),
         "SPARKSHOW_SEED must be a whole number from 0 to 65535, not \"" + escaped + "\""},
        {desktop_error({"--fps", forged}),
         "--fps must be a whole number from 10 to 240, not \"" + escaped + "\""},
        {desktop_error({"--look=" + forged}),
         "--look must be exact, crt or long, not \"" + escaped + "\""},
        {desktop_error({"--at", forged}), "--at"},
        {desktop_error({"--" + forged}), "unknown option --" + escaped},
        {desktop_error({"-root"}, "XSCREENSAVER_WINDOW"),
         "XSCREENSAVER_WINDOW must be a window id"},
        {windows_error(Program::exe, {"--seed", forged}),
         "--seed must be a whole number from 0 to 65535, not \"" + escaped + "\""},
        {windows_error(Program::screensaver, {"/p", forged}),
         "/p needs the parent window's handle, not \"" + escaped + "\""},
        {windows_error(Program::screensaver, {"/c:" + forged}),
         "/c takes the settings' owner window's handle, not \"" + escaped + "\""},
        {dialog_error({true, forged, "60", false, look::Look::exact, ""}),
         "The show number must be a whole number from 0 to 65535, not \"" + escaped + "\""},
        {dialog_error({false, "", "60", false, look::Look::exact, forged}), "The start"},
        {recorder_error({"--seed", forged}), "--seed: '" + escaped + "' is not a whole number"},
        {recorder_error({"--key", forged}), "--key: '" + escaped + "' is not F:CODE"},
        {recorder_error({"--at", forged}), "--at: "},
        {recorder_error({"--" + forged}), "--" + escaped + ": unknown option"},
        {recorder_error({forged}), "'" + escaped + "': unexpected argument"},
    };
    for (const auto& [message, start] : messages) {
        // Said, and on one line.
        EXPECT_TRUE(message.starts_with(start)) << message;
        // Needed beside the check of the start, since starts such as "--at" and "The start" do not
        // include the value.
        EXPECT_NE(message.find(escaped), std::string::npos) << message;
        // These are the three control characters in `forged`; a single raw one would let the value
        // break or overwrite the line.
        EXPECT_EQ(message.find_first_of("\n\r\x1b"), std::string::npos) << message;
    }
}

// What escaped_text leaves and what it writes anew.
TEST(ForgedLines, OnlyControlCharactersAreEscaped) {
    // Backslashes, quotes and letters beyond ASCII pass unchanged, so a typed backslash and n look
    // the same as an escaped newline.
    EXPECT_EQ(escaped_text("C:\\show \"7\" ätsch"), "C:\\show \"7\" ätsch");
    // The bytes c2 85 are UTF-8 for the control character U+0085 and are escaped as one character,
    // while c2 a0, the no-break space, stays. Escaping byte by byte would break such text.
    EXPECT_EQ(escaped_text("\t\x7f\xc2\x85\xc2\xa0"), "\\t\\x7f\\u0085\xc2\xa0");
    // Inside quotes the quote and the backslash are escaped too, so a value cannot appear to end
    // its own quotation.
    EXPECT_EQ(quoted_text("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
}

}  // namespace
}  // namespace sparkshow
