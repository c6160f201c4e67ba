#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string_view>
#include <vector>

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

// The descriptors this layer opened itself: a descriptor name that leads to
// one of them was no descriptor of ours when the run began.
std::vector<int>& owned_descriptors() {
    static std::vector<int> fds;
    return fds;
}

void own(int fd) { owned_descriptors().push_back(fd); }

void disown(int fd) { std::erase(owned_descriptors(), fd); }

bool owned(int fd) {
    const auto& fds = owned_descriptors();
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

constexpr int cleanup_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,
                                   SIGALRM, SIGTERM, SIGUSR1, SIGUSR2};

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

// $TMPDIR, else /tmp: where scratch files go when there is no room beside.
std::string temp_directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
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

// Whether `dir` (canonical) is this process's own descriptor directory,
// /proc/PID/fd or /proc/PID/task/TID/fd, which /dev/fd, /dev/stdout and
// /proc/self/fd lead to.
bool own_descriptor_dir(const std::string& dir) {
    const std::string mine = "/proc/" + std::to_string(getpid());
    if (dir == mine + "/fd") return true;
    const std::string task = mine + "/task/";
    const std::string fd = "/fd";
    if (dir.size() <= task.size() + fd.size() || dir.compare(0, task.size(), task) != 0 ||
        dir.compare(dir.size() - fd.size(), fd.size(), fd) != 0)
        return false;
    const auto tid =
        std::string_view(dir).substr(task.size(), dir.size() - task.size() - fd.size());
    return std::all_of(tid.begin(), tid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The descriptor a name in the descriptor directory stands for, or -1 (the
// directory has no names with leading zeros).
int descriptor_number(const std::string& name) {
    if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return -1;
    int fd = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// What writing by a name creates, replaces or writes through.
struct Place {
    std::string path;     // the file, its directory absolute and canonical
    std::string dir;      // its directory as the user knows it: as given, or where a link led
    int descriptor = -1;  // a name of one of our descriptors: which
};

// The place of `path`: its directory absolute and canonical, and symbolic
// links in its last component followed, also where they lead to nothing yet,
// or to one of our descriptors. False with `err` when a directory is missing
// or the links loop.
bool resolve_place(const std::string& path, Place& place, int& err) {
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
        place.path = join(real_dir, base);
        place.dir = hops == 0 ? dir : real_dir;
        if (own_descriptor_dir(real_dir)) {
            place.descriptor = descriptor_number(base);
            if (place.descriptor >= 0) return true;
        }
        struct stat st {};
        if (lstat(place.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::string link(4096, '\0');
        const ssize_t n = readlink(place.path.c_str(), link.data(), link.size());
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

// A second, hidden name beside `path` for the file it names; empty when the
// file system has no such names.
std::string link_beside(const std::string& path) {
    static std::minstd_rand random(std::random_device{}());
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string dir = split_path(path).dir;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".sr-";
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
        const std::string backup = join(dir, name);
        if (link(path.c_str(), backup.c_str()) == 0) return backup;
        if (errno != EEXIST) break;
    }
    return {};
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

// Closes a descriptor held for its lock, if any.
void release(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A descriptor of `path` (a regular file, no link followed) holding its flock,
// or -1: when it cannot be opened or another process holds the lock (then
// the file is locked anyway).
int lock_file(int dir_fd, const char* path) {
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = openat(dir_fd, path, O_RDONLY | flags);
    // A file the user may write but not read.
    if (fd < 0) fd = openat(dir_fd, path, O_WRONLY | flags);
    fd = above_standard(fd);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether `name` is one this layer gives its temporary files: ".sr-", the six
// letters or digits of mkostemps, then nothing or a scratch file's suffix.
bool temp_name(std::string_view name) {
    constexpr std::string_view prefix = ".sr-";
    constexpr std::size_t letters = 6;
    if (name.size() < prefix.size() + letters || !name.starts_with(prefix)) return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + letters; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    const std::string_view suffix = name.substr(prefix.size() + letters);
    return suffix.empty() || suffix == ".out" || suffix == ".mkv" || suffix == ".wav";
}

// Closes a stream of ours; fclose()'s result.
int close_stream(std::FILE* file) {
    disown(fileno(file));
    return std::fclose(file);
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

int (*commit_move_fault)(const std::string& target, bool exchange) = nullptr;

sigset_t interrupting_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : cleanup_signals) sigaddset(&set, sig);
    return set;
}

void install_cleanup_handlers() {
    for (const int sig : cleanup_signals) {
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
    Place place;
    if (resolve_place(name, place, err)) {
        id.path = place.path;
    } else {
        std::error_code ec;
        id.path = std::filesystem::absolute(name, ec).lexically_normal().string();
    }
    return id;
}

void remove_stale_temps(const std::string& dir, std::time_t now) {
    static std::vector<std::string> swept;
    if (std::find(swept.begin(), swept.end(), dir) != swept.end()) return;
    swept.push_back(dir);
    DIR* listing = opendir(dir.c_str());
    if (listing == nullptr) return;
    const int dir_fd = dirfd(listing);
    const auto stale = [now](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
               st.st_mtime <= now - stale_age_seconds;
    };
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        struct stat st {};
        if (!temp_name(name) || fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !stale(st))
            continue;
        const int fd = lock_file(dir_fd, name);
        if (fd < 0) continue;
        // Still the same file, still stale, now that no run can take it.
        // (Each file's times are read the one way, as `now` was.)
        struct stat locked {};
        struct stat named {};
        if (fstatat(fd, "", &locked, AT_EMPTY_PATH) == 0 && stale(locked) &&
            fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == locked.st_dev && named.st_ino == locked.st_ino)
            unlinkat(dir_fd, name, 0);
        ::close(fd);
    }
    closedir(listing);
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
        Place place;
        int err = 0;
        const bool resolved = resolve_place(target, place, err);
        if (resolved && place.descriptor >= 0) return open_descriptor(place.descriptor, error);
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
        if (!resolved) {
            error = err == EISDIR ? "cannot write '" + target + "': not a file name"
                                  : describe_errno("cannot write", target, err);
            return false;
        }
        struct stat at_place {};
        if (exists && (stat(place.path.c_str(), &at_place) != 0 || at_place.st_dev != st.st_dev ||
                       at_place.st_ino != st.st_ino)) {
            // A regular file no name leads to (an open descriptor of a
            // removed file in another process): it cannot be replaced, only
            // rewritten.
            return open_direct(target, O_TRUNC, error);
        }
        // What the shell's > would refuse: a file the user may not write.
        if (exists && faccessat(AT_FDCWD, place.path.c_str(), W_OK, AT_EACCESS) != 0) {
            error = describe_errno("cannot write", target, errno);
            return false;
        }
        shown_dir_ = place.dir;
        if (!create_temp(split_path(place.path).dir, "", exists ? &st : nullptr, error))
            return false;
        place_ = place.path;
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
    direct_ = true;
    return adopt(fd, error);
}

bool OutputFile::open_descriptor(int fd, std::string& error) {
    // One this layer opened during the run was not there to be named.
    const int flags = owned(fd) ? -1 : fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) {
        error = describe_errno("cannot write", target_, EBADF);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write '" + target_ + "': it is a directory";
        return false;
    }
    // A copy shares the descriptor's offset and flags (O_APPEND), so what is
    // written goes where a write to the descriptor itself would.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        error = describe_errno("cannot write", target_, errno);
        return false;
    }
    direct_ = true;
    descriptor_ = true;
    return adopt(copy, error);
}

bool OutputFile::adopt(int fd, std::string& error) {
    own(fd);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int err = errno;
        disown(fd);
        ::close(fd);
        discard();
        error = describe_errno("cannot write", target_, err);
        return false;
    }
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
        // The directory is what refused (its permissions, its space).
        error = describe_errno("cannot create a file in", shown_dir_, errno);
        return false;
    }
    register_temp(pattern);
    temp_ = pattern;
    // The lock tells other runs the file is in use; a copy of the descriptor
    // keeps it after the stream closes, while the encoder writes the file or
    // the commit waits. A file system without locks leaves it unlocked.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) lock_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // The file just made bears the file system's "now": the others' ages are
    // judged against it, not against this process's clock, which may be
    // apart from it (a file server's clock, a clock set anew).
    struct stat made {};
    if (fstatat(fd, "", &made, AT_EMPTY_PATH) == 0) remove_stale_temps(dir, made.st_mtime);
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
    return adopt(fd, error);
}

bool OutputFile::open_scratch(const std::string& dir, const char* suffix, const std::string& name,
                              std::string& error) {
    discard();
    target_ = name;
    shown_dir_ = dir;
    return create_temp(dir, suffix, nullptr, error);
}

std::string OutputFile::scratch_dir() const {
    if (!temp_.empty()) return split_path(temp_).dir;
    const std::string dir = split_path(target_).dir;
    if (!descriptor_ && access(dir.c_str(), W_OK) == 0) return dir;
    return temp_directory();
}

bool OutputFile::close(std::string& error) {
    if (file_ == nullptr) return true;
    // Each errno is taken right after the call that failed. A write that
    // failed earlier leaves only the stream's error flag; its errno is gone.
    const bool flush_failed = std::fflush(file_) != 0;
    const int flush_err = errno;
    const bool write_failed = std::ferror(file_) != 0;
    const bool close_failed = close_stream(file_) != 0;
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

bool OutputFile::check_place(std::string& error) const {
    if (temp_.empty()) return true;
    struct stat st {};
    if (lstat(place_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write '" + target_ + "': it is a directory";
        return false;
    }
    return true;
}

bool OutputFile::install(std::string& error) {
    if (temp_.empty() || installed_ != Installed::no) return true;
    auto move_failed = [&](int err) {
        error = describe_errno("cannot write", target_, err);
        return false;
    };
    auto fault = [&](bool exchange) {
        return commit_move_fault != nullptr ? commit_move_fault(target_, exchange) : 0;
    };
    struct stat st {};
    if (lstat(place_.c_str(), &st) != 0) {
        if (const int err = fault(false); err != 0) return move_failed(err);
        if (std::rename(temp_.c_str(), place_.c_str()) != 0) return move_failed(errno);
        installed_ = Installed::created;
        return true;
    }
    // The new file and the one it replaces change names at once: the old
    // one waits under the temporary name (or a second name) until every
    // output is in place, locked, so no other run takes it for a stale one.
    old_lock_ = lock_file(AT_FDCWD, place_.c_str());
    int err = fault(true);
    if (err == 0 &&
        renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, place_.c_str(), RENAME_EXCHANGE) == 0) {
        installed_ = Installed::exchanged;
        return true;
    }
    if (err == 0) err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
        release(old_lock_);
        return move_failed(err);
    }
    // A file system that cannot exchange: a second name keeps the old file,
    // where it has such names; where not, the old file cannot be kept.
    backup_ = link_beside(place_);
    err = fault(false);
    if (err == 0 && std::rename(temp_.c_str(), place_.c_str()) != 0) err = errno;
    if (err != 0) {
        if (!backup_.empty()) unlink(backup_.c_str());
        backup_.clear();
        release(old_lock_);
        return move_failed(err);
    }
    installed_ = backup_.empty() ? Installed::replaced : Installed::linked;
    return true;
}

void OutputFile::undo() {
    switch (installed_) {
        case Installed::no:
            return;
        case Installed::exchanged:
            // The old file, under the temporary name, takes its place back.
            if (std::rename(temp_.c_str(), place_.c_str()) != 0) {
            }
            break;
        case Installed::linked:
            if (std::rename(backup_.c_str(), place_.c_str()) != 0) {
            }
            break;
        case Installed::created:
        case Installed::replaced:
            unlink(place_.c_str());
            break;
    }
    installed_ = Installed::no;
    backup_.clear();
    unregister_temp(temp_);
    temp_.clear();
    release(lock_);
    release(old_lock_);
}

void OutputFile::settle() {
    if (installed_ == Installed::exchanged) unlink(temp_.c_str());
    if (installed_ == Installed::linked) unlink(backup_.c_str());
    installed_ = Installed::no;
    backup_.clear();
    unregister_temp(temp_);
    temp_.clear();
    release(lock_);
    release(old_lock_);
    open_ = false;
    direct_ = false;
    descriptor_ = false;
}

void OutputFile::discard() {
    undo();
    if (file_ != nullptr) {
        close_stream(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        unregister_temp(temp_);
        temp_.clear();
    }
    release(lock_);
    open_ = false;
    direct_ = false;
    descriptor_ = false;
}

bool commit_together(std::span<const Commit> outputs, std::string& error, const char*& failed) {
    // Between the first move and the last, a signal's cleanup would remove
    // old files already moved aside: it waits until the outputs are settled
    // one way or the other.
    const sigset_t interrupting = interrupting_signals();
    sigset_t usual;
    pthread_sigmask(SIG_BLOCK, &interrupting, &usual);
    bool ok = true;
    for (const Commit& c : outputs) {
        if (ok && c.file->is_open() && !(c.file->close(error) && c.file->check_place(error))) {
            ok = false;
            failed = c.option;
        }
    }
    std::size_t moved = 0;
    for (; ok && moved < outputs.size(); ++moved) {
        const Commit& c = outputs[moved];
        if (c.file->is_open() && !c.file->install(error)) {
            ok = false;
            failed = c.option;
        }
    }
    for (const Commit& c : outputs) {
        if (ok && c.file->is_open()) c.file->settle();
    }
    // Undone in the opposite order, should two share a name after all.
    for (std::size_t i = ok ? 0 : moved; i-- > 0;) outputs[i].file->undo();
    pthread_sigmask(SIG_SETMASK, &usual, nullptr);
    return ok;
}

}  // namespace sparkshow::record
