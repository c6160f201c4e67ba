// Batch mode: every clock word of a range, each run from power-on on a fresh
// world, summed up in one line a seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "options.h"

namespace sparkshow::record {

struct SeedSummary {
    std::uint64_t frames = 0;
    std::string end;  // the trace's end line, colons for spaces: "end:0:text"
    std::uint64_t digest = 0;
    std::string error;     // why the run failed; empty when it did not
    int status = exit_ok;  // the failure's exit status
};

// One seed's run with `options` (--arg, --key, --frames, --font).
SeedSummary summarise_seed(const Options& options, std::uint16_t seed);

// "1234 3247 end:0:text 0123456789abcdef\n".
std::string summary_line(std::uint32_t seed, const SeedSummary& s);

// The threads to run: --jobs, else the cores this process may run on, never
// more than there are seeds.
unsigned batch_jobs(const Options& options);

// Starts one worker thread; throws std::system_error when it cannot.
using ThreadStart = std::function<std::thread(std::function<void()> work)>;

// Runs options.seeds on batch_jobs() threads and writes every line to `out`
// in seed order, flushed as it goes. `progress`, if set, hears how many seeds
// are done. Threads that cannot start are done without (said once on
// standard error); with none, the run fails. `start` replaces std::thread
// (tests). Returns the exit status; a failure is told on standard error.
int run_batch(const Options& options, std::FILE* out,
              const std::function<void(std::uint32_t done, std::uint32_t total)>& progress,
              const ThreadStart& start = {});

}  // namespace sparkshow::record
