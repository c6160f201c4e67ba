// The plotting entries attach installs: the plotter's own body, with each byte
// run's register steps done as their sum on the planes and the index image.
//
// For one run the register-level path writes Bit Mask, reads the byte (the
// latches take the four plane bytes), writes Map Mask and writes FFh. With the
// exclusive-or function and rotate 0 set at the spark's start, write mode 0
// and set/reset off, that write stores latch ^ (Bit Mask in the Map Mask
// planes), and the latches hold the bytes just read: the run flips those bits.
// Only the spark's last register values, last latches and total work are seen
// after it, so they are set once at its end.
#include <array>
#include <cstring>

#include "pc/ega_planes.h"
#include "pc/emulated_pc.h"
#include "services/plotter.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SPARKSHOW_PC_CLMUL 1
#include <immintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define SPARKSHOW_PC_FLATTEN __attribute__((flatten))
#else
#define SPARKSHOW_PC_FLATTEN
#endif

namespace sparkshow {

class EmulatedPc::FastPlot {
public:
    static void spark(World& w, int x, int y, int colour, int size);
#if SPARKSHOW_PC_CLMUL
    static void spark_clmul(World& w, int x, int y, int colour, int size);
#endif
    static void clear(World& w);

private:
    // The spark entry; with a tracked screen CRC its products are gathered by
    // Crc (SoftCrc, or ClmulCrc in spark_clmul, the entry where the processor
    // multiplies carry-less).
    template <typename Crc>
    static void spark_with(World& w, int x, int y, int colour, int size);
    // The run's changes to the screen CRC: none, or gathered in a local sum.
    struct NoCrc {
        explicit NoCrc(EmulatedPc&) {}
        void add(std::size_t, std::uint64_t) {}
        void fold(EmulatedPc&) const {}
    };
    struct SoftCrc {
        explicit SoftCrc(EmulatedPc& pc) : factors(pc.crc_->factors()) {}
        void add(std::size_t offset, std::uint64_t delta) {
            ScreenCrc::add(sum, ScreenCrc::little_endian(delta), factors[offset]);
        }
        void fold(EmulatedPc& pc) const { pc.crc_->fold(sum); }
        const std::uint32_t* factors;
        ScreenCrc::Sum sum;
    };
#if SPARKSHOW_PC_CLMUL
    struct ClmulCrc;
#endif

    // For the pixels first..last of a byte (at first * 8 + last): their Bit
    // Mask in all four plane lanes, and a 1 in each of their index bytes.
    struct Run {
        std::uint32_t lanes;
        std::uint64_t pixels;
    };
    static constexpr auto runs = [] {
        std::array<Run, 64> table{};
        for (int first = 0; first < 8; ++first) {
            for (int last = first; last < 8; ++last) {
                const std::uint8_t mask = plotter::bit_mask(first, last);
                table[first * 8 + last] = Run{mask * 0x01010101u, ega::spread[mask]};
            }
        }
        return table;
    }();

    template <typename Crc>
    class XorSteps {
    public:
        explicit XorSteps(EmulatedPc& pc)
            : pc_(pc),
              planes_(pc.planes_.data()),
              image_(pc.index_.data()),
              crc_(pc),
              latch_(ega::load_planes(pc.latches_.data())) {}

        void begin(std::uint8_t map_mask) {
            planes_of_map_ = ega::lanes_of(map_mask);
            map_ = map_mask & 0x0Fu;
        }
        void run(std::uint16_t offset, int first, int last) {
            ++runs_;
            if (offset >= plane_bytes) [[unlikely]] {  // no video memory: the read latches
                ++runs_outside_;                       // nothing, the write is dropped
                return;
            }
            std::uint8_t* const planes = planes_ + std::size_t{offset} * plane_count;
            latch_ = ega::load_planes(planes);
            const Run& run = runs[first * 8 + last];
            const std::uint32_t flipped = latch_ ^ (run.lanes & planes_of_map_);
            std::memcpy(planes, &flipped, sizeof flipped);
            // The run's pixels change by the Map Mask planes' bits.
            const std::uint64_t delta = run.pixels * map_;
            std::uint8_t* const image = image_ + std::size_t{offset} * 8;
            std::uint64_t pixels;
            std::memcpy(&pixels, image, sizeof pixels);
            pixels ^= delta;
            std::memcpy(image, &pixels, sizeof pixels);
            crc_.add(offset, delta);
            pc_.note_video_write(offset);
        }
        void end() {
            // The last values of the register-level path: rotate and function,
            // Bit Mask and Map Mask back at rest, the indices at the last
            // registers written, the latches from the last byte read.
            pc_.gc_[gc_rotate_function] = 0x00;
            pc_.gc_[gc_bit_mask] = 0xFF;
            pc_.seq_[seq_map_mask] = 0xFF;
            pc_.gc_index_ = gc_bit_mask;
            pc_.seq_index_ = seq_map_mask;
            std::memcpy(pc_.latches_.data(), &latch_, sizeof latch_);
            // Two port writes before the runs and six after; four a run, with
            // its read and its write.
            pc_.work_ += work_cost::port_access * (2 + 6 + 4 * runs_) +
                         work_cost::video_access * 2 * (runs_ - runs_outside_) +
                         work_cost::memory_access * 2 * runs_outside_;
            crc_.fold(pc_);
        }

