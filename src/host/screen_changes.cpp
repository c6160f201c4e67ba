#include "host/screen_changes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sparkshow {
namespace {

std::uint64_t word_at(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

void ScreenChanges::note(std::span<const std::uint64_t> written) {
    const std::size_t n = std::min(written.size(), word_count);
    for (std::size_t w = 0; w < n; ++w) noted_[w] |= written[w];
}

void ScreenChanges::compare(const std::uint8_t* image, std::size_t group) {
    const std::size_t at = group * group_width;
    const std::uint64_t now = word_at(image + at);
    const std::uint64_t d = now ^ word_at(last_.data() + at);
    if (d == 0) return;
    // Bytes in memory order are the word's bytes from the low end on a
    // little-endian machine, from the high end otherwise.
    int lo = 0;
    int hi = 0;
    if constexpr (std::endian::native == std::endian::little) {
        lo = std::countr_zero(d) / 8;
        hi = 7 - std::countl_zero(d) / 8;
    } else {
        lo = std::countl_zero(d) / 8;
        hi = 7 - std::countr_zero(d) / 8;
    }
    groups_[count_++] = Group{static_cast<std::uint16_t>(group / groups_across),
                              static_cast<std::uint16_t>(group % groups_across),
                              static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi)};
    std::memcpy(last_.data() + at, &now, sizeof now);
}

bool ScreenChanges::begin_take(const std::uint8_t* image) {
    count_ = 0;
    took_whole_ = whole_;
    if (whole_) std::memcpy(last_.data(), image, last_.size());
    return !whole_;
}

void ScreenChanges::end_take() {
    std::fill(noted_.begin(), noted_.end(), 0);
    whole_ = false;
}

void ScreenChanges::take(const std::uint8_t* image) {
    if (begin_take(image)) {
        // Groups past the screen's last are not on it.
        noted_[word_count - 1] &= ~std::uint64_t{0} >> (word_count * 64 - group_count);
#if defined(__GNUC__) || defined(__clang__)
        // The groups written lie scattered over the last screen, which has
        // mostly left the caches since the frame before: their lines are
        // asked for all at once, so the misses overlap instead of coming one
        // after another.
        for (std::size_t w = 0; w < word_count; ++w) {
            for (std::uint64_t bits = noted_[w]; bits != 0; bits &= bits - 1) {
                const std::size_t g = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                __builtin_prefetch(last_.data() + g * group_width, 1);
            }
        }
#endif
        for (std::size_t w = 0; w < word_count; ++w) {
            for (std::uint64_t bits = noted_[w]; bits != 0; bits &= bits - 1)
                compare(image, w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        }
    }
    end_take();
}

void ScreenChanges::take_all(const std::uint8_t* image) {
    if (begin_take(image)) {
        // 64 bytes at a time, which the compiler compares in wide registers;
        // only a chunk that differs is looked at group by group.
        constexpr std::size_t chunk = 64;
        static_assert((group_count * group_width) % chunk == 0);
        for (std::size_t at = 0; at < last_.size(); at += chunk) {
            std::uint64_t differs = 0;
            for (std::size_t k = 0; k < chunk; k += 8)
                differs |= word_at(image + at + k) ^ word_at(last_.data() + at + k);
            if (differs == 0) continue;
            for (std::size_t g = at / group_width; g < (at + chunk) / group_width; ++g)
                compare(image, g);
        }
    }
    end_take();
}

}  // namespace sparkshow
