/*
 * Tests the planner that turns changed source pixels into rectangles of an output. The helpers
 * make its input: scaled and between build the row and column tables, changed_pixels sets the
 * bits, and plan runs the planner and copies its answer. Two tests compare exact lists, in which
 * the order of the rectangles counts too. The last one feeds random changes and checks only
 * properties, counting for every output pixel how many rectangles hold it.
 */
#include "look/damage_planner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace sparkshow::look {
namespace {

using Pixels = DamagePlanner::Pixels;
constexpr int columns = DamagePlanner::columns;
constexpr int lines = DamagePlanner::lines;

// An output's rows and columns, as the planner takes them.
struct Output {
    int width = 0;
    // A row shows line with weight upper and line + 1 with weight lower; a line of weight 0 does
    // not show.
    std::vector<RowWeights> rows;
    // Source column c fills the output pixels from first_column[c] up to, but not including,
    // last_column[c]: at three times the size column 5 fills 15 to 17.
    std::vector<int> first_column;
    std::vector<int> last_column;
};

// Every source pixel n x n output pixels: row y shows line y / n alone.
Output scaled(int n) {
    Output o;
    o.width = columns * n;
    for (int y = 0; y < lines * n; ++y) o.rows.push_back(RowWeights{y / n, 256, 0});
    for (int c = 0; c < columns; ++c) {
        o.first_column.push_back(n * c);
        o.last_column.push_back(n * (c + 1));
    }
    return o;
}

// Twice the lines, every other row between two lines (the first row between
// none and line 0, the last between the last line and none): rows show two
// lines, and lines past the screen.
Output between() {
    Output o = scaled(1);
    o.rows.clear();
    for (int y = 0; y <= 2 * lines; ++y)
        o.rows.push_back(y % 2 == 0
                             ? RowWeights{y / 2 - 1, y > 0 ? 128 : 0, y < 2 * lines ? 128 : 0}
                             : RowWeights{y / 2, 256, 0});
    return o;
}

// Changed pixels: columns [begin, end) of a line.
struct Changed {
    int line;
    int begin;
    int end;
};

// Each line has one bit per column in 64-bit words, so column 70 is bit 6 of word 1. The bits are
// ORed in, so runs may overlap or repeat.
std::vector<Pixels> changed_pixels(const std::vector<Changed>& changes) {
    std::vector<Pixels> changed(lines, Pixels{});
    for (const Changed& r : changes) {
        for (int c = r.begin; c < r.end; ++c)
            changed[static_cast<std::size_t>(r.line)][static_cast<std::size_t>(c / 64)] |=
                std::uint64_t{1} << (c % 64);
    }
    return changed;
}

std::vector<Rect> plan(DamagePlanner& planner, const std::vector<Pixels>& changed,
                       const Output& o) {
    const auto rects = planner.plan(changed, o.rows, o.first_column, o.last_column, o.width);
    return {rects.begin(), rects.end()};
}

std::string to_string(const std::vector<Rect>& rects) {
    std::string s;
    for (const Rect& r : rects)
        s += "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
             "," + std::to_string(r.height) + "} ";
    return s;
}

TEST(DamagePlanner, PlansTheKnownRectangles) {
    constexpr int gap = DamagePlanner::join_gap;
    struct Case {
        const char* name;
        int scale;
        std::vector<Changed> changed;
        std::vector<Rect> rects;
    };
    // In the join cases the first run ends before column 13, so a second from 13 + gap leaves gap
    // unchanged pixels and gives one rectangle, 16 + gap - 10 wide. The runs 10 to 19 and 12 to 21
    // merge into 12 x 2 = 24 pixels for 20 changed, while one rectangle round the two 300-pixel
    // runs would take 620 x 2 = 1240 for 600.
    const std::vector<Case> cases = {
        {"nothing changed", 1, {}, {}},
        {"one pixel", 1, {{7, 5, 6}}, {{5, 7, 1, 1}}},
        {"one pixel at three times the size", 3, {{7, 5, 6}}, {{15, 21, 3, 3}}},
        {"the first and the last pixel",
         1,
         {{0, 0, 1}, {lines - 1, columns - 1, columns}},
         {{0, 0, 1, 1}, {columns - 1, lines - 1, 1, 1}}},
        {"a run across words", 1, {{0, 60, 70}}, {{60, 0, 10, 1}}},
        {"two runs far apart",
         1,
         {{10, 10, 13}, {10, 600, 603}},
         {{10, 10, 3, 1}, {600, 10, 3, 1}}},
        {"runs the join gap apart are one",
         1,
         {{10, 10, 13}, {10, 13 + gap, 16 + gap}},
         {{10, 10, 6 + gap, 1}}},
        {"runs one more apart are two",
         1,
         {{10, 10, 13}, {10, 14 + gap, 17 + gap}},
         {{10, 10, 3, 1}, {14 + gap, 10, 3, 1}}},
        {"rows of nearly the same pixels merge", 1, {{3, 10, 20}, {4, 12, 22}}, {{10, 3, 12, 2}}},
        {"so do their output rows", 2, {{3, 10, 20}, {4, 12, 22}}, {{20, 6, 24, 4}}},
        {"rows that cost more together stay apart",
         1,
         {{3, 0, 300}, {4, 320, 620}},
         {{0, 3, 300, 1}, {320, 4, 300, 1}}},
        {"a line without changes parts two",
         1,
         {{3, 10, 20}, {5, 10, 20}},
         {{10, 3, 10, 1}, {10, 5, 10, 1}}},
        {"merged rows split into runs",
         1,
         {{8, 0, 100}, {9, 0, 100}, {9, 200, 210}},
         {{0, 8, 100, 2}, {200, 8, 10, 2}}},
    };
    // One planner serves all cases, so nothing of one plan may show up in the next.
    DamagePlanner planner;
    for (const Case& c : cases) {
        const std::vector<Rect> got = plan(planner, changed_pixels(c.changed), scaled(c.scale));
        EXPECT_EQ(got, c.rects) << c.name << ": " << to_string(got);
    }
}

TEST(DamagePlanner, RowsBetweenLinesShowBoth) {
    // A pixel of line 0 shows on the first row (between no line and line 0)
    // to the third; one of the last line on its last three rows.
    DamagePlanner planner;
    EXPECT_EQ(plan(planner, changed_pixels({{0, 5, 6}}), between()),
              (std::vector<Rect>{{5, 0, 1, 3}}));
    // Row 2 * lines - 2 has the last line as its lower one, the next row shows it alone, and row 2
    // * lines has it as the upper one.
    EXPECT_EQ(plan(planner, changed_pixels({{lines - 1, 5, 6}}), between()),
              (std::vector<Rect>{{5, 2 * lines - 2, 1, 3}}));
}

// Whatever changed: the rectangles lie within the output, never overlap and
// cover every output pixel that shows a changed pixel.
TEST(DamagePlanner, RectanglesCoverEveryChangeAndNeverOverlap) {
    // The seed is fixed, so a frame number in a failure message names the same changes on each
    // run.
    std::mt19937 random(20261221);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    DamagePlanner planner;
    const std::vector<std::pair<const char*, Output>> outputs = {
        {"1x", scaled(1)}, {"3x", scaled(3)}, {"between", between()}};
    for (const auto& [name, o] : outputs) {
        const int height = static_cast<int>(o.rows.size());
        for (int frame = 0; frame < 40; ++frame) {
            // Some runs of every length, some lines scattered with pixels.
            std::vector<Changed> runs;
            for (int k = below(60); k > 0; --k) {
                const int begin = below(columns);
                // The end lies from begin + 1 to columns, so a run is never empty and never leaves
                // the line.
                runs.push_back(Changed{below(lines), begin, begin + 1 + below(columns - begin)});
            }
            for (int k = below(40); k > 0; --k) {
                const int c = below(columns);
                runs.push_back(Changed{below(lines), c, c + 1});
            }
            const std::vector<Pixels> changed = changed_pixels(runs);
            const std::vector<Rect> rects = plan(planner, changed, o);

            std::vector<int> covered(static_cast<std::size_t>(o.width) * height, 0);
            for (const Rect& r : rects) {
                // This has to stop the test before the counting below, which would index outside
                // covered for a rectangle beyond the output.
                ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
                            r.x + r.width <= o.width && r.y + r.height <= height)
                    << name << " frame " << frame << ": " << to_string({r});
                for (int y = r.y; y < r.y + r.height; ++y)
                    for (int x = r.x; x < r.x + r.width; ++x)
                        ++covered[static_cast<std::size_t>(y) * o.width + x];
            }
            int overlapping = 0;
            int missed = 0;
            for (const int n : covered) overlapping += n > 1;
            for (int y = 0; y < height; ++y) {
                const RowWeights w = o.rows[static_cast<std::size_t>(y)];
                for (const auto& [line, weight] :
                     {std::pair{w.line, w.upper}, {w.line + 1, w.lower}}) {
                    // Skips the missing line above or below the screen in the between output, and
                    // the second line of rows that show one alone.
                    if (line < 0 || line >= lines || weight == 0) continue;
                    const Pixels& m = changed[static_cast<std::size_t>(line)];
                    for (int c = 0; c < columns; ++c) {
                        if ((m[static_cast<std::size_t>(c / 64)] >> (c % 64) & 1) == 0) continue;
                        for (int x = o.first_column[static_cast<std::size_t>(c)];
                             x < o.last_column[static_cast<std::size_t>(c)]; ++x)
                            missed += covered[static_cast<std::size_t>(y) * o.width + x] == 0;
                    }
                }
            }
            EXPECT_EQ(overlapping, 0) << name << " frame " << frame;
            EXPECT_EQ(missed, 0) << name << " frame " << frame;
        }
    }
}

}  // namespace
}  // namespace sparkshow::look
