#include "host/show_run.h"

#include <vector>

namespace sparkshow {

ShowRun::ShowRun(std::optional<std::uint16_t> clock_word) : world_(std::make_unique<World>()) {
    if (clock_word) {
        pc_.set_clock_word(*clock_word);
    } else {
        pc_.use_real_clock();
    }
}

ProgramEnd ShowRun::run(PcListener* listener, std::span<const std::string> args, Pc* through) {
    if (ran_) {
        ProgramEnd refused;
        refused.stopped = true;
        return refused;
    }
    ran_ = true;
    std::vector<const char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back("sparkshow");
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    // The one place a world meets the emulated PC it runs on, with the PC's
    // own plotting entries (taken only while the program's PC is this one).
    attach(*world_, pc_);
    pc_.set_listener(listener);
    const ProgramEnd end = program_main(*world_, through != nullptr ? *through : pc_,
                                        static_cast<int>(argv.size() - 1), argv.data());
    pc_.set_listener(nullptr);
    return end;
}

std::string end_line(const ProgramEnd& end) {
    if (end.stopped) return "end stopped";
    return "end " + std::to_string(end.status) +
           (end.video_mode == graphics_mode ? " graphics" : " text");
}

}  // namespace sparkshow
