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
//
// The sparks the show plots are small (sizes 1 to 4): their runs are laid out
// at compile time by the plotter's own diamond_runs, one shape for each size
// and each pixel of a video byte the centre may fall on, so that such a spark
// wholly inside video memory is one pass over its shape's runs.
#include <array>
#include <cstring>
#include <mutex>
#include <type_traits>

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

namespace {

// For the pixels first..last of a byte (at first * 8 + last): their Bit
// Mask in all four plane lanes, and a 1 in each of their index bytes.
struct Run {
    std::uint32_t lanes;
    std::uint64_t pixels;
};
constexpr auto runs = [] {
    std::array<Run, 64> table{};
    for (int first = 0; first < 8; ++first) {
        for (int last = first; last < 8; ++last) {
            const std::uint8_t mask = plotter::bit_mask(first, last);
            table[first * 8 + last] = Run{mask * 0x01010101u, ega::spread[mask]};
        }
    }
    return table;
}();

// One run of a shape: its video byte relative to the centre's, the Bit
// Mask in all four plane lanes and a 1 in each of its pixels' index bytes.
struct ShapeRun {
    std::int32_t delta;
    std::uint32_t lanes;
    std::uint64_t pixels;
};
constexpr int shape_sizes = 4;
constexpr std::size_t shape_count = shape_sizes * 8;
// At most two bytes a row.
constexpr std::size_t shape_runs = 8 * 2 * (1 + 3 + 5 + 7);

// Gathers the runs diamond_runs hands out for a centre at byte `centre`.
struct ShapeMaker {
    constexpr void run(std::uint16_t offset, int first, int last) {
        const Run& r = runs[first * 8 + last];
        const int delta = int{offset} - centre;
        if (table != nullptr) (*table)[used] = ShapeRun{delta, r.lanes, r.pixels};
        ++used;
        lowest = delta < lowest ? delta : lowest;
        highest = delta > highest ? delta : highest;
    }
    std::array<ShapeRun, shape_runs>* table = nullptr;
    std::size_t used = 0;
    int centre = 0;
    int lowest = plane_bytes;
    int highest = -int{plane_bytes};
};

// Each spark of size 1..shape_sizes centred on pixel 0..7 of a video byte,
// one after another in (size, pixel) order.
template <typename Each>
constexpr void make_shapes(Each each, std::array<ShapeRun, shape_runs>* table) {
    constexpr int row = 100;  // a centre with the whole shape on the screen
    constexpr int column = 10;
    std::size_t used = 0;
    for (int size = 1; size <= shape_sizes; ++size) {
        for (int pixel = 0; pixel < 8; ++pixel) {
            ShapeMaker maker{table, used, row * 80 + column};
            diamond_runs(maker, column * 8 + pixel, row, size);
            each(used, maker);
            used = maker.used;
        }
    }
}

constexpr std::array<ShapeRun, shape_runs> shape_run_table = [] {
    std::array<ShapeRun, shape_runs> table{};
    make_shapes([](std::size_t, const ShapeMaker&) {}, &table);
    return table;
}();

// The shapes' runs in each colour: run i of shape_run_table in colour c is
// colour_runs[c * shape_runs + i], its planes' bits in the planes of c and its
// pixels' change by c, so that a run costs a flip of each. Filled once by the
// first attach(), not laid out at compile time: its 64 KB would otherwise be
// in every program file, the web page's among them.
struct ColourRun {
    std::int32_t delta;
    std::uint32_t flips;
    std::uint64_t change;
};
ColourRun colour_runs[16 * shape_runs];

void fill_colour_runs() {
    for (std::size_t c = 0; c < 16; ++c) {
        for (std::size_t i = 0; i < shape_runs; ++i) {
            const ShapeRun& r = shape_run_table[i];
            colour_runs[c * shape_runs + i] =
                ColourRun{r.delta, r.lanes & ega::lanes[c], r.pixels * c};
        }
    }
}

// A shape: its runs and what it costs.
struct Shape {
    std::int32_t lowest;  // the least delta
    // The shape lies in video memory when centre + lowest is below this.
    std::uint32_t room;
    std::int32_t last;   // the last run's delta
    std::uint32_t work;  // the register-level path's
    // Its runs in colour 0, from first up to end; in colour c they are
    // c * shape_runs further on.
    const ColourRun* first;
    const ColourRun* end;
};

// shapes[(size - 1) * 8 + px % 8] for a centre on pixel px.
constexpr std::array<Shape, shape_count> shapes = [] {
    std::array<Shape, shape_count> table{};
    std::size_t i = 0;
    make_shapes(
        [&](std::size_t first, const ShapeMaker& made) {
            const auto count = static_cast<std::uint32_t>(made.used - first);
            table[i++] = Shape{
                made.lowest,
                static_cast<std::uint32_t>(plane_bytes - (made.highest - made.lowest)),
                shape_run_table[made.used - 1].delta,
                work_cost::port_access * (2 + 6 + 4 * count) + work_cost::video_access * 2 * count,
                &colour_runs[first],
                &colour_runs[made.used]};
        },
        nullptr);
    return table;
}();

// The pointer itself, which the compiler then keeps in a register rather
// than folding its offset into every access through it.
template <typename T>
T* held(T* p) {
#if defined(__GNUC__) || defined(__clang__)
    asm("" : "+r"(p));
#endif
    return p;
}

}  // namespace

