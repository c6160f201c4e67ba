// SPARKS.COM: the show on the real machine.
#include "dos_pc.h"
#include "show/show.h"

namespace {

// The world is built by a static constructor in bss, so the program file
// carries no image of its 13 KB of mostly empty tables.
alignas(sparkshow::World) unsigned char world_storage[sizeof(sparkshow::World)];
sparkshow::World& world = *new (world_storage, sparkshow::dos::Placement{}) sparkshow::World;

constinit sparkshow::DosPc pc;

}  // namespace

extern "C" int dos_main() {
    using namespace sparkshow;
    if (const char* why = dos::missing_hardware(pc)) {
        dos::write_text(2, "SPARKS ");
        dos::write_text(2, why);
        dos::write_text(2, "\r\n");
        return 1;
    }
    const char* const* argv = nullptr;
    const int argc = dos::command_line("SPARKS", argv);
    return program_main(world, pc, argc, argv).status;
}
