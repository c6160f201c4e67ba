// Picture and sound through the ffmpeg program.
//
// The frames go as raw Y'CbCr in the video's own pixel format (made by
// yuv_picture.h, so that ffmpeg converts nothing) on one pipe, the sound as raw 16-bit samples on
// another, to one ffmpeg that encodes both into the target container (.mp4:
// H.264 and AAC, .webm: VP9 and Opus, .mkv: H.264 and FLAC) in the target's
// temporary file; a target that is not a regular file (a FIFO, a device, a
// descriptor) gets a copy of it from a scratch file beside it, removed in
// every case. ffmpeg is started with an argument vector, never through a
// shell; what it says is kept from the terminal and its first line joins our
// message when it fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "output_file.h"
#include "picture.h"
#include "spawn.h"
#include "yuv_picture.h"

namespace sparkshow::record {

class VideoWriter {
public:
    VideoWriter() = default;
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;
    ~VideoWriter() { abandon(); }

    // Creates the target's temporary file and the scratch files and starts
    // the encoder. `full_chroma`: every pixel keeps its own colour (4:4:4:
    // H.264's High 4:4:4 Predictive profile, VP9's profile 1), else 4:2:0.
    bool start(const std::string& target, const std::string& ffmpeg, const Geometry& geometry,
               std::uint32_t fps_milli, bool full_chroma, std::string& error);
    bool add_frame(std::span<const std::uint8_t> image, const Palette& palette, std::string& error);
    // A frame as a picture of the geometry's size, 0xFFRRGGBB (a DrawnPicture),
    // which differs from the last one only inside `drawn`.
    bool add_picture(std::span<const std::uint32_t> picture, std::span<const look::Rect> drawn,
                     std::string& error);
    bool add_sound(std::span<const std::int16_t> samples, std::string& error);
    // Sends the last sound and ends the encoder, which completes the target's
    // temporary file.
    bool finish(std::string& error);
    // The finished video's file, to be committed with the other outputs.
    OutputFile& target_file() { return target_; }
    // Stops the encoder and removes every file of this video.
    void abandon();

private:
    bool wait_encoder(std::string& error);
    bool write_frame(std::string& error);
    // Sends the queued pictures and the sound as far as their pipes take
    // them; waits (on both pipes, so that ffmpeg, whichever input it reads,
    // never waits on us while we wait on it) while more than `most` bytes of
    // pictures are queued, and with `all` until everything is sent.
    bool feed(std::size_t most, bool all, std::string& error);
    // A write failed (errno): the error, with ffmpeg's own words if it ended.
    bool broken(std::string& error);
    // Makes `error` (how ffmpeg ended) name the target, and adds ffmpeg's
    // first line, scratch names replaced by the target's; false, for
    // failures to end with.
    bool explain(std::string& error) const;
    bool copy_muxed(std::string& error);

    std::string ffmpeg_;
    std::string format_;  // ffmpeg's name of the target container
    std::string audio_codec_;
    Geometry geometry_{false};
    std::string name_;  // the target, as given
    OutputFile target_;
    OutputFile muxed_;  // scratch: the video, for a target that is not a regular file
    pid_t encoder_ = -1;
    int pipe_ = -1;                    // the picture's
    int sound_pipe_ = -1;              // the sound's
    std::vector<std::uint8_t> sound_;  // samples to send, from sound_sent_
    std::size_t sound_sent_ = 0;
    std::deque<std::vector<std::uint8_t>> queue_;  // pictures to send, the first from picture_sent_
    std::size_t picture_sent_ = 0;
    std::size_t queued_bytes_ = 0;
    std::vector<std::vector<std::uint8_t>> spare_;  // sent pictures' buffers
    int log_ = -1;                                  // ffmpeg's standard error
    // The last frame in the video's pixels, brought up to date where the next
    // one differs, then copied into a buffer of the queue.
    std::vector<std::uint8_t> picture_;
    bool have_picture_ = false;
    bool full_chroma_ = true;
    YuvMatrix matrix_{false};
    std::vector<std::int16_t> rows_;  // the source row of each output row (add_frame)
    // add_frame's last image and palette, and which output rows changed.
    std::vector<std::uint8_t> last_image_;
    Palette last_palette_{};
    std::vector<std::uint8_t> changed_rows_;
    std::vector<std::uint8_t> frame_;  // the buffer the next frame goes into
};

}  // namespace sparkshow::record