class EmulatedPc::FastPlot {
public:
    static void spark(World& w, int x, int y, int colour, int size);
#if SPARKSHOW_PC_CLMUL
    static void spark_clmul(World& w, int x, int y, int colour, int size);
#endif
    static void clear(World& w);
    // shape_spark out of line, each compiled as its entry is.
    static void kept_spark(EmulatedPc& pc, const Shape& shape, std::size_t centre, int colour);
#if SPARKSHOW_PC_CLMUL
    static void kept_spark_clmul(EmulatedPc& pc, const Shape& shape, std::size_t centre,
                                 int colour);
#endif

private:
    // The spark entry; with a tracked screen CRC its products are gathered by
    // Crc (SoftCrc, or ClmulCrc in spark_clmul, the entry where the processor
    // multiplies carry-less).
    template <typename Crc>
    static void spark_with(World& w, int x, int y, int colour, int size);
    // Any spark the common case does not take.
    template <typename Crc>
    static void other_spark(World& w, int x, int y, int colour, int size);
    // The spark by flips of the planes, when they are what the registers do:
    // one of a shape in video memory, or any other.
    template <typename Crc>
    static void shape_spark(EmulatedPc& pc, const Shape& shape, std::size_t centre, int colour);
    template <typename Crc, bool noted>
    static void shape_flips(EmulatedPc& pc, const Shape& shape, std::size_t centre, int colour);
    template <typename Crc>
    static void xor_spark(EmulatedPc& pc, int px, int py, int colour, int size);
    // The registers as a spark leaves them: those of the register-level path's
    // last writes, rotate and function, Bit Mask and Map Mask back at rest,
    // the indices at the last registers written. Until a register changes
    // again the next sparks need not set them.
    static void rest(EmulatedPc& pc) {
        pc.gc_[gc_rotate_function] = 0x00;
        pc.gc_[gc_bit_mask] = 0xFF;
        pc.seq_[seq_map_mask] = 0xFF;
        pc.gc_index_ = gc_bit_mask;
        pc.seq_index_ = seq_map_mask;
        pc.flips_ = pc.flips_ready();
    }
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
            const Run& run = runs[first * 8 + last];
            flip(offset, run.lanes, run.pixels);
        }
        void end() {
            rest(pc_);
            std::memcpy(pc_.latches_.data(), &latch_, sizeof latch_);
            // Two port writes before the runs and six after; four a run, with
            // its read and its write.
            pc_.work_ += work_cost::port_access * (2 + 6 + 4 * runs_) +
                         work_cost::video_access * 2 * (runs_ - runs_outside_) +
                         work_cost::memory_access * 2 * runs_outside_;
            crc_.fold(pc_);
        }

    private:
        void flip(std::size_t offset, std::uint32_t lanes, std::uint64_t pixels_of_run) {
            std::uint8_t* const planes = planes_ + offset * plane_count;
            latch_ = ega::load_planes(planes);
            const std::uint32_t flipped = latch_ ^ (lanes & planes_of_map_);
            std::memcpy(planes, &flipped, sizeof flipped);
            // The run's pixels change by the Map Mask planes' bits.
            const std::uint64_t delta = pixels_of_run * map_;
            std::uint8_t* const image = image_ + offset * 8;
            std::uint64_t pixels;
            std::memcpy(&pixels, image, sizeof pixels);
            pixels ^= delta;
            std::memcpy(image, &pixels, sizeof pixels);
            crc_.add(offset, delta);
            pc_.note_video_write(offset);
        }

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

