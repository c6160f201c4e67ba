// Temporary files and folders of a test, named after the test, and reading
// files back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sparkshow::test {

std::string read_file(const std::filesystem::path& path);
std::vector<std::string> split_lines(const std::string& text);

// A path for a scratch file `name` of the running test, unique to this
// process and test (the file is not made), in a folder of the process's own
// that goes when it ends.
std::string temp_path(const std::string& name);

// A fresh, empty directory for each test, removed afterwards.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The names in the directory, hidden ones included, sorted.
    std::vector<std::string> entries() const;

    std::filesystem::path dir;
};

}  // namespace sparkshow::test
