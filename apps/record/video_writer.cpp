#include "video_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "options.h"
#include "spawn.h"

namespace sparkshow::record {
namespace {

// A path as ffmpeg must see it: "file:" keeps a name with a colon in it
// ("a:b.mp4") from being read as a protocol.
std::string file_url(const std::string& path) { return "file:" + path; }

// Starts `args[0]` with `args`; its standard input is `stdin_fd` (or /dev/null
// when negative), its standard output /dev/null, its standard error `log_fd`
// (or /dev/null when negative).
pid_t spawn(const std::vector<std::string>& args, int stdin_fd, int log_fd, std::string& error) {
    // The interrupting signals wait until the child is registered, so the
    // cleanup handler kills every child it could miss; the child itself
    // starts with our usual mask.
    const sigset_t interrupting = interrupting_signals();
    sigset_t usual;
    pthread_sigmask(SIG_BLOCK, &interrupting, &usual);
    SpawnRequest request;
    request.argv = args;
    request.in = stdin_fd;
    request.err = log_fd;
    request.sigmask = &usual;
    const pid_t pid = spawn_program(request, error);
    if (pid >= 0) register_child(pid);
    pthread_sigmask(SIG_SETMASK, &usual, nullptr);
    return pid;
}

// Waits for `pid`; true when it exited with status 0.
bool wait_ok(pid_t pid, const char* what, std::string& error) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("ffmpeg (") + what + "): " + std::strerror(errno);
            unregister_child(pid);
            return false;
        }
    }
    unregister_child(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFEXITED(status)) {
        error = std::string("ffmpeg (") + what + ") failed with exit status " +
                std::to_string(WEXITSTATUS(status));
    } else {
        error = std::string("ffmpeg (") + what + ") was ended by signal " +
                std::to_string(WTERMSIG(status));
    }
    return false;
}

// Replaces every `from` in `text` by `to`.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

bool VideoWriter::start(const std::string& target, const std::string& ffmpeg,
                        const Geometry& geometry, std::uint32_t fps_milli, bool full_chroma,
                        std::string& error) {
    ffmpeg_ = ffmpeg;
    geometry_ = geometry;
    // Qualities at which a single spark keeps its colour: at coarser ones the
    // codecs flatten a lone pixel into the black around it (at 640x480,
    // x264's CRF 18 left sparks a channel off by up to 148 of 255; these by
    // about 30).
    std::vector<std::string> codec;
    if (has_extension(target, ".webm")) {
        format_ = "webm";
        audio_codec_ = "libopus";
        codec = {"-c:v",    "libvpx-vp9", "-crf",      "15",   "-b:v",      "0",
                 "-row-mt", "1",          "-deadline", "good", "-cpu-used", "4"};
    } else {
        format_ = has_extension(target, ".mkv") ? "matroska" : "mp4";
        audio_codec_ = format_ == "mp4" ? "aac" : "flac";
        codec = {"-c:v", "libx264", "-preset", "medium", "-crf", "12", "-tune", "animation"};
    }
    name_ = target;
    if (!target_.open(target, error)) return false;
    // A regular target gets the muxed video in its temporary file; anything
    // else (a FIFO, a device, a descriptor) gets a copy of it, as ffmpeg must
    // seek in it.
    const std::string scratch = target_.scratch_dir();
    OutputFile& muxed = target_.direct() ? muxed_ : target_;
    if (target_.direct() && !muxed_.open_scratch(scratch, ".out", target, error)) return false;
    if (!muxed.close(error)) return false;
    if (!picture_.open_scratch(scratch, ".mkv", target, error) || !picture_.close(error))
        return false;
    if (!sound_.open_scratch(scratch, ".wav", target, error) ||
        !wav_.start(sound_.file(), target, error))
        return false;

    // What ffmpeg says goes into memory, for the message when it fails: its
    // lines name the scratch files, which the user never sees.
    log_ = memfd_create("ffmpeg-messages", MFD_CLOEXEC);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string size =
        std::to_string(geometry.width()) + "x" + std::to_string(geometry.height());
    std::vector<std::string> args = {ffmpeg_,       "-hide_banner",
                                     "-nostats",    "-loglevel",
                                     "error",       "-y",
                                     "-f",          "rawvideo",
                                     "-pix_fmt",    "rgb24",
                                     "-video_size", size,
                                     "-framerate",  std::to_string(fps_milli) + "/1000",
                                     "-i",          "pipe:0"};
    // RGB to YUV by the matrix players assume for the size when a file does
    // not say (BT.709 from 720 rows up, BT.601 below), and said in the file.
    const char* matrix = geometry.height() >= 720 ? "bt709" : "smpte170m";
    const char* pixels = full_chroma ? "yuv444p" : "yuv420p";
    std::string filters =
        std::string("scale=out_color_matrix=") + matrix +
        ":out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int,format=" + pixels;
    // Stored pixels are 35:48 as wide as tall (see picture.h).
    if (geometry.stored_shape()) filters += ",setsar=35/48";
    args.insert(args.end(), {"-vf", filters});
    args.insert(args.end(), codec.begin(), codec.end());
    args.insert(args.end(), {"-pix_fmt", pixels, "-colorspace", matrix, "-color_primaries", matrix,
                             "-color_trc", matrix, "-color_range", "tv", "-f", "matroska",
                             file_url(picture_.temp_path())});
    encoder_ = spawn(args, fds[0], log_, error);
    ::close(fds[0]);
    if (encoder_ < 0) {
        ::close(fds[1]);
        return false;
    }
    pipe_ = fds[1];
    // A frame is 900 KB: a pipe that holds one saves many wake-ups of both sides.
    fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
    rgb_.resize(static_cast<std::size_t>(geometry.width()) *
                static_cast<std::size_t>(geometry.height()) * 3);
    return true;
}

