// The kit's record of what changed on the screen, from the emulated PC's
// record of the video bytes it wrote.
#include "host/screen_changes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/emulated_pc.h"
#include "support/pc_runs.h"

namespace sparkshow {
namespace {

constexpr std::uint16_t vseg = pc_addr::video_segment;

// A group as (index, first pixel, last pixel), to compare lists: the index
// is that of its video byte, row * 80 + column.
struct Seen {
    std::uint32_t index;
    int first, last;
    friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.index << " " << s.first << ".." << s.last << "}";
}

std::vector<Seen> seen(const ScreenChanges& c) {
    std::vector<Seen> out;
    for (const ScreenChanges::Group& g : c.groups())
        out.push_back({g.row * 80u + g.column, g.first, g.last});
    return out;
}

// The PC's writes since the last frame, noted and cleared as a host does at
// a frame's end.
void end_frame(EmulatedPc& pc, ScreenChanges& c) {
    c.note(pc.video_writes());
    pc.clear_video_writes();
}

// A PC in the show's graphics mode whose screen the record has taken.
struct Fixture {
    EmulatedPc pc;
    ScreenChanges changes;
    Fixture() {
        test::set_mode(pc, 0x10);
        end_frame(pc, changes);
        changes.take(pc.index_image().data());
    }
    void take() { changes.take(pc.index_image().data()); }
};

TEST(ScreenChanges, TheFirstTakeAndOneAfterForgetFindTheWholeScreen) {
    ScreenChanges c;
    const std::vector<std::uint8_t> image(ScreenChanges::group_count * 8, 3);
    c.take(image.data());
    EXPECT_TRUE(c.whole());
    EXPECT_TRUE(c.any());
    EXPECT_TRUE(c.groups().empty());
    EXPECT_EQ(c.rows_begin(), 0);
    EXPECT_EQ(c.rows_end(), screen_height);
    EXPECT_EQ(c.image()[12345], 3);  // kept
    c.take(image.data());
    EXPECT_FALSE(c.whole());
    c.forget();
    c.take(image.data());
    EXPECT_TRUE(c.whole());
}

TEST(ScreenChanges, NothingWrittenOrWrittenAsItWasIsNoChange) {
    Fixture f;
    end_frame(f.pc, f.changes);
    f.take();
    EXPECT_FALSE(f.changes.any());
    EXPECT_FALSE(f.changes.whole());
    EXPECT_EQ(f.changes.rows_begin(), f.changes.rows_end());

    // A store of what the byte already holds is noted, compared, and not listed.
    f.pc.write_byte(vseg, 4000, 0x00);
    end_frame(f.pc, f.changes);
    f.take();
    EXPECT_FALSE(f.changes.any());
}

TEST(ScreenChanges, AWriteListsItsGroupAndTheRowItIsOn) {
    struct Case {
        std::uint16_t offset;
        std::uint8_t bits;  // the leftmost pixel is bit 7
        Seen expected;
    };
    const std::vector<Case> cases = {
        {0, 0x10, {0, 3, 3}},                // the first group, one pixel
        {4000 + 17, 0x81, {4017, 0, 7}},     // row 50: both ends of a group
        {27999, 0x03, {27999, 6, 7}},        // the last group on the screen
        {80 * 349, 0x40, {80 * 349, 1, 1}},  // the last row's first group
    };
    for (const Case& c : cases) {
        Fixture f;
        f.pc.write_byte(vseg, c.offset, c.bits);
        end_frame(f.pc, f.changes);
        f.take();
        EXPECT_EQ(seen(f.changes), std::vector<Seen>{c.expected}) << c.offset;
        EXPECT_EQ(f.changes.rows_begin(), c.offset / 80) << c.offset;
        EXPECT_EQ(f.changes.rows_end(), c.offset / 80 + 1) << c.offset;
        EXPECT_EQ(f.changes.image()[std::size_t{c.offset} * 8 + 7], (c.bits & 1) != 0 ? 15 : 0);
    }
}

TEST(ScreenChanges, AClearedScreenListsEveryGroupThatWasLit) {
    Fixture f;
    for (std::uint16_t o : {5, 900, 27000}) f.pc.write_byte(vseg, o, 0xFF);
    end_frame(f.pc, f.changes);
    f.take();
    ASSERT_EQ(f.changes.groups().size(), 3u);
    // Setting the mode again clears the screen: the PC names every byte, and
    // the groups that were lit are the ones that changed.
    test::set_mode(f.pc, 0x10);
    end_frame(f.pc, f.changes);
    f.take();
    EXPECT_EQ(seen(f.changes), (std::vector<Seen>{{5, 0, 7}, {900, 0, 7}, {27000, 0, 7}}));
    EXPECT_EQ(f.changes.rows_begin(), 0);
    EXPECT_EQ(f.changes.rows_end(), 27000 / 80 + 1);
}

TEST(ScreenChanges, NotesAddUpOverFramesUntilTaken) {
    Fixture f;
    f.pc.write_byte(vseg, 8000, 0x80);  // frame 1
    end_frame(f.pc, f.changes);
    f.pc.write_byte(vseg, 100, 0x01);  // frame 2
    f.pc.write_byte(vseg, 200, 0x01);
    end_frame(f.pc, f.changes);
    f.pc.write_byte(vseg, 200, 0x00);  // frame 3: back as it was
    end_frame(f.pc, f.changes);
    f.take();
    EXPECT_EQ(seen(f.changes), (std::vector<Seen>{{100, 7, 7}, {8000, 0, 0}}));
    // Taken: the next take starts afresh.
    end_frame(f.pc, f.changes);
    f.take();
    EXPECT_FALSE(f.changes.any());
}

TEST(ScreenChanges, OnlyGroupsNotedAreComparedUnlessNoneAreKnown) {
    Fixture f;
    f.pc.write_byte(vseg, 300, 0xF0);
    f.pc.clear_video_writes();  // the record is lost
    f.changes.note(f.pc.video_writes());
    f.take();
    EXPECT_FALSE(f.changes.any()) << "a group not noted is not looked at";
    f.pc.write_byte(vseg, 301, 0x0F);
    f.pc.clear_video_writes();
    f.changes.take_all(f.pc.index_image().data());  // every group compared
    EXPECT_EQ(seen(f.changes), (std::vector<Seen>{{300, 0, 3}, {301, 4, 7}}));
}

}  // namespace
}  // namespace sparkshow
