// Whole runs against traces recorded once and kept in data/: any change in
// what the show does shows as the first frame that differs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "recorder_run.h"

namespace sparkshow::record::test {
namespace {

struct Golden {
    const char* file;
    std::vector<std::string> args;
};

// Test names and failure messages show the case by its name.
void PrintTo(const Golden& c, std::ostream* os) { *os << c.file; }

class Goldens : public ::testing::TestWithParam<Golden> {};

TEST_P(Goldens, SameTraceFrameByFrame) {
    const Golden& g = GetParam();
    const auto want = split_lines(read_file(std::string(SPARKSHOW_RECORD_DATA) + "/" + g.file));
    ASSERT_GT(want.size(), 1000u) << "missing or short golden trace " << g.file;
    const auto got = trace_of(g.args);
    const std::size_t n = std::min(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(got[i], want[i]) << "first difference at line " << i + 1 << " of " << g.file;
    }
    EXPECT_EQ(got.size(), want.size());
}

INSTANTIATE_TEST_SUITE_P(
    Record, Goldens,
    ::testing::Values(Golden{"seed-0.trace", {"--seed", "0"}},
                      Golden{"seed-1234.trace", {"--seed", "1234"}},
                      Golden{"seed-15203.trace", {"--seed", "15203"}},
                      // A key in the show, one in the finale's letters (restart after
                      // an 800-frame drain of hovering sparks), an extended key in
                      // the fall of the second finale (two restarts).
                      Golden{"seed-15203-keys.trace",
                             {"--seed", "15203", "--key", "700:65", "--key", "840:32", "--key",
                              "1700:0", "--key", "1700:72"}}),
    [](const ::testing::TestParamInfo<Golden>& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (char& c : name) {
            if (c == '-') c = '_';
        }
        return name;
    });

}  // namespace
}  // namespace sparkshow::record::test
