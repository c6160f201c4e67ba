// What users read of the settings agrees with the kit's settings table: the
// manual pages, the README's tables, the screensaver daemon's settings file
// and the Windows settings dialog name each setting the table has, by the
// table's forms, with its range and default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/settings_table.h"

namespace sparkshow {
namespace {

std::string source(const std::string& path) {
    std::ifstream in(std::string(SPARKSHOW_SOURCE_DIR) + "/" + path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "--seed" as roff writes it: "\-\-seed".
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

// The entries of a manual page's section: each .TP's text, by its first line.
std::vector<std::string> man_entries(const std::string& page, const std::string& section) {
    const std::size_t start = page.find(".SH " + section + "\n");
    EXPECT_NE(start, std::string::npos) << "no section " << section;
    const std::size_t end = page.find("\n.SH ", start + 1);
    const std::string text = page.substr(start, end - start);
    std::vector<std::string> entries;
    for (std::size_t at = text.find(".TP\n"); at != std::string::npos;) {
        const std::size_t next = text.find(".TP\n", at + 4);
        entries.push_back(text.substr(at + 4, next - at - 4));
        at = next;
    }
    return entries;
}

// Whether `text` has `name` in it, not as a part of a longer name.
bool names(const std::string& text, const std::string& name) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if (end == text.size() || !(std::islower(static_cast<unsigned char>(text[end])) ||
                                    text[end] == '\\' || text[end] == '-'))
            return true;
    }
    return false;
}

// The entry whose first line names `name`.
const std::string* man_entry(const std::vector<std::string>& entries, const std::string& name) {
    for (const std::string& e : entries) {
        if (names(e.substr(0, e.find('\n')), name)) return &e;
    }
    return nullptr;
}

bool has_range(const Setting& s) { return s.hi != 0 && s.id != SettingId::frames; }

TEST(Docs, TheManualPagesDocumentEverySettingWithItsRangeAndVariable) {
    const struct {
        const char* page;
        std::uint8_t host;
    } pages[] = {{"packaging/sparkshow.6.in", desktop_host},
                 {"packaging/sparkshow-record.1.in", record_host}};
    for (const auto& [path, host] : pages) {
        SCOPED_TRACE(path);
        const std::string page = source(path);
        const std::vector<std::string> options = man_entries(page, "OPTIONS");
        for (const Setting& s : settings_table()) {
            if ((s.hosts & host) == 0 || s.form.name.empty()) continue;
            const std::string* entry = man_entry(options, roff(s.form.name));
            ASSERT_NE(entry, nullptr) << s.form.name << " is not documented";
            if (!s.form.alias.empty()) {
                EXPECT_NE(entry->find(roff(s.form.alias)), std::string::npos) << s.form.alias;
            }
            if (has_range(s)) {
                EXPECT_NE(entry->find(range_text(s)), std::string::npos)
                    << s.form.name << " does not say " << range_text(s);
            }
            if (host == desktop_host && s.id == SettingId::fps) {
                EXPECT_NE(entry->find("(default " + std::to_string(s.fallback) + ")"),
                          std::string::npos);
            }
        }
        if (host != desktop_host) continue;
        const std::vector<std::string> variables = man_entries(page, "ENVIRONMENT");
        for (const Setting& s : settings_table()) {
            if ((s.hosts & host) == 0 || s.variable.empty()) continue;
            const std::string* entry = man_entry(variables, ".B " + std::string(s.variable));
            ASSERT_NE(entry, nullptr) << s.variable << " is not documented";
            if (s.id != SettingId::mute) {
                EXPECT_NE(entry->find(roff(s.form.name)), std::string::npos) << s.variable;
            }
            if (has_range(s)) {
                EXPECT_NE(entry->find(range_text(s)), std::string::npos) << s.variable;
            }
        }
    }
}

// The rows of the README's tables: a row's first cell, by its first word in
// back quotes.
std::map<std::string, std::string> readme_rows(const std::string& readme) {
    std::map<std::string, std::string> rows;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("| `")) continue;
        const std::size_t end = line.find('`', 3);
        std::string first = line.substr(3, end - 3);
        rows.emplace(first.substr(0, first.find_first_of(" =")), line);
    }
    return rows;
}

TEST(Docs, TheReadmesTablesHaveEverySettingOfEachHost) {
    const std::string readme = source("README.md");
    const std::map<std::string, std::string> rows = readme_rows(readme);
    for (const Setting& s : settings_table()) {
        SCOPED_TRACE(std::string(s.form.name) + std::string(s.address));
        if ((s.hosts & desktop_host) != 0 && !s.form.name.empty()) {
            // The desktop's options: the alias leads where there is one.
            const std::string first(s.form.alias.empty() ? s.form.name : s.form.alias);
            const auto row = rows.find(first);
            ASSERT_NE(row, rows.end()) << "no row for " << first;
            if (has_range(s)) {
                EXPECT_NE(row->second.find(range_text(s)), std::string::npos) << row->second;
            }
            if (s.id == SettingId::fps) {
                EXPECT_NE(row->second.find("(default " + std::to_string(s.fallback) + ")"),
                          std::string::npos);
            }
        }
        if ((s.hosts & desktop_host) != 0 && !s.variable.empty()) {
            const auto row = rows.find(std::string(s.variable));
            ASSERT_NE(row, rows.end()) << "no row for " << s.variable;
            if (s.id != SettingId::mute) {
                EXPECT_NE(row->second.find("`" + std::string(s.form.name) + "`"), std::string::npos)
                    << row->second;
            }
        }
        if ((s.hosts & page_host) != 0) {
            const auto row = rows.find("?" + std::string(s.address));
            ASSERT_NE(row, rows.end()) << "no row for ?" << s.address;
            if (has_range(s)) {
                EXPECT_NE(row->second.find(range_text(s)), std::string::npos) << row->second;
            }
        }
        if (!s.registry.empty()) {
            EXPECT_NE(readme.find("`" + std::string(s.registry) + "`"), std::string::npos)
                << "the README does not name the registry value " << s.registry;
        }
    }
}

