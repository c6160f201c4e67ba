/*
 * Turns command-line text into checked numbers and option words, and writes text so that it stays
 * on one line of a message. The bounded readers go through read_whole_text(), which settles digits
 * and overflow first, so range checks never see a wrapped value. OptionWords keeps one cursor that
 * next() and take_value() both advance, so a value has to be taken right after the word it belongs
 * to. The words are views into the argument strings, which must outlive them.
 */
#include "host/options.h"

#include <limits>

namespace sparkshow {

WholeText read_whole_text(std::string_view text) {
    WholeText w;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return w;
    w.digits = true;
    w.fits = true;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        const auto digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, since the product could wrap: at value 1844674407370955161 a
        // digit 5 gives the bound 1844674407370955161 and passes, while a digit 6 gives
        // 1844674407370955160 and stops.
        if (w.value > (most - digit) / 10) {
            w.fits = false;
            w.value = most;
            return w;
        }
        w.value = w.value * 10 + digit;
    }
    return w;
}

WholePair read_whole_pair(std::string_view text, char separator) {
    const std::size_t at = text.find(separator);
    WholePair p;
    // Without a separator `at` is npos, so this takes the whole text and the second half keeps its
    // defaults.
    p.first_text = text.substr(0, at);
    p.first = read_whole_text(p.first_text);
    if (at != std::string_view::npos) {
        p.second_text = text.substr(at + 1);
        p.second = read_whole_text(p.second_text);
    }
    return p;
}

BoundedWhole read_whole(std::string_view text, std::uint64_t lo, std::uint64_t hi) {
    const WholeText w = read_whole_text(text);
    if (!w.digits) return {WholeFault::not_a_number};
    // The test of `fits` matters when hi is itself the largest 64-bit value, which the clamped
    // value would not exceed.
    if (!w.fits || w.value > hi) return {WholeFault::above};
    if (w.value < lo) return {WholeFault::below};
    return {WholeFault::none, w.value};
}

BoundedWhole read_clock_word(std::string_view text) {
    return read_whole(text, 0, largest_clock_word);
}

OptionWords::OptionWords(std::span<const char* const> args, OptionSyntax syntax)
    : args_(args), syntax_(syntax) {}

std::optional<OptionWords::Word> OptionWords::next() {
    while (next_ < args_.size()) {
        Word w;
        w.text = args_[next_] != nullptr ? args_[next_] : "";
        ++next_;
        w.name = w.text;
        if (ended_) {
            w.options_ended = true;
            return w;
        }
        // Only the first "--" is dropped: ended_ is tested before this, so a later one comes out
        // as an argument.
        if (syntax_.double_dash_ends_options && w.text == "--") {
            ended_ = true;
            continue;
        }
        w.option_word = w.text.size() > syntax_.prefix.size() && w.text.starts_with(syntax_.prefix);
        if (const std::size_t eq = w.text.find('=');
            w.option_word && eq != std::string_view::npos) {
            w.name = w.text.substr(0, eq);
            w.value = w.text.substr(eq + 1);
        }
        return w;
    }
    return std::nullopt;
}

std::optional<std::string_view> OptionWords::take_value() {
    // A null word is not consumed here, so the following next() still returns it, as an empty
    // word.
    if (next_ >= args_.size() || args_[next_] == nullptr) return std::nullopt;
    return args_[next_++];
}

namespace {

std::string escaped(std::string_view text, bool quotes) {
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out.append("\\x").append(1, hex[c >> 4]).append(1, hex[c & 0xF]);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto c1 = static_cast<unsigned char>(text[++i]);
            out.append("\\u00").append(1, hex[c1 >> 4]).append(1, hex[c1 & 0xF]);
        } else if (quotes && (c == '"' || c == '\\')) {
            out.append(1, '\\').append(1, static_cast<char>(c));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string escaped_text(std::string_view text) { return escaped(text, false); }

std::string quoted_text(std::string_view text) {
    // Appended, not "\"" + text: GCC 12's string concatenation warns
    // wrongly of overlapping copies when built for Windows.
    std::string q = "\"";
    return q.append(escaped(text, true)).append("\"");
}

std::string option_mistake(OptionKind kind, std::string_view word) {
    const std::string name = escaped_text(word);
    switch (kind) {
        case OptionKind::unknown:
            return "unknown option " + name;
        case OptionKind::missing_value:
            return name + " needs a value";
        case OptionKind::unexpected_value:
            return name + " takes no value";
        case OptionKind::option:
        case OptionKind::argument:
            break;
    }
    return {};
}

}  // namespace sparkshow
