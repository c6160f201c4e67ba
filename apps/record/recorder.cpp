#include "recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "png_writer.h"

namespace sparkshow::record {
namespace {

constexpr std::size_t trace_buffer_bytes = std::size_t{1} << 16;

// The PC as the program sees it while the last graphics picture is wanted:
// everything goes on to the emulated PC, but a BIOS mode set from graphics
// first copies the screen, which the mode set clears. Nothing draws between
// the last frame and the program's switch to text mode, so the copy is the
// last frame's picture.
class PictureKeeper final : public PcRelay<EmulatedPc> {
public:
    PictureKeeper(EmulatedPc& pc, std::vector<std::uint8_t>& picture, bool& kept)
        : PcRelay(pc), pc_(pc), picture_(picture), kept_(kept) {}

    void raise_interrupt(std::uint8_t number, const Regs& in, Regs& out) override {
        if (number == pc_addr::int_video && (in.ax >> 8) == 0x00 &&
            pc_.video_mode() == graphics_mode) {
            const auto image = pc_.index_image();
            picture_.assign(image.begin(), image.end());
            kept_ = true;
        }
        PcRelay<EmulatedPc>::raise_interrupt(number, in, out);
    }

private:
    EmulatedPc& pc_;
    std::vector<std::uint8_t>& picture_;
    bool& kept_;
};

// Appends `v` in decimal at `out`; returns the end.
char* put_decimal(char* out, std::uint64_t v) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* put_decimal(char* out, int v) {
    if (v < 0) {
        *out++ = '-';
        return put_decimal(out, std::uint64_t{0} - static_cast<std::uint64_t>(v));
    }
    return put_decimal(out, static_cast<std::uint64_t>(v));
}

// A frame's trace line, "FRAME LIVE DORMANT HIGH CRACKLE DRAWS CRC\n" (the
// CRC in eight hex digits), as snprintf's "%llu %d %d %d %d %lu %08x\n" has
// it, at a fraction of its cost: the batch writes one for every frame of
// every seed. `out` holds 128 bytes; returns the length.
int trace_line(char* out, std::uint64_t frame, int live, int dormant, int high, int crackle,
               std::uint64_t draws, std::uint32_t crc) {
    char* p = put_decimal(out, frame);
    for (const int v : {live, dormant, high, crackle}) {
        *p++ = ' ';
        p = put_decimal(p, v);
    }
    *p++ = ' ';
    p = put_decimal(p, draws);
    *p++ = ' ';
    for (int shift = 28; shift >= 0; shift -= 4) *p++ = "0123456789abcdef"[(crc >> shift) & 0x0Fu];
    *p++ = '\n';
    return static_cast<int>(p - out);
}

// The outputs' geometry the options ask for.
Geometry output_geometry(const Options& o) {
    if (o.size)
        return Geometry(o.size->width, o.size->height,
                        tile_picture(o.size->width, o.size->height, o.tile.value_or(Tile{})),
                        false);
    if (o.scale == 0) return Geometry(o.square_pixels);
    const int n = static_cast<int>(o.scale);
    const int width = source_width * n;
    const int height = (o.square_pixels ? source_height : aspect_height) * n;
    return Geometry(width, height, look::Rect{0, 0, width, height}, o.square_pixels);
}

// Whether the video keeps every pixel's colour. 4:2:0 has one colour a 2x2
// block, which mixes a single spark's with the black around it unless the
// spark covers whole blocks: by default only when every screen column is a
// whole number of 2 or more output columns (--scale 2 and up), with its rows
// 2 or more output rows.
bool full_chroma(const Options& o, const Geometry& g) {
    if (o.chroma) return *o.chroma == Options::Chroma::full;
    const look::Rect& p = g.picture();
    return !g.sharp() || p.width % source_width != 0 || p.width < 2 * source_width ||
           p.height < 2 * source_height;
}

}  // namespace

Recorder::Recorder(Options options)
    : options_(std::move(options)), geometry_(output_geometry(options_)), show_(options_.seed) {}

Recorder::~Recorder() = default;

bool Recorder::fail(const char* option, const std::string& problem, int status) {
    if (failure_.ok()) failure_ = Outcome{status, std::string(option) + ": " + problem};
    return false;
}

Outcome Recorder::load_font() {
    const std::string& path = options_.font;
    std::string error;
    if (show_.pc().load_font_file(path.c_str(), error)) return {};
    // A file that is there and readable but was refused has the wrong size:
    // bad input. Any other failure is one of reading.
    struct stat st {};
    const bool readable =
        stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && access(path.c_str(), R_OK) == 0;
    const bool right_size =
        S_ISREG(st.st_mode) && (st.st_size == static_cast<off_t>(font_bytes_128) ||
                                st.st_size == static_cast<off_t>(font_bytes_256));
    return {readable && !right_size ? exit_usage : exit_io, "--font: " + error};
}

Outcome Recorder::prepare() {
    if (!options_.font.empty()) {
        Outcome font = load_font();
        if (!font.ok()) return font;
    }
    std::string ffmpeg;
    if (!options_.video.empty()) {
        ffmpeg = find_program("ffmpeg");
        if (ffmpeg.empty()) {
            return {exit_io,
                    "--video: the ffmpeg program is not on PATH (install ffmpeg, or record --gif "
                    "and --wav)"};
        }
    }

    std::string error;
    auto open = [&error](OutputFile& file, const std::string& path, const char* option) -> Outcome {
        if (file.open(path, error)) return {};
        return {exit_io, std::string(option) + ": " + error};
    };
    if (!options_.trace.empty()) {
        if (options_.trace == "-") {
            trace_ = stdout;
        } else {
            if (Outcome o = open(trace_file_, options_.trace, "--trace"); !o.ok()) return o;
            trace_ = trace_file_.file();
        }
        trace_buffer_.resize(trace_buffer_bytes);
    }
    if (!options_.png.empty()) {
        if (Outcome o = open(png_file_, options_.png, "--png"); !o.ok()) return o;
        keep_picture_ = true;
    }
    if (!options_.gif.empty()) {
        if (Outcome o = open(gif_file_, options_.gif, "--gif"); !o.ok()) return o;
        gif_ = std::make_unique<GifWriter>(
            gif_file_.file(), options_.gif, geometry_, options_.fps_milli, options_.every,
            look::fades(options_.look) || geometry_.sharp() || options_.sync_test);
        if (options_.every > 1 && options_.look == look::Look::exact)
            keep_picture_ = true;  // the last frame ends the GIF even when not kept
    }
    if (!options_.wav.empty()) {
        if (Outcome o = open(wav_file_, options_.wav, "--wav"); !o.ok()) return o;
        wav_.emplace();
        if (!wav_->start(wav_file_.file(), options_.wav, error))
            return {exit_io, "--wav: " + error};
    }
    if (!options_.video.empty()) {
        video_ = std::make_unique<VideoWriter>();
        if (!video_->start(options_.video, ffmpeg, geometry_, options_.fps_milli,
                           full_chroma(options_, geometry_), error)) {
            return {exit_io, "--video: " + error};
        }
    }
    if (wav_ || video_) {
        clicks_.emplace(sample_rate);
        lengths_.emplace(sample_rate, options_.fps_milli);
        samples_.assign(lengths_->most(), 0);
    }
    const bool pictures = !options_.png.empty() || gif_ || video_;
    if (look::fades(options_.look) && pictures) {
        // The crt or long picture of the last frame serves the PNG and a
        // GIF's end: the screen the program leaves in text mode is never
        // advanced.
        drawn_ = std::make_unique<DrawnPicture>(geometry_, options_.look, options_.fps_milli,
                                                gif_ != nullptr, options_.sync_test);
        advance_drawn_ = true;
        keep_picture_ = false;
    } else if ((geometry_.sharp() || options_.sync_test) && pictures) {
        // Drawn for every frame only when the GIF or the video shows it; the
        // PNG and a GIF's end draw the last picture once. The sync test
        // pattern is drawn over the view's picture.
        drawn_ = std::make_unique<DrawnPicture>(geometry_, look::Look::exact, options_.fps_milli,
                                                gif_ != nullptr, options_.sync_test);
        advance_drawn_ = gif_ || video_;
    }
    if (keep_picture_) picture_.reserve(source_pixels);
    return {};
}

ProgramEnd Recorder::run() {
    std::vector<std::string> args;
    if (options_.arg) args.push_back(*options_.arg);
    // The trace's screen CRC, kept up to date as the screen changes; the
    // speaker's edges only for the sound, the video bytes written only for
    // the picture drawn from them.
    show_.pc().track_screen_crc(tracing());
    show_.pc().record_speaker_edges(clicks_.has_value());
    show_.pc().note_video_writes(advance_drawn_);
    ProgramEnd end;
    if (keep_picture_) {
        PictureKeeper keeper(show_.pc(), picture_, have_picture_);
        end = show_.run(this, args, &keeper);
    } else {
        end = show_.run(this, args);
    }
    end_line_ = sparkshow::end_line(end);
    if (tracing() && failure_.ok()) {
        const std::string line = end_line_ + "\n";
        write_trace_line(line.data(), static_cast<int>(line.size()));
    }
    return end;
}

bool Recorder::frame_start(EmulatedPc& pc) {
    if (!failure_.ok()) return false;  // an output failed: nothing more to record
    const std::uint64_t frame = pc.frame_count();
    if (options_.frames && frame > *options_.frames) return false;
    const auto& keys = options_.keys;
    // A key the full buffer has no room for is lost, as on the PC.
    for (; next_key_ < keys.size() && keys[next_key_].frame == frame; ++next_key_) {
        (void)pc.push_keystroke(keys[next_key_].code, keys[next_key_].scan);
    }
    return true;
}

bool Recorder::write_trace_line(const char* text, int length) {
    const auto n = static_cast<std::size_t>(length);
    if (digesting_) {
        digest_ = fnv1a(digest_, text, n);
        return true;
    }
    if (trace_used_ + n > trace_buffer_.size() && !flush_trace()) return false;
    std::memcpy(trace_buffer_.data() + trace_used_, text, n);
    trace_used_ += n;
    return true;
}

bool Recorder::flush_trace() {
    const std::size_t n = trace_used_;
    trace_used_ = 0;
    if (std::fwrite(trace_buffer_.data(), 1, n, trace_) != n || std::fflush(trace_) != 0) {
        const int err = errno;
        return fail("--trace",
                    std::string("cannot write ") +
                        (trace_ == stdout ? "standard output" : in_quotes(options_.trace)) + ": " +
                        std::strerror(err));
    }
    return true;
}

void Recorder::render_sound(const EmulatedPc& pc) {
    const std::span<std::int16_t> out(samples_.data(), lengths_->next());
    clicks_->render(pc.speaker_edges(), pc.frame_work(), out);
    std::string error;
    if (wav_ && !wav_->add(out, error)) fail("--wav", error);
    if (video_ && !video_->add_sound(out, error)) fail("--video", error);
}

void Recorder::frame_end(EmulatedPc& pc, bool key_seen) {
    // Called from the show, which has no exceptions: none may leave here.
    // Running out of memory fails the output at hand, and frame_start() then
    // ends the run.
    const char* option = "--trace";
    try {
        record_frame(pc, key_seen, option);
    } catch (const std::bad_alloc&) {
        fail(option, "out of memory");
    }
}

void Recorder::record_frame(EmulatedPc& pc, bool key_seen, const char*& option) {
    const std::uint64_t frame = pc.frame_count();
    frames_done_ = frame;
    if (tracing()) {
        char line[128];
        int length = 0;
        if (key_seen) {
            length = std::snprintf(line, sizeof line, "%llu key\n",
                                   static_cast<unsigned long long>(frame));
        } else {
            const World& w = show_.world();
            length = trace_line(line, frame, w.live_count, w.dormant_count, w.spark_high, w.crackle,
                                w.rand_draws, pc.screen_crc());
        }
        write_trace_line(line, length);
    }
    const auto image = pc.index_image();
    std::string error;
    if (advance_drawn_) {
        drawn_->advance(image, pc.argb_table(), pc.video_writes(), frame);
        pc.clear_video_writes();
    }
    option = "--gif";
    if (gif_ && gif_->keeps(frame) &&
        !gif_->add_frame(frame, drawn_ ? drawn_->indexed() : image, pc.rgb_table(), error))
        fail("--gif", error);
    option = wav_ ? "--wav" : "--video";
    if (clicks_) render_sound(pc);
    option = "--video";
    if (video_ && !(drawn_ ? video_->add_picture(drawn_->argb(), drawn_->drawn(), error)
                           : video_->add_frame(image, pc.rgb_table(), error)))
        fail("--video", error);
    option = "--trace";
    if (on_frame) on_frame(frame);
}

std::span<const std::uint8_t> Recorder::last_picture() const {
    if (show_.pc().video_mode() == graphics_mode || !have_picture_) return show_.pc().index_image();
    return picture_;
}

Outcome Recorder::finish() {
    // First every output is completed in its temporary file (or, when it is
    // not a regular file, written out); only when all are complete do they
    // move into place, all of them or none, so a failure leaves none behind
    // and every file they would replace as it was.
    bool ok = failure_.ok();
    const char* option = "--trace";
    try {
        ok = ok && complete(option);
    } catch (const std::bad_alloc&) {
        fail(option, "out of memory");
        ok = false;
    }
    if (ok) {
        std::vector<Commit> outputs = {{&trace_file_, "--trace"},
                                       {&png_file_, "--png"},
                                       {&gif_file_, "--gif"},
                                       {&wav_file_, "--wav"}};
        if (video_) outputs.push_back({&video_->target_file(), "--video"});
        std::string error;
        const char* failed = nullptr;
        if (!commit_together(outputs, error, failed)) ok = fail(failed, error);
    }

    trace_ = nullptr;
    if (!ok) {
        // The GIF encoder lets go of its stream before the stream is closed.
        if (gif_) gif_->abandon();
        trace_file_.discard();
        png_file_.discard();
        gif_file_.discard();
        wav_file_.discard();
        if (video_) video_->abandon();
    }
    return failure_;
}

bool Recorder::complete(const char*& option) {
    std::string error;
    auto done = [&](bool completed) { return completed || fail(option, error); };
    if (trace_ != nullptr) {
        if (!flush_trace()) return false;
        if (trace_ != stdout && !done(trace_file_.close(error))) return false;
    }
    // A sharp picture shows the last graphics picture (a fading look's has
    // seen every frame, and no time passes after the last).
    if (drawn_ && !look::fades(options_.look))
        drawn_->advance(last_picture(), show_.pc().argb_table(), {}, frames_done_);
    option = "--png";
    if (png_file_.is_open()) {
        const auto& rgb = show_.pc().rgb_table();
        const auto picture = last_picture();
        png_black_ = std::all_of(picture.begin(), picture.end(),
                                 [&](std::uint8_t i) { return rgb[i & 0x0F] == Rgb{}; });
        const bool written =
            drawn_ ? write_png_rgb(png_file_.file(), options_.png, drawn_->argb(), geometry_, error)
                   : write_png(png_file_.file(), options_.png, last_picture(),
                               show_.pc().rgb_table(), geometry_, error);
        if (!done(written && png_file_.close(error))) return false;
    }
    option = "--gif";
    if (gif_) {
        const auto last = gif_->keeps(frames_done_) ? std::span<const std::uint8_t>()
                          : drawn_                  ? drawn_->indexed()
                                                    : last_picture();
        if (!done(gif_->finish(frames_done_, last, show_.pc().rgb_table(), error) &&
                  gif_file_.close(error)))
            return false;
    }
    option = "--wav";
    if (wav_ && !done(wav_->finish(error) && wav_file_.close(error))) return false;
    option = "--video";
    return !video_ || done(video_->finish(error));
}

}  // namespace sparkshow::record
