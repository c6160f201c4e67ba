/*
 * Runs child programs for tests in two ways, both launched by record::spawn_program and collected
 * with waitpid through reap. run_command blocks: it sends output to temporary files, checks on the
 * child until it ends or its limit passes, then waits for descendants and reads the files back. A
 * Process runs beside the test instead: pid_ is positive while a child is still to be collected,
 * and status_ keeps the result afterwards. poll makes that change of state, and wait_for and stop
 * build on it.
 */
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "spawn.h"
#include "temp_files.h"

namespace sparkshow::test {
namespace {

using namespace std::chrono_literals;

// Appends what `fd` (non-blocking) holds now; false at its end.
bool read_available(int fd, std::string& into) {
    char buffer[65536];
    // Reads until the descriptor has nothing more, so a blocking one would hang here while a
    // writer stays open.
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return false;
        } else {
            // An interrupted or empty read means the writer may still be there, so the caller
            // tries again later; another error counts as the end.
            return errno == EINTR || errno == EAGAIN;
        }
    }
}

// The status of `pid` when it has ended: exit status, or 128 + signal.
std::optional<int> reap(pid_t pid, bool block, int& raw) {
    // nullopt comes back only without `block`, while the child still runs. A failed waitpid gives
    // -1. A child killed by SIGKILL (9) gives 137.
    for (;;) {
        const pid_t done = waitpid(pid, &raw, block ? 0 : WNOHANG);
        if (done == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return -1;
        return std::nullopt;
    }
}

}  // namespace

std::string find_program(const std::string& name) { return record::find_program(name); }

RunResult run_command(std::vector<std::string> words, const Launch& launch) {
    RunResult r;
    char out_name[] = "/tmp/sparkshow-out-XXXXXX";
    char err_name[] = "/tmp/sparkshow-err-XXXXXX";
    // mkostemp writes the chosen name into the array, which is needed again below to read and
    // unlink the file.
    const int out_fd = mkostemp(out_name, O_CLOEXEC);
    const int err_fd = mkostemp(err_name, O_CLOEXEC);
    int watch[2] = {-1, -1};
    if (out_fd < 0 || err_fd < 0 || pipe2(watch, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make the files of a run: " << std::strerror(errno);
        return r;
    }

    record::SpawnRequest request;
    request.argv = std::move(words);
    request.env = launch.env;
    request.out = launch.stdout_to >= 0 ? launch.stdout_to : out_fd;
    request.close_stdout = launch.close_stdout;
    request.err = err_fd;
    // Held by the program and whatever it starts: at its end once all are gone.
    request.fds = {{3, watch[1]}};
    request.limits = launch.limits;
    std::string error;
    const pid_t pid = record::spawn_program(request, error);
    // The parent's own write end must go, or the watch pipe would never reach its end.
    close(watch[1]);
    if (pid < 0) {
        ADD_FAILURE() << error;
    } else {
        // read_available needs this, or a silent FIFO would block the loop and the limit would not
        // be checked.
        if (launch.drain >= 0)
            fcntl(launch.drain, F_SETFL, fcntl(launch.drain, F_GETFL) | O_NONBLOCK);
        const auto end = Clock::now() + launch.limit;
        int raw = 0;
        for (;;) {
            if (reap(pid, false, raw)) break;
            if (Clock::now() > end) {
                ADD_FAILURE() << request.argv[0] << " still runs after the limit; killed";
                kill(pid, SIGKILL);
                reap(pid, true, raw);
                break;
            }
            // The wait for data is only a pace: the end is the child's exit.
            pollfd p{launch.drain, POLLIN, 0};
            ::poll(&p, launch.drain >= 0 ? 1 : 0, launch.drain >= 0 ? 50 : 5);
            // Emptying the FIFO on each pass keeps a child that fills it from blocking in write
            // and never exiting.
            if (launch.drain >= 0) read_available(launch.drain, r.drained);
        }
        // Whatever it wrote is in the pipe now.
        if (launch.drain >= 0) read_available(launch.drain, r.drained);
        // Taken from the raw status, not from reap's result, to keep exit and signal apart:
        // SIGKILL gives status -1 and signal 9 here.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    }
    // Once it has exited, the watch pipe is at its end unless a process it
    // started still holds it. Such a process is waited for (it ends when
    // its input does), with a limit only against a hang.
    fcntl(watch[0], F_SETFL, O_NONBLOCK);
    std::string ignored;
    r.left_running = read_available(watch[0], ignored);
    if (r.left_running) {
        pollfd p{watch[0], POLLIN, 0};
        // At most 600 waits of 100 ms, about a minute; poll returns sooner when the last holder
        // closes the pipe.
        for (int i = 0; i < 600 && read_available(watch[0], ignored); ++i) ::poll(&p, 1, 100);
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

// The source's pid_ becomes -1, so its destructor does not stop the child that moved here.
Process::Process(Process&& o) noexcept : pid_(std::exchange(o.pid_, -1)), status_(o.status_) {}

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        // The child held so far is ended first; once pid_ is overwritten nothing could signal or
        // collect it.
        stop();
        pid_ = std::exchange(o.pid_, -1);
        status_ = o.status_;
    }
    return *this;
}

Process Process::start(const std::vector<std::string>& argv, const Env& env, const std::string& out,
                       const std::string& err, int fd3) {
    record::SpawnRequest request;
    request.argv = argv;
    for (const auto& [name, value] : env) {
        if (value) {
            request.env.push_back(name + "=" + *value);
        } else {
            request.unset.push_back(name);
        }
    }
    const auto open_file = [](const std::string& path) {
        return path.empty() ? -1
                            : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    };
    const int out_fd = open_file(out);
    const int err_fd = open_file(err);
    request.out = out_fd;
    request.err = err_fd;
    if (fd3 >= 0) request.fds = {{3, fd3}};
    Process p;
    std::string error;
    // A named file that failed to open also gives -1, as an empty path does, so the two are told
    // apart here. Without a spawn pid_ stays -1 and started() is false.
    if ((out.empty() || out_fd >= 0) && (err.empty() || err_fd >= 0))
        p.pid_ = record::spawn_program(request, error);
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    return p;
}

std::optional<int> Process::poll() {
    // Once collected, the child is not waited for again; the stored status answers later calls.
    if (pid_ <= 0) return status_;
    int raw = 0;
    if (auto s = reap(pid_, false, raw)) {
        status_ = s;
        pid_ = -1;
    }
    return status_;
}

std::optional<int> Process::wait_for(Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (auto s = poll()) return s;
        std::this_thread::sleep_for(10ms);
    }
    // One last look catches an exit during the final sleep, and makes a zero limit a single check.
    return poll();
}

void Process::signal(int sig) {
    // The guard matters: kill with pid -1 would signal every process the test may signal.
    if (pid_ > 0) ::kill(pid_, sig);
}

void Process::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // SIGTERM gets three seconds. SIGKILL cannot be caught, so the blocking reap that follows can
    // wait without a limit.
    if (!wait_for(3s)) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        status_ = reap(pid_, true, raw);
        pid_ = -1;
    }
}

}  // namespace sparkshow::test
