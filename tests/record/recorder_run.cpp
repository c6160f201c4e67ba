/*
 * Runs the recorder as a subprocess and turns what it prints or writes into plain structures the
 * tests can compare. Arguments go through the two run_recorder overloads to run_command; trace
 * text comes back as lines, which parse_frame_line checks and converts one at a time. The picture
 * readers decode with libpng or giflib and copy the pixels out before the library frees its
 * memory. An undecodable picture is a non-fatal test failure, so the caller carries on and must
 * check sizes before indexing.
 */
#include "recorder_run.h"

#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <sstream>

namespace sparkshow::record::test {
RunResult run_recorder(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Launch launch;
    launch.env = env;
    return run_recorder(args, launch);
}

RunResult run_recorder(const std::vector<std::string>& args, const Launch& launch) {
    std::vector<std::string> words = {SPARKSHOW_RECORD_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words, launch);
}

// Taken by value, so the caller's list stays as it was. A failed run still returns the lines it
// printed.
std::vector<std::string> trace_of(std::vector<std::string> args) {
    args.insert(args.end(), {"--trace", "-"});
    const RunResult r = run_recorder(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return split_lines(r.out);
}

// Fills f only once the whole line has passed, so a rejected line leaves it untouched. "12 3 0 40
// -1 977 00ab12ff" gives frame 12, crackle -1, draws 977 and crc 0x00ab12ff.
bool parse_frame_line(const std::string& line, FrameLine& f) {
    // Seven fields: six decimal numbers (the counts may be negative) and eight hex digits.
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string word; in >> word;) fields.push_back(word);
    // Reading words skips any whitespace; joining them again with single spaces exposes tabs and
    // doubled, leading or trailing spaces.
    if (fields.size() != 7 || line != fields[0] + " " + fields[1] + " " + fields[2] + " " +
                                          fields[3] + " " + fields[4] + " " + fields[5] + " " +
                                          fields[6]) {
        return false;
    }
    // Refuses leading zeros: "0" and "-5" pass, "07" and a lone "-" do not.
    auto decimal = [](const std::string& s, bool sign) {
        const std::size_t digits = sign && !s.empty() && s[0] == '-' ? 1 : 0;
        return s.size() > digits &&
               s.find_first_not_of("0123456789", digits) == std::string::npos &&
               (s.size() == digits + 1 || s[digits] != '0');
    };
    if (!decimal(fields[0], false) || fields[0] == "0" || !decimal(fields[5], false)) return false;
    for (int i = 1; i <= 4; ++i) {
        if (!decimal(fields[static_cast<std::size_t>(i)], true)) return false;
    }
    if (fields[6].size() != 8 ||
        fields[6].find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    f.frame = std::stoull(fields[0]);
    f.live = std::stoi(fields[1]);
    f.dormant = std::stoi(fields[2]);
    f.high = std::stoi(fields[3]);
    f.crackle = std::stoi(fields[4]);
    f.draws = std::stoull(fields[5]);
    // Eight hex digits fill 32 bits at most, so the cast loses nothing.
    f.crc = static_cast<std::uint32_t>(std::stoul(fields[6], nullptr, 16));
    return true;
}

namespace {

// libpng's errors jump back here; nothing with a destructor is live across it.
bool decode_png(std::FILE* f, Png& p) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    // Unpacking keeps the values unscaled: a 4-bit byte 0x2e becomes the indexes 2 and 14.
    png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
    p.width = png_get_image_width(png, info);
    p.height = png_get_image_height(png, info);
    p.colour_type = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i)
            p.palette.push_back(Rgb{colours[i].red, colours[i].green, colours[i].blue});
    }
    // Without a pHYs chunk these stay zero and phys_unit keeps its -1.
    png_uint_32 phys_x = 0, phys_y = 0;
    p.has_phys = png_get_pHYs(png, info, &phys_x, &phys_y, &p.phys_unit) != 0;
    p.phys_x = phys_x;
    p.phys_y = phys_y;
    // The row length after unpacking: 640 bytes for 640 indexed pixels, 1920 for RGB.
    const std::size_t row = png_get_rowbytes(png, info);
    png_bytepp rows = png_get_rows(png, info);
    for (png_uint_32 y = 0; y < p.height; ++y)
        p.pixels.insert(p.pixels.end(), rows[y], rows[y] + row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

Png read_png(const std::string& path) {
    Png p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return p;
    }
    if (!decode_png(f, p)) {
        ADD_FAILURE() << path << " is not a valid PNG";
        // Decoding may fail after some fields are filled; drop them.
        p = Png{};
    }
    std::fclose(f);
    // The stored depth, before the reader unpacked the pixels: IHDR's byte 8.
    const std::string bytes = read_file(path);
    // Signature, chunk length and type take 16 bytes, width and height 8 more, so the depth is
    // byte 24.
    if (bytes.size() > 24 && bytes.compare(12, 4, "IHDR") == 0)
        p.bit_depth = static_cast<std::uint8_t>(bytes[24]);
    return p;
}

Played play_gif(const std::string& path) {
    Played out;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    // A failed read still leaves an open handle to close.
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << path << " is not a valid GIF";
        if (gif != nullptr) DGifCloseFile(gif, &err);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.images = gif->ImageCount;
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType c = gif->SColorMap->Colors[i];
            out.palette.push_back(Rgb{c.Red, c.Green, c.Blue});
        }
    }
    out.screen.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& im = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        // Set before the lookup, since an image may have no control block; a zero here would make
        // colour 0 transparent.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const GifImageDesc& d = im.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int c = im.RasterBits[y * d.Width + x];
                if (c == gcb.TransparentColor) continue;
                // Images are laid over one another in order. On a 640-wide screen, pixel (2,1) of
                // an image at left 10, top 5 lands at 6 * 640 + 12 = 3852.
                out.screen[static_cast<std::size_t>(d.Top + y) * out.width + d.Left + x] =
                    static_cast<std::uint8_t>(c);
            }
        }
    }
    DGifCloseFile(gif, &err);
    return out;
}

}  // namespace sparkshow::record::test