// The screensaver daemon's settings: each parameter is a setting of the
// table, by its id, written with the setting's option, and a number has the
// table's range and default.
TEST(Docs, TheScreensaverDaemonsSettingsAreTheTables) {
    const std::string xml = source("packaging/sparkshow.xml");
    std::vector<std::string> ids;
    for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        // An element of a parameter, and its attributes (name="value").
        const std::size_t space = xml.find_first_of(" \n", at);
        const std::string kind = xml.substr(at + 1, space - at - 1);
        if (kind != "number" && kind != "string" && kind != "boolean" && kind != "select") continue;
        const std::string text = xml.substr(space, xml.find('>', at) - space);
        std::map<std::string, std::string> a;
        for (std::size_t eq = text.find("=\""); eq != std::string::npos;
             eq = text.find("=\"", eq + 1)) {
            const std::size_t name = text.find_last_of(" \n", eq) + 1;
            const std::size_t end = text.find('"', eq + 2);
            a[text.substr(name, eq - name)] = text.substr(eq + 2, end - eq - 2);
            eq = end;
        }
        SCOPED_TRACE(a["id"]);
        ids.push_back(a["id"]);
        const Setting* found = nullptr;
        for (const Setting& s : settings_table()) {
            if (s.daemon == a["id"]) found = &s;
        }
        ASSERT_NE(found, nullptr) << "the table has no daemon setting " << a["id"];
        EXPECT_NE(found->hosts & desktop_host, 0);
        const std::string option(found->form.name);
        if (kind == "select") {
            // Its choices follow it: one of them sets the option.
            const std::size_t end = xml.find("</select>", at);
            EXPECT_NE(xml.substr(at, end - at).find("arg-set=\"" + option), std::string::npos);
            continue;
        }
        const std::string arg = kind == "boolean" ? a["arg-set"] : a["arg"];
        EXPECT_TRUE(arg.starts_with(option)) << arg;
        if (kind != "number") continue;
        EXPECT_EQ(a["high"], std::to_string(found->hi));
        EXPECT_EQ(a["low"], std::to_string(found->lo));
        EXPECT_EQ(a["default"], std::to_string(found->fallback));
    }
    for (const Setting& s : settings_table()) {
        if (s.daemon.empty()) continue;
        EXPECT_NE(std::find(ids.begin(), ids.end(), std::string(s.daemon)), ids.end())
            << s.daemon << " is not offered";
    }
}

// The Windows screensaver's settings dialog says the ranges the table has.
TEST(Docs, TheWindowsSettingsDialogSaysTheTablesRanges) {
    const std::string dialog = source("apps/windows/settings_dialog.rc");
    for (const SettingId id : {SettingId::seed, SettingId::fps}) {
        const Setting& s = setting(id);
        EXPECT_NE(dialog.find("(" + range_text(s) + ")"), std::string::npos) << s.form.name;
    }
}

// The folders of Windows the READMEs name, each once: the screensaver is
// copied where the installer puts it for every user, the system folder.
std::vector<std::string> windows_folders(const std::string& text) {
    std::vector<std::string> folders;
    for (std::size_t at = text.find("C:\\Windows"); at != std::string::npos;
         at = text.find("C:\\Windows", at + 1)) {
        std::size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                     text[end] == ':' || text[end] == '\\'))
            ++end;
        std::string folder = text.substr(at, end - at);
        // A file's name in it (sparkshow.scr) is not part of the folder.
        if (end < text.size() && text[end] == '.') folder.erase(folder.rfind('\\'));
        folders.push_back(folder);
    }
    return folders;
}

TEST(Docs, TheReadmesCopyTheScreensaverIntoTheSystemFolder) {
    for (const char* path : {"README.md", "packaging/windows/README.txt.in"}) {
        const std::vector<std::string> folders = windows_folders(source(path));
        EXPECT_FALSE(folders.empty()) << path;
        for (const std::string& folder : folders)
            EXPECT_EQ(folder, "C:\\Windows\\System32") << path;
    }
}

// Debian puts /usr/games on users' PATH, not on root's: the README says how
// root starts the programs.
TEST(Docs, TheReadmeSaysRootRunsTheGamesByTheirPath) {
    const std::string readme = source("README.md");
    const std::string installing = readme.substr(readme.find("## Installing"));
    const std::string section = installing.substr(0, installing.find("\n## ", 3));
    EXPECT_NE(section.find("`/usr/games/sparkshow`"), std::string::npos) << section;
    EXPECT_NE(section.find("root's `PATH`"), std::string::npos) << section;
}

// Every setting is in the table once, under its own id.
TEST(Docs, EachSettingIsInTheTableOnce) {
    std::vector<SettingId> seen;
    for (const Setting& s : settings_table()) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), s.id), 0);
        seen.push_back(s.id);
        EXPECT_EQ(&setting(s.id), &s);
        EXPECT_FALSE(setting_help(s).empty());
        EXPECT_EQ(setting_help(s).find('{'), std::string::npos) << s.help;
    }
}

}  // namespace
}  // namespace sparkshow
