// What changed on the 640x350 screen since a host last drew it, found from
// the emulated PC's record of the video bytes it wrote.
//
// The PC sets a bit for every video byte stored since its last
// clear_video_writes() (EmulatedPc::video_writes()); a byte holds 8 pixels of
// a row, a group here. A host notes that record before each clear, and the
// notes add up until it takes the changes: only the groups noted are compared
// with the screen taken the time before, and those whose pixels differ are
// listed. A host that draws only now and then thus sees everything written
// since it last drew, and compares a few hundred groups a frame instead of
// the whole screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/machine.h"

namespace sparkshow {

class ScreenChanges {
public:
    static constexpr int group_width = 8;
    static constexpr int groups_across = screen_width / group_width;
    static constexpr std::size_t group_count = std::size_t{groups_across} * screen_height;
    // Group g is bit g % 64 of word g / 64, as the PC's record has it.
    static constexpr std::size_t word_count = (group_count + 63) / 64;

    // A group whose pixels changed: its row, its place along the row (pixels
    // 8 column .. 8 column + 7), and the first and last of its pixels (0..7)
    // that changed.
    struct Group {
        std::uint16_t row;
        std::uint16_t column;
        std::uint8_t first;
        std::uint8_t last;
        int x() const { return column * group_width; }
    };

    // Adds the groups named in `written`.
    void note(std::span<const std::uint64_t> written);
    // The next take() finds the whole screen changed (a lost picture, another
    // palette), without comparing.
    void forget() { whole_ = true; }

    // Compares the groups noted since the last take() with that one's
    // screen, lists those that differ (in order: row by row, left to right),
    // keeps `image` (640x350 colour indices) and clears the notes. The first
    // take, and the one after forget(), find the whole screen changed.
    void take(const std::uint8_t* image);
    // The same, comparing every group: for when what was written is not known.
    void take_all(const std::uint8_t* image);

    // The last take() found the whole screen changed; groups() is then empty.
    bool whole() const { return took_whole_; }
    std::span<const Group> groups() const { return {groups_.data(), count_}; }
    bool any() const { return took_whole_ || count_ != 0; }
    // The rows [begin, end) that hold every change of the last take().
    int rows_begin() const { return took_whole_ ? 0 : count_ == 0 ? 0 : groups_[0].row; }
    int rows_end() const {
        return took_whole_ ? screen_height : count_ == 0 ? 0 : groups_[count_ - 1].row + 1;
    }
    // The screen of the last take().
    std::span<const std::uint8_t> image() const { return last_; }

private:
    void compare(const std::uint8_t* image, std::size_t group);
    // Begins a take: whether it compares (else it keeps `image` whole).
    bool begin_take(const std::uint8_t* image);
    void end_take();

    // Held in place, without allocating: a host keeps one for as long as it runs.
    std::array<std::uint8_t, group_count * group_width> last_{};
    std::array<std::uint64_t, word_count> noted_{};
    bool whole_ = true;
    bool took_whole_ = false;
    // Room for every group.
    std::array<Group, group_count> groups_{};
    std::size_t count_ = 0;
};

}  // namespace sparkshow
