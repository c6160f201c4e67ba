#include "wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace sparkshow::record {
namespace {

constexpr std::uint64_t header_bytes = 44;
// The RIFF size field counts everything after itself in 32 bits.
constexpr std::uint64_t max_data_bytes = 0xFFFFFFFFull - (header_bytes - 8);

void put16(std::uint8_t*& p, std::uint16_t v) {
    *p++ = static_cast<std::uint8_t>(v);
    *p++ = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t*& p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p, static_cast<std::uint16_t>(v >> 16));
}

void put_tag(std::uint8_t*& p, const char* tag) {
    std::memcpy(p, tag, 4);
    p += 4;
}

}  // namespace

bool WavWriter::failed(const char* what, std::string& error) const {
    const int err = errno;
    error = std::string(what) + " '" + name_ + "': " + std::strerror(err);
    return false;
}

bool WavWriter::write_header(std::uint32_t data_bytes, std::string& error) {
    std::array<std::uint8_t, header_bytes> h{};
    std::uint8_t* p = h.data();
    put_tag(p, "RIFF");
    // Saturated: a streamed file's sizes are all ones.
    put32(p, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                 header_bytes - 8 + std::uint64_t{data_bytes}, 0xFFFFFFFFu)));
    put_tag(p, "WAVE");
    put_tag(p, "fmt ");
    put32(p, 16);
    put16(p, 1);  // PCM
    put16(p, 1);  // mono
    put32(p, sample_rate);
    put32(p, sample_rate * 2);  // bytes per second
    put16(p, 2);                // bytes per sample frame
    put16(p, 16);               // bits per sample
    put_tag(p, "data");
    put32(p, data_bytes);
    if (std::fwrite(h.data(), 1, h.size(), out_) != h.size()) return failed("cannot write", error);
    return true;
}

bool WavWriter::start(std::FILE* out, const std::string& name, std::string& error) {
    out_ = out;
    name_ = name;
    samples_ = 0;
    // A FIFO or a terminal cannot take the sizes afterwards, nor can a file
    // open for appending: its header says "as long as it goes on", as
    // streamed WAV files do. A file opened elsewhere may already hold
    // something: the header goes where it stands.
    start_ = ftello(out);
    const int flags = fcntl(fileno(out), F_GETFL);
    streaming_ = start_ < 0 || (flags >= 0 && (flags & O_APPEND) != 0);
    return write_header(streaming_ ? 0xFFFFFFFFu : 0, error);
}

bool WavWriter::add(std::span<const std::int16_t> samples, std::string& error) {
    if ((samples_ + samples.size()) * 2 > max_data_bytes) {
        error = "the sound is longer than a WAV file can hold (about 12 hours)";
        return false;
    }
    std::array<std::uint8_t, 4096> bytes;
    std::size_t i = 0;
    while (i < samples.size()) {
        const std::size_t n = std::min(samples.size() - i, bytes.size() / 2);
        for (std::size_t k = 0; k < n; ++k) {
            const auto v = static_cast<std::uint16_t>(samples[i + k]);
            bytes[2 * k] = static_cast<std::uint8_t>(v);
            bytes[2 * k + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        if (std::fwrite(bytes.data(), 1, 2 * n, out_) != 2 * n)
            return failed("cannot write", error);
        i += n;
    }
    samples_ += samples.size();
    return true;
}

bool WavWriter::finish(std::string& error) {
    if (streaming_) return true;
    // Back to the end afterwards: whatever is written after the sound, by us
    // or by whoever shares the descriptor, follows it.
    const off_t end = ftello(out_);
    if (end < 0 || fseeko(out_, start_, SEEK_SET) != 0) return failed("cannot seek in", error);
    return write_header(static_cast<std::uint32_t>(samples_ * 2), error) &&
           (fseeko(out_, end, SEEK_SET) == 0 || failed("cannot seek in", error));
}

}  // namespace sparkshow::record
