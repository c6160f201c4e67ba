// The EGA adapter at register level: latches, functions, rotate, bit mask, map
// mask, read map, the other write and read modes, and the index image.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/emulated_pc.h"

namespace sparkshow {

void PrintTo(const Access& a, std::ostream* os) { *os << describe(a); }

namespace {

constexpr std::uint16_t vseg = pc_addr::video_segment;

class Ega : public ::testing::Test {
protected:
    void SetUp() override {
        Regs r;
        r.ax = 0x0010;
        pc->raise_interrupt(pc_addr::int_video, r, r);
    }
    void gc(std::uint8_t index, std::uint8_t value) {
        pc->port_out(pc_addr::gc_index, index);
        pc->port_out(pc_addr::gc_data, value);
    }
    void map_mask(std::uint8_t value) {
        pc->port_out(pc_addr::seq_index, 2);
        pc->port_out(pc_addr::seq_data, value);
    }
    // Stores one byte per plane at `offset` (in the resting state).
    void fill_planes(std::uint16_t offset, std::uint8_t p0, std::uint8_t p1, std::uint8_t p2,
                     std::uint8_t p3) {
        const std::uint8_t bytes[4] = {p0, p1, p2, p3};
        for (int p = 0; p < 4; ++p) {
            map_mask(static_cast<std::uint8_t>(1u << p));
            pc->write_byte(vseg, offset, bytes[p]);
        }
        map_mask(0x0F);
    }
    std::uint8_t plane_byte(int p, std::size_t offset) const {
        return pc->plane_byte(static_cast<std::size_t>(p), offset);
    }
    // The colour of pixel x of video byte `offset`, decoded from the planes.
    int decoded(std::size_t offset, int x) const {
        int c = 0;
        for (int p = 0; p < 4; ++p) c |= ((plane_byte(p, offset) >> (7 - x)) & 1) << p;
        return c;
    }
    void expect_index_image_matches_planes() const {
        for (std::size_t off = 0; off < plane_bytes; ++off) {
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(pc->index_image()[off * 8 + static_cast<std::size_t>(x)], decoded(off, x))
                    << "offset " << off << " pixel " << x;
            }
        }
    }

