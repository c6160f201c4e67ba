// The screensaver daemon's settings for the show (packaging/sparkshow.xml):
// every choice they offer, made into a command line as the daemon's settings
// program makes it, is one the show's own option parser accepts, and it sets
// what the choice says.
//
// The daemon's settings program writes the command element's arg, then the
// parameters in the order of the file: a number's arg with % replaced by its
// value (nothing when the value is the default), a string's arg with % replaced
// by the text typed (nothing when it is empty), a boolean's arg-set when on
// and arg-unset when off, the chosen option's arg-set of a select. The
// daemon runs the line with /bin/sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "host/when.h"
#include "settings.h"

namespace sparkshow::desktop {
namespace {

// --- the file: elements with attributes, nothing more ------------------------------

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;

    std::string get(const std::string& key) const {
        const auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }
    bool has(const std::string& key) const { return attributes.count(key) != 0; }
};

std::string decode_entities(const std::string& text) {
    static const std::map<std::string, char> entities = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool decoded = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : entities) {
                if (text.compare(i, entity.size(), entity) == 0) {
                    out += c;
                    i += entity.size() - 1;
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded) out += text[i];
    }
    return out;
}

// Reads the elements of `text` (text between them, comments and the XML
// declaration are skipped); false with `error` on anything it cannot read.
bool parse_xml(const std::string& text, Element& root, std::string& error) {
    std::vector<Element*> open = {&root};
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0 || text.compare(i, 2, "<?") == 0) {
            const std::string end = text[i + 1] == '!' ? "-->" : "?>";
            const std::size_t close = text.find(end, i);
            if (close == std::string::npos) return error = "unterminated " + end, false;
            i = close + end.size();
            continue;
        }
        const std::size_t close = text.find('>', i);
        if (close == std::string::npos) return error = "unterminated tag", false;
        std::string tag = text.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag.starts_with("/")) {
            if (open.size() < 2 || open.back()->name != tag.substr(1))
                return error = "unexpected </" + tag.substr(1) + ">", false;
            open.pop_back();
            continue;
        }
        const bool empty = tag.ends_with("/");
        if (empty) tag.pop_back();
        Element element;
        std::size_t p = tag.find_first_of(" \t\r\n");
        element.name = tag.substr(0, p);
        while (p != std::string::npos) {
            p = tag.find_first_not_of(" \t\r\n", p);
            if (p == std::string::npos) break;
            const std::size_t eq = tag.find('=', p);
            if (eq == std::string::npos || eq + 1 >= tag.size() ||
                (tag[eq + 1] != '"' && tag[eq + 1] != '\''))
                return error = "bad attribute in <" + element.name + ">", false;
            const std::size_t value_end = tag.find(tag[eq + 1], eq + 2);
            if (value_end == std::string::npos)
                return error = "unterminated attribute in <" + element.name + ">", false;
            element.attributes[tag.substr(p, eq - p)] =
                decode_entities(tag.substr(eq + 2, value_end - eq - 2));
            p = value_end + 1;
        }
        open.back()->children.push_back(std::move(element));
        if (!empty) open.push_back(&open.back()->children.back());
    }
    if (open.size() != 1) return error = "<" + open.back()->name + "> is not closed", false;
    return true;
}

// --- the parameters and their choices ------------------------------------------------

// One way to set a parameter: the words it adds to the command line, and a
// name for messages.
struct Choice {
    std::string words{};
    std::string label{};
    long number = 0;       // a number's value
    bool on = false;       // a boolean's state
    std::string option{};  // the option id chosen of a select
    std::string text{};    // a string's text
};

struct Parameter {
    std::string kind;  // number, string, boolean or select
    std::string id;
    std::vector<Choice> choices;
};

bool whole(const std::string& text, long& value) {
    std::size_t used = 0;
    try {
        value = std::stol(text, &used);
    } catch (...) {
        return false;
    }
    return used == text.size() && !text.empty();
}

// Texts to type into each string parameter, by its id.
const std::map<std::string, std::vector<std::string>>& string_samples() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"at", {"2026-12-31T23:59:30.45+01:00", "23:59:30", "+30"}},
        {"seed", {"0", "1234", "65535"}},
    };
    return table;
}

