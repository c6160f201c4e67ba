// SPARKCHK.COM: the show on the real machine under a scripted clock and
// keyboard, writing what it did, for comparison with the emulated PC. Its
// command line goes to the show as SPARKS.COM's does ("SPARKCHK c" repeats).
// It reads its script from CHECK.IN (check_script.h) and writes what the
// checking PC saw (check_pc.h).
#include "check_pc.h"
#include "check_script.h"
#include "dos_pc.h"
#include "show/show.h"

namespace sparkshow::check {

namespace {

alignas(World) unsigned char world_storage[sizeof(World)];
World& world = *new (world_storage, dos::Placement{}) World;

Script script;
alignas(CheckPc) unsigned char pc_storage[sizeof(CheckPc)];

void fail(const char* why) {
    dos::write_text(2, "SPARKCHK: ");
    dos::write_text(2, why);
    dos::write_text(2, "\r\n");
    write_failure(why);
}

}  // namespace

}  // namespace sparkshow::check

extern "C" int dos_main() {
    using namespace sparkshow;
    using namespace sparkshow::check;
    if (const char* why = dos::missing_hardware(real_pc)) {
        fail(why);
        return 1;
    }
    // The command tail first: DOS may reuse that part of the PSP as its disk
    // transfer area.
    const char* const* argv = nullptr;
    const int argc = dos::command_line("SPARKCHK", argv);
    if (const char* why = read_script(script)) {
        fail(why);
        return 1;
    }
    write_font();
    auto& pc = *new (pc_storage, dos::Placement{}) CheckPc(script, world);
    if (!pc.open()) {
        fail("TRACE.TXT cannot be created");
        return 1;
    }
    const ProgramEnd end = program_main(world, pc, argc, argv);
    pc.finish_trace(end.stopped ? -1 : end.status);
    pc.finish(nullptr);
    return end.stopped ? 0 : end.status;
}
