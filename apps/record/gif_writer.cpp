#include "gif_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sparkshow::record {
namespace {

constexpr std::uint64_t min_delay = 2;  // centiseconds; viewers stretch shorter ones
// The GIF delay field is 16 bits wide; write_pending splits longer delays over several images.
constexpr std::uint64_t max_delay = 65535;

// giflib takes a count smaller than `length` as a failed write, so a short fwrite count is passed
// on as it is.
extern "C" int write_to_file(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* sink = static_cast<GifWriter::Sink*>(gif->UserData);
    if (sink->abandoned) return length;
    const auto n = std::fwrite(bytes, 1, static_cast<std::size_t>(length), sink->out);
    // EIO stands in when errno is 0, because fail() takes a nonzero write_errno as the sign of a
    // write error. Later failures do not overwrite the first.
    if (n != static_cast<std::size_t>(length) && sink->write_errno == 0)
        sink->write_errno = errno != 0 ? errno : EIO;
    return static_cast<int>(n);
}

// First and last index (inclusive) where the rows differ; false when equal.
bool differing_span(const std::uint8_t* a, const std::uint8_t* b, int length, int& first,
                    int& last) {
    if (std::memcmp(a, b, static_cast<std::size_t>(length)) == 0) return false;
    int i = 0;
    while (i < length && a[i] == b[i]) ++i;
    if (i == length) return false;
    // This loop needs no lower bound: the rows differ at i, so it stops there at the latest.
    int j = length - 1;
    while (a[j] == b[j]) --j;
    first = i;
    last = j;
    return true;
}

}  // namespace

// GIF's LZW: variable-width codes from min_code_size + 1 bits up to 12, a
// clear code when the table is full, packed least significant bit first
// into sub-blocks of up to 255 bytes. The table is indexed directly by
// (code, next pixel), which giflib looks up in a hash table instead.
class GifWriter::Lzw {
public:
    // For images of up to `most_pixels`, whose memory it takes at once.
    Lzw(int min_code_size, std::size_t most_pixels)
        : min_(min_code_size),
          symbols_(std::size_t{1} << min_code_size),
          clear_(1 << min_code_size),
          table_(4096 * symbols_, 0) {
        // At most a 12-bit code a pixel, a clear code every 4093 codes, and a
        // length byte every 255.
        const std::size_t most = most_pixels * 3 / 2 + most_pixels / 2000 + 16;
        out_.reserve(most + most / 255 + 2);
    }

    // The image's pixels, one row after another, as sub-blocks (each its
    // length, then its bytes) and the block terminator.
    const std::vector<GifByteType>& encode(const std::vector<GifPixelType>& pixels) {
        out_.clear();
        block_ = 0;
        bits_ = 0;
        count_ = 0;
        reset();
        put(clear_, size_);
        int current = -1;
        const auto mask = static_cast<unsigned>(symbols_ - 1);
        for (const GifPixelType pixel : pixels) {
            const unsigned p = pixel & mask;
            if (current < 0) {
                current = static_cast<int>(p);
                continue;
            }
            std::uint16_t& next = table_[static_cast<std::size_t>(current) * symbols_ + p];
            if (next != 0) {
                current = next;
                continue;
            }
            put(current, size_);
            next = static_cast<std::uint16_t>(++last_);
            if (last_ >= (1 << size_)) ++size_;
            if (last_ == 4095) {
                put(clear_, size_);
                reset();
            }
            current = static_cast<int>(p);
        }
        if (current >= 0) put(current, size_);
        // A clear code before the end, so that the end code's width is known.
        put(clear_, size_);
        put(clear_ + 1, min_ + 1);
        if (count_ > 0) flush_byte();
        if (block_ > 0) end_block();
        return out_;
    }

private:
    void reset() {
        std::fill(table_.begin(), table_.end(), std::uint16_t{0});
        size_ = min_ + 1;
        last_ = clear_ + 1;
    }
    void put(int code, int size) {
        bits_ |= std::uint32_t(code) << count_;
        count_ += size;
        while (count_ >= 8) flush_byte();
    }
    void flush_byte() {
        if (block_ == 0) {
            start_ = out_.size();
            out_.push_back(0);
        }
        out_.push_back(static_cast<GifByteType>(bits_ & 0xFFu));
        bits_ >>= 8;
        count_ = count_ >= 8 ? count_ - 8 : 0;
        if (++block_ == 255) end_block();
    }
    void end_block() {
        out_[start_] = static_cast<GifByteType>(block_);
        block_ = 0;
    }

