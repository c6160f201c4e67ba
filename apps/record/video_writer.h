// Picture and sound through the ffmpeg program.
//
// The frames go as raw RGB on a pipe to one ffmpeg that encodes the picture
// into a scratch file; the sound goes into a scratch WAV. At the end a second
// ffmpeg puts both into the target container (.mp4: H.264 and AAC, .webm: VP9
// and Opus, .mkv: H.264 and FLAC). Scratch files sit beside the target and are
// removed in every case; a target that is not a regular file (a FIFO, a
// device, a descriptor) gets a copy of the muxed file. ffmpeg is started with an argument
// vector, never through a shell; what it says is kept from the terminal and
// its first line joins our message when it fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "output_file.h"
#include "picture.h"
#include "spawn.h"
#include "wav_writer.h"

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
    // A frame as a picture of the geometry's size, 0xFFRRGGBB (a DrawnPicture).
    bool add_picture(std::span<const std::uint32_t> picture, std::string& error);
    bool add_sound(std::span<const std::int16_t> samples, std::string& error);
    // Ends the encoder, muxes picture and sound into the target's temporary file.
    bool finish(std::string& error);
    // The finished video's file, to be committed with the other outputs.
    OutputFile& target_file() { return target_; }
    // Stops the encoder and removes every file of this video.
    void abandon();

private:
    bool wait_encoder(std::string& error);
    bool write_frame(std::string& error);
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
    OutputFile muxed_;    // scratch: the muxed video, for a target that is not a regular file
    OutputFile picture_;  // scratch: the encoded picture
    OutputFile sound_;    // scratch: the WAV
    WavWriter wav_;
    pid_t encoder_ = -1;
    int pipe_ = -1;
    int log_ = -1;  // ffmpeg's standard error
    std::vector<std::uint8_t> rgb_;
};

}  // namespace sparkshow::record
