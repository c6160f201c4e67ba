// Output files that appear complete or not at all.
//
// Each output is written to a temporary file beside its target (same
// directory, so the final rename is atomic) and renamed onto the target only
// when it is complete. A failure, a destroyed OutputFile or an interrupting
// signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE) removes the temporary file.
#pragma once

#include <cstdio>
#include <string>

namespace sparkshow::record {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Creates the temporary file for `target`. On failure `error` says why
    // ("cannot write 'dir/x.png': No such file or directory").
    bool open(const std::string& target, std::string& error);
    // Creates a temporary file beside `target` that is never renamed (scratch
    // data of the video), opened for writing; `suffix` ends its name.
    bool open_scratch(const std::string& target, const char* suffix, std::string& error);

    bool is_open() const { return file_ != nullptr || !temp_.empty(); }
    std::FILE* file() const { return file_; }
    const std::string& temp_path() const { return temp_; }
    const std::string& target() const { return target_; }

    // Closes the stream (when still open), reporting any write error.
    bool close(std::string& error);
    // Closes and renames the temporary file onto the target.
    bool commit(std::string& error);
    // Closes and removes the temporary file.
    void discard();

private:
    bool create(const std::string& target, const std::string& pattern_suffix, std::string& error);

    std::string target_;
    std::string temp_;
    std::FILE* file_ = nullptr;
};

// Removes every temporary file still registered and ends the process with
// the signal; installed once for SIGINT, SIGTERM, SIGHUP and SIGPIPE. Child
// processes registered below are killed and reaped first, so none can create
// a file after the removal.
void install_cleanup_handlers();

// Child processes (the video encoder) that write into temporary files:
// register each once started, unregister it once reaped.
void register_child(int pid);
void unregister_child(int pid);

}  // namespace sparkshow::record
