// The screen CRC kept up to date as video bytes change: against the full CRC
// after changes anywhere in the image, clears, every kind of write and both
// plotting paths, and when tracking starts on a picture already drawn.
#include "pc/screen_crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pc/crc32.h"
#include "pc/emulated_pc.h"
#include "services/plotter.h"
#include "support/pc_runs.h"
#include "world.h"

namespace sparkshow {
namespace {

using test::gc;
using test::set_mode;
using test::world_on;

TEST(ScreenCrc, FollowsChangedGroupsAnywhereAndClears) {
    std::mt19937_64 random(99);
    std::vector<std::uint8_t> image(ScreenCrc::image_bytes);
    for (auto& b : image) b = static_cast<std::uint8_t>(random() & 0x0F);
    ScreenCrc crc(image);
    ASSERT_EQ(crc.value(), crc32(image));

    auto change = [&](std::size_t offset, std::uint64_t delta) {
        std::uint64_t group;
        std::memcpy(&group, &image[offset * 8], sizeof group);
        group ^= delta;
        std::memcpy(&image[offset * 8], &group, sizeof group);
        crc.change(offset, ScreenCrc::little_endian(delta));
    };
    // The first and last groups, single bits at either end of a group, all of it.
    change(0, 1);
    EXPECT_EQ(crc.value(), crc32(image));
    change(ScreenCrc::groups - 1, std::uint64_t{1} << 63);
    EXPECT_EQ(crc.value(), crc32(image));
    change(12345, ~std::uint64_t{0});
    EXPECT_EQ(crc.value(), crc32(image));
    // Many changes, some to one group more than once, read now and then.
    for (int i = 0; i < 3000; ++i) {
        change(random() % ScreenCrc::groups, random());
        if (i % 500 == 0) {
            ASSERT_EQ(crc.value(), crc32(image)) << "change " << i;
        }
    }
    EXPECT_EQ(crc.value(), crc32(image));
    change(12345, 0);  // no change at all
    EXPECT_EQ(crc.value(), crc32(image));

    std::fill(image.begin(), image.end(), std::uint8_t{0});
    crc.cleared();
    EXPECT_EQ(crc.value(), crc32(image));
    change(700, 0x0F0E0D0C0B0A0908u);
    EXPECT_EQ(crc.value(), crc32(image));
}

// The products a caller gathers itself (the plotting entries do, with or
// without the processor's carry-less multiply) and folds in afterwards.
TEST(ScreenCrc, SumsGatheredApartFoldInAsTheChangesThemselves) {
    std::mt19937_64 random(3);
    std::vector<std::uint8_t> image(ScreenCrc::image_bytes);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    ScreenCrc crc(image);
    for (int round = 0; round < 20; ++round) {
        ScreenCrc::Sum sum;
        for (int i = 0; i < 200; ++i) {
            const std::size_t offset =
                i == 0 ? 0 : (i == 1 ? ScreenCrc::groups - 1 : random() % ScreenCrc::groups);
            const std::uint64_t delta = i == 2 ? ~std::uint64_t{0} : random();
            std::uint64_t group;
            std::memcpy(&group, &image[offset * 8], sizeof group);
            group ^= delta;
            std::memcpy(&image[offset * 8], &group, sizeof group);
            ScreenCrc::add(sum, ScreenCrc::little_endian(delta), crc.factors()[offset]);
        }
        crc.fold(sum);
        ASSERT_EQ(crc.value(), crc32(image)) << "round " << round;
    }
}

constexpr std::uint16_t vseg = pc_addr::video_segment;

// One kind of traffic a screen sees, on a PC in graphics mode.
struct Traffic {
    const char* what;
    void (*send)(EmulatedPc& pc, World& w, std::mt19937& random);
};

const Traffic traffic[] = {
    {"writes in mode 0 under masks",
     [](EmulatedPc& pc, World&, std::mt19937& random) {
         for (int i = 0; i < 2000; ++i) {
             gc(pc, 8, static_cast<std::uint8_t>(random()));
             pc.port_out(pc_addr::seq_index, 2);
             pc.port_out(pc_addr::seq_data, static_cast<std::uint8_t>(random()));
             pc.write_byte(vseg, static_cast<std::uint16_t>(random() % 28000),
                           static_cast<std::uint8_t>(random()));
         }
         gc(pc, 8, 0xFF);
     }},
    {"write modes 1 and 2 and set/reset",
     [](EmulatedPc& pc, World&, std::mt19937& random) {
         for (int i = 0; i < 2000; ++i) {
             gc(pc, 5, static_cast<std::uint8_t>(random() % 3));
             gc(pc, 0, static_cast<std::uint8_t>(random()));
             gc(pc, 1, static_cast<std::uint8_t>(random()));
             (void)pc.read_byte(vseg, static_cast<std::uint16_t>(random() % 28000));
             pc.write_byte(vseg, static_cast<std::uint16_t>(random() % 28000),
                           static_cast<std::uint8_t>(random()));
         }
         gc(pc, 5, 0);
         gc(pc, 1, 0);
     }},
    {"sparks",
     [](EmulatedPc&, World& w, std::mt19937& random) {
         for (int i = 0; i < 3000; ++i) {
             plot_spark(w, static_cast<int>(random() % (640 << 5)),
                        static_cast<int>(random() % (350 << 5)), static_cast<int>(random() % 16),
                        static_cast<int>(random() % 7));
         }
     }},
    {"a clear", [](EmulatedPc&, World& w, std::mt19937&) { clear_screen(w); }},
    {"a mode set that keeps video memory, then one that clears it",
     [](EmulatedPc& pc, World&, std::mt19937&) {
         set_mode(pc, 0x0090);
         set_mode(pc, 0x0010);
     }},
};

TEST(ScreenCrc, TheEmulatedPcTracksEveryWayTheScreenChanges) {
    for (const bool attached : {false, true}) {
        EmulatedPc pc;
        auto w = world_on(pc, attached);
        set_mode(pc, 0x0010);
        std::mt19937 random(5);
        traffic[0].send(pc, *w, random);  // tracking starts on a picture
        pc.track_screen_crc(true);
        ASSERT_TRUE(pc.tracks_screen_crc());
        for (const Traffic& t : traffic) {
            t.send(pc, *w, random);
            ASSERT_EQ(pc.screen_crc(), crc32(pc.index_image()))
                << t.what << (attached ? ", attached" : "");
            traffic[2].send(pc, *w, random);
            ASSERT_EQ(pc.screen_crc(), crc32(pc.index_image()))
                << "sparks after " << t.what << (attached ? ", attached" : "");
        }
        pc.track_screen_crc(false);
        EXPECT_FALSE(pc.tracks_screen_crc());
        traffic[2].send(pc, *w, random);
        EXPECT_EQ(pc.screen_crc(), crc32(pc.index_image()));
    }
}

}  // namespace
}  // namespace sparkshow
