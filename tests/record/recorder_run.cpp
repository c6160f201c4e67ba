#include "recorder_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace sparkshow::record::test {
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

RunResult run_recorder(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> words = {SPARKSHOW_RECORD_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words, env);
}

RunResult run_command(std::vector<std::string> words, const std::vector<std::string>& env) {
    RunResult r;
    char out_name[] = "/tmp/record-out-XXXXXX";
    char err_name[] = "/tmp/record-err-XXXXXX";
    const int out_fd = mkstemp(out_name);
    const int err_fd = mkstemp(err_name);

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : env) replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    }
    close(out_fd);
    close(err_fd);
    r.out = read_file(out_name);
    r.err = read_file(err_name);
    unlink(out_name);
    unlink(err_name);
    return r;
}

void ScratchDir::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    dir = fs::temp_directory_path() / ("sparkshow-record-test-" + std::to_string(getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void ScratchDir::TearDown() {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove(dir.parent_path(), ec);  // only when empty
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> trace_of(std::vector<std::string> args) {
    args.insert(args.end(), {"--trace", "-"});
    const RunResult r = run_recorder(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return split_lines(r.out);
}

bool parse_frame_line(const std::string& line, FrameLine& f) {
    // Seven fields: six decimal numbers (the counts may be negative) and eight hex digits.
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string word; in >> word;) fields.push_back(word);
    if (fields.size() != 7 || line != fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " +
                                         fields[4] + " " + fields[5] + " " + fields[6]) {
        return false;
    }
    auto decimal = [](const std::string& s, bool sign) {
        const std::size_t digits = sign && !s.empty() && s[0] == '-' ? 1 : 0;
        return s.size() > digits && s.find_first_not_of("0123456789", digits) == std::string::npos &&
               (s.size() == digits + 1 || s[digits] != '0');
    };
    if (!decimal(fields[0], false) || fields[0] == "0" || !decimal(fields[5], false)) return false;
    for (int i = 1; i <= 4; ++i) {
        if (!decimal(fields[static_cast<std::size_t>(i)], true)) return false;
    }
    if (fields[6].size() != 8 || fields[6].find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    f.frame = std::stoull(fields[0]);
    f.live = std::stoi(fields[1]);
    f.dormant = std::stoi(fields[2]);
    f.high = std::stoi(fields[3]);
    f.crackle = std::stoi(fields[4]);
    f.draws = std::stoull(fields[5]);
    f.crc = static_cast<std::uint32_t>(std::stoul(fields[6], nullptr, 16));
    return true;
}

}  // namespace sparkshow::record::test
