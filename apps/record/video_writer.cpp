#include "video_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/click_sound.h"
#include "options.h"
#include "spawn.h"

namespace sparkshow::record {
namespace {

// A path as ffmpeg must see it: "file:" keeps a name with a colon in it
// ("a:b.mp4") from being read as a protocol.
std::string file_url(const std::string& path) { return "file:" + path; }

// The descriptor on which ffmpeg reads the sound (3 and up may be inherited
// from whoever started us).
constexpr int sound_fd = 9;

// Pictures queued for ffmpeg before a frame waits for it to take them: room
// for the sound to run ahead of them while ffmpeg reads its inputs' starts,
// and for both sides to work in their own time.
constexpr std::size_t queue_limit = std::size_t{32} << 20;

// Starts `args[0]` with `args`; its standard input is `stdin_fd` (or /dev/null
// when negative), its standard output /dev/null, its standard error `log_fd`
// (or /dev/null when negative), its descriptor sound_fd `sound_in`.
pid_t spawn(const std::vector<std::string>& args, int stdin_fd, int sound_in, int log_fd,
            std::string& error) {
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
    request.fds = {{sound_fd, sound_in}};
    request.sigmask = &usual;
    const pid_t pid = spawn_program(request, error);
    if (pid >= 0) register_child(pid);
    pthread_sigmask(SIG_SETMASK, &usual, nullptr);
    return pid;
}

// Waits for `pid`; true when it exited with status 0.
bool wait_ok(pid_t pid, std::string& error) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("ffmpeg: ") + std::strerror(errno);
            unregister_child(pid);
            return false;
        }
    }
    unregister_child(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFEXITED(status)) {
        error = "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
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
    // about 30). x264's preset ultrafast (tuned for animation) at CRF 12 takes
    // about two thirds of superfast's CPU time, which took half of medium's,
    // and is as near the lossless pictures or nearer (every 300th frame of
    // seed 1234: PSNR at least 50 dB at 640x480 and 48 dB at 1280x960), in a
    // file about 40 % larger.
    std::vector<std::string> codec;
    if (has_extension(target, ".webm")) {
        format_ = "webm";
        audio_codec_ = "libopus";
        codec = {"-c:v",    "libvpx-vp9", "-crf",      "15",   "-b:v",      "0",
                 "-row-mt", "1",          "-deadline", "good", "-cpu-used", "4"};
    } else {
        format_ = has_extension(target, ".mkv") ? "matroska" : "mp4";
        audio_codec_ = format_ == "mp4" ? "aac" : "flac";
        codec = {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", "-tune", "animation"};
    }
    name_ = target;
    if (!target_.open(target, error)) return false;
    // A regular target gets the video in its temporary file; anything else (a
    // FIFO, a device, a descriptor) gets a copy of it, as ffmpeg must seek in it.
    OutputFile& muxed = target_.direct() ? muxed_ : target_;
    if (target_.direct() && !muxed_.open_scratch(target_.scratch_dir(), ".out", target, error))
        return false;
    if (!muxed.close(error)) return false;

    // What ffmpeg says goes into memory, for the message when it fails: its
    // lines name the scratch files, which the user never sees.
    log_ = memfd_create("ffmpeg-messages", MFD_CLOEXEC);

    int picture[2];
    int sound[2];
    if (pipe2(picture, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(sound, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(picture[0]);
        ::close(picture[1]);
        return false;
    }
    const std::string size =
        std::to_string(geometry.width()) + "x" + std::to_string(geometry.height());
    // Each input read on a thread of its own, with room for some frames: the
    // picture and the sound come in step, a frame's sound first. The sound's
    // format is given: ffmpeg need not read seconds of it to find it out.
    // The pictures come in the video's pixels, converted by the matrix
    // players assume for the size when a file does not say (BT.709 from 720
    // rows up, BT.601 below), and said in the file.
    const char* matrix = geometry.height() >= 720 ? "bt709" : "smpte170m";
    const char* pixels = full_chroma ? "yuv444p" : "yuv420p";
    std::vector<std::string> args = {ffmpeg_,
                                     "-hide_banner",
                                     "-nostats",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-thread_queue_size",
                                     "64",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     pixels,
                                     "-color_range",
                                     "tv",
                                     "-colorspace",
                                     matrix,
                                     "-video_size",
                                     size,
                                     "-framerate",
                                     std::to_string(fps_milli) + "/1000",
                                     "-i",
                                     "pipe:0",
                                     "-thread_queue_size",
                                     "64",
                                     "-probesize",
                                     "32",
                                     "-analyzeduration",
                                     "0",
                                     "-f",
                                     "s16le",
                                     "-ar",
                                     std::to_string(sample_rate),
                                     "-ac",
                                     "1",
                                     "-i",
                                     "pipe:" + std::to_string(sound_fd),
                                     "-map",
                                     "0:v:0",
                                     "-map",
                                     "1:a:0"};
    // Stored pixels are 35:48 as wide as tall (see picture.h).
    if (geometry.stored_shape()) args.insert(args.end(), {"-vf", "setsar=35/48"});
    args.insert(args.end(), codec.begin(), codec.end());
    args.insert(args.end(), {"-pix_fmt", pixels, "-colorspace", matrix, "-color_primaries", matrix,
                             "-color_trc", matrix, "-color_range", "tv", "-c:a", audio_codec_});
    if (format_ == "mp4") args.insert(args.end(), {"-b:a", "160k", "-movflags", "+faststart"});
    if (format_ == "webm") args.insert(args.end(), {"-b:a", "128k"});
    args.insert(args.end(), {"-f", format_, file_url(muxed.temp_path())});
    encoder_ = spawn(args, picture[0], sound[0], log_, error);
    ::close(picture[0]);
    ::close(sound[0]);
    if (encoder_ < 0) {
        ::close(picture[1]);
        ::close(sound[1]);
        return false;
    }
    pipe_ = picture[1];
    sound_pipe_ = sound[1];
    // Neither write may wait on its own: ffmpeg may want the other first.
    fcntl(pipe_, F_SETFL, fcntl(pipe_, F_GETFL) | O_NONBLOCK);
    fcntl(sound_pipe_, F_SETFL, fcntl(sound_pipe_, F_GETFL) | O_NONBLOCK);
    // A frame is up to 900 KB: a pipe that holds one saves many wake-ups of
    // both sides.
    fcntl(pipe_, F_SETPIPE_SZ, 1 << 20);
    full_chroma_ = full_chroma;
    matrix_ = YuvMatrix(geometry.height() >= 720);
    picture_.resize(yuv_bytes(geometry.width(), geometry.height(), full_chroma));
    frame_.resize(picture_.size());
    if (!geometry.sharp()) {
        rows_.resize(static_cast<std::size_t>(geometry.height()));
        for (int y = 0; y < geometry.height(); ++y)
            rows_[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(geometry.source_row(y));
        changed_rows_.resize(rows_.size());
    }
    return true;
}

bool VideoWriter::add_frame(std::span<const std::uint8_t> image, const Palette& palette,
                            std::string& error) {
    // Only the rows whose source row changed are converted again, unless the
    // palette changed too.
    if (!have_picture_ || palette != last_palette_ || last_image_.size() != image.size()) {
        yuv_from_indices(matrix_, image, rows_, geometry_.width(), palette, full_chroma_,
                         picture_.data());
        last_image_.assign(image.begin(), image.end());
        last_palette_ = palette;
        have_picture_ = true;
    } else {
        const auto width = static_cast<std::size_t>(geometry_.width());
        bool any = false;
        for (std::size_t y = 0; y < rows_.size(); ++y) {
            const std::size_t at = static_cast<std::size_t>(rows_[y]) * width;
            // Rows shown twice are compared once.
            const bool same_source = y > 0 && rows_[y] == rows_[y - 1];
            changed_rows_[y] =
                same_source ? changed_rows_[y - 1]
                            : std::memcmp(image.data() + at, last_image_.data() + at, width) != 0;
            if (changed_rows_[y] != 0 && !same_source) {
                std::memcpy(last_image_.data() + at, image.data() + at, width);
                any = true;
            }
        }
        if (any) {
            yuv_from_indices(matrix_, image, rows_, geometry_.width(), palette, full_chroma_,
                             picture_.data(), changed_rows_);
        }
    }
    return write_frame(error);
}

bool VideoWriter::add_picture(std::span<const std::uint32_t> picture,
                              std::span<const look::Rect> drawn, std::string& error) {
    const int width = geometry_.width();
    const int height = geometry_.height();
    if (!have_picture_) {
        yuv_from_argb(matrix_, picture, width, height, full_chroma_, picture_.data());
        have_picture_ = true;
    } else {
        for (const look::Rect& r : drawn)
            yuv_from_argb(matrix_, picture, width, height, full_chroma_, picture_.data(), r);
    }
    return write_frame(error);
}

bool VideoWriter::write_frame(std::string& error) {
    // The frame joins the queue; the next goes into a spare buffer.
    std::memcpy(frame_.data(), picture_.data(), picture_.size());
    queued_bytes_ += frame_.size();
    queue_.push_back(std::move(frame_));
    if (!spare_.empty()) {
        frame_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        frame_.assign(queue_.back().size(), 0);
    }
    return feed(queue_limit, false, error);
}

bool VideoWriter::add_sound(std::span<const std::int16_t> samples, std::string& error) {
    for (const std::int16_t sample : samples) {
        const auto v = static_cast<std::uint16_t>(sample);
        sound_.push_back(static_cast<std::uint8_t>(v & 0xFFu));  // little-endian
        sound_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return feed(SIZE_MAX, false, error);
}

bool VideoWriter::feed(std::size_t most, bool all, std::string& error) {
    if (pipe_ < 0 || sound_pipe_ < 0) {
        // The encoder has been waited for (it failed): nothing more can go.
        error = "ffmpeg has ended";
        return false;
    }
    for (;;) {
        const bool picture = !queue_.empty();
        const bool sound = sound_sent_ < sound_.size();
        if (!picture && !sound) return true;
        const bool must = all || queued_bytes_ > most;
        // A pipe with nothing to send is left out: poll would still report
        // its errors (a reader gone), which are no room to write.
        pollfd fds[2] = {{picture ? pipe_ : -1, POLLOUT, 0},
                         {sound ? sound_pipe_ : -1, POLLOUT, 0}};
        const int ready = poll(fds, 2, must ? -1 : 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error = std::string("cannot feed ffmpeg: ") + std::strerror(errno);
            return false;
        }
        if (ready == 0) return true;  // neither pipe takes more now
        if (fds[0].revents != 0) {
            const std::vector<std::uint8_t>& front = queue_.front();
            const ssize_t n =
                ::write(pipe_, front.data() + picture_sent_, front.size() - picture_sent_);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return broken(error);
            if (n > 0) {
                picture_sent_ += static_cast<std::size_t>(n);
                queued_bytes_ -= static_cast<std::size_t>(n);
            }
            if (picture_sent_ == front.size()) {
                spare_.push_back(std::move(queue_.front()));
                queue_.pop_front();
                picture_sent_ = 0;
            }
        }
        if (fds[1].revents != 0) {
            const ssize_t n =
                ::write(sound_pipe_, sound_.data() + sound_sent_, sound_.size() - sound_sent_);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return broken(error);
            if (n > 0) sound_sent_ += static_cast<std::size_t>(n);
            if (sound_sent_ == sound_.size()) {
                sound_.clear();
                sound_sent_ = 0;
            }
        }
    }
}

bool VideoWriter::broken(std::string& error) {
    if (errno != EPIPE) {
        error = std::string("cannot feed ffmpeg: ") + std::strerror(errno);
        return false;
    }
    // The encoder ended early: its status and its words say why.
    if (wait_encoder(error)) error = "ffmpeg stopped reading";
    return false;
}

bool VideoWriter::wait_encoder(std::string& error) {
    for (int* fd : {&pipe_, &sound_pipe_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    if (encoder_ < 0) return true;
    const pid_t pid = encoder_;
    encoder_ = -1;
    return wait_ok(pid, error) || explain(error);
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
    for (const OutputFile* f : {&target_, &muxed_}) {
        if (f->temp_path().empty()) continue;
        replace_all(line, file_url(f->temp_path()), name_);
        replace_all(line, f->temp_path(), name_);
    }
    if (line.size() > 300) line.resize(300);
    if (!line.empty()) error += ": " + line;
    return false;
}

bool VideoWriter::finish(std::string& error) {
    // What is queued, then the end of both inputs.
    bool ok = feed(0, true, error);
    ok = wait_encoder(error) && ok;
    if (ok && target_.direct()) ok = copy_muxed(error);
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
    for (int* fd : {&pipe_, &sound_pipe_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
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
    muxed_.discard();
    target_.discard();
    if (log_ >= 0) {
        ::close(log_);
        log_ = -1;
    }
}

}  // namespace sparkshow::record