// The parameters of the settings, in order, each with its choices; false with
// `error` on an element this test does not know how the daemon treats.
bool read_parameters(const Element& element, std::vector<Parameter>& parameters,
                     std::string& command, std::string& error) {
    for (const Element& e : element.children) {
        if (e.name == "command") {
            command += (command.empty() ? "" : " ") + e.get("arg");
        } else if (e.name == "hgroup" || e.name == "vgroup") {
            if (!read_parameters(e, parameters, command, error)) return false;
        } else if (e.name == "number") {
            Parameter p{"number", e.get("id"), {}};
            if (e.has("convert"))
                return error = "number " + p.id + ": a converted value, unknown here", false;
            long low = 0, def = 0, high = 0;
            if (!whole(e.get("low"), low) || !whole(e.get("default"), def) ||
                !whole(e.get("high"), high) || !(low <= def && def <= high))
                return error = "number " + p.id + ": low, default, high not whole and in order",
                       false;
            const std::string arg = e.get("arg");
            const std::size_t percent = arg.find('%');
            if (percent == std::string::npos) return error = "number " + p.id + ": no %", false;
            // The ends, the default, and values beside each.
            std::vector<long> values = {low, low + 1, def - 1, def, def + 1, high - 1, high};
            for (const long v : values) {
                if (v < low || v > high) continue;
                bool seen = false;
                for (const Choice& c : p.choices) seen = seen || c.number == v;
                if (seen) continue;
                std::string words =
                    v == def ? std::string()
                             : arg.substr(0, percent) + std::to_string(v) + arg.substr(percent + 1);
                p.choices.push_back(
                    Choice{.words = words, .label = p.id + "=" + std::to_string(v), .number = v});
            }
            parameters.push_back(p);
        } else if (e.name == "string") {
            Parameter p{"string", e.get("id"), {}};
            const std::string arg = e.get("arg");
            const std::size_t percent = arg.find('%');
            if (percent == std::string::npos) return error = "string " + p.id + ": no %", false;
            // Left empty, and texts a user would type for it.
            const auto found = string_samples().find(p.id);
            if (found == string_samples().end())
                return error = "string " + p.id + ": no texts to try", false;
            p.choices.push_back(Choice{.label = p.id + " empty"});
            for (const std::string& text : found->second) {
                p.choices.push_back(
                    Choice{.words = arg.substr(0, percent) + text + arg.substr(percent + 1),
                           .label = p.id + "=" + text,
                           .text = text});
            }
            parameters.push_back(p);
        } else if (e.name == "boolean") {
            Parameter p{"boolean", e.get("id"), {}};
            p.choices.push_back(Choice{.words = e.get("arg-unset"), .label = p.id + " off"});
            p.choices.push_back(
                Choice{.words = e.get("arg-set"), .label = p.id + " on", .on = true});
            parameters.push_back(p);
        } else if (e.name == "select") {
            Parameter p{"select", e.get("id"), {}};
            for (const Element& o : e.children) {
                if (o.name != "option")
                    return error = "select " + p.id + ": <" + o.name + ">", false;
                p.choices.push_back(Choice{.words = o.get("arg-set"),
                                           .label = p.id + "=" + o.get("id"),
                                           .option = o.get("id")});
            }
            if (p.choices.empty()) return error = "select " + p.id + " has no options", false;
            parameters.push_back(p);
        } else if (e.name == "_description" || e.name == "xscreensaver-updater" ||
                   e.name == "video") {
            // Text and links for the dialog: nothing on the command line.
        } else {
            return error = "<" + e.name + ">, which this test cannot turn into arguments", false;
        }
    }
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// What each parameter's choice must have set, by the parameter's id.
using Check = std::function<void(const Choice&, const Settings&)>;
const std::map<std::string, Check>& checks() {
    static const std::map<std::string, Check> table = {
        {"seed",
         [](const Choice& c, const Settings& s) {
             // Left empty it adds nothing: the real clock seeds the show.
             if (c.text.empty()) {
                 EXPECT_FALSE(s.seed.has_value());
             } else {
                 EXPECT_EQ(s.seed, std::stol(c.text));
             }
         }},
        {"fps", [](const Choice& c, const Settings& s) { EXPECT_EQ(s.fps, c.number); }},
        {"look",
         [](const Choice& c, const Settings& s) {
             const auto look = look::parse_look(c.option);
             ASSERT_TRUE(look.has_value()) << "the option " << c.option << " is no look";
             EXPECT_EQ(s.look, *look);
         }},
        {"sound", [](const Choice& c, const Settings& s) { EXPECT_EQ(s.mute, !c.on); }},
        {"different",
         [](const Choice& c, const Settings& s) { EXPECT_EQ(s.different_per_screen, c.on); }},
        {"at",
         [](const Choice& c, const Settings& s) {
             // Empty: not a shared show. Else the moment the text names, read
             // as the option reads it (its clock time and +SECONDS from now).
             if (c.text.empty()) {
                 EXPECT_FALSE(s.at.has_value());
                 return;
             }
             ASSERT_TRUE(s.at.has_value());
             if (c.text.starts_with("2026")) {
                 EXPECT_EQ(when_text(*s.at), "2026-12-31T22:59:30.45Z");
             } else {
                 const WhenReading expected = read_when(c.text, wall_clock_now());
                 ASSERT_TRUE(std::holds_alternative<Centis>(expected));
                 EXPECT_NEAR(static_cast<double>(*s.at),
                             static_cast<double>(std::get<Centis>(expected)), 1000.0);
             }
         }},
    };
    return table;
}

class ScreensaverSettings : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(SPARKSHOW_SCREENSAVER_SETTINGS);
        ASSERT_TRUE(in) << "cannot read " << SPARKSHOW_SCREENSAVER_SETTINGS;
        std::stringstream text;
        text << in.rdbuf();
        Element document;
        std::string error;
        ASSERT_TRUE(parse_xml(text.str(), document, error)) << error;
        ASSERT_EQ(document.children.size(), 1u);
        screensaver_ = document.children.front();
        ASSERT_EQ(screensaver_.name, "screensaver");
        ASSERT_TRUE(read_parameters(screensaver_, parameters_, command_, error)) << error;
    }

    Element screensaver_;
    std::vector<Parameter> parameters_;
    std::string command_;
};

