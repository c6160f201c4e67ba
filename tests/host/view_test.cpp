// The view: the picture of a frame at any size in any look, drawn where it
// changed, and the crt and long looks faded by the show's time alone.
#include "host/view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/emulated_pc.h"
#include "support/pc_runs.h"
#include "support/screens.h"

namespace sparkshow {
namespace {

constexpr double frame_ms = 1000.0 / 60;

// Frames 1 .. last of seed 1234, each with the PC's record of what it wrote
// since the frame before.
struct Frame {
    std::vector<std::uint8_t> image;
    std::array<std::uint32_t, 16> argb;
    std::vector<std::uint64_t> written;
    ViewFrame view(double elapsed_ms = frame_ms, bool told = true) const {
        return ViewFrame{
            image, argb,
            told ? std::span<const std::uint64_t>(written) : std::span<const std::uint64_t>(),
            elapsed_ms};
    }
};

const std::vector<Frame>& show_frames() {
    static const std::vector<Frame> frames = [] {
        struct Keep : PcListener {
            std::vector<Frame> out;
            bool frame_start(EmulatedPc&) override { return out.size() < 160; }
            void frame_end(EmulatedPc& pc, bool) override {
                out.push_back(Frame{{pc.index_image().begin(), pc.index_image().end()},
                                    pc.argb_table(),
                                    {pc.video_writes().begin(), pc.video_writes().end()}});
                pc.clear_video_writes();
            }
        } keep;
        test::run_show(keep, 1234);
        return keep.out;
    }();
    return frames;
}

struct Picture {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Picture(int w, int h)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0x12345678u) {}
    std::span<const Rect> render(View& view) {
        return view.render(pixels.data(), width, height, width);
    }
};

// The picture of `frames`' last frame drawn once, by a view that saw them all.
Picture drawn_once(look::Look look, std::span<const Frame> frames, int w, int h,
                   PixelOrder order = PixelOrder::argb) {
    View view(look, order);
    for (const Frame& f : frames) view.advance(f.view());
    Picture p(w, h);
    p.render(view);
    EXPECT_TRUE(view.drew_all());
    return p;
}

long differing(const Picture& a, const Picture& b) {
    long n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i] ? 1 : 0;
    return n;
}

struct Size {
    int w, h;
};
// Larger and smaller than the screen, with bars either way, and 4:3.
const Size sizes[] = {{1280, 960}, {1000, 500}, {300, 400}, {643, 482}};

// Drawn frame by frame where it changed, with or without the record of what
// was written, the picture is the one drawn whole, and each frame's
// rectangles cover every pixel that changed.
TEST(View, DrawsWhatChangedIntoThePictureDrawnWhole) {
    const auto& frames = show_frames();
    for (const look::Look look : {look::Look::exact, look::Look::crt, look::Look::long_exposure}) {
        for (const Size s : sizes) {
            for (const bool told : {true, false}) {
                const std::string what = std::string(look::look_name(look)) + " " +
                                         std::to_string(s.w) + "x" + std::to_string(s.h) +
                                         (told ? " told" : " compared");
                View view(look);
                Picture p(s.w, s.h);
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    const std::vector<std::uint32_t> before = p.pixels;
                    view.advance(frames[i].view(frame_ms, told));
                    const auto rects = p.render(view);
                    ASSERT_EQ(view.drew_all(), i == 0) << what;
                    std::vector<bool> covered(before.size(), false);
                    for (const Rect& r : rects) {
                        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= s.w &&
                                    r.y + r.height <= s.h)
                            << what;
                        for (int y = r.y; y < r.y + r.height; ++y)
                            for (int x = r.x; x < r.x + r.width; ++x)
                                covered[static_cast<std::size_t>(y) * s.w + x] = true;
                    }
                    for (std::size_t k = 0; k < before.size(); ++k)
                        ASSERT_TRUE(covered[k] || before[k] == p.pixels[k])
                            << what << ", frame " << i + 1 << ": pixel " << k % s.w << ","
                            << k / s.w << " changed outside the rectangles";
                }
                const Picture whole = drawn_once(look, frames, s.w, s.h);
                EXPECT_EQ(differing(p, whole), 0) << what;
            }
        }
    }
}

