// The emulated PC's own plotting entries (attach) against the register-level
// path: the same registers, latches, planes, index image, record of video
// writes, work, speaker edges and access log after every call, on single sparks from odd adapter
// states and on whole shows frame by frame; and a relay in the PC's place still sees every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/crc32.h"
#include "pc/emulated_pc.h"
#include "services/plotter.h"
#include "show/show.h"
#include "support/pc_runs.h"
#include "world.h"

namespace sparkshow {
namespace {

using test::gc;
using test::seq;
using test::world_on;

constexpr std::uint16_t vseg = pc_addr::video_segment;

// Everything of the PC the plotter can change, compared whole.
struct State {
    std::vector<std::uint8_t> planes;  // plane 0, then 1, 2, 3
    std::vector<std::uint8_t> image;
    std::array<std::uint8_t, EmulatedPc::gc_register_count> gc{};
    std::array<std::uint8_t, EmulatedPc::seq_register_count> seq{};
    std::uint8_t gc_index = 0;
    std::uint8_t seq_index = 0;
    std::array<std::uint8_t, plane_count> latches{};
    std::vector<std::uint64_t> writes;
    std::uint64_t work = 0;
    std::vector<Access> log;
    bool operator==(const State&) const = default;
};

State state_of(const EmulatedPc& pc) {
    State s;
    for (std::size_t p = 0; p < plane_count; ++p)
        s.planes.insert(s.planes.end(), pc.plane(p).begin(), pc.plane(p).end());
    s.image.assign(pc.index_image().begin(), pc.index_image().end());
    for (std::size_t i = 0; i < s.gc.size(); ++i) s.gc[i] = pc.gc_register(i);
    for (std::size_t i = 0; i < s.seq.size(); ++i) s.seq[i] = pc.seq_register(i);
    s.gc_index = pc.gc_index();
    s.seq_index = pc.seq_index();
    for (std::size_t p = 0; p < plane_count; ++p) s.latches[p] = pc.latch(p);
    s.writes.assign(pc.video_writes().begin(), pc.video_writes().end());
    s.work = pc.total_work();
    s.log = pc.access_log();
    return s;
}

// A PC in graphics mode whose planes hold a different pseudo-random byte at
// every offset, so that each plane bit the plotter flips shows.
void prepare(EmulatedPc& pc) {
    Regs r;
    r.ax = 0x0010;
    pc.raise_interrupt(pc_addr::int_video, r, r);
    std::uint32_t seed = 12345;
    for (std::uint8_t p = 0; p < 4; ++p) {
        pc.port_out(pc_addr::seq_index, 2);
        pc.port_out(pc_addr::seq_data, static_cast<std::uint8_t>(1u << p));
        for (std::uint16_t o = 0; o < plane_bytes; ++o) {
            seed = seed * 1103515245u + 12345u;
            pc.write_byte(vseg, o, static_cast<std::uint8_t>(seed >> 16));
        }
    }
    pc.port_out(pc_addr::seq_index, 2);
    pc.port_out(pc_addr::seq_data, 0x0F);
}

struct Spark {
    int x, y, colour, size;  // x and y in pixels; the plotter gets them in sub-pixels
};

// How the adapter stands before the call, set the same way on both PCs.
struct Before {
    const char* what;
    void (*set)(EmulatedPc& pc);
    bool log = false;
};

const Before befores[] = {
    {"resting", [](EmulatedPc&) {}},
    {"access log on", [](EmulatedPc&) {}, true},
    {"read mode 1 and other latches",
     [](EmulatedPc& pc) {
         gc(pc, 5, 0x08);
         gc(pc, 2, 0x05);
         (void)pc.read_byte(vseg, 777);
     }},
    {"rotate, function and masks left set",
     [](EmulatedPc& pc) {
         gc(pc, 3, 0x0D);
         gc(pc, 8, 0x3C);
         seq(pc, 2, 0x06);
         gc(pc, 4, 0x02);
     }},
    {"index registers beyond the registers",
     [](EmulatedPc& pc) {
         pc.port_out(pc_addr::gc_index, 0x0C);
         pc.port_out(pc_addr::seq_index, 0x06);
     }},
    {"write mode 1", [](EmulatedPc& pc) { gc(pc, 5, 0x01); }},
    {"write mode 2", [](EmulatedPc& pc) { gc(pc, 5, 0x02); }},
    {"write mode 3", [](EmulatedPc& pc) { gc(pc, 5, 0x03); }},
    {"set/reset in two planes",
     [](EmulatedPc& pc) {
         gc(pc, 0, 0x09);
         gc(pc, 1, 0x05);
     }},
    {"set/reset enable only beyond the planes", [](EmulatedPc& pc) { gc(pc, 1, 0xF0); }},
    // Last, as it stays so: no record of the bytes written is kept.
    {"video writes not noted", [](EmulatedPc& pc) { pc.note_video_writes(false); }},
};

const Spark sparks[] = {
    {100, 50, 11, 1},   {100, 50, 11, 2},  {333, 201, 9, 4},    {7, 5, 15, 4},
    {634, 344, 12, 5},  {320, 175, 0, 3},  {320, 175, 0x1B, 3}, {320, 175, 255, 6},
    {200, 100, 7, 0},   {200, 100, 7, -3}, {4, 100, 7, 3},      {200, 345, 7, 3},
    {300, 340, 13, 14},  // rows past the last: offsets beyond video memory
    {300, 8, 13, 14},    // rows above the first: offsets wrap to beyond it
    {320, 175, 6, 330},  // offsets wrap round 64 KiB back into video memory
};

TEST(AttachedPlotting, EachSparkLeavesThePcAsTheRegisterLevelPathDoes) {
    EmulatedPc reference;
    EmulatedPc attached;
    prepare(reference);
    prepare(attached);
    ASSERT_EQ(state_of(reference), state_of(attached));
    auto ref_world = world_on(reference, false);
    auto att_world = world_on(attached, true);
    for (const Before& before : befores) {
        for (EmulatedPc* pc : {&reference, &attached}) {
            before.set(*pc);
            pc->enable_access_log(before.log);
            pc->clear_access_log();
        }
        for (const Spark& s : sparks) {
            reference.clear_video_writes();
            attached.clear_video_writes();
            plot_spark(*ref_world, s.x << 5, s.y << 5, s.colour, s.size);
            plot_spark(*att_world, s.x << 5, s.y << 5, s.colour, s.size);
            ASSERT_EQ(state_of(attached), state_of(reference))
                << before.what << ": spark at " << s.x << "," << s.y << " colour " << s.colour
                << " size " << s.size;
        }
        for (EmulatedPc* pc : {&reference, &attached}) {
            pc->enable_access_log(false);
            gc(*pc, 0, 0);
            gc(*pc, 1, 0);
            gc(*pc, 5, 0);
        }
    }
    // The sparks did change the planes, by more than the work count.
    EmulatedPc untouched;
    prepare(untouched);
    EXPECT_NE(state_of(attached).planes, state_of(untouched).planes);
}

// Every size up to 5 centred on each pixel of two video bytes, in the middle
// of the screen and where the diamond reaches past video memory's ends or
// wraps round a row's, one after another (so each spark starts where the
// last left the registers) and with the screen CRC tracked.
TEST(AttachedPlotting, EverySmallSparkAtEveryPixelOfAByteLeavesThePcAsTheRegisterLevelPathDoes) {
    EmulatedPc reference;
    EmulatedPc attached;
    prepare(reference);
    prepare(attached);
    reference.track_screen_crc(true);
    attached.track_screen_crc(true);
    auto ref_world = world_on(reference, false);
    auto att_world = world_on(attached, true);
    // The show's clip rectangle keeps centres off the edges: these go past it.
    for (World* w : {ref_world.get(), att_world.get()}) {
        w->clip_x_min = 0;
        w->clip_x_max = 639 << 5;
        w->clip_y_min = 0;
        w->clip_y_max = 349 << 5;
    }
    const int rows[] = {0, 1, 3, 175, 346, 348, 349};
    const int columns[] = {0, 320, 632};
    int plotted = 0;
    for (const int y : rows) {
        for (const int column : columns) {
            for (int pixel = 0; pixel < 16; ++pixel) {
                for (int size = 1; size <= 5; ++size) {
                    const int x = column + pixel;
                    const int colour = (x + y + size) % 16;
                    plot_spark(*ref_world, x << 5, y << 5, colour, size);
                    plot_spark(*att_world, x << 5, y << 5, colour, size);
                    ++plotted;
                    ASSERT_EQ(state_of(attached), state_of(reference))
                        << "spark at " << x << "," << y << " colour " << colour << " size " << size;
                    ASSERT_EQ(attached.screen_crc(), reference.screen_crc())
                        << "spark at " << x << "," << y << " size " << size;
                }
            }
        }
    }
    EXPECT_EQ(plotted, 7 * 3 * 16 * 5);
    EXPECT_EQ(attached.screen_crc(), crc32(attached.index_image()));
}

TEST(AttachedPlotting, TheClearLeavesThePcAsTheRegisterLevelPathDoes) {
    for (const Before& before : befores) {
        EmulatedPc reference;
        EmulatedPc attached;
        prepare(reference);
        prepare(attached);
        auto ref_world = world_on(reference, false);
        auto att_world = world_on(attached, true);
        for (EmulatedPc* pc : {&reference, &attached}) {
            before.set(*pc);
            (void)pc->read_byte(vseg, 4321);
            pc->enable_access_log(before.log);
            pc->clear_video_writes();
        }
        clear_screen(*ref_world);
        clear_screen(*att_world);
        ASSERT_EQ(state_of(attached), state_of(reference)) << before.what;
    }
    // The function and the masks decide what a clear leaves, and it is not
    // always black.
    EmulatedPc pc;
    prepare(pc);
    auto w = world_on(pc, true);
    seq(pc, 2, 0x03);
    clear_screen(*w);
    EXPECT_NE(pc.plane_byte(3, 100) | pc.plane_byte(3, 200) | pc.plane_byte(3, 300), 0);
    EXPECT_EQ(pc.plane_byte(0, 100) | pc.plane_byte(1, 200), 0);
}

// What a frame leaves, for comparing two runs of one show.
struct Frame {
    std::uint64_t image_hash = 0;
    std::uint64_t planes_hash = 0;
    std::vector<std::uint64_t> writes;  // since the frame before
    std::array<std::uint8_t, EmulatedPc::gc_register_count> gc{};
    std::array<std::uint8_t, EmulatedPc::seq_register_count> seq{};
    std::uint8_t gc_index = 0;
    std::uint8_t seq_index = 0;
    std::array<std::uint8_t, plane_count> latches{};
    std::uint64_t work = 0;
    std::vector<SpeakerEdge> edges;
    bool key_seen = false;
    bool operator==(const Frame&) const = default;
};

// FNV-1a over 64-bit words: a different picture gives a different hash.
std::uint64_t hash_words(const std::uint8_t* bytes, std::size_t n) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        h = (h ^ word) * 0x100000001B3u;
    }
    return h;
}

