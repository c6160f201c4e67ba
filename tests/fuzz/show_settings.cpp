// The settings every host reads alike (host/show_settings.h): frames a second,
// the seed, the look, a shared show's start. Input: a byte choosing the
// reader, 5 bytes of the wall clock, then the value (up to a NUL byte).
#include "host/show_settings.h"

#include <optional>
#include <string>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    const auto reader = fuzz::take_number(data, size, 1) % 4;
    const Centis now = fuzz::take_now(data, size);
    const std::string value = fuzz::words(data, size).front();
    std::string error;
    bool ok = false;
    switch (reader) {
        case 0: {
            int fps = 60;
            ok = read_fps_setting(value, "--fps", fps, error);
            if (ok && (fps < min_fps || fps > max_fps))
                fuzz::fail("frames a second out of range", value);
            break;
        }
        case 1: {
            std::optional<std::uint16_t> seed;
            ok = read_seed_setting(value, "--seed", seed, error);
            if (ok && !seed) fuzz::fail("a seed read as none", value);
            break;
        }
        case 2: {
            look::Look look = look::Look::exact;
            ok = read_look_setting(value, "--look", look, error);
            break;
        }
        default: {
            std::optional<Centis> at;
            ok = read_start_setting(value, "--at", now, at, error);
            if (ok && !at) fuzz::fail("a start read as none", value);
            break;
        }
    }
    if (!ok) fuzz::check_message(error);
    return 0;
}