bool VideoWriter::add_frame(std::span<const std::uint8_t> image, const Palette& palette,
                            std::string& error) {
    std::uint8_t* out = rgb_.data();
    for (int y = 0; y < geometry_.height(); ++y) {
        for (const std::uint8_t index : source_line(image, geometry_.source_row(y))) {
            const Rgb c = palette[index & 0x0Fu];
            *out++ = c.r;
            *out++ = c.g;
            *out++ = c.b;
        }
    }
    return write_frame(error);
}

bool VideoWriter::add_picture(std::span<const std::uint32_t> picture, std::string& error) {
    std::uint8_t* out = rgb_.data();
    for (const std::uint32_t c : picture) {
        *out++ = static_cast<std::uint8_t>(c >> 16);
        *out++ = static_cast<std::uint8_t>(c >> 8);
        *out++ = static_cast<std::uint8_t>(c);
    }
    return write_frame(error);
}

bool VideoWriter::write_frame(std::string& error) {
    std::size_t done = 0;
    while (done < rgb_.size()) {
        const ssize_t n = ::write(pipe_, rgb_.data() + done, rgb_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EPIPE) {
                error = std::string("cannot feed ffmpeg: ") + std::strerror(errno);
                return false;
            }
            // The encoder ended early: its status and its words say why.
            if (wait_encoder(error)) error = "ffmpeg stopped reading the picture";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool VideoWriter::add_sound(std::span<const std::int16_t> samples, std::string& error) {
    return wav_.add(samples, error);
}

bool VideoWriter::wait_encoder(std::string& error) {
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    if (encoder_ < 0) return true;
    const pid_t pid = encoder_;
    encoder_ = -1;
    return wait_ok(pid, "picture", error) || explain(error);
}

bool VideoWriter::explain(std::string& error) const {
    error = "cannot write '" + name_ + "': " + error;
    if (log_ < 0) return false;
    char text[4096];
    const ssize_t n = pread(log_, text, sizeof text - 1, 0);
    if (n <= 0) return false;
    text[n] = '\0';
    // The first line that says something; the ones after it are consequences
    // ("Conversion failed!").
    std::string line;
    for (const char* p = text; *p != '\0' && line.empty();) {
        const char* end = std::strchr(p, '\n');
        line.assign(p, end != nullptr ? end : p + std::strlen(p));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        p = end != nullptr ? end + 1 : p + std::strlen(p);
    }
    // "[out#0/mp4 @ 0x55d0c8] ": which of ffmpeg's components, at which address.
    if (line.size() > 1 && line[0] == '[') {
        const auto close = line.find("] ");
        if (close != std::string::npos) line.erase(0, close + 2);
    }
    // The scratch files are the video, as far as the user knows.
    for (const OutputFile* f : {&target_, &muxed_, &picture_, &sound_}) {
        if (f->temp_path().empty()) continue;
        replace_all(line, file_url(f->temp_path()), name_);
        replace_all(line, f->temp_path(), name_);
    }
    if (line.size() > 300) line.resize(300);
    if (!line.empty()) error += ": " + line;
    return false;
}

bool VideoWriter::finish(std::string& error) {
    bool ok = wait_encoder(error);
    ok = ok && wav_.finish(error) && sound_.close(error);
    if (ok) {
        if (log_ >= 0 && ftruncate(log_, 0) != 0) {
        }
        const OutputFile& muxed = target_.direct() ? muxed_ : target_;
        std::vector<std::string> args = {ffmpeg_,
                                         "-hide_banner",
                                         "-nostats",
                                         "-nostdin",
                                         "-loglevel",
                                         "error",
                                         "-y",
                                         "-i",
                                         file_url(picture_.temp_path()),
                                         "-i",
                                         file_url(sound_.temp_path()),
                                         "-map",
                                         "0:v:0",
                                         "-map",
                                         "1:a:0",
                                         "-c:v",
                                         "copy",
                                         "-c:a",
                                         audio_codec_};
        if (format_ == "mp4") args.insert(args.end(), {"-b:a", "160k", "-movflags", "+faststart"});
        if (format_ == "webm") args.insert(args.end(), {"-b:a", "128k"});
        args.insert(args.end(), {"-f", format_, file_url(muxed.temp_path())});
        const pid_t pid = spawn(args, -1, log_, error);
        ok = pid >= 0 && (wait_ok(pid, "mux", error) || explain(error));
    }
    if (ok && target_.direct()) ok = copy_muxed(error);
    // The scratch files are done with in any case; the target waits to be committed.
    picture_.discard();
    sound_.discard();
    if (!ok) abandon();
    return ok;
}

bool VideoWriter::copy_muxed(std::string& error) {
    std::FILE* in = std::fopen(muxed_.temp_path().c_str(), "rbe");
    if (in == nullptr) {
        error = "cannot read back the video for '" + name_ + "': " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
        if (std::fwrite(buffer.data(), 1, n, target_.file()) != n) {
            error = "cannot write '" + name_ + "': " + std::strerror(errno);
            ok = false;
        }
    }
    if (ok && std::ferror(in) != 0) {
        error = "cannot read back the video for '" + name_ + "': a read failed";
        ok = false;
    }
    std::fclose(in);
    muxed_.discard();
    return ok && target_.close(error);
}

void VideoWriter::abandon() {
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    if (encoder_ >= 0) {
        // Nothing it makes is wanted: it ends at once, with no trailer to write.
        kill(encoder_, SIGKILL);
        int status = 0;
        while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
        }
        unregister_child(encoder_);
        encoder_ = -1;
    }
    picture_.discard();
    sound_.discard();
    muxed_.discard();
    target_.discard();
    if (log_ >= 0) {
        ::close(log_);
        log_ = -1;
    }
}

}  // namespace sparkshow::record
