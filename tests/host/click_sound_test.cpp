// The speaker's click renderer and the CRC-32 the recorder hashes screens with.
#include "host/click_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pc/crc32.h"

namespace sparkshow {
namespace {

constexpr std::size_t frame_samples = 800;  // 48 kHz at 60 frames a second

std::vector<std::int16_t> render(ClickSound& sound, const std::vector<SpeakerEdge>& edges,
                                 std::uint64_t total) {
    std::vector<std::int16_t> out(frame_samples, 12345);
    sound.render(edges, total, out);
    return out;
}

std::ptrdiff_t first_sound(const std::vector<std::int16_t>& s) {
    return std::find_if(s.begin(), s.end(), [](std::int16_t v) { return v != 0; }) - s.begin();
}

bool silent(const std::vector<std::int16_t>& s) {
    return std::all_of(s.begin(), s.end(), [](std::int16_t v) { return v == 0; });
}

TEST(ClickSound, NoEdgesAndOffOnlyEdgesAreExactSilence) {
    ClickSound sound;
    EXPECT_TRUE(silent(render(sound, {}, 1000)));
    EXPECT_TRUE(silent(render(sound, {{10, 0}, {20, 2}, {30, 0}}, 1000)))
        << "the speaker never came on";
    ClickSound no_work;
    EXPECT_LE(first_sound(render(no_work, {{10, 3}, {20, 0}}, 0)), 2)
        << "a frame without work clicks at its start";
}

TEST(ClickSound, AClickSitsAtItsShareOfTheFramesWork) {
    ClickSound sound;
    const auto early = render(sound, {{100, 3}, {110, 0}}, 1000);
    const auto late = render(sound, {{600, 3}, {610, 0}}, 1000);
    const std::ptrdiff_t e = first_sound(early);
    const std::ptrdiff_t l = first_sound(late);
    EXPECT_NEAR(static_cast<double>(e), 80, 2);
    EXPECT_NEAR(static_cast<double>(l), 480, 2);
    // Short, and the same shape wherever it sits.
    const int n = sound.click_samples();
    EXPECT_GE(n, 4);
    EXPECT_LE(n, 48);
    for (int k = 0; k < n + 1; ++k)
        EXPECT_EQ(early[static_cast<std::size_t>(e + k)], late[static_cast<std::size_t>(l + k)]);
    EXPECT_TRUE(
        std::all_of(early.begin() + e + n + 1, early.end(), [](std::int16_t v) { return v == 0; }));
    // Moderate and free of DC: it goes both ways and sums to about nothing.
    const auto [lo, hi] = std::minmax_element(early.begin(), early.end());
    EXPECT_GT(*hi, 4000);
    EXPECT_LT(*hi, 16000);
    EXPECT_LT(*lo, -4000);
    long sum = 0;
    for (std::int16_t v : early) sum += v;
    EXPECT_LE(std::labs(sum), 3);
}

TEST(ClickSound, OnlyASwitchOnMakesAClickEvenAcrossFrames) {
    ClickSound sound;
    const auto a = render(sound, {{100, 3}, {150, 3}, {200, 3}}, 1000);  // on, and on again
    const auto b = render(sound, {{100, 3}, {200, 0}}, 1000);            // still on: no new click
    EXPECT_NEAR(static_cast<double>(first_sound(a)), 80, 2);
    const std::ptrdiff_t n = sound.click_samples() + 2;
    EXPECT_TRUE(std::all_of(a.begin() + 80 + n, a.end(), [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(silent(b));
    sound.reset();
    EXPECT_FALSE(silent(render(sound, {{100, 3}, {200, 0}}, 1000)))
        << "reset forgets that the speaker was on";
}

TEST(ClickSound, AClickAtTheFramesEndRunsOnIntoTheNext) {
    ClickSound sound;
    const auto end = render(sound, {{9965, 3}, {9970, 0}}, 10000);  // sample 797.2 of 800
    const auto next = render(sound, {}, 10000);
    const auto after = render(sound, {}, 10000);
    EXPECT_NEAR(static_cast<double>(first_sound(end)), 798, 1);
    EXPECT_EQ(first_sound(next), 0);
    EXPECT_TRUE(std::all_of(next.begin() + sound.click_samples(), next.end(),
                            [](std::int16_t v) { return v == 0; }));
    EXPECT_TRUE(silent(after));

    // Joined up, the two halves are the click a mid-frame one at the same
    // fraction of a sample is.
    const auto whole = render(sound, {{4965, 3}, {4970, 0}}, 10000);  // sample 397.2
    std::vector<std::int16_t> joined(end.begin() + 797, end.end());
    joined.insert(joined.end(), next.begin(), next.begin() + sound.click_samples());
    EXPECT_EQ(joined, std::vector<std::int16_t>(
                          whole.begin() + 397,
                          whole.begin() + 397 + static_cast<std::ptrdiff_t>(joined.size())));
}

TEST(ClickSound, PiledClicksGrowLouderButNeverClip) {
    // The loudest sample of `count` clicks switched on within a few work units.
    auto peak_of = [](int count) {
        ClickSound sound;
        std::vector<SpeakerEdge> edges;
        for (int i = 0; i < count; ++i) {
            edges.push_back({static_cast<std::uint64_t>(1000 + (i % 5)), 3});
            edges.push_back({static_cast<std::uint64_t>(1006 + (i % 5)), 0});
        }
        const auto out = render(sound, edges, 2000);
        const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        return std::max(-static_cast<int>(*lo), static_cast<int>(*hi));
    };
    const int one = peak_of(1);
    const int three = peak_of(3);
    const int pile = peak_of(400);
    EXPECT_NEAR(one, ClickSound::click_amplitude * 32767, 400) << "a lone click is not limited";
    EXPECT_GT(three, one);
    EXPECT_GT(pile, three);
    EXPECT_LE(pile, static_cast<int>(ClickSound::limit_ceiling * 32767) + 1);
}

TEST(Crc32, KnownValuesAndPiecewise) {
    constexpr std::string_view check = "123456789";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(crc32(bytes, check.size()), 0xCBF43926u);
    EXPECT_EQ(crc32(bytes, 0), 0u);
    EXPECT_EQ(crc32(bytes + 4, 5, crc32(bytes, 4)), 0xCBF43926u);
    const std::vector<std::uint8_t> zeros(32, 0);
    EXPECT_EQ(crc32(zeros), 0x190A55ADu);
}

}  // namespace
}  // namespace sparkshow

namespace sparkshow {
namespace {

TEST(FrameSamples, WholeSamplesAFrameAddingUpToTheRate) {
    struct Case {
        std::uint64_t rate, milli_fps;
        std::size_t low, high;  // the two lengths a frame may have
    };
    for (const Case c :
         {Case{48000, 60000, 800, 800}, Case{44100, 60000, 735, 735}, Case{48000, 59940, 800, 801},
          Case{44100, 240000, 183, 184}, Case{48000, 7000, 6857, 6858}}) {
        FrameSamples lengths(c.rate, c.milli_fps);
        std::uint64_t total = 0;
        const std::uint64_t frames = c.milli_fps;  // 1000 seconds' worth
        for (std::uint64_t f = 0; f < frames; ++f) {
            const std::size_t n = lengths.next();
            ASSERT_GE(n, c.low) << c.rate << "@" << c.milli_fps;
            ASSERT_LE(n, c.high) << c.rate << "@" << c.milli_fps;
            ASSERT_LE(n, lengths.most());
            total += n;
        }
        EXPECT_EQ(total, c.rate * 1000) << c.rate << "@" << c.milli_fps;
    }
}

TEST(SpeakerState, CountsSwitchOnsAcrossFrames) {
    // Frames of port 61h writes, followed one after another: only a write
    // that sets both low bits while they were not both set is a click.
    struct Case {
        std::vector<std::uint8_t> values;
        std::size_t clicks;
        bool on_after;
    };
    const Case frames[] = {
        {{}, 0, false},
        {{0x01, 0x02, 0x00}, 0, false},  // gate or data alone: no click
        {{0x03, 0x03, 0x4B}, 1, true},   // on, still on (other bits do not matter)
        {{0x03}, 0, true},               // still on from the last frame
        {{0x00, 0x03, 0x02, 0x03}, 2, true},
        {{0xFC}, 0, false},
    };
    SpeakerState speaker;
    std::uint64_t work = 0;
    std::size_t total = 0;
    for (const Case& c : frames) {
        std::vector<SpeakerEdge> edges;
        for (std::uint8_t v : c.values) edges.push_back(SpeakerEdge{++work, v});
        std::vector<std::uint64_t> heard;
        EXPECT_EQ(speaker.follow(edges, [&](const SpeakerEdge& e) { heard.push_back(e.work); }),
                  c.clicks);
        EXPECT_EQ(heard.size(), c.clicks);
        for (std::uint64_t w : heard) EXPECT_TRUE(edges[w - edges.front().work].on());
        EXPECT_EQ(speaker.on(), c.on_after);
        total += c.clicks;
    }
    EXPECT_EQ(total, 3u);
    // After a reset the speaker counts as off: staying on is a new click.
    speaker.reset();
    const std::vector<SpeakerEdge> on = {SpeakerEdge{1, 0x03}};
    EXPECT_EQ(speaker.follow(on), 1u);
    speaker.reset();
    EXPECT_EQ(speaker.follow(on), 1u);
}

}  // namespace
}  // namespace sparkshow