    private:
        EmulatedPc& pc_;
        std::uint8_t* const planes_;
        std::uint8_t* const image_;
        Crc crc_;
        std::uint32_t latch_;
        std::uint32_t planes_of_map_ = 0;  // FFh in the lanes of the Map Mask planes
        std::uint64_t map_ = 0;            // the Map Mask's planes, 0..15
        std::uint64_t runs_ = 0;
        std::uint64_t runs_outside_ = 0;
    };

    // Whether a run's sum above is what the registers would do: no access to
    // log, write mode 0 and set/reset off (the plotter sets the other registers
    // the write uses itself). Write mode 3, which the adapter takes as 0, goes
    // the register-level way.
    static bool xor_writes_are_flips(const EmulatedPc& pc) {
        static_assert(gc_enable_set_reset < 8 && gc_mode < 8);
        std::uint64_t registers;  // Set/Reset .. Colour Don't Care, one byte each
        std::memcpy(&registers, pc.gc_.data(), sizeof registers);
        std::uint8_t fields[8] = {};
        fields[gc_enable_set_reset] = 0x0F;
        fields[gc_mode] = 0x03;
        std::uint64_t used;
        std::memcpy(&used, fields, sizeof used);
        return (registers & used) == 0 && !pc.logging_;
    }
};

#if SPARKSHOW_PC_CLMUL
// The product in one carry-less multiplication, gathered in a vector register.
struct EmulatedPc::FastPlot::ClmulCrc {
    explicit ClmulCrc(EmulatedPc& pc) : factors(pc.crc_->factors()) {}
    __attribute__((target("pclmul,sse2"))) void add(std::size_t offset, std::uint64_t delta) {
        const __m128i product =
            _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(delta)),
                                 _mm_cvtsi32_si128(static_cast<int>(factors[offset])), 0x00);
        sum = _mm_xor_si128(sum, product);
    }
    __attribute__((target("pclmul,sse2"))) void fold(EmulatedPc& pc) const {
        ScreenCrc::Sum s;
        s.low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum));
        s.high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
        pc.crc_->fold(s);
    }
    const std::uint32_t* factors;
    __m128i sum = _mm_setzero_si128();
};

#endif

template <typename Crc>
void EmulatedPc::FastPlot::spark_with(World& w, int x, int y, int colour, int size) {
    // The plotter calls the entries only while w.pc is the PC attach was given.
    EmulatedPc& pc = static_cast<EmulatedPc&>(*w.pc);
    if (!xor_writes_are_flips(pc)) {
        plotter::RegisterSteps<EmulatedPc> steps(pc);
        plot_spark_on(w, steps, x, y, colour, size);
    } else if (!pc.crc_) {
        XorSteps<NoCrc> steps(pc);
        plot_spark_on(w, steps, x, y, colour, size);
    } else {
        XorSteps<Crc> steps(pc);
        plot_spark_on(w, steps, x, y, colour, size);
    }
}

// Flattened: the plotter's body and its steps become one loop, whose counts
// and latch stay in registers.
SPARKSHOW_PC_FLATTEN void EmulatedPc::FastPlot::spark(World& w, int x, int y, int colour,
                                                      int size) {
    spark_with<SoftCrc>(w, x, y, colour, size);
}

#if SPARKSHOW_PC_CLMUL
__attribute__((target("pclmul,sse2"), flatten)) void EmulatedPc::FastPlot::spark_clmul(World& w,
                                                                                       int x, int y,
                                                                                       int colour,
                                                                                       int size) {
    spark_with<ClmulCrc>(w, x, y, colour, size);
}
#endif

void EmulatedPc::FastPlot::clear(World& w) {
    EmulatedPc& pc = static_cast<EmulatedPc&>(*w.pc);
    // Function replace under a full Bit Mask into all planes stores the byte
    // itself, 0, whatever the latches and the rotate count.
    if (xor_writes_are_flips(pc) && pc.function_select() == 0 && pc.bit_mask() == 0xFF &&
        pc.map_mask() == 0x0F) {
        std::memset(pc.planes_.data(), 0, pc.planes_.size());
        std::memset(pc.index_.data(), 0, pc.index_.size());
        if (pc.crc_) pc.crc_->cleared();
        pc.note_all_video_written();
        pc.work_ += work_cost::video_access * std::uint64_t{plotter::clear_bytes};
    } else {
        clear_screen_on(pc);
    }
}

void attach(World& w, EmulatedPc& pc) {
    w.pc = &pc;
    w.plotting.spark = EmulatedPc::FastPlot::spark;
#if SPARKSHOW_PC_CLMUL
    if (ScreenCrc::has_clmul()) w.plotting.spark = EmulatedPc::FastPlot::spark_clmul;
#endif
    w.plotting.clear = EmulatedPc::FastPlot::clear;
    w.plotting.pc = &pc;
}

}  // namespace sparkshow
