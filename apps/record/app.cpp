#include "app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>

#include "batch.h"
#include "host/options.h"
#include "options.h"
#include "output_file.h"
#include "recorder.h"

namespace sparkshow::record {
namespace {

// One line: whatever a message repeats, no control character in it ends the
// line or starts another.
void complain(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_name, escaped_text(message).c_str());
}

// One line of progress on standard error, redrawn in place at most five
// times a second, and taken away at the end.
class ProgressLine {
public:
    // Whether a new line is due: always when `final`, else 200 ms after the last.
    bool due(bool final = false) {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_ && !final) return false;
        next_ = now + std::chrono::milliseconds(200);
        return true;
    }
    [[gnu::format(printf, 2, 3)]] void draw(const char* format, ...) {
        std::fprintf(stderr, "\r%s: ", program_name);
        std::va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    std::chrono::steady_clock::time_point next_{};
    bool shown_ = false;
};

// "frame 1234, show time 0:20.6".
class Progress {
public:
    explicit Progress(std::uint32_t fps_milli) : fps_milli_(fps_milli) {}

    void frame(std::uint64_t frame) {
        if ((frame & 15u) != 0 || !line_.due()) return;
        const std::uint64_t tenths = frame * 10'000 / fps_milli_;
        line_.draw("frame %llu, show time %llu:%02llu.%llu", static_cast<unsigned long long>(frame),
                   static_cast<unsigned long long>(tenths / 600),
                   static_cast<unsigned long long>(tenths / 10 % 60),
                   static_cast<unsigned long long>(tenths % 10));
    }
    void clear() { line_.clear(); }

private:
    std::uint32_t fps_milli_;
    ProgressLine line_;
};

// "seed 1234 of 0:65536, 2%".
class BatchProgress {
public:
    explicit BatchProgress(const Options::SeedRange& range) : range_(range) {}

    void done(std::uint32_t done, std::uint32_t total) {
        if (!line_.due(done >= total)) return;
        line_.draw("seed %u of %u:%u, %u%%", range_.first + done - 1, range_.first, range_.end,
                   static_cast<unsigned>(std::uint64_t{done} * 100 / total));
    }
    void clear() { line_.clear(); }

private:
    Options::SeedRange range_;
    ProgressLine line_;
};

// Whether the trace goes to the terminal the progress line is drawn on, by
// "-" or by any other name.
bool trace_on_progress_terminal(const Options& options) {
    struct stat progress {};
    if (options.trace.empty() || fstat(STDERR_FILENO, &progress) != 0) return false;
    const FileIdentity trace = identify(options.trace);
    return trace.exists && trace.device == progress.st_dev && trace.inode == progress.st_ino;
}

int summarise(const Options& options) {
    // The font and the other inputs are checked once, before any thread starts.
    {
        Options first = options;
        first.summary = false;
        first.seeds.reset();
        first.jobs.reset();
        Recorder check(std::move(first));
        check.digest_trace();
        if (const Outcome o = check.prepare(); !o.ok()) {
            complain(o.message);
            return o.status;
        }
    }
    BatchProgress progress(*options.seeds);
    // Not over summary lines that go to the same terminal.
    const bool show_progress =
        options.progress && isatty(STDERR_FILENO) == 1 && isatty(STDOUT_FILENO) != 1;
    const int status = run_batch(
        options, stdout,
        show_progress
            ? [&progress](std::uint32_t done, std::uint32_t total) { progress.done(done, total); }
            : std::function<void(std::uint32_t, std::uint32_t)>());
    progress.clear();
    return status;
}

int record(int argc, const char* const* argv) {
    ParseResult parsed = parse_options(argc > 0 ? argc - 1 : 0, argv + (argc > 0 ? 1 : 0));
    if (!parsed.error.empty()) {
        complain(parsed.error);
        return exit_usage;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? exit_ok : exit_io;
    }
    if (options.version) {
        std::fputs(version_text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? exit_ok : exit_io;
    }

    // In every mode: no signal may end a run with its files half made.
    install_cleanup_handlers();
    if (options.summary) return summarise(options);

    // A video encoder that dies must show as a write error, not end us silently.
    if (!options.video.empty()) std::signal(SIGPIPE, SIG_IGN);

    // The seed a shared show's start gives, for the other screens' sake.
    if (options.at && options.progress) {
        std::fprintf(stderr, "%s: a show starting at %s plays seed %u\n", program_name,
                     when_text(*options.at).c_str(), unsigned{*options.seed});
    }
    Recorder recorder(options);
    if (const Outcome o = recorder.prepare(); !o.ok()) {
        complain(o.message);
        return o.status;
    }
    Progress progress(options.fps_milli);
    // Not over a trace that goes to the same terminal.
    const bool show_progress =
        options.progress && isatty(STDERR_FILENO) == 1 && !trace_on_progress_terminal(options);
    if (show_progress)
        recorder.on_frame = [&progress](std::uint64_t frame) { progress.frame(frame); };
    recorder.run();
    if (show_progress) progress.clear();
    if (const Outcome o = recorder.finish(); !o.ok()) {
        complain(o.message);
        return o.status;
    }
    // The show ends on an empty sky: its last picture is black.
    if (!options.png.empty() && !options.frames && recorder.png_black()) {
        std::fprintf(stderr,
                     "%s: --png: the last frame (%llu) is black, as the show ends on an empty "
                     "sky; --frames N writes frame N's picture\n",
                     program_name, static_cast<unsigned long long>(recorder.frames()));
    }
    return exit_ok;
}

}  // namespace

int record_main(int argc, const char* const* argv) {
    // Before anything is opened: an output must never become standard output.
    reserve_standard_descriptors();
    try {
        return record(argc, argv);
    } catch (const std::bad_alloc&) {
        // The recorder and its outputs are gone by now, their temporary files
        // removed and the encoder stopped. No allocation here.
        std::fprintf(stderr, "%s: out of memory\n", program_name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program_name, e.what());
    }
    return exit_io;
}

}  // namespace sparkshow::record
