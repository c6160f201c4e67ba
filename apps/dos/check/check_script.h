// CHECK.IN, the check program's script, one setting a line:
//   seed N          the clock word that DOS get time answers (0..65535)
//   frames N        stop at the start of frame N + 1 (default: no limit)
//   key F CODE      a keystroke with character CODE (0..255) joins the BIOS
//                   keyboard buffer at the start of frame F; code 0 followed
//                   by a key of the same frame makes one extended keystroke
//                   (0, then that scan code); a keystroke that finds the
//                   buffer full is dropped, as a key pressed then would be
//   dump F          write the four planes at the end of frame F
//   # ...           a comment
#pragma once

#include <cstdint>

namespace sparkshow::check {

inline constexpr int max_keys = 256;
inline constexpr int max_dumps = 32;

struct Key {
    std::int32_t frame;
    std::uint8_t code;
};

struct Script {
    std::uint16_t seed = 0;
    std::int32_t frames = 0x7FFFFFFF;  // no limit
    Key keys[max_keys];
    int key_count = 0;
    std::int32_t dumps[max_dumps];
    int dump_count = 0;
};

// Reads CHECK.IN from the current folder into `s`. Returns the reason the
// script cannot be used, or nullptr.
const char* read_script(Script& s);

}  // namespace sparkshow::check