struct Key {
    std::uint64_t frame;
    std::uint8_t character, scan;
};

class Watch final : public PcListener {
public:
    Watch(std::vector<Key> keys, std::uint64_t noted_from)
        : keys_(std::move(keys)), noted_from_(noted_from) {}
    std::vector<Frame> frames;

    bool frame_start(EmulatedPc& pc) override {
        pc.note_video_writes(pc.frame_count() >= noted_from_);
        for (const Key& k : keys_) {
            if (k.frame == pc.frame_count()) (void)pc.push_keystroke(k.character, k.scan);
        }
        return true;
    }
    void frame_end(EmulatedPc& pc, bool key_seen) override {
        Frame f;
        f.image_hash = hash_words(pc.index_image().data(), pc.index_image().size());
        // The four planes as the PC keeps them, interleaved from plane 0's first byte.
        f.planes_hash = hash_words(&*pc.plane(0).begin(), plane_count * plane_bytes);
        f.writes.assign(pc.video_writes().begin(), pc.video_writes().end());
        pc.clear_video_writes();
        for (std::size_t i = 0; i < f.gc.size(); ++i) f.gc[i] = pc.gc_register(i);
        for (std::size_t i = 0; i < f.seq.size(); ++i) f.seq[i] = pc.seq_register(i);
        f.gc_index = pc.gc_index();
        f.seq_index = pc.seq_index();
        for (std::size_t p = 0; p < plane_count; ++p) f.latches[p] = pc.latch(p);
        f.work = pc.frame_work();
        f.edges.assign(pc.speaker_edges().begin(), pc.speaker_edges().end());
        f.key_seen = key_seen;
        frames.push_back(std::move(f));
    }

private:
    std::vector<Key> keys_;
    std::uint64_t noted_from_;
};

