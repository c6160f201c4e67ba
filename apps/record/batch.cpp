#include "batch.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/options.h"
#include "recorder.h"

namespace sparkshow::record {

SeedSummary summarise_seed(const Options& options, std::uint16_t seed) {
    Options one = options;
    one.seeds.reset();
    one.summary = false;
    one.jobs.reset();
    one.progress = false;
    one.seed = seed;
    SeedSummary s;
    Recorder recorder(std::move(one));
    recorder.digest_trace();
    if (const Outcome o = recorder.prepare(); !o.ok()) {
        s.error = o.message;
        s.status = o.status;
        return s;
    }
    recorder.run();
    if (const Outcome o = recorder.finish(); !o.ok()) {
        s.error = o.message;
        s.status = o.status;
        return s;
    }
    s.frames = recorder.frames();
    s.end = recorder.end_line();
    std::replace(s.end.begin(), s.end.end(), ' ', ':');
    s.digest = recorder.trace_digest();
    return s;
}

std::string summary_line(std::uint32_t seed, const SeedSummary& s) {
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%u %llu %s %016llx\n", seed,
                                static_cast<unsigned long long>(s.frames), s.end.c_str(),
                                static_cast<unsigned long long>(s.digest));
    return std::string(line, static_cast<std::size_t>(std::max(n, 0)));
}

unsigned batch_jobs(const Options& options) {
    const std::uint32_t seeds = options.seeds ? options.seeds->end - options.seeds->first : 1;
    unsigned jobs = 0;
    if (options.jobs) {
        jobs = *options.jobs;
    } else {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            jobs = static_cast<unsigned>(CPU_COUNT(&set));
        if (jobs == 0) jobs = std::thread::hardware_concurrency();
        if (jobs == 0) jobs = 1;
    }
    return std::max(1u, std::min<unsigned>(jobs, seeds));
}

namespace {

// Results of the range, filled by the workers in any order, taken by the
// writer in seed order.
class Results {
public:
    explicit Results(std::uint32_t count) : slots_(count) {}

    void put(std::uint32_t i, SeedSummary s) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slots_[i] = std::move(s);
        }
        ready_.notify_one();
    }
    // Waits for result i.
    SeedSummary take(std::uint32_t i) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return slots_[i].has_value(); });
        SeedSummary s = std::move(*slots_[i]);
        slots_[i].reset();
        return s;
    }
    // Whether result i is in.
    bool has(std::uint32_t i) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return slots_[i].has_value();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<SeedSummary>> slots_;
};

// One line: whatever a message repeats, no control character in it ends the
// line or starts another.
void complain(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_name, escaped_text(message).c_str());
}

}  // namespace

int run_batch(const Options& options, std::FILE* out,
              const std::function<void(std::uint32_t done, std::uint32_t total)>& progress,
              const ThreadStart& start) {
    const std::uint32_t first = options.seeds->first;
    const std::uint32_t count = options.seeds->end - first;
    Results results(count);
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> stop{false};

    auto work = [&] {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            const std::uint32_t i = next.fetch_add(1);
            if (i >= count) return;
            SeedSummary s;
            try {
                s = summarise_seed(options, static_cast<std::uint16_t>(first + i));
            } catch (const std::bad_alloc&) {
                s.error = "out of memory";
                s.status = exit_io;
            }
            results.put(i, std::move(s));
        }
    };
    const unsigned jobs = batch_jobs(options);
    // A run needs little stack: 1 MB a thread, not the usual 8 MB of address
    // space, leaves room for many threads where address space is limited.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, std::size_t{1} << 20) == 0)
            pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    }
    // One heap for every thread: each further one would reserve 64 MB of
    // address space, which where space is limited leaves the runs none, and
    // a run allocates little (nothing a frame), so they do not contend.
    mallopt(M_ARENA_MAX, 1);
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    // The system may refuse threads (too little address space, too many
    // processes): those that started do the work.
    std::string refused;
    while (threads.size() < jobs && refused.empty()) {
        try {
            threads.push_back(start ? start(work) : std::thread(work));
        } catch (const std::system_error& e) {
            refused = e.code().message();
        } catch (const std::bad_alloc&) {
            refused = "out of memory";
        }
    }
    if (threads.empty()) {
        complain("cannot start threads: " + refused);
        return exit_io;
    }
    if (!refused.empty()) {
        complain("only " + std::to_string(threads.size()) + " of " + std::to_string(jobs) +
                 " threads could start (" + refused + "); going on with them");
    }

    int status = exit_ok;
    std::string failure;
    for (std::uint32_t i = 0; i < count && status == exit_ok; ++i) {
        const SeedSummary s = results.take(i);
        if (!s.error.empty()) {
            failure = "seed " + std::to_string(first + i) + ": " + s.error;
            status = s.status;
            break;
        }
        const std::string line = summary_line(first + i, s);
        errno = 0;
        bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        // Flushed whenever the writer catches up with the workers, so that
        // every line done is out, yet a fast run is not one write a line.
        if (written && (i + 1 == count || !results.has(i + 1))) written = std::fflush(out) == 0;
        if (!written) {
            const int err = errno != 0 ? errno : EIO;
            failure = std::string("cannot write standard output: ") + std::strerror(err);
            status = exit_io;
            break;
        }
        if (progress) progress(i + 1, count);
    }
    stop.store(true);
    for (std::thread& t : threads) t.join();
    if (status == exit_ok && std::fflush(out) != 0) {
        failure = std::string("cannot write standard output: ") + std::strerror(errno);
        status = exit_io;
    }
    if (status != exit_ok) complain(failure);
    return status;
}

}  // namespace sparkshow::record