    int min_;
    std::size_t symbols_;
    int clear_;
    std::vector<std::uint16_t> table_;  // [code * symbols + pixel]: the longer code, or 0
    int size_ = 0;                      // bits a code
    int last_ = 0;                      // the last code in the table
    std::vector<GifByteType> out_;
    std::size_t start_ = 0;  // where the open sub-block's length goes
    int block_ = 0;          // bytes in the open sub-block
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

GifWriter::~GifWriter() { abandon(); }

// The initialisers depend on the declaration order in the class: the picture size must be set
// before shown_, and shown_ before pending_. An `every` of 0 becomes 1 because keeps() divides by
// it.
GifWriter::GifWriter(std::FILE* out, std::string name, const Geometry& geometry,
                     std::uint32_t fps_milli, std::uint32_t every, bool drawn)
    : sink_{out},
      name_(std::move(name)),
      geometry_(geometry),
      drawn_(drawn),
      picture_width_(drawn ? geometry.width() : source_width),
      picture_height_(drawn ? geometry.height() : source_height),
      fps_milli_(fps_milli),
      every_(every == 0 ? 1 : every),
      shown_(static_cast<std::size_t>(picture_width_) * picture_height_),
      pending_(shown_.size()),
      line_(static_cast<std::size_t>(picture_width_)) {}

// Also run by the destructor; after finish() gif_ is null and nothing happens. The encoder holds a
// pointer to sink_, so it must be closed while this object still exists.
void GifWriter::abandon() {
    if (gif_ == nullptr) return;
    // EGifCloseFile writes the trailer before it frees; with the sink
    // abandoned that write goes nowhere.
    sink_.abandoned = true;
    int err = 0;
    EGifCloseFile(gif_, &err);
    gif_ = nullptr;
}

// Numerator and denominator are doubled so that adding fps_milli_ rounds to nearest in integers.
// At 70000 (70 fps), 1 frame gives 270000 / 140000 = 1 and 2 frames give 470000 / 140000 = 3.
// fps_milli_ must not be 0.
std::uint64_t GifWriter::centiseconds(std::uint64_t frames) const {
    // frames * 100 / fps, rounded to the nearest centisecond.
    return (frames * 200'000 + fps_milli_) / (2 * std::uint64_t{fps_milli_});
}

// The result is false in every case, so callers can return it directly. A recorded write error
// comes first, as it names the real cause behind giflib's general code.
bool GifWriter::fail(std::string& error, const char* what) {
    if (sink_.write_errno != 0) {
        error = "cannot write '" + name_ + "': " + std::strerror(sink_.write_errno);
        return false;
    }
    const int code = gif_ != nullptr ? gif_->Error : 0;
    const char* text = code != 0 ? GifErrorString(code) : nullptr;
    error = std::string("GIF encoder: ") + what +
            (text != nullptr ? std::string(": ") + text : std::string());
    return false;
}

bool GifWriter::start(const Palette& palette, std::string& error) {
    int err = 0;
    gif_ = EGifOpen(&sink_, write_to_file, &err);
    if (gif_ == nullptr) {
        const char* text = GifErrorString(err);
        error = std::string("GIF encoder: cannot start") +
                (text != nullptr ? std::string(": ") + text : "");
        return false;
    }
    GifColorType colours[256];
    const int count = drawn_ ? 256 : 16;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const Rgb c = drawn_ ? crt_palette()[i] : palette[i];
        colours[i] = GifColorType{c.r, c.g, c.b};
    }
    ColorMapObject* map = GifMakeMapObject(count, colours);
    if (map == nullptr) return fail(error, "out of memory");
    EGifSetGifVersion(gif_, true);
    const int status = EGifPutScreenDesc(gif_, geometry_.width(), geometry_.height(), 8, 0, map);
    GifFreeMapObject(map);
    if (status != GIF_OK) return fail(error, "cannot write the screen descriptor");
    // An image is at most the whole screen.
    const std::size_t most_pixels =
        static_cast<std::size_t>(geometry_.width()) * static_cast<std::size_t>(geometry_.height());
    lzw_ = std::make_unique<Lzw>(std::max(2, gif_->SColorMap->BitsPerPixel), most_pixels);
    pixels_.reserve(most_pixels);
    // Loop forever: the NETSCAPE2.0 application extension with count 0.
    static const GifByteType loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
        EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK) {
        return fail(error, "cannot write the loop extension");
    }
    started_ = true;
    return true;
}