struct Show {
    std::uint16_t seed;
    std::vector<Key> keys;
    std::uint64_t noted_from = 0;  // the first frame whose video writes are noted
};

std::vector<Frame> run(const Show& show, bool attached, ProgramEnd& end) {
    auto world = std::make_unique<World>();
    EmulatedPc pc;
    pc.set_clock_word(show.seed);
    Watch watch(show.keys, show.noted_from);
    pc.set_listener(&watch);
    if (attached) attach(*world, pc);
    const char* argv[] = {"sparkshow", nullptr};
    end = program_main(*world, pc, 1, argv);
    return watch.frames;
}

TEST(AttachedPlotting, WholeShowsMatchTheRegisterLevelPathFrameByFrame) {
    const Show shows[] = {
        {1234, {}},
        {7, {{600, 'a', 0}, {640, 0, 59}, {700, 27, 1}}},  // the finale, then it again
        {40001, {{1500, ' ', 57}}},
        {1234, {}, 440},  // no record of the writes, then one from frame 440
    };
    for (const Show& show : shows) {
        ProgramEnd ref_end;
        ProgramEnd att_end;
        const std::vector<Frame> reference = run(show, false, ref_end);
        const std::vector<Frame> attached = run(show, true, att_end);
        ASSERT_GT(reference.size(), 500u) << "seed " << show.seed;
        ASSERT_EQ(attached.size(), reference.size()) << "seed " << show.seed;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            ASSERT_EQ(attached[i], reference[i]) << "seed " << show.seed << " frame " << i + 1;
        }
        EXPECT_EQ(att_end.status, ref_end.status);
        EXPECT_EQ(att_end.video_mode, ref_end.video_mode);
        // The show drew: frames differ from one another, and the writes
        // show as far as they are noted.
        EXPECT_NE(reference[200].image_hash, reference[400].image_hash);
        const auto written = [](const Frame& f) {
            return std::any_of(f.writes.begin(), f.writes.end(), [](std::uint64_t w) { return w; });
        };
        EXPECT_EQ(written(attached[400]), show.noted_from <= 401) << "seed " << show.seed;
        EXPECT_TRUE(written(attached[450])) << "seed " << show.seed;
    }
}

