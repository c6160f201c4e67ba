// BIOS video and DOS services, the speaker and its work positions, the hooks,
// and the ROM font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/emulated_pc.h"
#include "support/pc_runs.h"

namespace sparkshow {
namespace {

constexpr std::uint16_t vseg = pc_addr::video_segment;

// Each test runs on its own fixture object, so its PC starts fresh: keys, palette and work counts
// from one test never reach the next.
class Services : public ::testing::Test {
protected:
    // CX and DX go in as markers. A test that finds 1111h in CX afterwards knows the service left
    // it alone, and one that finds 0 knows the service wrote it.
    Regs call(std::uint8_t number, std::uint16_t ax, std::uint16_t bx = 0) {
        Regs in;
        in.ax = ax;
        in.bx = bx;
        in.cx = 0x1111;
        in.dx = 0x2222;
        Regs out;
        pc->raise_interrupt(number, in, out);
        return out;
    }
    Regs dos(std::uint16_t ax) { return call(pc_addr::int_dos, ax); }
    // The index port chooses the register that the next data write lands in, so the two writes
    // must stay in this order.
    void gc(std::uint8_t index, std::uint8_t value) {
        pc->port_out(pc_addr::gc_index, index);
        pc->port_out(pc_addr::gc_data, value);
    }
    // Scribbles over planes, latches, registers and palette.
    void dirty_everything() {
        // The mode set comes first so that the writes below meet the resting registers and store
        // A5h unaltered in all four planes. Scribbling over the registers before the writes would
        // change what they store, and the test of the memory-keeping mode set counts those bytes.
        call(pc_addr::int_video, 0x0010);
        for (std::uint16_t off = 0; off < plane_bytes; off += 97) pc->write_byte(vseg, off, 0xA5);
        // A video read fills the latches. Offset 97 is one that the loop has just written, so they
        // pick up A5h and not zero.
        pc->read_byte(vseg, 97);
        for (std::uint8_t i = 0; i < EmulatedPc::gc_register_count; ++i) gc(i, 0x1B);
        // Sequencer register 2 is the map mask; the value 3 leaves only planes 0 and 1 open to
        // writes.
        pc->port_out(pc_addr::seq_index, 2);
        pc->port_out(pc_addr::seq_data, 0x03);
        // BL names the palette register and BH its new value, so 2A06h puts 2Ah in register 6.
        call(pc_addr::int_video, 0x1000, 0x2A06);
    }

