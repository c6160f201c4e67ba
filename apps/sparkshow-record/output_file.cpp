#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace sparkshow::record {
namespace {

// The temporary files that exist right now, for the signal handler: fixed
// storage, written by the main thread only, read by the handler with
// async-signal-safe calls only.
constexpr int max_temps = 16;
constexpr std::size_t max_path = 4096;
char temp_names[max_temps][max_path];
std::atomic<bool> temp_used[max_temps];

int register_temp(const std::string& path) {
    if (path.size() >= max_path) return -1;
    for (int i = 0; i < max_temps; ++i) {
        if (!temp_used[i].load()) {
            std::memcpy(temp_names[i], path.c_str(), path.size() + 1);
            temp_used[i].store(true);
            return i;
        }
    }
    return -1;
}

void unregister_temp(const std::string& path) {
    for (int i = 0; i < max_temps; ++i) {
        if (temp_used[i].load() && path == temp_names[i]) temp_used[i].store(false);
    }
}

// The child processes that write into temporary files; 0 marks a free slot.
constexpr int max_children = 4;
static_assert(sizeof(std::sig_atomic_t) >= sizeof(pid_t));
volatile std::sig_atomic_t child_pids[max_children];

void remove_temps() {
    for (int i = 0; i < max_temps; ++i) {
        if (temp_used[i].load()) unlink(temp_names[i]);
    }
}

extern "C" void remove_temps_and_die(int sig) {
    // A child still running would go on to create its output by name: it
    // ends, and is reaped, before the files go.
    for (int i = 0; i < max_children; ++i) {
        const auto pid = static_cast<pid_t>(child_pids[i]);
        if (pid <= 0) continue;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    remove_temps();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// New files get the usual permissions (0666 less the umask), not mkstemp's 0600.
mode_t file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

std::string describe_errno(const char* what, const std::string& path, int err) {
    return std::string(what) + " '" + path + "': " + std::strerror(err);
}

}  // namespace

void register_child(int pid) {
    for (int i = 0; i < max_children; ++i) {
        if (child_pids[i] == 0) {
            child_pids[i] = static_cast<std::sig_atomic_t>(pid);
            return;
        }
    }
}

void unregister_child(int pid) {
    for (int i = 0; i < max_children; ++i) {
        if (child_pids[i] == pid) child_pids[i] = 0;
    }
}

void install_cleanup_handlers() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction sa {};
        sa.sa_handler = remove_temps_and_die;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

bool OutputFile::create(const std::string& target, const std::string& pattern_suffix, std::string& error) {
    discard();
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        error = "cannot write '" + target + "': not a file name";
        return false;
    }
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write '" + target + "': it is a directory";
        return false;
    }
    // Hidden, beside the target: ".name.XXXXXX" (and the suffix, for scratch files).
    std::string pattern = dir + "." + base + ".XXXXXX" + pattern_suffix;
    const int fd = mkostemps(pattern.data(), static_cast<int>(pattern_suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        error = describe_errno("cannot write", target, errno);
        return false;
    }
    if (fchmod(fd, file_mode()) != 0) {
        // Not fatal: the file is still ours and writable.
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int err = errno;
        ::close(fd);
        unlink(pattern.c_str());
        error = describe_errno("cannot write", target, err);
        return false;
    }
    target_ = target;
    temp_ = pattern;
    register_temp(temp_);
    return true;
}

bool OutputFile::open(const std::string& target, std::string& error) { return create(target, "", error); }

bool OutputFile::open_scratch(const std::string& target, const char* suffix, std::string& error) {
    return create(target, suffix, error);
}

bool OutputFile::close(std::string& error) {
    if (file_ == nullptr) return true;
    // Each errno is taken right after the call that failed. A write that
    // failed earlier leaves only the stream's error flag; its errno is gone.
    const bool flush_failed = std::fflush(file_) != 0;
    const int flush_err = errno;
    const bool write_failed = std::ferror(file_) != 0;
    const bool close_failed = std::fclose(file_) != 0;
    const int close_err = errno;
    file_ = nullptr;
    if (flush_failed) {
        error = describe_errno("cannot write", target_, flush_err);
    } else if (write_failed) {
        error = "cannot write '" + target_ + "': a write to it failed";
    } else if (close_failed) {
        error = describe_errno("cannot write", target_, close_err);
    } else {
        return true;
    }
    return false;
}

bool OutputFile::commit(std::string& error) {
    if (!close(error)) {
        discard();
        return false;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = describe_errno("cannot write", target_, errno);
        discard();
        return false;
    }
    unregister_temp(temp_);
    temp_.clear();
    return true;
}

void OutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        unregister_temp(temp_);
        temp_.clear();
    }
}

}  // namespace sparkshow::record