// The common case stays small: a spark of a shape wholly in video memory, the
// registers where the last spark left them and nothing kept but the planes and
// the image. Every other goes out of line.
template <typename Crc>
void EmulatedPc::FastPlot::spark_with(World& w, int x, int y, int colour, int size) {
    if (!in_clip(w, x, y)) return;  // on either path, nothing changes
    // The plotter calls the entries only while w.pc is the PC attach was given.
    EmulatedPc& pc = static_cast<EmulatedPc&>(*w.pc);
    const auto s = static_cast<std::size_t>(static_cast<unsigned>(size - 1));
    // The shape of the spark and its centre's byte, when it lies in video memory.
    const auto shape_of = [&](std::size_t& centre) -> const Shape* {
        const int shift = w.fix_shift;
        const int px = x >> shift;
        const int py = y >> shift;
        const Shape& shape = shapes[s * 8 + static_cast<std::size_t>(px & 7)];
        const int at = py * 80 + (px >> 3);
        centre = static_cast<std::size_t>(at);
        return static_cast<std::uint32_t>(at + shape.lowest) < shape.room ? &shape : nullptr;
    };
    if (s < shape_sizes) [[likely]] {
        std::size_t centre;
        if (pc.flips_ == flips_plain) [[likely]] {
            if (const Shape* shape = shape_of(centre)) [[likely]] {
                shape_flips<NoCrc, false>(pc, *shape, centre, colour);
                return;
            }
        } else if (pc.flips_ == flips_kept) {
            if (const Shape* shape = shape_of(centre)) [[likely]] {
#if SPARKSHOW_PC_CLMUL
                if constexpr (std::is_same_v<Crc, ClmulCrc>) {
                    kept_spark_clmul(pc, *shape, centre, colour);
                    return;
                }
#endif
                kept_spark(pc, *shape, centre, colour);
                return;
            }
        }
    }
    other_spark<Crc>(w, x, y, colour, size);
}

template <typename Crc>
[[gnu::noinline]] void EmulatedPc::FastPlot::other_spark(World& w, int x, int y, int colour,
                                                         int size) {
    EmulatedPc& pc = static_cast<EmulatedPc&>(*w.pc);
    if (!xor_writes_are_flips(pc)) {
        plotter::RegisterSteps<EmulatedPc> steps(pc);
        plot_spark_on(w, steps, x, y, colour, size);
        return;
    }
    const int px = x >> w.fix_shift;
    const int py = y >> w.fix_shift;
    if (static_cast<unsigned>(size - 1) < unsigned{shape_sizes}) {
        const Shape& shape = shapes[static_cast<std::size_t>((size - 1) * 8 + (px & 7))];
        const int centre = py * 80 + (px >> 3);
        if (static_cast<std::uint32_t>(centre + shape.lowest) < shape.room) {
            // The registers to their rest first: the run loop takes them as set.
            rest(pc);
            shape_spark<Crc>(pc, shape, static_cast<std::size_t>(centre), colour);
            return;
        }
    }
    if (!pc.crc_) {
        xor_spark<NoCrc>(pc, px, py, colour, size);
    } else {
        xor_spark<Crc>(pc, px, py, colour, size);
    }
}

