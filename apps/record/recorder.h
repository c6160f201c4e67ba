// One recorded run of the show: the program on an emulated PC, watched frame
// by frame, each frame going into the trace, the pictures and the sound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "host/click_sound.h"
#include "host/show_run.h"
#include "options.h"
#include "output_file.h"
#include "pc/emulated_pc.h"
#include "picture.h"
#include "show/show.h"
#include "video_writer.h"
#include "wav_writer.h"
#include "world.h"

namespace sparkshow::record {

// An exit status and, unless it is exit_ok, the line that explains it
// ("--png: cannot write 'x/y.png': No such file or directory").
struct Outcome {
    int status = exit_ok;
    std::string message;
    bool ok() const { return status == exit_ok; }
};

// The 64-bit FNV-1a hash: start from the basis, add bytes with fnv1a().
inline constexpr std::uint64_t fnv1a_basis = 0xcbf29ce484222325u;
inline std::uint64_t fnv1a(std::uint64_t hash, const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 0x100000001b3u;
    }
    return hash;
}

class Recorder final : public PcListener {
public:
    explicit Recorder(Options options);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() override;

    // Instead of writing the trace, hashes it (see trace_digest); before prepare().
    void digest_trace() { digesting_ = true; }
    // The 64-bit FNV-1a hash of every byte of the trace --trace writes, once
    // run() has returned.
    std::uint64_t trace_digest() const { return digest_; }

    // Loads the font and opens every output (temporary files beside the
    // targets that are regular files, the others themselves; the video
    // encoder). Nothing has run yet.
    Outcome prepare();
    // Runs the program until it ends, --frames stops it, or an output fails.
    ProgramEnd run();
    // Completes the outputs and moves them into place; on failure none is left.
    Outcome finish();

    // Called after each frame with its number (progress display).
    std::function<void(std::uint64_t frame)> on_frame;

    // Frames run so far.
    std::uint64_t frames() const { return frames_done_; }
    const World& world() const { return show_.world(); }
    const EmulatedPc& pc() const { return show_.pc(); }
    // The trace's last line, "end ..." (after run()).
    const std::string& end_line() const { return end_line_; }
    // Whether the picture --png wrote is black all over (after finish()).
    bool png_black() const { return png_black_; }

private:
    bool frame_start(EmulatedPc& pc) override;
    bool hears_idle() const override { return false; }
    void frame_end(EmulatedPc& pc, bool key_seen) override;
    // frame_end()'s work; `option` names the output being written.
    void record_frame(EmulatedPc& pc, bool key_seen, const char*& option);
    // Completes every output (trailers, headers, flushes) before the commit;
    // `option` names the output being completed.
    bool complete(const char*& option);

    bool fail(const char* option, const std::string& problem, int status = exit_io);
    Outcome load_font();
    bool write_trace_line(const char* text, int length);
    bool flush_trace();
    void render_sound(const EmulatedPc& pc);
    std::span<const std::uint8_t> last_picture() const;

    Options options_;
    Geometry geometry_;
    ShowRun show_;
    std::size_t next_key_ = 0;
    std::uint64_t frames_done_ = 0;
    std::string end_line_;
    bool png_black_ = false;
    Outcome failure_;  // the first output that failed during the run

    // Trace
    bool tracing() const { return trace_ != nullptr || digesting_; }
    bool digesting_ = false;
    std::uint64_t digest_ = fnv1a_basis;
    std::FILE* trace_ = nullptr;
    OutputFile trace_file_;
    std::vector<char> trace_buffer_;  // lines not yet written
    std::size_t trace_used_ = 0;

    // The last graphics picture, kept when the program switches to text mode
    // (which clears the screen) while it may be needed.
    bool keep_picture_ = false;
    bool have_picture_ = false;
    std::vector<std::uint8_t> picture_;

    OutputFile png_file_;
    OutputFile gif_file_;
    std::unique_ptr<GifWriter> gif_;
    OutputFile wav_file_;
    std::optional<WavWriter> wav_;
    std::unique_ptr<VideoWriter> video_;
    // The pictures in true colour at the output's size (a fading look, or a
    // size of the user's), when asked for; advanced at each frame or not.
    std::unique_ptr<DrawnPicture> drawn_;
    bool advance_drawn_ = false;

    // Sound: each frame's clicks, 48000/fps samples a frame.
    std::optional<ClickSound> clicks_;
    std::optional<FrameSamples> lengths_;  // samples of each frame, fractions carried
    std::vector<std::int16_t> samples_;
};

}  // namespace sparkshow::record
