// Long runs in-process: many clock words to the end, and performance after
// performance in repeat mode with nothing allocated per frame and flat memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "allocation_count.h"
#include "recorder.h"

namespace sparkshow::record {
namespace {

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr bool optimised = true;
#else
constexpr bool optimised = false;  // debug and sanitizer builds run the same checks on shorter runs
#endif

// A performance of the show is about 2,450 frames.
constexpr std::uint64_t frames_per_performance = 2450;

unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Runs `job(i)` for i in 0..count-1 on a few threads.
template <typename Job>
void in_parallel(unsigned count, Job job) {
    std::atomic<unsigned> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min(count, worker_count()); ++t) {
        threads.emplace_back([&] {
            for (unsigned i = next++; i < count; i = next++) job(i);
        });
    }
    for (auto& t : threads) t.join();
}

long resident_bytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

TEST(Soak, ClockWordsRunToTheEnd) {
    // 200 clock words spread over all the clock can give (0..15203).
    constexpr unsigned count = 200;
    std::vector<std::string> ends(count);
    std::vector<std::uint64_t> frames(count);
    in_parallel(count, [&](unsigned i) {
        Options o;
        o.seed = static_cast<std::uint16_t>(i * 15203 / (count - 1));
        Recorder r(o);
        if (!r.prepare().ok()) return;
        r.run();
        ends[i] = r.end_line();
        frames[i] = r.frames();
    });
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(ends[i], "end 0 text") << "clock word " << i * 15203 / (count - 1);
        EXPECT_GT(frames[i], frames_per_performance) << "clock word " << i * 15203 / (count - 1);
    }
}

TEST(Soak, RepeatModeKeepsMemoryFlat) {
    // One long repeat-mode run on each worker: 250 performances each (about
    // 612,500 frames, the frame counters wrapping many times), 2,000 in all
    // on eight workers.
    const std::uint64_t performances = optimised ? 250 : 10;
    const std::uint64_t frames = performances * frames_per_performance;
    constexpr std::uint64_t warm_up = 5000;
    const unsigned runs = worker_count();
    std::vector<std::string> ends(runs);
    std::vector<std::uint64_t> done(runs), allocated(runs);
    std::atomic<long> rss_after_warm_up{0};
    const long rss_before = resident_bytes();
    in_parallel(runs, [&](unsigned i) {
        Options o;
        o.seed = static_cast<std::uint16_t>(1000 + 3 * i);
        o.arg = "c";
        o.frames = frames;
        Recorder r(o);
        if (!r.prepare().ok()) return;
        std::uint64_t at_warm_up = 0;
        r.on_frame = [&](std::uint64_t frame) {
            if (frame == warm_up) {
                at_warm_up = test::allocations_in_this_thread();
                long seen = rss_after_warm_up.load();
                const long now = resident_bytes();
                while (now > seen && !rss_after_warm_up.compare_exchange_weak(seen, now)) {
                }
            }
        };
        r.run();
        allocated[i] = test::allocations_in_this_thread() - at_warm_up;
        ends[i] = r.end_line();
        done[i] = r.frames();
    });
    const long rss_after = resident_bytes();
    for (unsigned i = 0; i < runs; ++i) {
        EXPECT_EQ(ends[i], "end stopped") << "run " << i;
        EXPECT_EQ(done[i], frames) << "run " << i;
        EXPECT_EQ(allocated[i], 0u) << "run " << i << " allocated after frame " << warm_up;
    }
    // Every run's memory is in place by its frame 5000; what remains can only grow by leaking.
    EXPECT_LT(rss_after - std::max(rss_after_warm_up.load(), rss_before), 4L << 20)
        << "resident memory grew from " << rss_after_warm_up.load() << " to " << rss_after
        << " bytes";
}

TEST(Soak, OutputsAllocateNothingPerFrame) {
    // The trace, GIF and WAV take their memory before the first frame or in
    // the first frames; a run through a whole performance after that
    // allocates nothing.
    constexpr std::uint64_t warm_up = 5000;
    const std::uint64_t frames = warm_up + (optimised ? 2 : 1) * frames_per_performance;
    char dir_name[] = "/tmp/sparkshow-soak-XXXXXX";
    ASSERT_NE(mkdtemp(dir_name), nullptr);
    const std::filesystem::path dir = dir_name;
    Options o;
    o.seed = 4321;
    o.arg = "c";
    o.frames = frames;
    o.trace = (dir / "t.txt").string();
    o.gif = (dir / "g.gif").string();
    o.every = 3;  // the GIF writes images, and keeps the last picture for its end
    o.wav = (dir / "w.wav").string();
    std::uint64_t at_warm_up = 0;
    std::uint64_t allocated = 0;
    {
        Recorder r(o);
        ASSERT_TRUE(r.prepare().ok());
        r.on_frame = [&](std::uint64_t frame) {
            if (frame == warm_up) at_warm_up = test::allocations_in_this_thread();
        };
        r.run();
        allocated = test::allocations_in_this_thread() - at_warm_up;
        EXPECT_EQ(r.frames(), frames);
        EXPECT_TRUE(r.finish().ok());
    }
    EXPECT_EQ(allocated, 0u) << "allocations after frame " << warm_up;
    EXPECT_GT(std::filesystem::file_size(dir / "g.gif"), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "w.wav"), 44 + frames * 800 * 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sparkshow::record
