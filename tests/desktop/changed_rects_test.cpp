// Rectangles of what changed, and rectangles made disjoint
// for the display.
#include "host/changed_rects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "present/disjoint.h"
#include "support/screens.h"

namespace sparkshow {
namespace desktop {
namespace {

constexpr std::size_t screen_pixels = std::size_t{screen_width} * screen_height;
using test::scatter;

// The kit's record of changes and the rectangles around them, told the
// groups written or (with none) comparing the whole screen.
struct Tracker {
    ScreenChanges changes;
    ChangedRects rects;
    void update(const std::vector<std::uint8_t>& image, std::vector<Rect>& changed,
                std::span<const std::uint64_t> written = {}) {
        if (written.empty()) {
            changes.take_all(image.data());
        } else {
            changes.note(written);
            changes.take(image.data());
        }
        rects.update(changes, changed);
    }
};

TEST(ChangedRects, ListsTheChangedPixelsBoxesJoiningNeighboursWhenCheaper) {
    std::vector<std::uint8_t> image(screen_pixels, 0);
    Tracker tracker;
    tracker.rects.set_join_area(16);
    std::vector<Rect> changed;
    tracker.update(image, changed);
    tracker.update(image, changed);
    EXPECT_TRUE(changed.empty());

    const auto at = [&](int x, int y) -> std::uint8_t& {
        return image[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
    };
    at(200, 100) = 9;  // one pixel: itself
    tracker.update(image, changed);
    EXPECT_EQ(changed, (std::vector<Rect>{Rect{200, 100, 1, 1}}));

    at(200, 100) = 0;  // two far apart: two
    at(600, 5) = 9;
    tracker.update(image, changed);
    EXPECT_EQ(changed, (std::vector<Rect>{Rect{600, 5, 1, 1}, Rect{200, 100, 1, 1}}));

    at(600, 5) = 0;  // a tall thin stripe across bands: one rectangle
    for (int y = 8; y < 200; ++y) at(321, y) = 11;
    tracker.update(image, changed);
    EXPECT_EQ(changed, (std::vector<Rect>{Rect{600, 5, 1, 1}, Rect{321, 8, 1, 192}}));

    // Neighbours in other tiles: joined while the box around them wastes at
    // most the join area, else kept apart.
    at(7, 40) = 9;  // tiles 0 and 1 of a band, 2 apart: box 3x1 wastes 1
    at(9, 40) = 9;
    at(30, 41) = 9;  // tile 3, 21 further: a box would waste far more
    tracker.update(image, changed);
    EXPECT_EQ(changed, (std::vector<Rect>{Rect{7, 40, 3, 1}, Rect{30, 41, 1, 1}}));
    at(7, 40) = 0;
    at(9, 40) = 0;
    at(30, 41) = 0;
    at(100, 47) = 9;  // across the edge of two bands, one below the other
    at(100, 48) = 9;
    tracker.update(image, changed);
    EXPECT_EQ(changed,
              (std::vector<Rect>{Rect{7, 40, 3, 1}, Rect{30, 41, 1, 1}, Rect{100, 47, 1, 2}}));
    tracker.rects.set_join_area(0);
    at(100, 47) = 0;
    at(101, 48) = 3;  // a diagonal pair: a 2x2 box would waste 2
    tracker.update(image, changed);
    EXPECT_EQ(changed, (std::vector<Rect>{Rect{100, 47, 1, 1}, Rect{101, 48, 1, 1}}));

    tracker.changes.forget();
    tracker.update(image, changed);
    EXPECT_EQ(changed, (std::vector<Rect>{Rect{0, 0, screen_width, screen_height}}));

    // Random changes: each changed pixel lies in a listed rectangle, and the
    // rectangles are far smaller than the screen.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> before = image;
        scatter(image, rng, 30);
        tracker.update(image, changed);
        long area = 0;
        for (const Rect& r : changed) {
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.width, screen_width);
            EXPECT_LE(r.y + r.height, screen_height);
            area += static_cast<long>(r.width) * r.height;
        }
        EXPECT_LT(area, static_cast<long>(screen_pixels) / 4);
        for (std::size_t i = 0; i < screen_pixels; ++i) {
            if (before[i] == image[i]) continue;
            const int x = static_cast<int>(i % screen_width);
            const int y = static_cast<int>(i / screen_width);
            EXPECT_TRUE(std::any_of(changed.begin(), changed.end(),
                                    [&](const Rect& r) {
                                        return x >= r.x && x < r.x + r.width && y >= r.y &&
                                               y < r.y + r.height;
                                    }))
                << x << "," << y;
        }
    }
}

// Told which 8-pixel groups were written, the rectangles are those of
// comparing everything: extra groups named that did not change, and
// groups that changed back, change nothing; groups not named are not looked
// at.
TEST(ChangedRects, GroupsWrittenGiveWhatTheWholeComparisonGives) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> image(screen_pixels, 0);
    scatter(image, rng, 300);
    Tracker whole;
    Tracker told;
    std::vector<Rect> want;
    std::vector<Rect> got;
    whole.update(image, want);
    told.update(image, got);
    std::vector<std::uint64_t> written((ScreenChanges::group_count + 63) / 64);
    const auto name = [&](std::size_t group) {
        written[group / 64] |= std::uint64_t{1} << (group % 64);
    };
    std::uniform_int_distribution<std::size_t> any_group(0, ScreenChanges::group_count - 1);
    for (int frame = 0; frame < 20; ++frame) {
        const std::vector<std::uint8_t> before = image;
        scatter(image, rng, frame % 5 == 4 ? 0 : 5 + frame * 11);
        std::fill(written.begin(), written.end(), 0);
        for (std::size_t g = 0; g < ScreenChanges::group_count; ++g) {
            if (!std::equal(image.begin() + static_cast<std::ptrdiff_t>(g * 8),
                            image.begin() + static_cast<std::ptrdiff_t>(g * 8 + 8),
                            before.begin() + static_cast<std::ptrdiff_t>(g * 8)))
                name(g);
        }
        for (int i = 0; i < 400; ++i) name(any_group(rng));
        name(0);
        name(ScreenChanges::group_count - 1);
        whole.update(image, want);
        told.update(image, got, written);
        ASSERT_EQ(got, want) << "frame " << frame;
        if (frame % 5 != 4) {
            ASSERT_FALSE(want.empty()) << "frame " << frame;
        }
    }
    // A change in a group not named goes unseen until it is named.
    image[100 * screen_width + 333] ^= 0x0F;
    std::fill(written.begin(), written.end(), 0);
    told.update(image, got, written);
    EXPECT_TRUE(got.empty());
    name((100 * screen_width + 333) / 8);
    told.update(image, got, written);
    EXPECT_EQ(got, (std::vector<Rect>{Rect{333, 100, 1, 1}}));
}

TEST(MakeDisjoint, CoversTheSamePixelsOnceInBands) {
    struct Case {
        std::vector<Rect> rects;
        std::vector<Rect> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{Rect{5, 5, 3, 2}}, {Rect{5, 5, 3, 2}}},
        // Side by side and touching: one band, one span.
        {{Rect{0, 0, 2, 2}, Rect{2, 0, 2, 2}}, {Rect{0, 0, 4, 2}}},
        // Overlapping corners: three bands.
        {{Rect{0, 0, 4, 4}, Rect{2, 2, 4, 4}},
         {Rect{0, 0, 4, 2}, Rect{0, 2, 6, 2}, Rect{2, 4, 4, 2}}},
        // One inside another, and an empty one: the outer alone.
        {{Rect{1, 1, 2, 2}, Rect{0, 0, 10, 10}, Rect{3, 3, 0, 5}}, {Rect{0, 0, 10, 10}}},
        // Two apart in a band, on top of each other: two spans, one band.
        {{Rect{0, 0, 2, 3}, Rect{5, 0, 2, 3}, Rect{0, 3, 2, 2}, Rect{5, 3, 2, 2}},
         {Rect{0, 0, 2, 5}, Rect{5, 0, 2, 5}}},
    };
    DisjointScratch scratch;
    for (const Case& c : cases) {
        std::vector<Rect> rects = c.rects;
        make_disjoint(rects, scratch);
        EXPECT_EQ(rects, c.expected) << ::testing::PrintToString(c.rects);
    }
    // Random rectangles: every pixel covered exactly once if covered at all,
    // and in YX-banded order. The last rounds have hundreds of small ones, as
    // a busy frame does, in bands that many begin and end in.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> pos(0, 60);
    std::uniform_int_distribution<int> size(0, 20);
    std::uniform_int_distribution<int> small(0, 4);
    for (int round = 0; round < 70; ++round) {
        const bool many = round >= 50;
        std::vector<Rect> rects(
            static_cast<std::size_t>(many ? 20 * (round - 45) : 1 + round % 12));
        for (Rect& r : rects) {
            r = many ? Rect{pos(rng), pos(rng), small(rng), small(rng)}
                     : Rect{pos(rng), pos(rng), size(rng), size(rng)};
        }
        std::vector<int> want(80 * 80, 0);
        for (const Rect& r : rects) {
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    want[static_cast<std::size_t>(y * 80 + x)] = 1;
        }
        std::vector<Rect> out = rects;
        make_disjoint(out, scratch);
        std::vector<int> got(80 * 80, 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const Rect& r = out[i];
            ASSERT_FALSE(r.empty());
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    ++got[static_cast<std::size_t>(y * 80 + x)];
            if (i == 0) continue;
            const Rect& p = out[i - 1];
            const bool same_band = p.y == r.y && p.height == r.height && p.x + p.width < r.x;
            EXPECT_TRUE(same_band || r.y >= p.y + p.height) << round << ": " << i;
        }
        EXPECT_EQ(got, want) << round;
    }
}

}  // namespace
}  // namespace desktop
}  // namespace sparkshow