    std::unique_ptr<EmulatedPc> pc = std::make_unique<EmulatedPc>();
};

struct WriteCase {
    const char* what;
    std::uint8_t rotate_function;  // graphics controller register 3
    std::uint8_t bit_mask;
    std::uint8_t latch;
    std::uint8_t written;
    std::uint8_t stored;
};

// Hand-worked: latch CAh = 1100 1010, written A6h = 1010 0110.
const WriteCase write_cases[] = {
    {"replace", 0x00, 0xFF, 0xCA, 0xA6, 0xA6},
    {"and", 0x08, 0xFF, 0xCA, 0xA6, 0x82},
    {"or", 0x10, 0xFF, 0xCA, 0xA6, 0xEE},
    {"xor", 0x18, 0xFF, 0xCA, 0xA6, 0x6C},
    {"rotate 3: 81h becomes 30h", 0x03, 0xFF, 0xCA, 0x81, 0x30},
    {"rotate 2 then xor: 0Fh becomes C3h", 0x1A, 0xFF, 0xCA, 0x0F, 0x09},
    {"bit mask F0h keeps the low latch bits", 0x00, 0xF0, 0xCA, 0x00, 0x0A},
    {"xor FFh under mask 3Ch", 0x18, 0x3C, 0xCA, 0xFF, 0xF6},
    {"bit mask 0 stores the latch", 0x18, 0x00, 0xCA, 0xFF, 0xCA},
};

TEST_F(Ega, WriteMode0CombinesRotatedDataWithLatchUnderBitMask) {
    for (const WriteCase& c : write_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        fill_planes(100, c.latch, c.latch, c.latch, c.latch);
        pc->read_byte(vseg, 100);
        gc(3, c.rotate_function);
        gc(8, c.bit_mask);
        pc->write_byte(vseg, 100, c.written);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(plane_byte(p, 100), c.stored) << "plane " << p;
    }
}

TEST_F(Ega, ReadLoadsAllFourLatchesAndReadMapSelectsThePlaneReturned) {
    fill_planes(500, 0x11, 0x22, 0x44, 0x88);
    for (std::uint8_t p = 0; p < 4; ++p) {
        gc(4, p);
        EXPECT_EQ(pc->read_byte(vseg, 500), std::uint8_t(0x11u << p)) << "read map " << int(p);
    }
    EXPECT_EQ(pc->latch(0), 0x11);
    EXPECT_EQ(pc->latch(1), 0x22);
    EXPECT_EQ(pc->latch(2), 0x44);
    EXPECT_EQ(pc->latch(3), 0x88);

    // The latches, not the target byte, supply the kept bits: a write with bit
    // mask 0 copies offset 500 to offset 9 in all planes.
    gc(8, 0x00);
    pc->write_byte(vseg, 9, 0x00);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(plane_byte(p, 9), plane_byte(p, 500));
}

TEST_F(Ega, MapMaskSelectsThePlanesStored) {
    fill_planes(40, 0x0F, 0x0F, 0x0F, 0x0F);
    pc->read_byte(vseg, 40);
    map_mask(0x05);
    pc->write_byte(vseg, 40, 0xF0);
    EXPECT_EQ(plane_byte(0, 40), 0xF0);
    EXPECT_EQ(plane_byte(1, 40), 0x0F);
    EXPECT_EQ(plane_byte(2, 40), 0xF0);
    EXPECT_EQ(plane_byte(3, 40), 0x0F);
    // Only the low four bits count: FFh enables the four planes like 0Fh.
    map_mask(0xFF);
    EXPECT_EQ(pc->map_mask(), 0x0F);
    pc->write_byte(vseg, 40, 0x3C);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(plane_byte(p, 40), 0x3C);
}

TEST_F(Ega, IndexImageFollowsAWriteThatChangesOnlySomeBits) {
    fill_planes(8000, 0xFF, 0x00, 0xFF, 0x00);  // pixels 0..7 of row 100 are colour 5
    for (int x = 0; x < 8; ++x) ASSERT_EQ(pc->pixel(x, 100), 5);

    // The plotter's sequence for an exclusive-or with colour 9 on pixels 3 and 4.
    gc(3, 0x18);
    gc(8, 0x18);
    pc->read_byte(vseg, 8000);
    map_mask(9);
    pc->write_byte(vseg, 8000, 0xFF);
    const int want[8] = {5, 5, 5, 5 ^ 9, 5 ^ 9, 5, 5, 5};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pc->pixel(x, 100), want[x]) << "x " << x;
    EXPECT_EQ(pc->pixel(8, 100), 0);
    EXPECT_EQ(pc->pixel(7, 99), 0);
}

TEST_F(Ega, IndexImageStaysInStepWithPlanesThroughMixedTraffic) {
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xFFFFu;
    };
    for (int i = 0; i < 20000; ++i) {
        const auto offset = static_cast<std::uint16_t>(next() % plane_bytes);
        gc(3, static_cast<std::uint8_t>(next() & 0x1F));
        gc(8, static_cast<std::uint8_t>(next()));
        map_mask(static_cast<std::uint8_t>(next()));
        pc->read_byte(vseg, static_cast<std::uint16_t>(next() % plane_bytes));
        pc->write_byte(vseg, offset, static_cast<std::uint8_t>(next()));
    }
    expect_index_image_matches_planes();
}

