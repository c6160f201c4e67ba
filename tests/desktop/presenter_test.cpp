// The software presenter's picture of a frame is the recorder's picture of
// that frame at the same size, in every look, on a canvas of either pixel
// layout, however often the window is drawn between frames.
#include "present/presenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/show_run.h"
#include "pc/emulated_pc.h"
#include "present/canvas.h"
#include "support/png_picture.h"
#include "support/process.h"
#include "support/temp_files.h"

namespace sparkshow::desktop {
namespace {

constexpr std::uint64_t held_frame = 820;  // bursts fading into single sparks

// A canvas in memory: 0x..RRGGBB pixels, or red and blue the other way round.
class MemoryCanvas final : public Canvas {
public:
    MemoryCanvas(int w, int h, bool rgb, std::vector<std::uint32_t>& pixels)
        : w_(w), h_(h), rgb_(rgb), pixels_(pixels) {
        // The fill is a colour a presenter has to overwrite: a pixel left undrawn keeps 0xABCDEF
        // and counts as a difference, unless the picture has that very colour there. The vector is
        // not resized after this, so the pointer handed out by acquire stays valid.
        pixels_.assign(static_cast<std::size_t>(w) * h, 0x00ABCDEFu);
    }
    // Only the first call reports the canvas as fresh; later ones hand out the same memory with
    // the earlier picture still in it.
    bool acquire(Pixels& p) override {
        p = Pixels{pixels_.data(), w_, w_, h_, fresh_};
        fresh_ = false;
        return true;
    }
    // Nothing to send: the test reads the drawn pixels straight from the vector.
    void send(std::span<const Rect>, bool) override {}
    std::uint32_t map(std::uint32_t c) const override { return rgb_ ? c : swap(c); }
    bool rgb_layout() const override { return rgb_; }
    const char* name() const override { return "memory"; }
    // Exchanges bits 16 to 23 with bits 0 to 7, so 0x00112233 becomes 0x00332211. Applied twice it
    // gives the colour back, which is how the test undoes map.
    static std::uint32_t swap(std::uint32_t c) {
        return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
    }

private:
    int w_;
    int h_;
    bool rgb_;
    bool fresh_ = true;
    // Owned by the test, and so must outlive the canvas.
    std::vector<std::uint32_t>& pixels_;
};

struct Case {
    const char* look;
    int w, h;
    bool rgb;
};

class SoftwarePicture : public ::testing::TestWithParam<Case> {};

TEST_P(SoftwarePicture, IsTheRecordersPictureOfTheFrame) {
    const Case c = GetParam();
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    const std::string png = test::temp_path("expected.png");
    const test::RunResult r = test::run_command({SPARKSHOW_RECORD, "--seed", "1234", "--frames",
                                                 std::to_string(held_frame), "--png", png, "--size",
                                                 size, "--look", c.look, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const test::PngPicture expected = test::read_png(png);
    ASSERT_EQ(expected.w, c.w);
    ASSERT_EQ(expected.h, c.h);

    // Declared before the presenter so that it is destroyed after it, as the canvas keeps a
    // reference to it.
    std::vector<std::uint32_t> pixels;
    const std::unique_ptr<Presenter> presenter = make_software_presenter(
        std::make_unique<MemoryCanvas>(c.w, c.h, c.rgb, pixels), *look::parse_look(c.look));
    // As the window does: each frame presented with a frame's time, and
    // presents between frames (a redraw, the finale's pauses) with none.
    struct Show : PcListener {
        Presenter& presenter;
        explicit Show(Presenter& p) : presenter(p) {}
        std::uint64_t shown = 0;
        bool frame_start(EmulatedPc&) override { return shown < held_frame; }
        void frame_end(EmulatedPc& pc, bool) override {
            ++shown;
            presenter.present(view_frame(pc, 1000.0 / 60), false);
            // Cleared only after the frame is presented; the extra present below then comes with
            // no writes pending.
            pc.clear_video_writes();
            // The held frame, 820, is no multiple of three and is presented once. Frame 819 is a
            // multiple of nine, so the picture compared is the first one drawn after a
            // window_changed.
            if (shown % 3 == 0) {
                presenter.present(view_frame(pc, 0), true);
                if (shown % 9 == 0) presenter.window_changed();
            }
        }
    } show(*presenter);
    (void)ShowRun(1234).run(&show);

    long differ = 0;
    long lit = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Brought back to red in the high bits, without the top byte, which holds no colour.
        const std::uint32_t p = (c.rgb ? pixels[i] : MemoryCanvas::swap(pixels[i])) & 0xFFFFFFu;
        differ += p != expected.rgb[i] ? 1 : 0;
        // Counted so that two black pictures cannot pass as equal.
        lit += expected.rgb[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(differ, 0) << "pixels unlike the recorder's picture of frame " << held_frame;
    EXPECT_GT(lit, 1000) << "the frame shows too little to compare";
}

// The sizes are 4:3, wider (1000x500) and taller than wide (700x900).
INSTANTIATE_TEST_SUITE_P(
    Desktop, SoftwarePicture,
    ::testing::Values(Case{"exact", 1088, 816, true}, Case{"exact", 1000, 500, false},
                      Case{"exact", 700, 900, true}, Case{"crt", 1280, 960, true},
                      Case{"crt", 1000, 500, false}, Case{"crt", 640, 480, true},
                      Case{"long", 1280, 960, true}, Case{"long", 1000, 500, false}),
    [](const ::testing::TestParamInfo<Case>& info) {
        const Case& c = info.param;
        // Test names must be unique within the suite, so the layout is part of them, as in
        // crt_1000x500_bgr.
        return std::string(c.look) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) +
               (c.rgb ? "" : "_bgr");
    });

}  // namespace
}  // namespace sparkshow::desktop
