// The null host's platform: no window, no sound, no keyboard, and a clock
// that is simulated, so that every wait passes at once. The stage runs on it
// exactly as on a screen: the same frames shown and unseen, at the same
// moments of the show's schedule, in no time. The stage's tests drive it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/stage.h"

namespace sparkshow::null {

class NullPlatform : public StagePlatform {
public:
    // `wall_us`: the wall clock when the show starts, in microseconds since 1970.
    explicit NullPlatform(std::int64_t wall_us) : wall_start_(wall_us) {}

    std::int64_t now_us() override { return now_; }
    std::int64_t wall_us() override { return wall_start_ + now_; }
    void wait_until(std::int64_t us) override {
        if (us > now_) now_ = us;
    }
    std::vector<DosKey> keys() override { return std::exchange(typed_, {}); }
    bool quitting() override { return false; }
    void present(EmulatedPc&, double, bool) override {}
    void play_sound(EmulatedPc&) override {}
    void set_title(std::string_view) override {}

    // Keys for the show at its next look at the platform.
    void type(DosKey key) { typed_.push_back(key); }

private:
    std::int64_t wall_start_;
    std::int64_t now_ = 0;
    std::vector<DosKey> typed_;
};

}  // namespace sparkshow::null