TEST_F(ScreensaverSettings, StartTheShowAsAScreensaverWithTheClockAtItsDefaults) {
    EXPECT_EQ(screensaver_.get("name"), "sparkshow");
    EXPECT_EQ(command_, "-root");
    std::vector<std::string> ids;
    for (const Parameter& p : parameters_) {
        ids.push_back(p.id);
        EXPECT_EQ(checks().count(p.id), 1u) << "no check for the parameter " << p.id;
    }
    // The settings this test knows are all offered.
    for (const auto& [id, check] : checks()) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id << " is not offered";
    }
}

// --- what a number's widget holds ----------------------------------------------------

// The value a number's widget of the daemon's settings program keeps when
// `typed` is typed into it. Its step is a hundredth of the range, rounded to
// a whole number (at least 1; 1 where the range is 500 or less); a spin
// button snaps what is typed to the nearest step from the low end (up on a
// tie) and a slider's arrow keys move by a step, so a number holds exactly the
// values a whole number of steps above its low end.
long kept_value(long low, long high, long typed) {
    const double range = static_cast<double>(high - low);
    double step = static_cast<double>(static_cast<int>(range / 100 + 0.5));
    if (step < 1 || range <= 500) step = 1;
    const double steps = static_cast<double>(std::clamp(typed, low, high) - low) / step;
    const double down = std::floor(steps), up = std::ceil(steps);
    return low + static_cast<long>((steps - down < up - steps ? down : up) * step);
}

// The rule above is the settings program's: what it made of values typed into
// a seed field of -1 to 65535 (and a slider of 10 to 240, which holds them all).
TEST(NumberWidget, KeepsWhatTheSettingsProgramKept) {
    struct Case {
        long low, high, typed, kept;
    };
    for (const Case& c :
         {Case{-1, 65535, 1234, 1309}, Case{-1, 65535, 0, -1}, Case{-1, 65535, 1, -1},
          Case{-1, 65535, 100, -1}, Case{-1, 65535, 65535, 65499}, Case{-1, 65535, -1, -1},
          Case{10, 240, 144, 144}, Case{10, 240, 241, 240}}) {
        EXPECT_EQ(kept_value(c.low, c.high, c.typed), c.kept)
            << c.typed << " in " << c.low << " to " << c.high;
    }
}

void collect_numbers(const Element& element, std::vector<const Element*>& numbers) {
    for (const Element& e : element.children) {
        if (e.name == "number") numbers.push_back(&e);
        collect_numbers(e, numbers);
    }
}

