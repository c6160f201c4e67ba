#include "temp_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sparkshow::test {
namespace fs = std::filesystem;

namespace {

// "Suite.Name" of the running test, with no '/' (parameterised tests have one).
std::string test_name() {
    // Null outside a running test, hence the fallback name.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("no-test");
    // A '/' would split the name into directories: "Sizes/Draw.Fits/0" becomes
    // "Sizes_Draw.Fits_0".
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The folder of this process's scratch files, made at its first use and
// removed when the process ends. Made by mkdtemp, it is never one that an
// earlier process of the same id left behind (process ids come round again,
// and a test stopped by its time limit leaves its files).
const std::string& process_dir() {
    // Never destroyed: the exit handler below still reads it.
    static const std::string* dir = [] {
        std::string pattern = ::testing::TempDir() + "sparkshow-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror(("cannot make a folder " + pattern).c_str());
            std::exit(1);
        }
        // Readable and passable by others, as a file in the temporary folder
        // is: a test running as root runs the screensaver daemon as another
        // user, with a home made here.
        std::error_code ignored;
        fs::permissions(pattern,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ignored);
        auto* made = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(process_dir(), ignored);
        });
        return made;
    }();
    return *dir;
}

}  // namespace

std::string read_file(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, with no error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\n\nb\n" gives "a", "" and "b"; the final newline adds no empty line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string temp_path(const std::string& name) {
    return process_dir() + "/" + test_name() + "_" + name;
}

void ScratchDir::SetUp() {
    dir = fs::temp_directory_path() / ("sparkshow-test-" + std::to_string(getpid())) / test_name();
    // Clears what an earlier run under the same name left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void ScratchDir::TearDown() {
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove(dir.parent_path(), ec);  // only when empty
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace sparkshow::test
