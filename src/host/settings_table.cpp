/*
 * Builds the option list of --help from the settings table. help_entry pairs a setting's form with
 * its help text, placeholders filled from the setting's own numbers; help_list then lays each form
 * out in the left column and hands that padded column to wrapped, which flows the text beside it.
 */
#include "host/settings_table.h"

namespace sparkshow {
namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes past the inserted text, so a replacement that contains `what` is not
    // expanded again.
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

std::span<const Setting> settings_table() { return settings_list; }

const Setting& setting(SettingId id) {
    for (const Setting& s : settings_list) {
        if (s.id == id) return s;
    }
    return settings_list[0];  // every id is in the table (the settings test checks it)
}

std::string range_text(const Setting& s) {
    return std::to_string(s.lo) + " to " + std::to_string(s.hi);
}

std::string setting_help(const Setting& s) {
    std::string text(s.help);
    replace_all(text, "{range}", range_text(s));
    replace_all(text, "{default}", std::to_string(s.fallback));
    return text;
}

HelpEntry help_entry(const Setting& s) { return {s.form, setting_help(s)}; }

std::string help_list(std::span<const HelpEntry> entries) {
    std::string out;
    for (const HelpEntry& e : entries) {
        std::string value;
        if (!e.form.value.empty()) value.append(" ").append(e.form.value);
        std::string line = "  ";
        if (!e.form.alias.empty()) line.append(e.form.alias).append(value).append(", ");
        line.append(e.form.name).append(value);
        // At least two spaces must part form and text: a line of 22 characters stays, while "
        // --different-per-screen" (24) is ended here and its text starts on the next.
        if (line.size() + 2 > help_column) {
            out += line + "\n";
            line.clear();
        }
        line.resize(help_column, ' ');
        out += wrapped(e.text, line);
    }
    return out;
}

std::string wrapped(std::string_view text, std::string line) {
    const std::size_t indent = line.size();
    std::string out;
    bool first = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
        // The first word of a line skips this test, so one too wide overruns help_width instead of
        // leaving a blank line.
        if (!first && line.size() + 1 + word.size() > help_width) {
            out += line + "\n";
            line.assign(indent, ' ');
            first = true;
        }
        if (!first) line += ' ';
        line.append(word);
        first = false;
    }
    return out + line + "\n";
}

}  // namespace sparkshow
