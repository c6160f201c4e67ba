// A 48 kHz mono 16-bit PCM WAV file, written as it goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "host/click_sound.h"

namespace sparkshow::record {

class WavWriter {
public:
    // Writes the header where `out` stands; its sizes are filled in by
    // finish() when `out` is seekable and not appending, else they are the
    // largest. Messages call it `name`.
    bool start(std::FILE* out, const std::string& name, std::string& error);
    bool add(std::span<const std::int16_t> samples, std::string& error);
    bool finish(std::string& error);
    std::uint64_t samples() const { return samples_; }

private:
    bool write_header(std::uint32_t data_bytes, std::string& error);

    bool failed(const char* what, std::string& error) const;

    std::FILE* out_ = nullptr;
    std::string name_;
    std::uint64_t samples_ = 0;
    bool streaming_ = false;
    off_t start_ = 0;  // where the header begins
};

}  // namespace sparkshow::record
