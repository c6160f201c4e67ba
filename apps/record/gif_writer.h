// The run as an animated GIF.
//
// One image for each kept frame (every K-th frame from frame 1, and the last
// frame), holding only the rectangle that changed since the image before and
// drawn over it (disposal "leave in place"). Time is frame-based: frame F
// shows from (F-1)/fps to F/fps. Delays are whole centiseconds; the boundaries
// are rounded from the exact times, so the average rate is right. An image
// that would show for less than 2 cs is replaced by the next one (viewers show
// delays of 0 or 1 cs as 10 cs). Frames without change extend the delay.
// Inside the rectangle, pixels that did not change are transparent.
//
// The pictures are the screen's 640x350 index images in its 16 colours or,
// for drawn pictures (the crt look, and outputs at a size of the user's),
// pictures at the output size in the 256 colours of crt_palette() (picture.h).
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "picture.h"

namespace sparkshow::record {

class GifWriter {
public:
    // Writes to `out`; messages call it `name`. `drawn`: the pictures are
    // DrawnPicture::indexed() ones, at the output's size.
    GifWriter(std::FILE* out, std::string name, const Geometry& geometry, std::uint32_t fps_milli,
              std::uint32_t every, bool drawn = false);
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;
    ~GifWriter();

    // Whether frame `frame` (from 1) is one the GIF keeps.
    bool keeps(std::uint64_t frame) const { return (frame - 1) % every_ == 0; }

    // The picture at the end of frame `frame`; call for every kept frame, in
    // order. The palette is that of the index images (unused for drawn pictures).
    bool add_frame(std::uint64_t frame, std::span<const std::uint8_t> image, const Palette& palette,
                   std::string& error);
    // Ends the GIF after `last_frame`. `last_image` is that frame's picture
    // (used when the frame was not kept; may be empty).
    bool finish(std::uint64_t last_frame, std::span<const std::uint8_t> last_image,
                const Palette& palette, std::string& error);

    // Frees the encoder without writing anything more: the GIF will not be
    // used (and `out` may be closed after this).
    void abandon();

    std::uint64_t images_written() const { return images_; }

    // What the encoder's write function reaches.
    struct Sink {
        std::FILE* out = nullptr;
        bool abandoned = false;  // writes are dropped, reported as done
        int write_errno = 0;     // errno of the first write that failed
    };

private:
    std::uint64_t centiseconds(std::uint64_t frames) const;
    bool start(const Palette& palette, std::string& error);
    bool write_pending(std::uint64_t delay, std::string& error);
    // Writes the pending picture's rectangle (output coordinates). With
    // `transparent` 0..15, pixels the picture shares with the shown one are
    // written as that index.
    bool put_image(int left, int top, int width, int height, std::uint16_t delay, int transparent,
                   std::string& error);
    bool fail(std::string& error, const char* what);

    Sink sink_;
    std::string name_;
    Geometry geometry_;
    bool drawn_;
    int picture_width_;  // of the pictures given
    int picture_height_;
    std::uint32_t fps_milli_;
    std::uint32_t every_;
    GifFileType* gif_ = nullptr;
    bool started_ = false;

    std::vector<std::uint8_t> shown_;  // what the images written so far show
    bool shown_valid_ = false;
    std::vector<std::uint8_t> pending_;  // the picture not yet written, and when it starts
    bool pending_valid_ = false;
    std::uint64_t pending_start_ = 0;  // in centiseconds
    std::uint64_t last_kept_ = 0;
    std::vector<GifPixelType> line_;
    class Lzw;
    std::unique_ptr<Lzw> lzw_;
    std::vector<GifPixelType> pixels_;  // the image being written
    std::uint64_t images_ = 0;
};

}  // namespace sparkshow::record
