// Programs the tests run: started with an argument vector (never a shell),
// found on PATH once, their output captured, waited for on their exit with a
// generous limit only against a hang.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sparkshow::test {

using Clock = std::chrono::steady_clock;

// The path of the executable `name` on PATH (or `name` itself when it has a
// slash), or empty when there is none: the search the recorder does for ffmpeg.
std::string find_program(const std::string& name);

// How a program is started by run_command.
struct Launch {
    std::vector<std::string> env;  // "NAME=value": replaces or adds to the environment
    std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource) in the child, soft and hard
    bool close_stdout = false;                   // standard output closed instead of captured
    int stdout_to = -1;  // standard output this descriptor instead of captured
    int drain = -1;      // read while the program runs (a FIFO's read end)
    // The longest it may run; then it is killed and the test fails.
    Clock::duration limit = std::chrono::minutes(10);
};

struct RunResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;  // standard output
    std::string err;  // standard error
    // A process it started was still running when it exited (one that held
    // the descriptor 3 every run inherits).
    bool left_running = false;
    std::string drained;  // what was read from Launch::drain while it ran
};

// Runs `words` (words[0] found on PATH when it has no slash) to its end, with
// standard input /dev/null; fails the test when it cannot be started.
RunResult run_command(std::vector<std::string> words, const Launch& launch = {});

// Changes to the test's environment for a child: a value, or nullopt to unset.
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A program that runs beside the test, ended (SIGTERM, then SIGKILL) when the
// object goes, if it is still running.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    ~Process() { stop(); }

    // Starts `argv` with `env` applied; its standard output and error go to the
    // given files (or /dev/null), and `fd3` (when >= 0) becomes its descriptor 3.
    // Not started() when it could not be started.
    static Process start(const std::vector<std::string>& argv, const Env& env,
                         const std::string& out = {}, const std::string& err = {}, int fd3 = -1);

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0 || status_.has_value(); }

    // The exit status (128 + signal for a signal), once it has ended.
    std::optional<int> poll();
    bool running() { return !poll().has_value() && pid_ > 0; }
    // Waits until it ends, or `limit` passes: its status, or nullopt.
    std::optional<int> wait_for(Clock::duration limit);
    void signal(int sig);
    // Ends it if it is still running.
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace sparkshow::test
