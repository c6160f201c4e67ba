// Temporary files that a run ended outright left behind: the next run into
// the folder removes its own kind once stale, and never a file a run still
// holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "output_file.h"
#include "outputs.h"

namespace sparkshow::record::test {
namespace {

using sparkshow::test::Process;

// Sets the file's modification time `seconds` before that of a file made
// beside it now: the file system's clock, as the recorder reads it, whatever
// this process's clock says. The times are read the recorder's way.
void age(const std::string& file, long seconds) {
    const std::string fresh = std::filesystem::path(file).parent_path() / "fresh";
    std::ofstream{fresh};
    struct stat made {};
    ASSERT_EQ(fstatat(AT_FDCWD, fresh.c_str(), &made, AT_SYMLINK_NOFOLLOW), 0) << fresh;
    std::filesystem::remove(fresh);
    struct timespec times[2] = {made.st_mtim, made.st_mtim};
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
    struct stat aged {};
    ASSERT_EQ(fstatat(AT_FDCWD, file.c_str(), &aged, AT_SYMLINK_NOFOLLOW), 0) << file;
    ASSERT_EQ(aged.st_mtime, made.st_mtime - seconds) << file << ": its time was not kept";
}

bool exists(const std::string& file) {
    struct stat st {};
    return lstat(file.c_str(), &st) == 0;
}

class StaleTemps : public Outputs {
protected:
    // A short run that creates a temporary file in the scratch folder.
    void run_into_folder() {
        const RunResult r =
            run_recorder({"--seed", "1234", "--frames", "5", "--png", path("p.png")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The names of the temporary files in the folder.
    std::vector<std::string> temps() const {
        std::vector<std::string> names;
        for (const std::string& name : entries())
            if (name.starts_with(".sr-")) names.push_back(name);
        return names;
    }
};

constexpr long stale = stale_age_seconds + 60;

TEST_F(StaleTemps, OnlyOldUnlockedFilesOfItsOwnNamingAreRemoved) {
    struct Case {
        const char* name;
        const char* kind;  // "file", "dir", "link" or "locked" (a file another holds an flock on)
        long age;          // seconds
        bool removed;
    };
    const Case cases[] = {
        {".sr-Ab3dE9", "file", stale, true},
        {".sr-zzzzzz.mkv", "file", stale, true},
        {".sr-000000.wav", "file", stale, true},
        {".sr-Qx7Lm2.out", "file", stale, true},
        {".sr-Young1", "file", stale_age_seconds - 600, false},
        {".sr-Held01", "locked", stale, false},
        {".sr-Short", "file", stale, false},
        {".sr-Longer1", "file", stale, false},
        {".sr-Ab3dE9.png", "file", stale, false},
        {".sr-Ab_dE9", "file", stale, false},
        {"sr-Ab3dE9", "file", stale, false},
        {".sr-Folder", "dir", stale, false},
        {".sr-Linked", "link", stale, false},
    };
    const std::string outside = path("outside");
    std::filesystem::create_directory(outside);
    const std::string link_target = outside + "/kept";
    std::ofstream(link_target) << "kept\n";
    age(link_target, stale);
    std::vector<int> locks;
    for (const Case& c : cases) {
        const std::string file = path(c.name);
        const std::string kind = c.kind;
        if (kind == "dir") {
            std::filesystem::create_directory(file);
        } else if (kind == "link") {
            std::filesystem::create_symlink(link_target, file);
        } else {
            std::ofstream(file) << "part\n";
        }
        if (kind == "locked") {
            const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
        age(file, c.age);
    }

    run_into_folder();

    for (const Case& c : cases)
        EXPECT_EQ(exists(path(c.name)), !c.removed) << c.name << " (" << c.kind << ")";
    EXPECT_TRUE(exists(link_target)) << "a link's target was removed";
    for (const int fd : locks) close(fd);
}

TEST_F(StaleTemps, ARunStillGoingKeepsItsPartFileAndAKilledOneLosesIt) {
    // A repeating show that would run for hours: its PNG's temporary file
    // exists from the start, written only at the end.
    Process long_run =
        Process::start({SPARKSHOW_RECORD_PROGRAM, "--seed", "1234", "--arg", "c", "--frames",
                        "4000000000", "--quiet", "--png", path("long.png")},
                       {});
    ASSERT_TRUE(long_run.started());
    std::vector<std::string> part;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((part = temps()).empty() && long_run.running() &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(part.size(), 1u) << "the long run made no temporary file";
    const std::string part_file = path(part[0]);
    // As if it had been running for longer than the age rule allows.
    age(part_file, stale);

    run_into_folder();
    EXPECT_TRUE(exists(part_file)) << "the part file of a run still going was removed";
    EXPECT_TRUE(long_run.running());

    long_run.signal(SIGKILL);
    ASSERT_TRUE(long_run.wait_for(std::chrono::minutes(1)).has_value());
    ASSERT_TRUE(exists(part_file)) << "a run killed outright removed its part file";

    // A later run removes what it left.
    run_into_folder();
    EXPECT_FALSE(exists(part_file)) << "a stale part file was left";
    EXPECT_TRUE(temps().empty());
    EXPECT_TRUE(exists(path("p.png")));
}

}  // namespace
}  // namespace sparkshow::record::test
