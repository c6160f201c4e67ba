// The emulated PC's record of the video bytes written: which accesses set
// its bits, and that over whole shows it names every byte whose pixels
// changed, and few more.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/emulated_pc.h"
#include "show/show.h"
#include "support/pc_runs.h"
#include "world.h"

namespace sparkshow {
namespace {

using test::set_mode;

constexpr std::uint16_t vseg = pc_addr::video_segment;

bool written(const EmulatedPc& pc, std::size_t offset) {
    return (pc.video_writes()[offset / 64] >> (offset % 64) & 1u) != 0;
}

std::size_t count_written(const EmulatedPc& pc) {
    std::size_t n = 0;
    for (std::uint64_t w : pc.video_writes()) n += static_cast<std::size_t>(std::popcount(w));
    return n;
}

TEST(VideoWrites, NameTheBytesStoredAndTheScreenCleared) {
    EmulatedPc pc;
    ASSERT_EQ(pc.video_writes().size(), EmulatedPc::video_write_words);
    EXPECT_EQ(count_written(pc), 0u);

    // Entering graphics clears video memory: every byte, and no bit beyond.
    set_mode(pc, 0x10);
    EXPECT_EQ(count_written(pc), plane_bytes);
    EXPECT_TRUE(written(pc, 0));
    EXPECT_TRUE(written(pc, plane_bytes - 1));
    pc.clear_video_writes();
    EXPECT_EQ(count_written(pc), 0u);

    // What does not store a video byte leaves no mark.
    (void)pc.read_byte(vseg, 100);
    pc.write_byte(vseg, static_cast<std::uint16_t>(plane_bytes), 0xFF);  // past the planes
    pc.write_byte(0x0040, 0x0017, 0xFF);                                 // other memory
    pc.port_out(pc_addr::gc_index, 8);
    pc.port_out(pc_addr::gc_data, 0x0F);
    set_mode(pc, 0x90);  // graphics again, video memory kept
    EXPECT_EQ(count_written(pc), 0u);

    // A store marks its byte, even one that leaves the pixels as they were.
    pc.write_byte(vseg, 1234, 0x00);
    pc.write_byte(vseg, 27999, 0x81);
    pc.write_byte(0xA001, 0x0000, 0x42);  // the same byte 16 as A000:0010
    EXPECT_EQ(count_written(pc), 3u);
    EXPECT_TRUE(written(pc, 1234));
    EXPECT_TRUE(written(pc, 27999));
    EXPECT_TRUE(written(pc, 16));
    EXPECT_FALSE(written(pc, 1235));
}

// At each frame's end the record holds every byte whose pixels differ from
// the last frame's, then is cleared for the next.
class Check final : public PcListener {
public:
    std::vector<std::uint8_t> last;
    std::size_t frames = 0;
    std::size_t changed_bytes = 0;
    std::size_t written_bytes = 0;
    bool missed = false;

    void frame_end(EmulatedPc& pc, bool) override {
        const auto image = pc.index_image();
        if (!last.empty()) {
            for (std::size_t o = 0; o < plane_bytes && !missed; ++o) {
                if (std::memcmp(&image[o * 8], &last[o * 8], 8) == 0) continue;
                ++changed_bytes;
                if (!written(pc, o)) {
                    missed = true;
                    ADD_FAILURE() << "frame " << frames << ": byte " << o << " changed unrecorded";
                }
            }
            written_bytes += count_written(pc);
        }
        last.assign(image.begin(), image.end());
        pc.clear_video_writes();
        ++frames;
    }
};

TEST(VideoWrites, HoldEveryChangedByteOfWholeShowsOnBothPaths) {
    for (const bool attached : {false, true}) {
        for (const std::uint16_t seed : {1234, 40001}) {
            auto world = std::make_unique<World>();
            EmulatedPc pc;
            pc.set_clock_word(seed);
            Check check;
            pc.set_listener(&check);
            if (attached) {
                attach(*world, pc);
            } else {
                world->pc = &pc;
            }
            const char* argv[] = {"sparkshow", nullptr};
            (void)program_main(*world, pc, 1, argv);
            ASSERT_FALSE(check.missed) << "seed " << seed << (attached ? " attached" : "");
            ASSERT_GT(check.frames, 500u);
            EXPECT_GT(check.changed_bytes, check.frames);
            // Sparks are drawn and erased: what was written is more than what
            // changed, but nowhere near the whole screen every frame.
            EXPECT_GE(check.written_bytes, check.changed_bytes);
            EXPECT_LT(check.written_bytes, check.frames * plane_bytes / 20)
                << "seed " << seed << (attached ? " attached" : "");
        }
    }
}

}  // namespace
}  // namespace sparkshow
