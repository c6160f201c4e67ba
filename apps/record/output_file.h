// Output files that leave what they write to intact.
//
// A regular file (new or existing, named directly or through symbolic links)
// is written to a temporary file beside it (same directory, so the final
// rename is atomic) and renamed onto it only when complete; the file keeps its
// permissions and, where the system allows, its owner. Several outputs move
// into place together or not at all (commit_together). A name of one of the
// process's own open descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
// written through that descriptor, at its offset, as "-" is. Anything else (a
// device, a FIFO, a terminal) is written to directly, as it is. A failure, a
// destroyed OutputFile or an interrupting signal removes the temporary file.
//
// A run that was killed outright (SIGKILL, a crash, a power cut) cannot remove
// its temporary files; the next run that creates one in the same directory
// removes them (remove_stale_temps). A run holds an flock on each of its
// temporary files, and on a file it is replacing, for as long as they exist.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <span>
#include <string>

namespace sparkshow::record {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Opens `target` for writing: a temporary file for a regular file, the
    // file itself or the descriptor it names otherwise. On failure `error`
    // says why ("cannot write 'dir/x.png': No such file or directory").
    // An existing file that the user may not write is refused, as the shell
    // refuses it.
    bool open(const std::string& target, std::string& error);
    // Creates a temporary file in `dir` that is never renamed (scratch data
    // of the video), opened for writing; `suffix` ends its name, `name` is
    // the output it serves, for messages.
    bool open_scratch(const std::string& dir, const char* suffix, const std::string& name,
                      std::string& error);

    // From a successful open until it is committed or discarded.
    bool is_open() const { return open_; }
    // Whether the target is written directly (not a regular file replaced).
    bool direct() const { return direct_; }
    std::FILE* file() const { return file_; }
    // The temporary file; empty when direct.
    const std::string& temp_path() const { return temp_; }
    const std::string& target() const { return target_; }
    // Where scratch files for this output go: beside a regular file, in the
    // directory of a device or FIFO when it may be written, else in the
    // temporary directory.
    std::string scratch_dir() const;

    // Closes the stream (when still open), reporting any write error.
    bool close(std::string& error);
    // Closes and removes the temporary file (and puts back what install()
    // replaced, if it has not been settled).
    void discard();

    // The steps of commit_together(): whether the place can still take the
    // file; moving it there, the replaced file kept under the temporary
    // name; putting the replaced file back; removing it for good.
    bool check_place(std::string& error) const;
    bool install(std::string& error);
    void undo();
    void settle();

private:
    bool open_direct(const std::string& target, int flags, std::string& error);
    bool open_descriptor(int fd, std::string& error);
    bool create_temp(const std::string& dir, const char* suffix, const struct stat* keep,
                     std::string& error);
    bool adopt(int fd, std::string& error);

    // How install() left the place, for undo() and settle().
    enum class Installed { no, created, exchanged, linked, replaced };

    std::string target_;     // as given, for messages
    std::string place_;      // the regular file that the commit replaces
    std::string shown_dir_;  // the directory temporary files go into, as the user knows it
    std::string temp_;
    std::string backup_;  // the replaced file's second name, when linked
    std::FILE* file_ = nullptr;
    int lock_ = -1;      // holds the temporary file's flock while it exists
    int old_lock_ = -1;  // holds the replaced file's flock while install() keeps it
    bool open_ = false;
    bool direct_ = false;
    bool descriptor_ = false;  // written through one of our descriptors
    Installed installed_ = Installed::no;
};

// One output of a commit_together(): the file and its option, for messages.
struct Commit {
    OutputFile* file;
    const char* option;
};

// Moves every output into place, or none: every place is checked first, and
// when a later move fails the earlier ones are undone, the files they replaced
// back as they were. Interrupting signals wait until it is done. On failure
// `error` says why and `failed` is the option of the output that failed; the
// temporary files stay for the caller to discard.
bool commit_together(std::span<const Commit> outputs, std::string& error, const char*& failed);

// A seam for tests: when set, called before each step of a commit that moves
// a file into place, with the output's name and whether the step exchanges
// the file with the one it replaces; a nonzero result fails the step with it
// as errno (EINVAL for an exchange: as on a file system that cannot).
extern int (*commit_move_fault)(const std::string& target, bool exchange);

// Removes the temporary files that runs ended outright left in `dir`: files
// named as this layer names them (".sr-" and six letters or digits, bare or
// with a scratch file's suffix), regular, the user's own, on which no process
// holds an flock, and not modified for `stale_age_seconds` before `now`, the
// modification time of a file just made in `dir`: the file system's own
// clock, whatever this process's clock says. A run still going holds its
// flock for the whole life of its files, so only the moment between creating
// one and locking it is unguarded, and the age covers that with room to
// spare. Each directory once a process.
constexpr long stale_age_seconds = 60 * 60;
void remove_stale_temps(const std::string& dir, std::time_t now);

// Which file a name stands for, to tell whether two names are one file.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    std::string path;  // where it would be created, when it does not exist
};

// "-" is standard output. Existing files compare by device and inode, others
// by their path with directories and links resolved.
FileIdentity identify(const std::string& name);
bool same_file(const FileIdentity& a, const FileIdentity& b);

// Keeps descriptors 0, 1 and 2 taken, so no file opened later becomes standard
// input, output or error: a closed one is opened on /dev/null the wrong way
// round (standard output read-only), so that using it still fails as it
// would have when closed.
void reserve_standard_descriptors();

// The signals whose default ends the process and that the cleanup handler
// takes (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2).
sigset_t interrupting_signals();

// Removes every temporary file still registered and ends the process with
// the signal; installed once for the interrupting signals, in every mode.
// Child processes registered below are killed and reaped first, so none can
// create a file after the removal. SIGXFSZ is ignored, so that exceeding the
// file-size limit fails the write (EFBIG) instead of ending the process.
void install_cleanup_handlers();

// Child processes (the video encoder) that write into temporary files:
// register each once started, unregister it once reaped.
void register_child(int pid);
void unregister_child(int pid);

}  // namespace sparkshow::record
