// Starting programs: how the recorder starts ffmpeg, and the tests their programs.
#include "spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "recorder_run.h"

namespace sparkshow::record::test {
namespace {

// Runs `sh -c script` as `request` says, its standard output on a pipe: what it wrote.
std::string output_of(SpawnRequest request, const std::string& script) {
    // Close-on-exec keeps both ends out of the child, which gets the write end only as the
    // standard output that `request.out` names.
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    request.argv = {"sh", "-c", script};
    request.out = out[1];
    std::string error;
    const pid_t pid = spawn_program(request, error);
    // Our write end must go before the loop: while it is open, `read` never reports end of file
    // and the loop would hang.
    close(out[1]);
    EXPECT_GE(pid, 0) << error;
    std::string text;
    char buffer[256];
    // Reading comes before `waitpid`, since a child that fills the pipe blocks until someone reads
    // and would never exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    // A failed start gives -1, which `waitpid` would take as "any child".
    if (pid > 0) waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return text;
}

TEST(Spawn, ProgramsThatCannotStartAreAnErrorNamingThem) {
    // A bare name, a path that does not exist, and a path that exists but is a directory.
    for (const std::string program : {"no-such-program-here", "/no/such/folder/program", "/"}) {
        SpawnRequest request;
        request.argv = {program};
        std::string error;
        EXPECT_EQ(spawn_program(request, error), -1) << program;
        // `rfind` from position 0 matches only at the start, so this checks the prefix and leaves
        // the system's reason open.
        EXPECT_EQ(error.rfind("cannot start " + program + ": ", 0), 0u) << error;
    }
}

TEST(Spawn, EnvironmentIsReplacedAddedToUnsetOrCleared) {
    setenv("SPAWN_TEST_KEPT", "kept", 1);
    setenv("SPAWN_TEST_GONE", "there", 1);
    SpawnRequest request;
    request.env = {"SPAWN_TEST_KEPT=new", "SPAWN_TEST_ADDED=added"};
    request.unset = {"SPAWN_TEST_GONE"};
    // `:-none` prints "none" for a variable that is unset, so each of the three words tells one
    // variable's state.
    const std::string script =
        "echo \"${SPAWN_TEST_KEPT:-none} ${SPAWN_TEST_ADDED:-none} ${SPAWN_TEST_GONE:-none}\"";
    EXPECT_EQ(output_of(request, script), "new added none\n");
    SpawnRequest only;
    only.clear_env = true;
    only.env = {"SPAWN_TEST_ADDED=alone"};
    EXPECT_EQ(output_of(only, script), "none alone none\n");
    // An empty request inherits everything, which also shows that the two runs before changed only
    // their child's environment, not ours.
    EXPECT_EQ(output_of({}, script), "kept none there\n");
    unsetenv("SPAWN_TEST_KEPT");
    unsetenv("SPAWN_TEST_GONE");
}

TEST(Spawn, DescriptorsLimitsAndClosedOutputReachTheChild) {
    // Descriptor 3 is given; our other descriptors stay ours (close-on-exec).
    int extra[2];
    ASSERT_EQ(pipe2(extra, O_CLOEXEC), 0);
    SpawnRequest request;
    request.fds = {{3, extra[1]}};
    request.limits = {{RLIMIT_NOFILE, 64}};
    // "three" goes to descriptor 3, so the captured output holds just the limit and the verdict on
    // our read end, which was not handed over.
    EXPECT_EQ(output_of(request, "echo three >&3; ulimit -n; [ -e /dev/fd/" +
                                     std::to_string(extra[0]) + " ] && echo leaked || echo closed"),
              "64\nclosed\n");
    // With the last write end closed, a child that wrote nothing makes the `read` below return 0
    // instead of blocking.
    close(extra[1]);
    char buffer[16] = {};
    EXPECT_EQ(read(extra[0], buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "three\n");
    close(extra[0]);
    // Standard output closed, not /dev/null: writing to it fails.
    SpawnRequest closed;
    closed.close_stdout = true;
    closed.err = -1;
    // The exit status carries the verdict, as there is no output to read: 1 if `echo` succeeded, 0
    // if it failed.
    closed.argv = {"sh", "-c", "echo x 2>/dev/null && exit 1 || exit 0"};
    std::string error;
    const pid_t pid = spawn_program(closed, error);
    ASSERT_GE(pid, 0) << error;
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace sparkshow::record::test