// Every number of the settings holds every value from its low end to its high
// end; the other kinds hold what they offer by their nature (a string the text
// typed, a boolean and a select each choice's words, as the test above checks).
TEST_F(ScreensaverSettings, EveryNumberHoldsEveryValueItOffers) {
    std::vector<const Element*> numbers;
    collect_numbers(screensaver_, numbers);
    ASSERT_FALSE(numbers.empty());
    for (const Element* number : numbers) {
        SCOPED_TRACE(number->get("id"));
        long low = 0, high = 0;
        ASSERT_TRUE(whole(number->get("low"), low) && whole(number->get("high"), high));
        long lost = 0, first_lost = 0;
        for (long v = low; v <= high; ++v) {
            if (kept_value(low, high, v) == v) continue;
            if (lost++ == 0) first_lost = v;
        }
        EXPECT_EQ(lost, 0) << lost << " of its " << high - low + 1 << " values are lost, the first "
                           << first_lost << " (kept as " << kept_value(low, high, first_lost)
                           << ")";
    }
}

// Every combination of every parameter's choices: the command line the daemon
// would run is accepted and sets each parameter as chosen.
TEST_F(ScreensaverSettings, EveryChoiceMakesACommandLineTheShowAccepts) {
    std::size_t combinations = 1;
    for (const Parameter& p : parameters_) combinations *= p.choices.size();
    ASSERT_GT(combinations, 1u);
    ASSERT_LT(combinations, 100000u) << "too many combinations to try each";

    // The daemon names the window it made.
    const Lookup lookup = [](const char* name) -> const char* {
        return std::string(name) == "XSCREENSAVER_WINDOW" ? "0x2a00007" : nullptr;
    };
    for (std::size_t n = 0; n < combinations; ++n) {
        std::string line = screensaver_.get("name") + " " + command_;
        std::string label;
        std::vector<const Choice*> chosen;
        std::size_t rest = n;
        for (const Parameter& p : parameters_) {
            const Choice& c = p.choices[rest % p.choices.size()];
            rest /= p.choices.size();
            chosen.push_back(&c);
            if (!c.words.empty()) line += " " + c.words;
            label += " " + c.label;
        }
        SCOPED_TRACE(line + " (" + label.substr(1) + ")");
        // Words the shell would read as anything but plain words.
        ASSERT_EQ(line.find_first_of("\"'\\$`;&|<>(){}*?[]~#"), std::string::npos);
        const std::vector<std::string> words = words_of(line);
        std::vector<const char*> args;
        for (std::size_t i = 1; i < words.size(); ++i) args.push_back(words[i].c_str());
        std::string error;
        const auto invocation = read_invocation(args, lookup, error);
        ASSERT_TRUE(invocation.has_value()) << error;
        EXPECT_EQ(invocation->action, Invocation::Action::play);
        const Settings& s = invocation->settings;
        EXPECT_EQ(s.target, Target::foreign_window);
        EXPECT_EQ(s.window_id, 0x2a00007u);
        EXPECT_EQ(invocation->show_args, std::vector<std::string>{"c"});
        for (std::size_t i = 0; i < parameters_.size(); ++i) {
            const auto check = checks().find(parameters_[i].id);
            if (check != checks().end()) check->second(*chosen[i], s);
        }
    }
}

// --- a different show on each screen ----------------------------------------------

// The settings of `args` (a screensaver in the window 0x2a00007).
Settings screensaver_settings(std::vector<const char*> args) {
    args.insert(args.begin(), {"--window-id", "0x2a00007"});
    std::string error;
    const auto invocation = read_invocation(
        args, [](const char*) { return nullptr; }, error);
    EXPECT_TRUE(invocation.has_value()) << error;
    return invocation ? invocation->settings : Settings{};
}

// A window's top left corner on the root window.
struct Position {
    int x = 0;
    int y = 0;
};

// A DOS clock word: dh seconds, dl hundredths.
constexpr std::uint16_t clock_at(unsigned second, unsigned hundredths) {
    return static_cast<std::uint16_t>(second << 8 | hundredths);
}
bool is_clock_word(std::uint16_t word) { return (word >> 8) < 60 && (word & 0xFFu) < 100; }

