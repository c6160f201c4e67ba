// The screensaver's stored settings (apps/windows/store.h) as the registry
// gives them: any DWORD, any string, or none. Input: a byte saying which
// values are there, three DWORDs (Seed, Fps, Sound), 5 bytes of the wall
// clock, then the Look and At strings, split at a NUL byte.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/show_settings.h"
#include "store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    using namespace sparkshow::windows;
    const auto there = fuzz::take_number(data, size, 1);
    StoredValues values;
    const auto seed = static_cast<std::uint32_t>(fuzz::take_number(data, size, 4));
    const auto fps = static_cast<std::uint32_t>(fuzz::take_number(data, size, 4));
    const auto sound = static_cast<std::uint32_t>(fuzz::take_number(data, size, 4));
    const Centis now = fuzz::take_now(data, size);
    const std::vector<std::string> strings = fuzz::words(data, size);
    if ((there & 1) != 0) values.seed = seed;
    if ((there & 2) != 0) values.fps = fps;
    if ((there & 4) != 0) values.sound = sound;
    if ((there & 8) != 0) values.look = strings[0];
    if ((there & 16) != 0 && strings.size() > 1) values.at = strings[1];

    const ScreensaverSettings settings = read_stored(values, now);
    if (settings.fps < min_fps || settings.fps > max_fps)
        fuzz::fail("frames a second out of range", std::to_string(settings.fps));
    // What is kept of them reads back as the same settings.
    if (read_stored(to_stored(settings), now) != settings)
        fuzz::fail("stored settings that do not read back", strings[0]);
    return 0;
}
