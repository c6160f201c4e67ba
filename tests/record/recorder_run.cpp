#include "recorder_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    Launch launch;
    launch.env = env;
    return run_recorder(args, launch);
}

RunResult run_recorder(const std::vector<std::string>& args, const Launch& launch) {
    std::vector<std::string> words = {SPARKSHOW_RECORD_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words, launch);
}

namespace {

// Appends what `fd` (non-blocking) holds now; false at its end.
bool read_available(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return false;
        } else {
            return errno == EINTR || errno == EAGAIN;
        }
    }
}

}  // namespace

RunResult run_command(std::vector<std::string> words, const Launch& launch) {
    RunResult r;
    char out_name[] = "/tmp/record-out-XXXXXX";
    char err_name[] = "/tmp/record-err-XXXXXX";
    const int out_fd = mkostemp(out_name, O_CLOEXEC);
    const int err_fd = mkostemp(err_name, O_CLOEXEC);
    int watch[2];
    if (out_fd < 0 || err_fd < 0 || pipe2(watch, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make the files of a run: " << std::strerror(errno);
        return r;
    }

    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : launch.env)
            replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), launch.env.begin(), launch.env.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Between fork and exec only async-signal-safe calls.
    const pid_t pid = fork();
    if (pid == 0) {
        // The descriptors above 2 are all close-on-exec; 3 is made to stay.
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in < 0 || dup2(in, 0) < 0 || dup2(err_fd, 2) < 0) _exit(126);
        if (launch.close_stdout ? close(1) != 0
                                : dup2(launch.stdout_to >= 0 ? launch.stdout_to : out_fd, 1) < 0) {
            _exit(126);
        }
        if (watch[1] == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(watch[1], 3) < 0) _exit(126);
        for (const auto& [resource, value] : launch.limits) {
            const rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0) _exit(126);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(watch[1]);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(errno);
    } else {
        if (launch.drain >= 0)
            fcntl(launch.drain, F_SETFL, fcntl(launch.drain, F_GETFL) | O_NONBLOCK);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid, &status, launch.drain >= 0 ? WNOHANG : 0);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) break;
            if (launch.drain >= 0) {
                // The wait for data is only a pace: the end is the child's exit.
                pollfd p{launch.drain, POLLIN, 0};
                poll(&p, 1, 50);
                read_available(launch.drain, r.drained);
            }
        }
        // Whatever it wrote is in the pipe now.
        if (launch.drain >= 0) read_available(launch.drain, r.drained);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Once it has exited, the watch pipe is at its end unless a process it
    // started still holds it. Such a process is waited for (it ends when
    // its input does), with a limit only against a hang.
    fcntl(watch[0], F_SETFL, O_NONBLOCK);
    std::string ignored;
    r.left_running = read_available(watch[0], ignored);
    if (r.left_running) {
        pollfd p{watch[0], POLLIN, 0};
        for (int i = 0; i < 600 && read_available(watch[0], ignored); ++i) poll(&p, 1, 100);
    }
    close(watch[0]);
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
    if (fields.size() != 7 || line != fields[0] + " " + fields[1] + " " + fields[2] + " " +
                                          fields[3] + " " + fields[4] + " " + fields[5] + " " +
                                          fields[6]) {
        return false;
    }
    auto decimal = [](const std::string& s, bool sign) {
        const std::size_t digits = sign && !s.empty() && s[0] == '-' ? 1 : 0;
        return s.size() > digits &&
               s.find_first_not_of("0123456789", digits) == std::string::npos &&
               (s.size() == digits + 1 || s[digits] != '0');
    };
    if (!decimal(fields[0], false) || fields[0] == "0" || !decimal(fields[5], false)) return false;
    for (int i = 1; i <= 4; ++i) {
        if (!decimal(fields[static_cast<std::size_t>(i)], true)) return false;
    }
    if (fields[6].size() != 8 ||
        fields[6].find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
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