// The daemon's windows for monitors of w x h side by side, stacked and in a
// grid: with the option every one plays its own show, from a seed or from the
// clock; without it all play the same.
TEST(DifferentPerScreen, EveryMonitorOfCommonLayoutsGetsItsOwnClockWord) {
    const int widths[] = {640,  800,  1024, 1152, 1280, 1366, 1440, 1600,
                          1680, 1920, 2048, 2560, 2880, 3440, 3840, 5120};
    const int heights[] = {480, 600, 720, 768, 800, 900, 1024, 1050, 1080, 1200, 1440, 1600, 2160};
    const std::uint16_t clock = clock_at(37, 42);
    const auto now = [&] { return clock; };
    const Settings per_screen_clock = screensaver_settings({"--different-per-screen"});
    const Settings per_screen_seed =
        screensaver_settings({"--different-per-screen", "--seed", "1234"});
    const Settings same_clock = screensaver_settings({});
    const Settings same_seed = screensaver_settings({"--seed", "1234"});
    for (const int w : widths) {
        for (const int h : heights) {
            const std::vector<Position> monitors = {{0, 0}, {w, 0}, {2 * w, 0}, {3 * w, 0},
                                                    {0, h}, {w, h}, {0, 2 * h}};
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            std::set<std::uint16_t> from_clock;
            std::set<std::uint16_t> from_seed;
            for (const Position& m : monitors) {
                const auto c = show_clock_word(per_screen_clock, m.x, m.y, now);
                ASSERT_TRUE(c.has_value());
                EXPECT_TRUE(is_clock_word(*c)) << std::hex << *c;
                from_clock.insert(*c);
                const auto s = show_clock_word(per_screen_seed, m.x, m.y, now);
                ASSERT_TRUE(s.has_value());
                from_seed.insert(*s);
                // Without the option the position changes nothing: the clock
                // as the show reads it, or the seed.
                EXPECT_EQ(show_clock_word(same_clock, m.x, m.y, now), std::nullopt);
                EXPECT_EQ(show_clock_word(same_seed, m.x, m.y, now), 1234);
            }
            EXPECT_EQ(from_clock.size(), monitors.size());
            EXPECT_EQ(from_seed.size(), monitors.size());
        }
    }
}

// On the first monitor (or the whole root window) the show is the one it
// would be without the option; the seed stays the seed.
TEST(DifferentPerScreen, TheScreenAtTheOriginKeepsTheWord) {
    const Settings clock = screensaver_settings({"--different-per-screen"});
    for (const std::uint16_t word : {clock_at(0, 0), clock_at(12, 34), clock_at(59, 99)}) {
        EXPECT_EQ(show_clock_word(clock, 0, 0, [&] { return word; }), word);
    }
    for (const char* seed : {"0", "1234", "65535"}) {
        const Settings s = screensaver_settings({"--different-per-screen", "--seed", seed});
        EXPECT_EQ(show_clock_word(s, 0, 0, [] { return clock_at(1, 2); }), std::stoi(seed));
    }
}

// From the clock, each screen's word is still one the DOS clock gives, and
// different moments stay different shows on every screen.
TEST(DifferentPerScreen, ClockWordsStayClockWordsAndDistinct) {
    const Settings s = screensaver_settings({"--different-per-screen"});
    for (const Position& at : {Position{1920, 0}, Position{0, 1080}, Position{-1280, 200}}) {
        std::set<std::uint16_t> words;
        for (unsigned second = 0; second < 60; ++second) {
            for (unsigned hundredths = 0; hundredths < 100; ++hundredths) {
                const auto word =
                    show_clock_word(s, at.x, at.y, [&] { return clock_at(second, hundredths); });
                ASSERT_TRUE(word.has_value());
                ASSERT_TRUE(is_clock_word(*word)) << std::hex << *word;
                words.insert(*word);
            }
        }
        EXPECT_EQ(words.size(), 6000u) << at.x << "," << at.y;
    }
}

TEST(DifferentPerScreen, IsForAScreensaversWindowOnly) {
    std::vector<const char*> args = {"--different-per-screen"};
    std::string error;
    EXPECT_FALSE(read_invocation(
                     args, [](const char*) { return nullptr; }, error)
                     .has_value());
    EXPECT_EQ(error,
              "--different-per-screen is for a screensaver's windows, with -root or --window-id "
              "(see sparkshow --help)");
    args.push_back("-root");
    EXPECT_TRUE(read_invocation(
                    args, [](const char*) { return nullptr; }, error)
                    .has_value())
        << error;
}

}  // namespace
}  // namespace sparkshow::desktop
