// The GPU presenter's picture of a frame is the recorder's picture of that
// frame at the same size, pixel for pixel, in every look: read back from the
// window on the display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/show_run.h"
#include "kept_libraries.h"
#include "pc/emulated_pc.h"
#include "present/presenter.h"
#include "support/png_picture.h"
#include "support/process.h"
#include "support/temp_files.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sparkshow::desktop {
namespace {

constexpr std::uint64_t held_frame = 820;  // bursts fading into single sparks

struct Case {
    const char* look;
    int w, h;
};

class GpuPicture : public ::testing::TestWithParam<Case> {};

// The window's pixels as the display shows them, 0x00RRGGBB.
std::vector<std::uint32_t> window_pixels(SDL_Window* window, int w, int h) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    Display* d = info.info.x11.display;
    XSync(d, False);
    XImage* image = XGetImage(d, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return out;
}

TEST_P(GpuPicture, IsTheRecordersPictureOfTheFrame) {
    const Case c = GetParam();
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    const std::string png = test::temp_path("expected.png");
    const test::RunResult r = test::run_command(
        {SPARKSHOW_RECORD, "--seed", "1234", "--frames", std::to_string(held_frame), "--png", png,
         "--size", std::to_string(c.w) + "x" + std::to_string(c.h), "--look", c.look, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const test::PngPicture expected = test::read_png(png);
    ASSERT_EQ(expected.w, c.w);

    const KeepNewLibraries keep;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window =
        SDL_CreateWindow("gpu picture", 0, 0, c.w, c.h, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    std::string why;
    std::unique_ptr<Presenter> presenter =
        make_gpu_presenter(window, false, true, *look::parse_look(c.look), why);
    ASSERT_TRUE(presenter) << why;
    struct Show : PcListener {
        Presenter& presenter;
        std::uint64_t shown = 0;
        std::vector<std::uint8_t> last;  // the held frame's screen and palette
        std::array<std::uint32_t, 16> argb{};
        explicit Show(Presenter& p) : presenter(p) {}
        bool frame_start(EmulatedPc&) override {
            SDL_PumpEvents();
            return shown < held_frame;
        }
        void frame_end(EmulatedPc& pc, bool) override {
            ++shown;
            presenter.present(view_frame(pc, 1000.0 / 60), false);
            pc.clear_video_writes();
            last.assign(pc.index_image().begin(), pc.index_image().end());
            argb = pc.argb_table();
        }
    } show(*presenter);
    (void)ShowRun(1234).run(&show);

    // What reaches the display may follow the last present a little later,
    // and a window manager may map the window late: drawn again until it shows.
    long differ = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (differ != 0 && std::chrono::steady_clock::now() < end) {
        SDL_PumpEvents();
        presenter->window_changed();
        presenter->present(ViewFrame{show.last, show.argb, {}, 0.0}, false);
        const std::vector<std::uint32_t> shown = window_pixels(window, c.w, c.h);
        ASSERT_EQ(shown.size(), expected.rgb.size()) << "the window cannot be read";
        differ = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            differ += shown[i] != expected.rgb[i] ? 1 : 0;
        if (differ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(differ, 0) << "pixels unlike the recorder's picture of frame " << held_frame;
    presenter.reset();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// On a software rasteriser (what Mesa gives on Xvfb: llvmpipe) the GPU
// presenter is slower than the software one: `--render auto` (any = false)
// never takes it, and `--render gpu` (any = true) takes it saying so.
TEST(GpuRenderer, ASoftwareRasteriserOnlyWhenAskedFor) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    const KeepNewLibraries keep;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    for (const bool any : {false, true}) {
        SDL_Window* window = SDL_CreateWindow("gpu renderer", 0, 0, 320, 240,
                                              SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        std::string why;
        std::unique_ptr<Presenter> presenter =
            make_gpu_presenter(window, false, any, look::Look::exact, why);
        EXPECT_EQ(presenter != nullptr, any) << why;
        EXPECT_NE(why.find("software rasteriser"), std::string::npos) << why;
        presenter.reset();
        SDL_DestroyWindow(window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

INSTANTIATE_TEST_SUITE_P(Desktop, GpuPicture,
                         ::testing::Values(Case{"exact", 1088, 816}, Case{"crt", 1280, 960},
                                           Case{"crt", 1000, 500}, Case{"long", 1280, 960}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.look) + "_" +
                                    std::to_string(info.param.w) + "x" +
                                    std::to_string(info.param.h);
                         });

}  // namespace
}  // namespace sparkshow::desktop
