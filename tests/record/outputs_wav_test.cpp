// The WAV, read back: its header, its length at each frame rate, and clicks
// only where the trace says the bursts crackle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "outputs.h"

namespace sparkshow::record::test {
namespace {

struct Wav {
    std::string riff, wave, fmt, data;
    std::uint32_t riff_size = 0, fmt_size = 0, rate = 0, byte_rate = 0, data_size = 0;
    std::uint16_t format = 0, channels = 0, block = 0, bits = 0;
    std::vector<std::int16_t> samples;
};

Wav read_wav(const std::string& path) {
    const std::string bytes = read_file(path);
    Wav w;
    if (bytes.size() < 44) {
        ADD_FAILURE() << path << " is too short for a WAV";
        return w;
    }
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                          static_cast<std::uint8_t>(bytes[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{u16(at)} | std::uint32_t{u16(at + 2)} << 16;
    };
    w.riff = bytes.substr(0, 4);
    w.riff_size = u32(4);
    w.wave = bytes.substr(8, 4);
    w.fmt = bytes.substr(12, 4);
    w.fmt_size = u32(16);
    w.format = u16(20);
    w.channels = u16(22);
    w.rate = u32(24);
    w.byte_rate = u32(28);
    w.block = u16(32);
    w.bits = u16(34);
    w.data = bytes.substr(36, 4);
    w.data_size = u32(40);
    EXPECT_EQ(bytes.size(), 44 + std::size_t{w.data_size});
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2)
        w.samples.push_back(static_cast<std::int16_t>(u16(at)));
    return w;
}

TEST_F(Outputs, WavHeaderAndClicksWhileBurstsCrackle) {
    const auto trace = record({"--seed", "1234", "--frames", "900", "--wav", path("w.wav")});
    const Wav w = read_wav(path("w.wav"));
    EXPECT_EQ(w.riff, "RIFF");
    EXPECT_EQ(w.wave, "WAVE");
    EXPECT_EQ(w.fmt, "fmt ");
    EXPECT_EQ(w.fmt_size, 16u);
    EXPECT_EQ(w.format, 1u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.rate, 48000u);
    EXPECT_EQ(w.byte_rate, 96000u);
    EXPECT_EQ(w.block, 2u);
    EXPECT_EQ(w.bits, 16u);
    EXPECT_EQ(w.data, "data");
    EXPECT_EQ(w.riff_size, 36 + w.data_size);
    ASSERT_EQ(w.samples.size(), 900u * 800u) << "800 samples a frame at 60 frames a second";

    // crackle[F] is the value after frame F's step; the speaker clicks only in
    // steps that begin or open with crackle above zero, and a click's short
    // tail may reach into the next frame.
    std::vector<int> crackle(901, 0);
    for (const std::string& line : trace) {
        FrameLine f;
        if (parse_frame_line(line, f)) crackle[f.frame] = f.crackle;
    }
    auto loudness = [&](std::size_t frame) {
        int peak = 0;
        for (std::size_t i = (frame - 1) * 800; i < frame * 800; ++i)
            peak = std::max(peak, std::abs(int{w.samples[i]}));
        return peak;
    };
    int crackling = 0;
    for (std::size_t f = 3; f <= 900; ++f) {
        if (crackle[f] == 0 && crackle[f - 1] == 0 && crackle[f - 2] == 0) {
            ASSERT_EQ(loudness(f), 0) << "frame " << f << " is silent";
        } else if (crackle[f - 1] > 0) {
            crackling = std::max(crackling, loudness(f));
        }
    }
    EXPECT_GT(crackling, 1000) << "bursts crackle";
}

TEST_F(Outputs, WavLengthFollowsTheFrameRate) {
    // F * 48000 / fps samples up to the end of frame F, in whole samples.
    const std::pair<const char*, std::uint64_t> rates[] = {
        {"50", 50'000}, {"7", 7'000}, {"59.94", 59'940}};
    for (const auto& [fps, milli] : rates) {
        record({"--seed", "5", "--frames", "101", "--fps", fps, "--wav", path("w.wav")});
        EXPECT_EQ(read_wav(path("w.wav")).samples.size(), std::uint64_t{101} * 48000 * 1000 / milli)
            << fps;
    }
}

}  // namespace
}  // namespace sparkshow::record::test