// The exact picture is the sharp scaler's in picture_rect, black around it;
// the crt and long pictures' bars are black too, and they show light, the
// long one more of it than the exact one (trails and glow).
TEST(View, ShowsTheScreenInItsRectangleBetweenBlackBars) {
    const auto& frames = show_frames();
    const Frame& last = frames.back();
    for (const Size s : sizes) {
        const Rect pr = picture_rect(s.w, s.h);
        const Picture exact = drawn_once(look::Look::exact, frames, s.w, s.h);
        std::vector<std::uint32_t> scaled(static_cast<std::size_t>(pr.width) * pr.height);
        std::array<std::uint32_t, 16> palette{};
        for (std::size_t i = 0; i < 16; ++i) palette[i] = 0xFF000000u | last.argb[i];
        Scaler scaler;
        scaler.resize(pr.width, pr.height);
        scaler.draw(last.image.data(), palette.data(), Rect{0, 0, screen_width, screen_height},
                    scaled.data(), pr.width);
        const Picture crt = drawn_once(look::Look::crt, frames, s.w, s.h);
        const Picture trails = drawn_once(look::Look::long_exposure, frames, s.w, s.h);
        long lit = 0;
        long exact_lit = 0;
        long trails_lit = 0;
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * s.w + x;
                const bool inside =
                    x >= pr.x && x < pr.x + pr.width && y >= pr.y && y < pr.y + pr.height;
                const std::uint32_t want =
                    inside ? scaled[static_cast<std::size_t>(y - pr.y) * pr.width + (x - pr.x)]
                           : 0xFF000000u;
                ASSERT_EQ(exact.pixels[at], want) << s.w << "x" << s.h << " at " << x << "," << y;
                if (!inside) {
                    ASSERT_EQ(crt.pixels[at], 0xFF000000u) << s.w << "x" << s.h;
                    ASSERT_EQ(trails.pixels[at], 0xFF000000u) << s.w << "x" << s.h;
                } else {
                    lit += (crt.pixels[at] & 0xFFFFFFu) != 0 ? 1 : 0;
                    exact_lit += (want & 0xFFFFFFu) != 0 ? 1 : 0;
                    trails_lit += (trails.pixels[at] & 0xFFFFFFu) != 0 ? 1 : 0;
                }
            }
        }
        EXPECT_GT(lit, 100) << s.w << "x" << s.h;
        EXPECT_GT(trails_lit, 4 * exact_lit) << s.w << "x" << s.h;
    }
}

// A wall's tiles, each drawn frame by frame where it changed, are the parts of
// the whole wall's picture, pixel for pixel, in every look: a 2x2 wall of
// 4:3 screens, a 2x1 wall whose picture straddles the two between bars, and
// a 4x1 wall whose outer screens are all bar. The rectangles a tile's view
// reports stay inside its buffer, and its first render reports all of it.
TEST(View, TilesOfAWallArePartsOfTheWallsPicture) {
    const auto& frames = show_frames();
    struct Wall {
        Tile shape;
        int w, h;
    };
    for (const look::Look look : {look::Look::exact, look::Look::crt, look::Look::long_exposure}) {
        for (const Wall wall : {Wall{{2, 2, 0, 0}, 400, 300}, Wall{{2, 1, 0, 0}, 400, 300},
                                Wall{{4, 1, 0, 0}, 200, 150}}) {
            const int columns = wall.shape.columns;
            const int rows = wall.shape.rows;
            const std::string what = std::string(look::look_name(look)) + " " +
                                     std::to_string(columns) + "x" + std::to_string(rows);
            View whole(look);
            Picture all(columns * wall.w, rows * wall.h);
            std::vector<View> views;
            std::vector<Picture> tiles;
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    views.emplace_back(look);
                    views.back().set_tile(Tile{columns, rows, x, y});
                    tiles.emplace_back(wall.w, wall.h);
                }
            }
            for (const Frame& f : frames) {
                whole.advance(f.view());
                all.render(whole);
                for (std::size_t t = 0; t < views.size(); ++t) {
                    views[t].advance(f.view());
                    const auto rects = tiles[t].render(views[t]);
                    if (&f == &frames.front()) {
                        ASSERT_TRUE(views[t].drew_all()) << what << " tile " << t;
                        ASSERT_EQ(rects.size(), 1u) << what << " tile " << t;
                        EXPECT_EQ(rects[0], (Rect{0, 0, wall.w, wall.h})) << what << " tile " << t;
                    }
                    for (const Rect& r : rects)
                        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= wall.w &&
                                    r.y + r.height <= wall.h)
                            << what;
                }
            }
            long lit = 0;
            for (std::size_t t = 0; t < views.size(); ++t) {
                const int x0 = static_cast<int>(t) % columns * wall.w;
                const int y0 = static_cast<int>(t) / columns * wall.h;
                for (int y = 0; y < wall.h; ++y) {
                    for (int x = 0; x < wall.w; ++x) {
                        const std::uint32_t want =
                            all.pixels[static_cast<std::size_t>(y0 + y) * all.width + x0 + x];
                        ASSERT_EQ(tiles[t].pixels[static_cast<std::size_t>(y) * wall.w + x], want)
                            << what << " tile " << t << " at " << x << "," << y;
                        lit += (want & 0xFFFFFFu) != 0 ? 1 : 0;
                    }
                }
            }
            EXPECT_GT(lit, 100) << what;
        }
    }
}

