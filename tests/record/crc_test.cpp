// The recorder's fast CRC agrees with the plain one at every length, offset
// and starting value, on both of its paths; and the emulated PC's tracked
// screen CRC, which the trace prints, is the full CRC in every frame of
// whole shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "fast_crc32.h"
#include "pc/crc32.h"
#include "pc/emulated_pc.h"
#include "show/show.h"
#include "world.h"

namespace sparkshow::record {
namespace {

TEST(FastCrc, CheckValue) {
    constexpr std::string_view check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(fast_crc32(bytes, check.size()), 0xCBF43926u);
    EXPECT_EQ(table_crc32(bytes, check.size()), 0xCBF43926u);
}

TEST(FastCrc, MatchesThePlainCrc) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(230'000);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 1100; ++n) lengths.push_back(n);  // every tail and block count
    for (const std::size_t n : {4095u, 4096u, 4097u, 65'536u, 224'000u, 229'000u})
        lengths.push_back(n);
    for (const std::size_t n : lengths) {
        const std::size_t offset = random() % 64;
        const std::uint32_t start = n % 3 == 0 ? 0 : static_cast<std::uint32_t>(random());
        const std::uint32_t want = crc32(data.data() + offset, n, start);
        ASSERT_EQ(fast_crc32(data.data() + offset, n, start), want)
            << "length " << n << " offset " << offset;
        ASSERT_EQ(table_crc32(data.data() + offset, n, start), want)
            << "length " << n << " offset " << offset;
    }
}

TEST(FastCrc, InPiecesAsInOne) {
    std::vector<std::uint8_t> screen(224'000);
    for (std::size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<std::uint8_t>((i * 7919) % 16);
    const std::uint32_t whole = fast_crc32(screen);
    std::uint32_t pieces = 0;
    for (std::size_t at = 0; at < screen.size(); at += 640 * 7) {
        pieces = fast_crc32(
            std::span(screen).subspan(at, std::min<std::size_t>(640 * 7, screen.size() - at)),
            pieces);
    }
    EXPECT_EQ(pieces, whole);
    EXPECT_EQ(whole, crc32(screen));
}

// Tracks the screen CRC from the first frame and holds it against the full
// CRC at every frame's end.
class CrcWatch final : public PcListener {
public:
    std::uint64_t frames = 0;
    std::uint64_t first_wrong = 0;  // 0: none
    std::uint32_t last = 0;

    bool frame_start(EmulatedPc& pc) override {
        pc.track_screen_crc(true);
        if (pc.frame_count() == 700 || pc.frame_count() == 760) (void)pc.push_key(' ');
        return true;
    }
    void frame_end(EmulatedPc& pc, bool) override {
        ++frames;
        last = pc.screen_crc();
        if (last != fast_crc32(pc.index_image()) && first_wrong == 0) first_wrong = frames;
    }
};

TEST(TrackedScreenCrc, IsTheFullCrcInEveryFrameOnBothPlottingPaths) {
    for (const std::uint16_t seed : {1234, 2024}) {
        std::uint32_t last[2];
        for (const bool attached : {false, true}) {
            auto world = std::make_unique<World>();
            EmulatedPc pc;
            pc.set_clock_word(seed);
            CrcWatch watch;
            pc.set_listener(&watch);
            if (attached) attach(*world, pc);
            const char* argv[] = {"sparkshow", nullptr};
            (void)program_main(*world, pc, 1, argv);
            EXPECT_GT(watch.frames, 700u);
            EXPECT_EQ(watch.first_wrong, 0u)
                << "seed " << seed << (attached ? ", attached" : ", register level");
            last[attached] = watch.last;
        }
        EXPECT_EQ(last[1], last[0]);
    }
}

}  // namespace
}  // namespace sparkshow::record