TEST_F(Ega, OtherWriteModesAndSetResetAndReadMode1) {
    fill_planes(7, 0xA5, 0x5A, 0xFF, 0x00);
    pc->read_byte(vseg, 7);

    // Set/reset: planes 0 and 1 take all-ones and all-zeros instead of the data.
    gc(0, 0x01);
    gc(1, 0x03);
    pc->write_byte(vseg, 20, 0x3C);
    EXPECT_EQ(plane_byte(0, 20), 0xFF);
    EXPECT_EQ(plane_byte(1, 20), 0x00);
    EXPECT_EQ(plane_byte(2, 20), 0x3C);
    EXPECT_EQ(plane_byte(3, 20), 0x3C);
    gc(1, 0x00);

    // Write mode 1 stores the latches.
    gc(5, 0x01);
    pc->write_byte(vseg, 21, 0x00);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(plane_byte(p, 21), plane_byte(p, 7));

    // Write mode 2: bit p of the byte fills plane p, under the bit mask.
    gc(5, 0x02);
    gc(8, 0x0F);
    pc->write_byte(vseg, 22, 0x06);
    EXPECT_EQ(plane_byte(0, 22), 0xA0);
    EXPECT_EQ(plane_byte(1, 22), 0x5F);
    EXPECT_EQ(plane_byte(2, 22), 0xFF);
    EXPECT_EQ(plane_byte(3, 22), 0x00);

    // Read mode 1 on offset 7, whose pixels are colours 5 6 5 6 6 5 6 5: the
    // pixels that match Colour Compare in the planes Colour Don't Care selects.
    gc(5, 0x08);
    gc(2, 0x05);
    gc(7, 0x0F);
    EXPECT_EQ(pc->read_byte(vseg, 7), 0xA5);
    gc(2, 0x0D);
    EXPECT_EQ(pc->read_byte(vseg, 7), 0x00) << "no pixel has plane 3 set";
    gc(7, 0x07);
    EXPECT_EQ(pc->read_byte(vseg, 7), 0xA5) << "plane 3 ignored";
    gc(7, 0x00);
    EXPECT_EQ(pc->read_byte(vseg, 7), 0xFF) << "no plane compared: all match";
    expect_index_image_matches_planes();
}

TEST_F(Ega, AccessesBeyondThePlanesAreIgnoredAndAddressesAreLinear) {
    fill_planes(27999, 0x01, 0x02, 0x03, 0x04);
    pc->read_byte(vseg, 27999);
    auto snapshot = [this] {
        std::vector<std::uint8_t> all(pc->index_image().begin(), pc->index_image().end());
        for (std::size_t off = 0; off < plane_bytes; ++off)
            for (std::size_t p = 0; p < plane_count; ++p) all.push_back(pc->plane_byte(p, off));
        return all;
    };
    const std::vector<std::uint8_t> before = snapshot();

    EXPECT_EQ(pc->read_byte(vseg, 28000), 0);
    EXPECT_EQ(pc->read_byte(vseg, 0xFFFF), 0);
    EXPECT_EQ(pc->latch(3), 0x04) << "a read beyond the planes keeps the latches";
    pc->write_byte(vseg, 28000, 0xFF);
    pc->write_byte(0xA7D0, 0, 0xFF);  // offset 32000
    EXPECT_EQ(snapshot(), before);

    // A001:0000 is the same byte as A000:0010.
    pc->write_byte(0xA001, 0x0000, 0x77);
    EXPECT_EQ(plane_byte(2, 16), 0x77);
    EXPECT_EQ(pc->read_byte(0x9FFF, 0x0020), 0x77);
    EXPECT_EQ(pc->latch(3), 0x77);
}

TEST_F(Ega, AccessLogRecordsThePlotterSequenceOnlyWhenOn) {
    gc(3, 0x18);
    pc->read_byte(vseg, 1);
    EXPECT_TRUE(pc->access_log().empty());

    pc->enable_access_log(true);
    gc(8, 0x1F);
    pc->read_byte(vseg, 8000);
    map_mask(0x0C);
    pc->write_byte(vseg, 8000, 0xFF);
    EXPECT_EQ(pc->port_in(pc_addr::gc_data), 0x1F);
    const std::vector<Access> want = {
        {AccessKind::port_out, 0x3CE, 0, 0x08},     {AccessKind::port_out, 0x3CF, 0, 0x1F},
        {AccessKind::mem_read, 0xA000, 8000, 0x00}, {AccessKind::port_out, 0x3C4, 0, 0x02},
        {AccessKind::port_out, 0x3C5, 0, 0x0C},     {AccessKind::mem_write, 0xA000, 8000, 0xFF},
        {AccessKind::port_in, 0x3CF, 0, 0x1F},
    };
    EXPECT_EQ(pc->access_log(), want);
    EXPECT_EQ(describe(want[2]), "rd A000:1F40 00h");
    EXPECT_EQ(describe(want[0]), "out 3CEh 08h");

    pc->enable_access_log(false);
    pc->port_out(pc_addr::speaker_port, 3);
    EXPECT_EQ(pc->access_log().size(), want.size());
}

}  // namespace
}  // namespace sparkshow
