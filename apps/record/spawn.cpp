/*
 * Looks programs up on PATH and starts them as child processes with a requested environment,
 * descriptors, signal mask and resource limits. Strings, pointer arrays and the descriptor plan
 * are built before the fork, because the child may not allocate memory; it only walks the plan and
 * calls exec. A close-on-exec pipe carries a failed setup step's errno back, so the parent returns
 * either a running child's pid or -1 with the reason in the error string.
 */
#include "spawn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace sparkshow::record {

// Returns the path to run, or an empty string when nothing fits. A name containing a slash is
// tested as it stands, without a PATH search.
std::string find_program(const std::string& name) {
    auto runnable = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    const std::string dirs = path;
    std::size_t begin = 0;
    // The bound is <= so that an empty last entry still counts: for "/bin:" the second round
    // starts at 5, the string's size, and tries the current directory, as an empty entry means.
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > begin ? dirs.substr(begin, end - begin) : std::string(".");
        const std::string candidate = dir + "/" + name;
        if (runnable(candidate)) return candidate;
        begin = end + 1;
    }
    return {};
}

namespace {

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Moves `fd` to a number above every descriptor the child is to get, so that
// the dup2 calls that set those up cannot overwrite it. Before the fork.
int above(int fd, int floor) {
    if (fd < 0) return fd;
    return fcntl(fd, F_DUPFD_CLOEXEC, floor);
}

}  // namespace

// Returns the child's pid, which the caller then has to wait for, or -1 with `error` set and no
// child left behind. The program is looked up on this process's PATH, even when the request sets
// another for the child.
pid_t spawn_program(const SpawnRequest& request, std::string& error) {
    const std::string program = request.argv.empty() ? std::string() : request.argv[0];
    const std::string path = find_program(program);
    if (path.empty()) {
        error = "cannot start " + program + ": " + std::strerror(ENOENT);
        return -1;
    }

    std::vector<std::string> environment;
    if (!request.clear_env) {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string name = name_of(*e);
            bool dropped = false;
            // An inherited variable gives way to a requested one of the same name; otherwise the
            // child would get both.
            for (const std::string& x : request.env) dropped = dropped || name_of(x) == name;
            for (const std::string& x : request.unset) dropped = dropped || x == name;
            if (!dropped) environment.emplace_back(*e);
        }
    }
    environment.insert(environment.end(), request.env.begin(), request.env.end());
    std::vector<char*> envp;
    // These pointers reach into the strings of `environment`, which must not grow or change from
    // here on.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = request.argv;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child's descriptors: {number, source (-1: /dev/null, -2: closed)}.
    // Every source is first copied above all the numbers given out.
    int floor = 3;
    // With requested numbers 3 and 5 the floor becomes 6, so copies land on 6 or higher.
    for (const auto& [child_fd, ours] : request.fds) floor = std::max(floor, child_fd + 1);
    std::vector<std::pair<int, int>> plan;
    std::vector<int> copies;
    auto add = [&](int child_fd, int ours) {
        const int copy = above(ours, floor);
        // A negative source is no failure: it is planned as -1, /dev/null.
        if (ours >= 0 && copy < 0) return false;
        if (copy >= 0) copies.push_back(copy);
        plan.emplace_back(child_fd, ours >= 0 ? copy : -1);
        return true;
    };
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    bool ok = null_fd >= 0 && add(0, request.in) && add(2, request.err);
    if (request.close_stdout) {
        plan.emplace_back(1, -2);
    } else {
        ok = ok && add(1, request.out);
    }
    for (const auto& [child_fd, ours] : request.fds) ok = ok && add(child_fd, ours);
    // Reports a failed exec: its errno, on a pipe that closes when exec succeeds.
    int report[2] = {-1, -1};
    ok = ok && pipe2(report, O_CLOEXEC) == 0;
    auto release = [&] {
        for (const int fd : copies) close(fd);
        if (null_fd >= 0) close(null_fd);
    };
    if (!ok) {
        // The message is made before release(), whose close calls may change errno.
        error = "cannot start " + program + ": " + std::strerror(errno);
        release();
        if (report[0] >= 0) close(report[0]);
        if (report[1] >= 0) close(report[1]);
        return -1;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (request.sigmask != nullptr) sigprocmask(SIG_SETMASK, request.sigmask, nullptr);
        int failure = 0;
        for (const auto& [child_fd, source] : plan) {
            if (failure != 0) break;
            if (source == -2) {
                // Nothing was planned as a source below the floor, so closing this number loses no
                // copy.
                close(child_fd);
            } else if (dup2(source >= 0 ? source : null_fd, child_fd) < 0) {
                failure = errno;
            }
        }
        // Limits come after the dup2 calls, which a low descriptor limit could make fail. Soft and
        // hard limit get the same value.
        for (const auto& [resource, value] : request.limits) {
            const rlimit limit{value, value};
            if (failure == 0 && setrlimit(resource, &limit) != 0) failure = errno;
        }
        if (failure == 0) {
            execve(path.c_str(), argv.data(), envp.data());
            failure = errno;
        }
        while (write(report[1], &failure, sizeof failure) < 0 && errno == EINTR) {
        }
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be written twice.
        _exit(127);
    }
    const int fork_error = errno;
    // The parent's write end must go before the read below, or the read would never see the end of
    // the pipe.
    close(report[1]);
    release();
    if (pid < 0) {
        close(report[0]);
        error = "cannot start " + program + ": " + std::strerror(fork_error);
        return -1;
    }
    int failure = 0;
    ssize_t n = 0;
    while ((n = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // Bytes on the pipe mean the program never started; the child is reaped here because the
    // caller gets no pid to wait for.
    if (n > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = "cannot start " + program + ": " + std::strerror(failure);
        return -1;
    }
    return pid;
}

}  // namespace sparkshow::record
