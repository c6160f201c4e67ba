#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace sparkshow::record {
namespace {

// libpng reports errors by jumping back into encode(); the message waits
// here, with the errno of a write that failed.
struct ErrorSink {
    char message[200] = "failed";
    std::FILE* out = nullptr;
    int write_errno = 0;
};

extern "C" void png_write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<ErrorSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->out) != length) {
        sink->write_errno = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

extern "C" void png_flush_bytes(png_structp) {}

extern "C" void png_failed(png_structp png, png_const_charp message) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    if (sink != nullptr && message != nullptr) {
        std::strncpy(sink->message, message, sizeof sink->message - 1);
        sink->message[sizeof sink->message - 1] = '\0';
    }
    png_longjmp(png, 1);
}

extern "C" void png_warned(png_structp, png_const_charp) {}

// The part that libpng may jump out of: plain data only, nothing to destroy.
// `colours` null: RGB, else a 16-colour palette.
bool encode(png_bytepp rows, png_uint_32 width, png_uint_32 height, const png_color* colours,
            bool square_pixels, ErrorSink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_failed, png_warned);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::strcpy(sink.message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, png_write_bytes, png_flush_bytes);
    png_set_IHDR(png, info, width, height, colours != nullptr ? 4 : 8,
                 colours != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colours != nullptr) png_set_PLTE(png, info, colours, 16);
    if (square_pixels) {
        // pHYs gives pixels per unit along x and along y; with the unit left
        // unknown it states the pixel's shape alone. A 4:3 screen of 640x350
        // pixels has pixels 4/640 wide and 3/350 tall, width : height =
        // 1400 : 1920 = 35 : 48. A pixel's width is 1/(x density), its height
        // 1/(y density), so width : height = y density : x density: x 48, y 35.
        png_set_pHYs(png, info, 48, 35, PNG_RESOLUTION_UNKNOWN);
    }
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool finish(std::FILE* out, const std::string& name, png_bytepp rows, const Geometry& geometry,
            const png_color* colours, std::string& error) {
    ErrorSink sink;
    sink.out = out;
    if (!encode(rows, static_cast<png_uint_32>(geometry.width()),
                static_cast<png_uint_32>(geometry.height()), colours, geometry.stored_shape(),
                sink)) {
        error = sink.write_errno != 0
                    ? "cannot write '" + name + "': " + std::strerror(sink.write_errno)
                    : std::string("PNG encoder: ") + sink.message;
        return false;
    }
    return true;
}

}  // namespace

bool write_png(std::FILE* out, const std::string& name, std::span<const std::uint8_t> image,
               const Palette& palette, const Geometry& geometry, std::string& error) {
    const int width = geometry.width();
    const int height = geometry.height();
    const auto row_bytes = static_cast<std::size_t>(width / 2);
    // Two pixels a byte, the left one in the high nibble.
    std::vector<png_byte> packed(static_cast<std::size_t>(height) * row_bytes);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto src = source_line(image, geometry.source_row(y));
        png_byte* dst = &packed[static_cast<std::size_t>(y) * row_bytes];
        for (std::size_t x = 0; x < row_bytes; ++x) {
            dst[x] = static_cast<png_byte>((src[2 * x] & 0x0F) << 4 | (src[2 * x + 1] & 0x0F));
        }
        rows[static_cast<std::size_t>(y)] = dst;
    }
    png_color colours[16];
    for (std::size_t i = 0; i < 16; ++i)
        colours[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
    return finish(out, name, rows.data(), geometry, colours, error);
}

bool write_png_rgb(std::FILE* out, const std::string& name, std::span<const std::uint32_t> picture,
                   const Geometry& geometry, std::string& error) {
    const int width = geometry.width();
    const int height = geometry.height();
    const auto row_bytes = static_cast<std::size_t>(width) * 3;
    std::vector<png_byte> bytes(static_cast<std::size_t>(height) * row_bytes);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        png_byte* dst = &bytes[static_cast<std::size_t>(y) * row_bytes];
        const std::uint32_t* src = &picture[static_cast<std::size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            *dst++ = static_cast<png_byte>(src[x] >> 16);
            *dst++ = static_cast<png_byte>(src[x] >> 8);
            *dst++ = static_cast<png_byte>(src[x]);
        }
        rows[static_cast<std::size_t>(y)] = &bytes[static_cast<std::size_t>(y) * row_bytes];
    }
    return finish(out, name, rows.data(), geometry, nullptr, error);
}

}  // namespace sparkshow::record