// A web canvas's bytes are the same pixels with red and blue swapped.
TEST(View, RgbaOrderSwapsRedAndBlue) {
    const auto& frames = show_frames();
    for (const look::Look look : {look::Look::exact, look::Look::crt, look::Look::long_exposure}) {
        const Picture argb = drawn_once(look, frames, 800, 600);
        const Picture rgba = drawn_once(look, frames, 800, 600, PixelOrder::rgba);
        long differ = 0;
        for (std::size_t i = 0; i < argb.pixels.size(); ++i) {
            const std::uint32_t c = rgba.pixels[i];
            const std::uint32_t swapped =
                (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
            differ += swapped != argb.pixels[i] ? 1 : 0;
        }
        EXPECT_EQ(differ, 0) << look::look_name(look);
    }
}

// The crt and long looks fade by the show's time: pictures drawn again
// between frames (no time), or frames drawn only now and then, leave frame
// N's picture as it is; a frame's length that passes does change it.
TEST(View, FadingPictureOfAFrameIsTheShowsNotTheHosts) {
    for (const look::Look look : {look::Look::crt, look::Look::long_exposure}) {
        SCOPED_TRACE(look::look_name(look));
        const auto& frames = show_frames();
        const Picture once = drawn_once(look, frames, 960, 720);
        View busy(look);
        View sparse(look);
        Picture p(960, 720);
        Picture q(960, 720);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            busy.advance(frames[i].view());
            p.render(busy);
            for (int again = 0; again < 3; ++again) {
                busy.advance(frames[i].view(0.0, false));
                p.render(busy);
            }
            sparse.advance(frames[i].view());
            if (i % 7 == 0) q.render(sparse);
        }
        q.render(sparse);
        EXPECT_EQ(differing(p, once), 0);
        EXPECT_EQ(differing(q, once), 0);

        View later(look);
        for (const Frame& f : frames) later.advance(f.view());
        later.advance(frames.back().view(frame_ms, false));
        Picture r(960, 720);
        r.render(later);
        EXPECT_GT(differing(r, once), 100) << "a frame's time faded nothing";
    }
}

// Another palette draws the whole screen in it; invalidate() and reset()
// draw all, reset() from a black screen.
TEST(View, PaletteInvalidateAndResetDrawAll) {
    const auto& frames = show_frames();
    View view(look::Look::exact);
    Picture p(700, 525);
    for (const Frame& f : frames) view.advance(f.view());
    p.render(view);
    Frame grey = frames.back();
    grey.argb.fill(0x00808080u);
    std::fill(grey.written.begin(), grey.written.end(), 0);
    view.advance(grey.view());
    const auto rects = p.render(view);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0], picture_rect(700, 525));
    EXPECT_FALSE(view.drew_all());
    view.invalidate();
    view.advance(frames.back().view());
    p.render(view);
    EXPECT_TRUE(view.drew_all());
    EXPECT_EQ(differing(p, drawn_once(look::Look::exact, frames, 700, 525)), 0);
    view.reset();
    p.render(view);
    EXPECT_TRUE(view.drew_all());
    EXPECT_TRUE(std::all_of(p.pixels.begin(), p.pixels.end(),
                            [](std::uint32_t c) { return c == 0xFF000000u; }));
}

}  // namespace
}  // namespace sparkshow