// Counts what reaches the PC through it.
class Counter final : public PcRelay<EmulatedPc> {
public:
    explicit Counter(EmulatedPc& pc) : PcRelay(pc) {}
    long ports = 0;
    long video_reads = 0;
    long video_writes = 0;
    void port_out(std::uint16_t port, std::uint8_t value) override {
        ++ports;
        PcRelay::port_out(port, value);
    }
    std::uint8_t read_byte(std::uint16_t segment, std::uint16_t offset) override {
        video_reads += segment == vseg;
        return PcRelay::read_byte(segment, offset);
    }
    void write_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override {
        video_writes += segment == vseg;
        PcRelay::write_byte(segment, offset, value);
    }
};

class StopAt final : public PcListener {
public:
    bool frame_start(EmulatedPc& pc) override { return pc.frame_count() <= 300; }
};

TEST(AttachedPlotting, ARelayInThePcsPlaceSeesEveryCall) {
    std::array<long, 3> counts[2];
    std::uint64_t work[2];
    for (const bool attached : {false, true}) {
        auto world = std::make_unique<World>();
        EmulatedPc pc;
        pc.set_clock_word(1234);
        StopAt stop;
        pc.set_listener(&stop);
        if (attached) attach(*world, pc);
        Counter counter(pc);
        const char* argv[] = {"sparkshow", nullptr};
        (void)program_main(*world, counter, 1, argv);
        counts[attached] = {counter.ports, counter.video_reads, counter.video_writes};
        work[attached] = pc.total_work();
    }
    EXPECT_GT(counts[0][1], 10'000);
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_EQ(work[1], work[0]);
}

}  // namespace
}  // namespace sparkshow