bool GifWriter::add_frame(std::uint64_t frame, std::span<const std::uint8_t> image,
                          const Palette& palette, std::string& error) {
    if (!started_ && !start(palette, error)) return false;
    last_kept_ = frame;
    // Frame F starts where F-1 ends, so `frame` must be at least 1 or the subtraction wraps.
    const std::uint64_t start_cs = centiseconds(frame - 1);
    if (pending_valid_) {
        // pending_start_ stays as it is, so the parked picture's delay grows by the repeated
        // frame.
        if (std::memcmp(image.data(), pending_.data(), pending_.size()) == 0) return true;
        // At 70 fps frames 1, 2 and 3 start at 0, 1 and 3 cs. Frame 2 comes after only 1 cs and
        // replaces picture 1 but keeps start 0; frame 3 then writes it with a delay of 3.
        if (start_cs - pending_start_ >= min_delay) {
            if (!write_pending(start_cs - pending_start_, error)) return false;
            pending_start_ = start_cs;
        }
        // Else the pending picture would flash by too fast: this one takes its place.
    } else {
        pending_start_ = start_cs;
    }
    std::memcpy(pending_.data(), image.data(), pending_.size());
    pending_valid_ = true;
    return true;
}

bool GifWriter::write_pending(std::uint64_t delay, std::string& error) {
    int left = 0;
    int top = 0;
    int width = geometry_.width();
    int height = geometry_.height();
    int transparent = -1;
    // Without a shown picture there is nothing to compare with, so the first image covers the
    // whole canvas and is opaque.
    if (shown_valid_) {
        int first_row = -1;
        int last_row = -1;
        int first_col = picture_width_;
        int last_col = -1;
        for (int r = 0; r < picture_height_; ++r) {
            const std::size_t at = static_cast<std::size_t>(r) * picture_width_;
            int a = 0;
            int b = 0;
            if (!differing_span(&pending_[at], &shown_[at], picture_width_, a, b)) continue;
            if (first_row < 0) first_row = r;
            last_row = r;
            first_col = std::min(first_col, a);
            last_col = std::max(last_col, b);
        }
        if (first_row < 0) {
            // Nothing changed (a picture that came back): one unchanged pixel holds the time.
            width = 1;
            height = 1;
        } else {
            int begin = first_row;
            int end = last_row + 1;
            // Only rows are converted to output coordinates; columns are the same in the index
            // image and the output.
            if (!drawn_) geometry_.output_rows(first_row, last_row, begin, end);
            left = first_col;
            top = begin;
            width = last_col - first_col + 1;
            height = end - begin;
            // Unchanged pixels inside the rectangle are written as a colour
            // index that no changed pixel takes, marked transparent: the
            // picture below shows through, and the long runs of one index
            // compress well. With all colours taken, every pixel is written.
            std::array<bool, 256> used{};
            const unsigned colour_mask = drawn_ ? 0xFFu : 0x0Fu;
            for (int r = first_row; r <= last_row; ++r) {
                const std::size_t at = static_cast<std::size_t>(r) * picture_width_;
                for (int c = first_col; c <= last_col; ++c) {
                    const std::size_t i = at + static_cast<std::size_t>(c);
                    if (pending_[i] != shown_[i]) used[pending_[i] & colour_mask] = true;
                }
            }
            // If the changed pixels use indexes 0, 1 and 3, index 2 is chosen. An index that a
            // changed pixel uses would make that pixel vanish.
            const auto free = std::find(used.begin(), used.begin() + colour_mask + 1, false);
            if (free != used.begin() + colour_mask + 1)
                transparent = static_cast<int>(free - used.begin());
        }
    }
    std::uint64_t left_over = delay;
    // The body runs at least once, so the picture is written even for a delay of 0. A delay of
    // 100000 becomes the real image with 65535 and one pixel with 34465.
    do {
        const auto d = static_cast<std::uint16_t>(std::min(left_over, max_delay));
        if (!put_image(left, top, width, height, d, transparent, error)) return false;
        left_over -= d;
        // Delays too long for one image go on in unchanged single pixels.
        left = 0;
        top = 0;
        width = 1;
        height = 1;
        transparent = -1;
    } while (left_over > 0);
    // Swapped only after all images are out, since put_image reads both buffers. pending_ now
    // holds an outdated picture, hence the cleared flag.
    std::swap(shown_, pending_);
    shown_valid_ = true;
    pending_valid_ = false;
    return true;
}

