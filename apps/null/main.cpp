// sparkshow-null: the smallest complete host. It runs the show on the stage
// with no window and a simulated clock, and writes the stage's frame report
// to the standard output: the frames a screen shows, in no time.
//
//   sparkshow-null [--fps N] [--seed N] [--at WHEN] [--frames N] [c]
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/show_run.h"
#include "host/show_settings.h"
#include "host/stage.h"
#include "host/when.h"
#include "null_platform.h"

namespace {

using namespace sparkshow;

struct Entry {
    OptionForm form;
};
constexpr Entry options[] = {
    {{"--fps", "N"}}, {{"--seed", "N"}}, {{"--at", "WHEN"}}, {{"--frames", "N"}}};

}  // namespace

int main(int argc, char** argv) {
    StageSettings stage;
    std::optional<std::uint16_t> seed;
    std::optional<Centis> at;
    std::optional<Centis> passed;  // a clock time's moment passed: joined while on
    std::vector<std::string> args;
    std::string error;
    const Centis now = wall_clock_now();
    const OptionWalk walk = walk_options(
        std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)),
        std::span<const Entry>(options), args, "", error, [&](const OptionStep<Entry>& step) {
            const std::string_view name = step.entry->form.name;
            if (name == "--fps") return read_fps_setting(step.value, name, stage.fps, error);
            if (name == "--seed") return read_seed_setting(step.value, name, seed, error);
            if (name == "--at")
                return read_start_setting(step.value, name, now, at, error, &passed);
            const BoundedWhole frames = read_whole(step.value, 1, UINT32_MAX);
            if (frames.fault != WholeFault::none) {
                error = setting_refusal(name, whole_rule(1, UINT32_MAX), step.value);
                return false;
            }
            stage.frame_limit = frames.value;
            return true;
        });
    if (walk != OptionWalk::ended) {
        std::fprintf(stderr, "sparkshow-null: %s\n", error.c_str());
        return 2;
    }
    if (at) {
        at = joined_start(*at, passed, now, *show_seed(seed, at), stage.fps, show_repeats(args));
        stage.start_us = *at * 10000;
    }
    null::NullPlatform platform(now * 10000);
    const ProgramEnd end = run_on_stage(platform, stage, show_seed(seed, at), args, stdout).end;
    return end.stopped ? 0 : end.status;
}
