/*
 * Checks the exact order of port and video memory accesses that plotting and clearing make, by
 * comparing the fake PC's log with a list built by hand. byte_access appends the accesses of one
 * byte, built from out, read and write. Whole logs are compared, so a test must begin with an
 * empty one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../support/fake_pc.h"
#include "services/plotter.h"
#include "show/show.h"

namespace sparkshow {
namespace {

using test::Access;

struct PlotterSequence : test::StartedWorld {};

Access out(std::uint16_t port, std::uint8_t value) { return {Access::out, port, value}; }
Access read(std::uint16_t offset) { return {Access::read, offset, 0}; }
Access write(std::uint16_t offset) { return {Access::write, offset, 0xFF}; }

// The adapter accesses of one video byte: bit mask, read, map mask, write.
void byte_access(std::vector<Access>& v, std::uint8_t mask, std::uint16_t offset,
                 std::uint8_t colour) {
    // The read loads the adapter's latches, which supply the pixels the mask leaves out, so it has
    // to come before the write.
    v.insert(v.end(), {out(0x3CE, 8), out(0x3CF, mask), read(offset), out(0x3C4, 2),
                       out(0x3C5, colour), write(offset)});
}

TEST_F(PlotterSequence, WorkedExampleSizeFourAcrossAByteBoundary) {
    // Centre pixel (6, 100): sub-pixel (192, 3200).
    plot_spark(w, 6 * 32, 100 * 32, 12, 4);
    // Register 3 set to 0x18 selects XOR, so the same spark plotted again erases itself.
    std::vector<Access> want = {out(0x3CE, 3), out(0x3CF, 0x18)};
    // Rows 97..103: columns 6, 5..7, 4..8, 3..9, 4..8, 5..7, 6.
    byte_access(want, 0x02, 97 * 80, 12);
    // Bit 7 is a byte's leftmost pixel: columns 5..7 give 0x07, and in the next row column 8
    // spills into the following byte as 0x80.
    byte_access(want, 0x07, 98 * 80, 12);
    byte_access(want, 0x0F, 99 * 80, 12);
    byte_access(want, 0x80, 99 * 80 + 1, 12);
    byte_access(want, 0x1F, 8000, 12);
    byte_access(want, 0xC0, 8001, 12);
    byte_access(want, 0x0F, 7920 + 160, 12);
    byte_access(want, 0x80, 7921 + 160, 12);
    byte_access(want, 0x07, 102 * 80, 12);
    byte_access(want, 0x02, 103 * 80, 12);
    want.insert(want.end(), {out(0x3CE, 3), out(0x3CF, 0x00), out(0x3CE, 8), out(0x3CF, 0xFF),
                             out(0x3C4, 2), out(0x3C5, 0xFF)});
    EXPECT_EQ(pc.log, want);
}

TEST_F(PlotterSequence, ClipBoundsAreInclusiveInSubPixelUnits) {
    struct Case {
        int x, y;
        bool drawn;
    };
    // The limits are 5 * 32 = 160, 634 * 32 = 20288 and 344 * 32 = 11008; 20289 is still in pixel
    // column 634 but is refused.
    const Case cases[] = {
        {160, 160, true},   {20288, 11008, true}, {20289, 5000, false}, {159, 5000, false},
        {5000, 159, false}, {5000, 11009, false}, {20288, 160, true},   {-5000, -5000, false},
    };
    for (const Case& c : cases) {
        pc.log.clear();
        plot_spark(w, c.x, c.y, 9, 2);
        EXPECT_EQ(!pc.log.empty(), c.drawn) << c.x << "," << c.y;
    }
}

TEST_F(PlotterSequence, SizeZeroStillSetsAndRestoresTheMode) {
    plot_spark(w, 5000, 5000, 9, 0);
    const std::vector<Access> want = {out(0x3CE, 3), out(0x3CF, 0x18), out(0x3CE, 3),
                                      out(0x3CF, 0), out(0x3CE, 8),    out(0x3CF, 0xFF),
                                      out(0x3C4, 2), out(0x3C5, 0xFF)};
    EXPECT_EQ(pc.log, want);
}

TEST_F(PlotterSequence, ClearWritesEveryOffsetOnceInOrder) {
    clear_screen(w);
    // 80 bytes by 350 rows, with no port access among them.
    ASSERT_EQ(pc.log.size(), 28000u);
    for (std::size_t i = 0; i < pc.log.size(); ++i) {
        ASSERT_EQ(pc.log[i], (Access{Access::write, static_cast<std::uint16_t>(i), 0}));
    }
}

}  // namespace
}  // namespace sparkshow