    std::unique_ptr<EmulatedPc> pc = std::make_unique<EmulatedPc>();
};

TEST_F(Services, ModeSetClearsVideoMemoryAndRestoresTheRestingState) {
    for (std::uint8_t mode : {std::uint8_t{0x10}, std::uint8_t{0x03}}) {
        SCOPED_TRACE(int(mode));
        dirty_everything();
        // These two checks prove that the mess took hold. Without them the checks after the mode
        // set could pass on a PC that had never been disturbed.
        ASSERT_FALSE(pc->in_resting_state());
        ASSERT_NE(pc->latch(0), 0);
        call(pc_addr::int_video, mode);

        EXPECT_EQ(pc->video_mode(), mode);
        // Function 0Fh returns the column count in AH and the mode in AL: 80 columns is 50h, so
        // mode 10h gives 5010h.
        EXPECT_EQ(call(pc_addr::int_video, 0x0F00).ax, 0x5000 | mode);
        EXPECT_TRUE(pc->in_resting_state());
        EXPECT_EQ(pc->function_select(), 0);
        EXPECT_EQ(pc->rotate_count(), 0);
        EXPECT_EQ(pc->bit_mask(), 0xFF);
        EXPECT_EQ(pc->seq_register(EmulatedPc::seq_map_mask), 0x0F);
        EXPECT_EQ(pc->gc_register(EmulatedPc::gc_enable_set_reset), 0);
        for (std::size_t p = 0; p < plane_count; ++p) {
            EXPECT_EQ(pc->latch(p), 0);
            // ASSERT leaves the test at the first wrong byte; EXPECT would report a failure for
            // every byte of the plane.
            for (std::uint8_t b : pc->plane(p)) ASSERT_EQ(b, 0);
        }
        for (std::uint8_t px : pc->index_image()) ASSERT_EQ(px, 0);
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(pc->palette_register(i), default_palette[i]);
    }
    // Bit 7 of the mode keeps video memory.
    dirty_everything();
    // 90h is mode 10h with bit 7 set. The registers still go back to rest, as the last check of
    // this group shows; only the memory survives.
    call(pc_addr::int_video, 0x0090);
    EXPECT_EQ(pc->plane_byte(0, 97), 0xA5);
    EXPECT_EQ(pc->plane(3)[97], 0xA5);
    // The division rounds up, because offset 0 is written too. A plane of 28000 bytes would hold
    // 28096 / 97 = 289 marks, at offsets 0, 97 and so on to 27936.
    EXPECT_EQ(std::count(pc->plane(1).begin(), pc->plane(1).end(), 0xA5), (plane_bytes + 96) / 97);
    // Pixel 0 is bit 7 of byte 0. A5h has that bit set, and it is set in all four planes, which
    // makes colour 0Fh.
    EXPECT_EQ(pc->pixel(0, 0), 0x0F);
    EXPECT_TRUE(pc->in_resting_state());
    // A mode the BIOS here does not offer changes nothing.
    call(pc_addr::int_video, 0x0013);
    // The mode reads 10h and not 90h, so bit 7 was taken as a request and not kept as part of the
    // mode number.
    EXPECT_EQ(pc->video_mode(), 0x10);
}

TEST_F(Services, PaletteRegistersAndTheirColours) {
    call(pc_addr::int_video, 0x0010);
    // The sixteen standard colours through the default palette.
    EXPECT_EQ(pc->colour_of_index(0), (Rgb{0x00, 0x00, 0x00}));
    EXPECT_EQ(pc->colour_of_index(1), (Rgb{0x00, 0x00, 0xAA}));
    // Colour 6 is brown and not dark yellow: green gets only its 55h part while red gets its AAh
    // part. In the rgbRGB form of a palette register that is 14h.
    EXPECT_EQ(pc->colour_of_index(6), (Rgb{0xAA, 0x55, 0x00}));
    EXPECT_EQ(pc->colour_of_index(7), (Rgb{0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(pc->colour_of_index(8), (Rgb{0x55, 0x55, 0x55}));
    EXPECT_EQ(pc->colour_of_index(13), (Rgb{0xFF, 0x55, 0xFF}));
    EXPECT_EQ(pc->colour_of_index(14), (Rgb{0xFF, 0xFF, 0x55}));
    EXPECT_EQ(pc->argb_table()[15], 0xFFFFFFFFu);

    const Regs out =
        call(pc_addr::int_video, 0x1000, 0x2400);  // register 0 <- 24h (rR: AA0000 + 550000)
    EXPECT_EQ(out.ax, 0x1000);
    EXPECT_EQ(pc->palette_register(0), 0x24);
    // Both colour tables must follow a palette write at once, the ARGB one with FFh as its alpha.
    EXPECT_EQ(pc->rgb_table()[0], (Rgb{0xFF, 0x00, 0x00}));
    EXPECT_EQ(pc->argb_table()[0], 0xFFFF0000u);
    call(pc_addr::int_video, 0x1000, 0x0000);
    EXPECT_EQ(pc->rgb_table()[0], (Rgb{0, 0, 0}));
    // Beyond the sixteen registers: ignored.
    call(pc_addr::int_video, 0x1000, 0x3F10);
    // BL was 10h, one past the last register, so none of these may have taken the 3Fh from BH.
    // Register 0 is left out because the test has written to it.
    for (std::size_t i = 1; i < 16; ++i) EXPECT_EQ(pc->palette_register(i), default_palette[i]);
}

TEST_F(Services, GetTimeReturnsTheHostsWordOrTheRealClock) {
    pc->set_clock_word(0xC0DE);  // returned as given, even beyond a real clock's 15203
    Regs t = dos(0x2C00);
    EXPECT_EQ(t.dx, 0xC0DE);
    // CX went in as 1111h, so the service has set hour and minute to 0 and not merely left them.
    EXPECT_EQ(t.cx, 0);
    EXPECT_EQ(t.carry, 0);

    // The real time differs on each run, so only the ranges can be checked: hour in CH, minute in
    // CL, second in DH and hundredths in DL. The largest DX is 59 * 256 + 99 = 15203.
    pc->use_real_clock();
    t = dos(0x2C00);
    EXPECT_LT(t.cx >> 8, 24);
    EXPECT_LT(t.cx & 0xFF, 60);
    EXPECT_LT(t.dx >> 8, 60);
    EXPECT_LT(t.dx & 0xFF, 100);
}

TEST_F(Services, KeyStatusAndReadKeyOverTheBuffer) {
    // Key status answers in AL: 00h for no key, FFh for a key waiting.
    EXPECT_EQ(dos(0x0B00).ax, 0x0B00);
    EXPECT_TRUE(pc->push_key('a'));
    EXPECT_TRUE(pc->push_extended_key(0x48));
    EXPECT_TRUE(pc->push_key(3));  // Ctrl+C is an ordinary code
    // Three keystrokes will take four reads, since the extended key is handed over as 0 and then
    // its scan code.
    EXPECT_EQ(pc->keys_waiting(), 3u) << "one word a keystroke";

    // What each read returns, and the keystrokes left in the buffer after it.
    const struct {
        std::uint8_t code;
        std::size_t left;
        bool pending;
    } want[] = {{'a', 2, false}, {0x00, 1, true}, {0x48, 1, false}, {3, 0, false}};
    // The 0 of the extended key already takes its word out of the buffer, so the count falls from
    // 2 to 1 there. Reading 48h then leaves it at 1, because that byte comes from the held scan
    // code.
    for (const auto& w : want) {
        SCOPED_TRACE(int(w.code));
        EXPECT_EQ(dos(0x0B00).ax, 0x0BFF) << "a key is waiting";
        EXPECT_EQ(dos(0x0B00).ax, 0x0BFF) << "status leaves it waiting";
        EXPECT_EQ(dos(0x0700).ax, 0x0700 | w.code);
        EXPECT_EQ(pc->keys_waiting(), w.left);
        EXPECT_EQ(pc->scan_code_pending(), w.pending);
    }
    EXPECT_EQ(dos(0x0B00).ax, 0x0B00);
    EXPECT_EQ(pc->empty_reads(), 0u);
    // An empty read returns 0, just like the first half of an extended key. The count of empty
    // reads is what tells the two apart.
    EXPECT_EQ(dos(0x0700).ax, 0x0700);
    EXPECT_EQ(pc->empty_reads(), 1u);
}

TEST_F(Services, TheBufferHoldsFifteenKeystrokesAndDropsTheRest) {
    // 14 keys and an extended one fill it: the extended key is one word.
    std::vector<int> want;
    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(pc->push_key(static_cast<std::uint8_t>('a' + i)));
        want.push_back('a' + i);
    }
    EXPECT_TRUE(pc->push_extended_key(0x3B));
    // The list holds the bytes a program reads, not the words in the buffer, so the fifteenth
    // keystroke adds two entries and makes sixteen.
    want.insert(want.end(), {0, 0x3B});
    EXPECT_EQ(pc->keys_waiting(), EmulatedPc::key_buffer_size);
    EXPECT_FALSE(pc->push_key('x'));
    EXPECT_FALSE(pc->push_extended_key(0x48));
    EXPECT_EQ(pc->keys_waiting(), 15u);
    // One read makes room for one more, which goes in behind the others.
    Regs in;
    Regs out;
    in.ax = 0x0700;
    pc->raise_interrupt(pc_addr::int_dos, in, out);
    EXPECT_EQ(out.ax & 0xFF, 'a');
    want.erase(want.begin());
    EXPECT_TRUE(pc->push_key('y'));
    EXPECT_FALSE(pc->push_key('z'));
    want.push_back('y');
    // Order matters as well as content: y must come out after the extended key's two bytes, and
    // the refused x and z must not appear.
    EXPECT_EQ(test::read_dos_keys(*pc), want);

    // The ring wraps around: more keys over time than it holds at once.
    for (int round = 0; round < 3; ++round) {
        // Each round starts on a buffer the last read emptied, so its 11 keys fit under the limit
        // of 15. Together the rounds pass 33 keys through, more than twice what the buffer holds.
        want.clear();
        for (int i = 0; i < 11; ++i) {
            ASSERT_TRUE(pc->push_key(static_cast<std::uint8_t>('A' + round + i)));
            want.push_back('A' + round + i);
        }
        EXPECT_EQ(test::read_dos_keys(*pc), want) << "round " << round;
    }
    // The helper drained the buffer four times without one read coming up empty, so it must stop
    // before reading too far.
    EXPECT_EQ(pc->empty_reads(), 0u);
}

TEST_F(Services, TheScanCodeDosHoldsIsNoBufferSlot) {
    EXPECT_TRUE(pc->push_extended_key(0x50));
    EXPECT_EQ(dos(0x0700).ax, 0x0700);  // the 0; DOS keeps 50h for the next read
    EXPECT_EQ(pc->keys_waiting(), 0u);
    EXPECT_TRUE(pc->scan_code_pending());
    EXPECT_EQ(dos(0x0B00).ax, 0x0BFF) << "the scan code is waiting";
    std::vector<int> want = {0x50};
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(pc->push_key(static_cast<std::uint8_t>('a' + i))) << "all 15 words are free";
        want.push_back('a' + i);
    }
    EXPECT_FALSE(pc->push_key('!'));
    // The held 50h comes out ahead of the fifteen buffered keys, so sixteen bytes are read
    // although the buffer was full at fifteen words.
    EXPECT_EQ(test::read_dos_keys(*pc), want);
    EXPECT_FALSE(pc->scan_code_pending());
}

TEST_F(Services, TheWord0000hIsNoKeyToDos) {
    // Alone: a slot in the buffer until key status discards it.
    EXPECT_TRUE(pc->push_key(0));
    EXPECT_EQ(pc->keys_waiting(), 1u);
    // Status does more than look here: it throws the zero word away, reports no key, and so frees
    // the slot.
    EXPECT_EQ(dos(0x0B00).ax, 0x0B00);
    EXPECT_EQ(pc->keys_waiting(), 0u);
    EXPECT_FALSE(pc->scan_code_pending());
    // An extended key with scan code 0 is the same word; read key skips it.
    EXPECT_TRUE(pc->push_key('a'));
    EXPECT_TRUE(pc->push_extended_key(0));
    EXPECT_TRUE(pc->push_keystroke(0, 0));
    EXPECT_TRUE(pc->push_key('b'));
    EXPECT_EQ(dos(0x0700).ax, 0x0700 | 'a');
    // Two zero words lie between a and b, and a single read passes over both. Skipping them does
    // not count as an empty read.
    EXPECT_EQ(dos(0x0700).ax, 0x0700 | 'b');
    EXPECT_EQ(pc->empty_reads(), 0u);
    EXPECT_TRUE(pc->push_keystroke(0, 0));
    // The read discards the zero word, finds nothing behind it and returns 0, so this one does
    // count as empty.
    EXPECT_EQ(dos(0x0700).ax, 0x0700) << "nothing else to read";
    EXPECT_EQ(pc->empty_reads(), 1u);
    EXPECT_EQ(pc->keys_waiting(), 0u);
}

TEST_F(Services, TerminateRecordsTheStatusAndReturns) {
    EXPECT_FALSE(pc->exited());
    // The status is taken from AL. Control comes back to the caller with the registers as they
    // went in, so code after the call still runs and has to look at exited() itself.
    const Regs out = dos(0x4C07);
    EXPECT_TRUE(pc->exited());
    EXPECT_EQ(pc->exit_status(), 7);
    EXPECT_EQ(out.ax, 0x4C07);
    EXPECT_EQ(out.bx, 0);
    EXPECT_EQ(out.cx, 0x1111);
}

TEST_F(Services, SpeakerEdgesCarryTheirWorkPositionsInOrder) {
    pc->port_out(pc_addr::speaker_port, 3);  // before the frame: dropped at its start
    pc->frame_start();
    EXPECT_TRUE(pc->speaker_edges().empty());
    EXPECT_EQ(pc->frame_work(), 0u);

    // From here on each step adds to the frame's work, and the expected positions below are sums
    // of these steps in this order.
    pc->idle(100);
    pc->port_out(pc_addr::speaker_port, 3);
    pc->write_byte(vseg, 0, 0xFF);
    pc->read_byte(vseg, 0);
    pc->port_out(pc_addr::gc_index, 8);
    pc->port_out(pc_addr::speaker_port, 0);
    pc->idle(50);
    pc->port_out(pc_addr::speaker_port, 3);
    pc->port_out(pc_addr::speaker_port, 2);
    EXPECT_EQ(pc->port_in(pc_addr::speaker_port), 2);
    EXPECT_FALSE(pc->speaker_on());

    using namespace work_cost;
    // An edge is stamped with the work done before its own port write is charged. That is why off1
    // includes the cost of the write that made on1, then the video write and read, then the index
    // write.
    const std::uint64_t on1 = 100 * idle_iteration;
    const std::uint64_t off1 = on1 + port_access + 2 * video_access + port_access;
    const std::uint64_t on2 = off1 + port_access + 50 * idle_iteration;
    const std::vector<SpeakerEdge> want = {{on1, 3}, {off1, 0}, {on2, 3}, {on2 + port_access, 2}};
    ASSERT_EQ(std::vector<SpeakerEdge>(pc->speaker_edges().begin(), pc->speaker_edges().end()),
              want);
    EXPECT_TRUE(want[0].on());
    EXPECT_FALSE(want[1].on());
    EXPECT_FALSE(want[3].on()) << "bit 1 alone does not move the cone";
    // Three port accesses follow the position on2: the write of 3 itself, the write of 2, and the
    // read of the port, which costs the same as a write.
    EXPECT_EQ(pc->frame_work(), on2 + 3 * port_access);

    // The total runs on across frames while the frame's own count goes back to 0, so one interrupt
    // later the two have grown by the same amount.
    const std::uint64_t first_frame = pc->total_work();
    pc->frame_start();
    EXPECT_TRUE(pc->speaker_edges().empty());
    EXPECT_EQ(pc->frame_work(), 0u);
    Regs r;
    pc->raise_interrupt(pc_addr::int_dos, r, r);
    EXPECT_EQ(pc->frame_work(), interrupt);
    EXPECT_EQ(pc->total_work(), first_frame + interrupt);
    EXPECT_EQ(pc->frame_count(), 2u);
}

TEST_F(Services, SpeakerEdgesNotRecordedLeaveThePortAndTheWorkAsTheyWere) {
    EXPECT_TRUE(pc->records_speaker_edges());
    pc->frame_start();
    pc->port_out(pc_addr::speaker_port, 3);
    pc->record_speaker_edges(false);  // drops what was recorded
    EXPECT_TRUE(pc->speaker_edges().empty());
    pc->port_out(pc_addr::speaker_port, 0);
    pc->port_out(pc_addr::speaker_port, 3);
    EXPECT_TRUE(pc->speaker_edges().empty());
    EXPECT_TRUE(pc->speaker_on());
    EXPECT_EQ(pc->port_in(pc_addr::speaker_port), 3);
    // Three writes and the read just above make four accesses. Work is charged whether or not
    // edges are recorded, so turning recording off cannot shift the timing of a run.
    EXPECT_EQ(pc->frame_work(), 4 * work_cost::port_access);
    // The log still sees every write.
    pc->enable_access_log(true);
    pc->port_out(pc_addr::speaker_port, 2);
    ASSERT_EQ(pc->access_log().size(), 1u);
    EXPECT_EQ(describe(pc->access_log()[0]), "out 61h 02h");
    EXPECT_TRUE(pc->speaker_edges().empty());
    pc->enable_access_log(false);
    pc->record_speaker_edges(true);
    pc->port_out(pc_addr::speaker_port, 0);
    // The edge stands at five accesses, not at 0: the four before, plus the logged write of 2. The
    // writes that went unrecorded still moved the position on.
    const std::vector<SpeakerEdge> want = {{5 * work_cost::port_access, 0}};
    EXPECT_EQ(std::vector<SpeakerEdge>(pc->speaker_edges().begin(), pc->speaker_edges().end()),
              want);
}

// Notes each call together with the PC's counters at that moment, so the text shows whether the
// bookkeeping was done before the listener was reached.
struct Recorder : PcListener {
    std::vector<std::string> calls;
    bool keep_going = true;
    bool frame_start(EmulatedPc& pc) override {
        calls.push_back("start " + std::to_string(pc.frame_count()));
        return keep_going;
    }
    void frame_end(EmulatedPc& pc, bool key_seen) override {
        calls.push_back("end " + std::to_string(pc.frame_work()) + (key_seen ? " key" : ""));
    }
    void idle(EmulatedPc& pc, std::uint16_t iterations) override {
        calls.push_back("idle " + std::to_string(iterations) + " " +
                        std::to_string(pc.frame_work()));
    }
};

TEST_F(Services, HooksDoTheirBookkeepingThenReachTheListener) {
    // The hooks are called through the base class, so these calls reach the emulated PC by virtual
    // dispatch.
    Pc& core_view = *pc;
    // This frame is counted with nobody listening, which is why the first one the recorder hears
    // is number 2.
    EXPECT_TRUE(core_view.frame_start()) << "no listener: keep going";
    Recorder rec;
    pc->set_listener(&rec);
    EXPECT_TRUE(core_view.frame_start());
    core_view.idle(80);
    core_view.frame_end(false);
    rec.keep_going = false;
    EXPECT_FALSE(core_view.frame_start());
    // The work reads 0 in this frame's end entry: the frame was opened and its count reset even
    // though the listener answered no.
    core_view.frame_end(true);
    const std::vector<std::string> want = {"start 2", "idle 80 80", "end 80", "start 3",
                                           "end 0 key"};
    EXPECT_EQ(rec.calls, want);

    // A listener deaf to idle waits hears the rest; the waits still count.
    struct Deaf : Recorder {
        // Only the idle call is withheld. The end entry still reads 80, so the wait was charged to
        // the frame all the same.
        bool hears_idle() const override { return false; }
    } deaf;
    pc->set_listener(&deaf);
    EXPECT_TRUE(core_view.frame_start());
    core_view.idle(80);
    core_view.frame_end(false);
    const std::vector<std::string> deaf_want = {"start 4", "end 80"};
    EXPECT_EQ(deaf.calls, deaf_want);
}

TEST_F(Services, BuiltInGlyphsInTheRomArea) {
    // Reads through emulated memory as a program would. A glyph takes 8 bytes, one a row from the
    // top, so T (84) starts 672 bytes into the table.
    auto rom_row = [this](int c, int r) {
        return pc->read_byte(pc_addr::font_segment,
                             static_cast<std::uint16_t>(pc_addr::font_offset + 8 * c + r));
    };
    for (int r = 0; r < 8; ++r) EXPECT_EQ(rom_row(' ', r), 0) << "space row " << r;
    EXPECT_EQ(rom_row('T', 0), 0x7E) << "the bar of the T";
    for (int r = 1; r < 7; ++r) EXPECT_EQ(rom_row('T', r), 0x18) << "the stem of the T, row " << r;
    EXPECT_EQ(rom_row('T', 7), 0x00);
    for (int c = 33; c <= 126; ++c) {
        int bits = 0;
        for (int r = 0; r < 8; ++r) {
            bits |= rom_row(c, r);
            // The same glyph must come out by both routes, emulated memory and the direct
            // accessor.
            EXPECT_EQ(rom_row(c, r), pc->font_row(c, r));
        }
        EXPECT_NE(bits, 0) << "glyph " << c << " is drawn";
    }
    // The letters the finale spells are bold: every set pixel has a set neighbour.
    for (char c : std::string("THEND")) {
        for (int r = 0; r < 8; ++r) {
            const int row = rom_row(c, r);
            // The shifts mark the places beside each set pixel, and what remains has no neighbour.
            // For 18h they give 30h and 0Ch, which cover both pixels and leave 0; a lone 10h would
            // give 20h and 08h and remain.
            EXPECT_EQ(row & ~((row << 1) | (row >> 1)), 0) << c << " row " << r;
        }
    }
    EXPECT_EQ(pc->read_byte(pc_addr::font_segment, 0x0000), 0);
    EXPECT_EQ(pc->read_byte(pc_addr::font_segment, pc_addr::font_offset - 1), 0);
    // The ROM table is 128 glyphs of 8 bytes, 1024 in all, so this is the first byte past its end,
    // as the line above is the last one before its start.
    EXPECT_EQ(pc->read_byte(pc_addr::font_segment, pc_addr::font_offset + 1024), 0);
    pc->write_byte(pc_addr::font_segment, pc_addr::font_offset, 0xFF);
    EXPECT_EQ(rom_row(0, 0), 0) << "the ROM is read-only";
}

class FontFiles : public Services {
protected:
    // Does no harm in a test that wrote no file: remove_all on a path that does not exist removes
    // nothing and raises no error.
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Makes the directory when first needed and overwrites a file of the same name, so one name
    // can be used again for several sizes.
    std::string write_file(const char* name, std::size_t size) {
        std::filesystem::create_directories(dir);
        const std::string path = (dir / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // Neighbouring bytes differ by 7 and the pattern repeats only after 256 bytes, so a font
        // loaded a byte or a row out of place gives wrong values.
        for (std::size_t i = 0; i < size; ++i) std::fputc(static_cast<int>((i * 7 + 1) & 0xFF), f);
        std::fclose(f);
        return path;
    }
    // The test's name is part of the path, so that tests of this fixture do not remove each
    // other's files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("pc_font_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(FontFiles, LoadsFullAndHalfFontsAndRefusesOtherSizesWholly) {
    std::string error;
    ASSERT_TRUE(pc->load_font_file(write_file("full.fnt", 2048).c_str(), error)) << error;
    EXPECT_EQ(pc->font_row(0, 0), 1);
    // Row 3 of glyph 65 is byte 523 of the file: 523 * 7 + 1 = 3662, whose low byte is 4Eh.
    EXPECT_EQ(pc->font_row('A', 3), ((65 * 8 + 3) * 7 + 1) & 0xFF);
    EXPECT_EQ(pc->read_byte(pc_addr::font_segment, pc_addr::font_offset + 1023),
              (1023 * 7 + 1) & 0xFF);
    // Byte 1024 of the file is 1, not 0, so reading 0 here shows that the upper half of a full
    // font stays out of the ROM area.
    EXPECT_EQ(pc->read_byte(pc_addr::font_segment, pc_addr::font_offset + 1024), 0)
        << "glyph 128 is not in the ROM";

    std::vector<std::uint8_t> half(1024, 0x3C);
    ASSERT_TRUE(pc->load_font(half.data(), half.size(), error)) << error;
    EXPECT_EQ(pc->font_row('Z', 7), 0x3C);

    // A copy of the font as the last good load left it, every byte 3Ch. Each refused load below is
    // compared with it, so even a partly copied font would show.
    const std::vector<std::uint8_t> before = [&] {
        std::vector<std::uint8_t> v;
        for (int c = 0; c < 128; ++c)
            for (int r = 0; r < 8; ++r) v.push_back(pc->font_row(c, r));
        return v;
    }();
    auto unchanged = [&] {
        for (int c = 0; c < 128; ++c)
            for (int r = 0; r < 8; ++r)
                if (pc->font_row(c, r) != before[static_cast<std::size_t>(c * 8 + r)]) return false;
        return true;
    };

    // The bytes are FFh, unlike the 3Ch in place, so a single one that got through would be
    // noticed.
    std::vector<std::uint8_t> odd(1000, 0xFF);
    EXPECT_FALSE(pc->load_font(odd.data(), odd.size(), error));
    EXPECT_NE(error.find("1000 bytes"), std::string::npos) << error;
    EXPECT_NE(error.find("2048"), std::string::npos) << error;
    EXPECT_TRUE(unchanged());

    // Too short, one byte too long, and empty. The message must give the true size, so 2049 must
    // not be cut down to 2048 and accepted.
    for (std::size_t size : {std::size_t{1000}, std::size_t{2049}, std::size_t{0}}) {
        const std::string path = write_file("odd.fnt", size);
        EXPECT_FALSE(pc->load_font_file(path.c_str(), error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(std::to_string(size) + " bytes"), std::string::npos) << error;
        EXPECT_TRUE(unchanged());
    }

    // The directory exists by now, made by write_file, so it is the file alone that is missing.
    const std::string missing = (dir / "missing.fnt").string();
    EXPECT_FALSE(pc->load_font_file(missing.c_str(), error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // On Linux a directory can be opened for reading and fails only when it is read, so a
    // successful open is not enough to go by.
    EXPECT_FALSE(pc->load_font_file(dir.string().c_str(), error)) << "a directory is no font";
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(unchanged());

    // Row 0 of T goes from the loaded 3Ch back to 7Eh, so the built-in glyphs outlast the loading
    // of another font.
    pc->use_builtin_font();
    EXPECT_EQ(pc->font_row('T', 0), 0x7E);
}

}  // namespace
}  // namespace sparkshow
