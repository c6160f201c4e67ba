// The DOS check program's script (apps/dos/check/check_script.h, CHECK.IN),
// read through its file calls (dos_file.h), which here give the input as the
// file's bytes.
#include <algorithm>
#include <cstring>

#include "check_script.h"
#include "dos_file.h"
#include "fuzz_input.h"

namespace {

// Feeds the fuzzer's input to check::read_script in place of a disk file. Each run sets file_data
// and file_size before the script is read, and read_file copies from there. A refused script must
// bring a message; an accepted one must keep its counts within their limits and its key frames at
// zero or later.
const std::uint8_t* file_data = nullptr;
std::size_t file_size = 0;

}  // namespace

namespace sparkshow::dos {

int open_file(const char*) { return 5; }
int create_file(const char*) { return -1; }
int read_file(int, void* buffer, std::uint16_t size) {
    const std::size_t n = std::min<std::size_t>(size, file_size);
    if (n > 0) std::memcpy(buffer, file_data, n);
    return static_cast<int>(n);
}
bool write_file(int, const void*, std::uint16_t) { return false; }
void close_file(int) {}

}  // namespace sparkshow::dos

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sparkshow;
    file_data = data;
    file_size = size;
    static check::Script script;
    // The script is static and outlives a run, so it is emptied here; otherwise the last input's
    // keys could pass into this one.
    script = check::Script{};
    if (const char* why = check::read_script(script)) {
        fuzz::check_message(why);
        return 0;
    }
    if (script.key_count < 0 || script.key_count > check::max_keys || script.dump_count < 0 ||
        script.dump_count > check::max_dumps)
        fuzz::fail("a script of more keys or dumps than it holds", "");
    for (int i = 0; i < script.key_count; ++i) {
        if (script.keys[i].frame < 0) fuzz::fail("a key at a frame before the first", "");
    }
    return 0;
}