bool GifWriter::put_image(int left, int top, int width, int height, std::uint16_t delay,
                          int transparent, std::string& error) {
    // Graphics control: disposal 1 (leave the image in place), and the
    // transparent index when there is one.
    const GifByteType control[4] = {
        static_cast<GifByteType>(0x04 | (transparent >= 0 ? 0x01 : 0x00)),
        static_cast<GifByteType>(delay & 0xFFu), static_cast<GifByteType>(delay >> 8),
        static_cast<GifByteType>(transparent >= 0 ? transparent : 0)};
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK) {
        return fail(error, "cannot write a frame delay");
    }
    if (EGifPutImageDesc(gif_, left, top, width, height, false, nullptr) != GIF_OK) {
        return fail(error, "cannot write an image");
    }
    const auto w = static_cast<std::size_t>(width);
    pixels_.resize(w * static_cast<std::size_t>(height));
    for (int y = top; y < top + height; ++y) {
        const int row = drawn_ ? y : geometry_.source_row(y);
        const std::size_t at =
            static_cast<std::size_t>(row) * picture_width_ + static_cast<std::size_t>(left);
        const std::uint8_t* now = &pending_[at];
        GifPixelType* const line = pixels_.data() + static_cast<std::size_t>(y - top) * w;
        if (transparent >= 0) {
            const std::uint8_t* before = &shown_[at];
            const auto t = static_cast<GifPixelType>(transparent);
            for (std::size_t x = 0; x < w; ++x) line[x] = now[x] == before[x] ? t : now[x];
        } else {
            std::copy(now, now + w, line);
        }
    }
    // The image's data in sub-blocks after the code size giflib wrote.
    const std::vector<GifByteType>& blocks = lzw_->encode(pixels_);
    for (std::size_t at = 0; at < blocks.size(); at += std::size_t{blocks[at]} + 1) {
        if ((at == 0 ? EGifPutCode(gif_, 0, &blocks[at]) : EGifPutCodeNext(gif_, &blocks[at])) !=
            GIF_OK)
            return fail(error, "cannot write an image");
    }
    if (EGifPutCodeNext(gif_, nullptr) != GIF_OK) return fail(error, "cannot write an image");
    ++images_;
    return true;
}

bool GifWriter::finish(std::uint64_t last_frame, std::span<const std::uint8_t> last_image,
                       const Palette& palette, std::string& error) {
    // An empty last_image fails the size test, and a last frame that was already added is not
    // added twice.
    if (last_frame > 0 && last_kept_ != last_frame && last_image.size() == pending_.size()) {
        if (!add_frame(last_frame, last_image, palette, error)) return false;
    }
    if (!started_ && !start(palette, error)) return false;
    if (!pending_valid_ && !shown_valid_) {
        // No frame at all: one black picture.
        std::fill(pending_.begin(), pending_.end(), std::uint8_t{0});
        pending_valid_ = true;
        pending_start_ = 0;
    }
    if (pending_valid_) {
        // The last picture lasts until the end of last_frame, and at least min_delay; the black
        // picture of an empty run gets 2 cs this way.
        const std::uint64_t end_cs = centiseconds(last_frame);
        const std::uint64_t delay = end_cs > pending_start_ ? end_cs - pending_start_ : 0;
        if (!write_pending(std::max(delay, min_delay), error)) return false;
    }
    int err = 0;
    const int status = EGifCloseFile(gif_, &err);
    // Cleared before the status check, because the encoder is gone either way: fail() must not
    // read it, nor abandon() close it again.
    gif_ = nullptr;
    if (status != GIF_OK) {
        if (sink_.write_errno != 0) return fail(error, "cannot finish");
        const char* text = GifErrorString(err);
        error = std::string("GIF encoder: cannot finish") +
                (text != nullptr ? std::string(": ") + text : "");
        return false;
    }
    return true;
}

}  // namespace sparkshow::record
