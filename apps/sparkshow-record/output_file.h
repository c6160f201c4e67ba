// Output files that leave what they write to intact.
//
// A regular file (new or existing, named directly or through symbolic links)
// is written to a temporary file beside it (same directory, so the final
// rename is atomic) and renamed onto it only when complete; the file keeps its
// permissions and, where the system allows, its owner. Anything else (a
// device, a FIFO, a terminal, /dev/stdout on a pipe) is written to directly,
// as it is. A failure, a destroyed OutputFile or an interrupting signal
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes the temporary file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace sparkshow::record {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Opens `target` for writing: a temporary file for a regular file, the
    // file itself otherwise. On failure `error` says why ("cannot write
    // 'dir/x.png': No such file or directory").
    bool open(const std::string& target, std::string& error);
    // Creates a temporary file in the directory of `beside` that is never
    // renamed (scratch data of the video), opened for writing; `suffix` ends
    // its name.
    bool open_scratch(const std::string& beside, const char* suffix, std::string& error);

    // From a successful open until commit() or discard().
    bool is_open() const { return open_; }
    // Whether the target is written directly (not a regular file).
    bool direct() const { return direct_; }
    std::FILE* file() const { return file_; }
    // The temporary file; empty when direct.
    const std::string& temp_path() const { return temp_; }
    const std::string& target() const { return target_; }

    // Closes the stream (when still open), reporting any write error.
    bool close(std::string& error);
    // Closes and renames the temporary file onto the target (direct: closes).
    bool commit(std::string& error);
    // Closes and removes the temporary file.
    void discard();

private:
    bool open_direct(const std::string& target, int flags, std::string& error);
    bool create_temp(const std::string& dir, const char* suffix, const struct stat* keep,
                     std::string& error);

    std::string target_;  // as given, for messages
    std::string place_;   // the regular file that commit() replaces
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool open_ = false;
    bool direct_ = false;
};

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

// Removes every temporary file still registered and ends the process with
// the signal; installed once for SIGINT, SIGTERM, SIGHUP and SIGPIPE. Child
// processes registered below are killed and reaped first, so none can create
// a file after the removal. SIGXFSZ is ignored, so that exceeding the
// file-size limit fails the write (EFBIG) instead of ending the process.
void install_cleanup_handlers();

// Child processes (the video encoder) that write into temporary files:
// register each once started, unregister it once reaped.
void register_child(int pid);
void unregister_child(int pid);

}  // namespace sparkshow::record
