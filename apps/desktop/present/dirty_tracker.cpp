#include "present/dirty_tracker.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sparkshow::desktop {

bool DirtyTracker::worth_joining(const Rect& a, const Rect& b) const {
    return bounding(a, b).area() <= a.area() + b.area() + join_area_;
}

namespace {

std::uint64_t word_at(const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first and last bytes (in memory order) where two words differ, d their
// exclusive-or, not 0.
void differing_bytes(std::uint64_t d, int& lo, int& hi) {
    // Bytes in memory order are the word's bytes from the low end on a
    // little-endian machine, from the high end otherwise.
    if constexpr (std::endian::native == std::endian::little) {
        lo = std::countr_zero(d) / 8;
        hi = 7 - std::countl_zero(d) / 8;
    } else {
        lo = std::countl_zero(d) / 8;
        hi = 7 - std::countr_zero(d) / 8;
    }
}

}  // namespace

void DirtyTracker::note(int t, int y, int lo, int hi) {
    Box& box = boxes_[static_cast<std::size_t>(t)];
    const int x0 = t * tile + lo;
    const int x1 = t * tile + hi + 1;
    if (dirty_[static_cast<std::size_t>(t)] == 0) {
        dirty_[static_cast<std::size_t>(t)] = 1;
        box = Box{x0, x1, y, y + 1};
    } else {
        box.x0 = std::min(box.x0, x0);
        box.x1 = std::max(box.x1, x1);
        box.y1 = y + 1;
    }
}

bool DirtyTracker::compare(const std::uint8_t* image, std::size_t group) {
    const std::size_t at = group * tile;
    const std::uint64_t now = word_at(image + at);
    const std::uint64_t d = now ^ word_at(last_.data() + at);
    if (d == 0) return false;
    int lo = 0;
    int hi = 0;
    differing_bytes(d, lo, hi);
    note(static_cast<int>(group % groups_across), static_cast<int>(group / groups_across), lo, hi);
    std::memcpy(last_.data() + at, &now, sizeof now);
    return true;
}

void DirtyTracker::close_band(std::vector<Rect>& changed) {
    std::vector<std::size_t>& open_above = open_[0];
    std::vector<std::size_t>& open_here = open_[1];
    open_here.clear();
    // Along the band, left to right.
    band_.clear();
    for (int t = 0; t < groups_across; ++t) {
        if (dirty_[static_cast<std::size_t>(t)] == 0) continue;
        dirty_[static_cast<std::size_t>(t)] = 0;
        const Box& b = boxes_[static_cast<std::size_t>(t)];
        const Rect r{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
        if (!band_.empty() && worth_joining(band_.back(), r)) {
            band_.back() = bounding(band_.back(), r);
        } else {
            band_.push_back(r);
        }
    }
    // Down, onto what the band above left open.
    for (const Rect& r : band_) {
        std::size_t index = changed.size();
        for (std::size_t i : open_above) {
            if (worth_joining(changed[i], r)) {
                index = i;
                break;
            }
        }
        if (index == changed.size()) {
            changed.push_back(r);
        } else {
            changed[index] = bounding(changed[index], r);
        }
        if (std::find(open_here.begin(), open_here.end(), index) == open_here.end())
            open_here.push_back(index);
    }
}

void DirtyTracker::update(const std::uint8_t* image, std::vector<Rect>& changed,
                          std::span<const std::uint64_t> written) {
    changed.clear();
    if (!valid_) {
        std::memcpy(last_.data(), image, last_.size());
        valid_ = true;
        changed.push_back(Rect{0, 0, screen_width, screen_height});
        return;
    }
    constexpr int chunk = 64;
    static_assert(tile == 8 && source_width % chunk == 0);
    const bool hinted = !written.empty();
    const std::size_t words = std::min(written.size(), (group_count + 63) / 64);
#if defined(__GNUC__) || defined(__clang__)
    // The groups written lie scattered over the last screen, which has mostly
    // left the caches since the frame before: their lines are asked for all
    // at once, so the misses overlap instead of coming one after another.
    for (std::size_t w = 0; hinted && w < words; ++w) {
        for (std::uint64_t bits = written[w]; bits != 0; bits &= bits - 1) {
            const std::size_t g = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            __builtin_prefetch(last_.data() + g * tile, 1);
        }
    }
#endif

    // Rectangles that reach down into the band above; one of this band's
    // joins the first of them it is worth joining.
    open_[0].clear();
    for (int band_y = 0; band_y < source_height; band_y += tile) {
        const int rows = std::min(tile, source_height - band_y);
        bool any = false;
        if (hinted) {
            // Only the groups written, in order: row by row, left to right.
            const std::size_t g0 = static_cast<std::size_t>(band_y) * groups_across;
            const std::size_t g1 = g0 + static_cast<std::size_t>(rows) * groups_across;
            for (std::size_t w = g0 / 64; w < words && w * 64 < g1; ++w) {
                std::uint64_t bits = written[w];
                if (w * 64 < g0) bits &= ~std::uint64_t{0} << (g0 - w * 64);
                if (g1 - w * 64 < 64) bits &= (std::uint64_t{1} << (g1 - w * 64)) - 1;
                while (bits != 0) {
                    const std::size_t g = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                    bits &= bits - 1;
                    any |= compare(image, g);
                }
            }
        } else {
            for (int y = band_y; y < band_y + rows; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * source_width;
                const std::uint8_t* now = image + at;
                std::uint8_t* was = last_.data() + at;
                // 64 bytes at a time, which the compiler compares in wide
                // registers; only a chunk that differs is looked at closely.
                for (int c = 0; c < source_width; c += chunk) {
                    std::uint64_t differs = 0;
                    for (int k = 0; k < chunk; k += 8)
                        differs |= word_at(now + c + k) ^ word_at(was + c + k);
                    if (differs == 0) continue;
                    for (int k = 0; k < chunk / 8; ++k) {
                        const std::uint64_t d = word_at(now + c + k * 8) ^ word_at(was + c + k * 8);
                        if (d == 0) continue;
                        int lo = 0;
                        int hi = 0;
                        differing_bytes(d, lo, hi);
                        note(c / tile + k, y, lo, hi);
                    }
                    std::memcpy(was + c, now + c, chunk);
                    any = true;
                }
            }
        }
        if (any) {
            close_band(changed);
        } else {
            open_[1].clear();
        }
        std::swap(open_[0], open_[1]);
    }
}

}  // namespace sparkshow::desktop
