// Starting a program with an argument vector, never through a shell: the one
// way the recorder starts ffmpeg, and the tests start programs.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace sparkshow::record {

// The path of the executable `name` on PATH (or `name` itself when it has a
// slash and is executable), or empty when there is none.
std::string find_program(const std::string& name);

struct SpawnRequest {
    // The program and its arguments; argv[0] without a slash is looked up on
    // PATH (find_program).
    std::vector<std::string> argv;
    // "NAME=value" entries that replace or add to the environment, and names
    // to remove from it. With clear_env the child gets only `env`.
    std::vector<std::string> env;
    std::vector<std::string> unset;
    bool clear_env = false;
    // Standard input, output and error: a descriptor of ours, or /dev/null
    // when negative; close_stdout leaves descriptor 1 closed instead.
    int in = -1;
    int out = -1;
    int err = -1;
    bool close_stdout = false;
    // More descriptors for the child: {child's number, our descriptor}.
    std::vector<std::pair<int, int>> fds;
    // setrlimit(resource) in the child, soft and hard.
    std::vector<std::pair<int, rlim_t>> limits;
    // The child's signal mask; nullptr: the caller's.
    const sigset_t* sigmask = nullptr;
};

// Starts the program: its process id, or -1 with `error` ("cannot start
// PROGRAM: why") when it could not be started (also when exec failed).
// Every other descriptor of ours is closed in the child unless it lacks
// close-on-exec.
pid_t spawn_program(const SpawnRequest& request, std::string& error);

}  // namespace sparkshow::record
