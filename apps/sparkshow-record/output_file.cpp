#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

// "dir/name" as its directory and its last component ("." when there is no
// directory, "/" for the root).
struct PathParts {
    std::string dir;
    std::string base;
};

PathParts split_path(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(1, '.'), path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

std::string join(const std::string& dir, const std::string& base) {
    return dir.empty() || dir.back() == '/' ? dir + base : dir + "/" + base;
}

// The path that writing by `path` creates or replaces: its directory
// absolute and canonical, and symbolic links in its last component followed,
// also where they lead to nothing yet. False with `err` when a directory is
// missing or the links loop.
bool resolve_place(const std::string& path, std::string& place, int& err) {
    std::string current = path;
    for (int hops = 0; hops <= 40; ++hops) {
        const auto [dir, base] = split_path(current);
        if (base.empty() || base == "." || base == "..") {
            err = EISDIR;
            return false;
        }
        char* real = realpath(dir.c_str(), nullptr);
        if (real == nullptr) {
            err = errno;
            return false;
        }
        const std::string real_dir = real;
        std::free(real);
        const std::string full = join(real_dir, base);
        struct stat st {};
        if (lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            place = full;
            return true;
        }
        std::string link(4096, '\0');
        const ssize_t n = readlink(full.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        current = link[0] == '/' ? link : join(real_dir, link);
    }
    err = ELOOP;
    return false;
}

// A descriptor above 2 for `fd` (closing `fd`), so an output never takes the
// place of standard input, output or error.
int above_standard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int err = errno;
    ::close(fd);
    errno = err;
    return moved;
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
    std::signal(SIGXFSZ, SIG_IGN);
}

void reserve_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower ones are open, so this takes `fd`.
        const int got = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (got > fd) {
            dup2(got, fd);
            ::close(got);
        }
    }
}

FileIdentity identify(const std::string& name) {
    FileIdentity id;
    struct stat st {};
    if (name == "-" ? fstat(STDOUT_FILENO, &st) == 0 : stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.mode = st.st_mode;
        return id;
    }
    if (name == "-") return id;
    int err = 0;
    if (!resolve_place(name, id.path, err)) {
        std::error_code ec;
        id.path = std::filesystem::absolute(name, ec).lexically_normal().string();
    }
    return id;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    if (a.exists) return a.device == b.device && a.inode == b.inode;
    return !a.path.empty() && a.path == b.path;
}

bool OutputFile::open(const std::string& target, std::string& error) {
    discard();
    target_ = target;
    // Twice at most: a file that turns regular between the look and the open
    // is then replaced like any other.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat st {};
        const bool exists = stat(target.c_str(), &st) == 0;
        if (!exists && errno != ENOENT) {
            error = describe_errno("cannot write", target, errno);
            return false;
        }
        if (exists && S_ISDIR(st.st_mode)) {
            error = "cannot write '" + target + "': it is a directory";
            return false;
        }
        if (exists && !S_ISREG(st.st_mode)) {
            // A device, a FIFO, a terminal: written as it is, never created,
            // truncated or replaced.
            if (!open_direct(target, 0, error)) return false;
            struct stat now {};
            if (fstat(fileno(file_), &now) == 0 && S_ISREG(now.st_mode)) {
                discard();
                continue;
            }
            return true;
        }
        int err = 0;
        std::string place;
        if (!resolve_place(target, place, err)) {
            error = err == EISDIR ? "cannot write '" + target + "': not a file name"
                                  : describe_errno("cannot write", target, err);
            return false;
        }
        struct stat at_place {};
        if (exists && (stat(place.c_str(), &at_place) != 0 || at_place.st_dev != st.st_dev ||
                       at_place.st_ino != st.st_ino)) {
            // A regular file no name leads to (an open descriptor of a
            // removed file, as /dev/stdout can be): it cannot be replaced,
            // only rewritten.
            return open_direct(target, O_TRUNC, error);
        }
        if (!create_temp(split_path(place).dir, "", exists ? &st : nullptr, error)) return false;
        place_ = place;
        return true;
    }
    error = "cannot write '" + target + "': it changes while being opened";
    return false;
}

bool OutputFile::open_direct(const std::string& target, int flags, std::string& error) {
    const int fd = above_standard(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | flags));
    if (fd < 0) {
        error = describe_errno("cannot write", target, errno);
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int err = errno;
        ::close(fd);
        error = describe_errno("cannot write", target, err);
        return false;
    }
    direct_ = true;
    open_ = true;
    return true;
}

bool OutputFile::create_temp(const std::string& dir, const char* suffix, const struct stat* keep,
                             std::string& error) {
    // Hidden and short, whatever the target's name: any name the file system
    // takes for the target is also one it takes for the temporary file.
    std::string pattern = join(dir, std::string(".sr-XXXXXX") + suffix);
    const int fd =
        above_standard(mkostemps(pattern.data(), static_cast<int>(std::strlen(suffix)), O_CLOEXEC));
    if (fd < 0) {
        error = describe_errno("cannot write", target_, errno);
        return false;
    }
    register_temp(pattern);
    temp_ = pattern;
    open_ = true;
    if (keep != nullptr) {
        // The owner first: a change of owner clears the set-user-ID bits that
        // the mode then restores. Changing the owner needs privileges; the
        // group alone may be allowed. Neither failure is fatal.
        if (fchown(fd, keep->st_uid, keep->st_gid) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), keep->st_gid) != 0) {
        }
        if (fchmod(fd, keep->st_mode & 07777) != 0) {
        }
    } else if (fchmod(fd, file_mode()) != 0) {
        // Not fatal: the file is still ours and writable.
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int err = errno;
        ::close(fd);
        discard();
        error = describe_errno("cannot write", target_, err);
        return false;
    }
    return true;
}

bool OutputFile::open_scratch(const std::string& beside, const char* suffix, std::string& error) {
    discard();
    target_ = beside;
    return create_temp(split_path(beside).dir, suffix, nullptr, error);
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
    if (!temp_.empty() && std::rename(temp_.c_str(), place_.c_str()) != 0) {
        error = describe_errno("cannot write", target_, errno);
        discard();
        return false;
    }
    unregister_temp(temp_);
    temp_.clear();
    open_ = false;
    direct_ = false;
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
    open_ = false;
    direct_ = false;
}

}  // namespace sparkshow::record