// Whatever is kept besides the planes and the image.
template <typename Crc>
void EmulatedPc::FastPlot::shape_spark(EmulatedPc& pc, const Shape& shape, std::size_t centre,
                                       int colour) {
    if (pc.note_writes_) {
        if (!pc.crc_) {
            shape_flips<NoCrc, true>(pc, shape, centre, colour);
        } else {
            shape_flips<Crc, true>(pc, shape, centre, colour);
        }
    } else {
        if (!pc.crc_) {
            shape_flips<NoCrc, false>(pc, shape, centre, colour);
        } else {
            shape_flips<Crc, false>(pc, shape, centre, colour);
        }
    }
}

// The loop's values in locals, so that its stores (bytes, which may alias
// anything) leave them in registers, and its bases at the centre's byte, which
// each run's delta indexes. The runs' bytes differ, so the latches end with
// the last run's byte as it is before the loop.
template <typename Crc, bool noted>
void EmulatedPc::FastPlot::shape_flips(EmulatedPc& pc, const Shape& shape, std::size_t centre,
                                       int colour) {
    std::uint8_t* const planes = held(pc.planes_.data() + centre * plane_count);
    std::uint8_t* const image = held(pc.index_.data() + centre * 8);
    pc.work_ += shape.work;
    std::memcpy(pc.latches_.data(), planes + std::ptrdiff_t{shape.last} * 4, plane_count);
    Crc crc(pc);
    const std::size_t in_colour = (static_cast<unsigned>(colour) & 0x0Fu) * shape_runs;
    const ColourRun* run = shape.first + in_colour;
    const ColourRun* const end = shape.end + in_colour;
    do {
        const std::ptrdiff_t delta = run->delta;
        std::uint8_t* const at = planes + delta * 4;
        const std::uint32_t flipped = ega::load_planes(at) ^ run->flips;
        std::memcpy(at, &flipped, sizeof flipped);
        std::uint64_t pixels;
        std::memcpy(&pixels, image + delta * 8, sizeof pixels);
        pixels ^= run->change;
        std::memcpy(image + delta * 8, &pixels, sizeof pixels);
        const std::size_t offset = centre + static_cast<std::size_t>(delta);
        crc.add(offset, run->change);
        if constexpr (noted) pc.writes_[offset >> 6] |= std::uint64_t{1} << (offset & 63u);
    } while (++run != end);
    crc.fold(pc);
}

template <typename Crc>
[[gnu::noinline]] void EmulatedPc::FastPlot::xor_spark(EmulatedPc& pc, int px, int py, int colour,
                                                       int size) {
    XorSteps<Crc> steps(pc);
    steps.begin(static_cast<std::uint8_t>(colour));
    diamond_runs(steps, px, py, size);
    steps.end();
}

[[gnu::noinline]] SPARKSHOW_PC_FLATTEN void EmulatedPc::FastPlot::kept_spark(EmulatedPc& pc,
                                                                             const Shape& shape,
                                                                             std::size_t centre,
                                                                             int colour) {
    shape_spark<SoftCrc>(pc, shape, centre, colour);
}

#if SPARKSHOW_PC_CLMUL
[[gnu::noinline]] __attribute__((target("pclmul,sse2"), flatten)) void
EmulatedPc::FastPlot::kept_spark_clmul(EmulatedPc& pc, const Shape& shape, std::size_t centre,
                                       int colour) {
    shape_spark<ClmulCrc>(pc, shape, centre, colour);
}
#endif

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
    static std::once_flag colour_runs_filled;
    std::call_once(colour_runs_filled, fill_colour_runs);
    w.pc = &pc;
    w.plotting.spark = EmulatedPc::FastPlot::spark;
#if SPARKSHOW_PC_CLMUL
    if (ScreenCrc::has_clmul()) w.plotting.spark = EmulatedPc::FastPlot::spark_clmul;
#endif
    w.plotting.clear = EmulatedPc::FastPlot::clear;
    w.plotting.pc = &pc;
}

}  // namespace sparkshow
