#include "recorder_run.h"

#include <sstream>

namespace sparkshow::record::test {
RunResult run_recorder(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Launch launch;
    launch.env = env;
    return run_recorder(args, launch);
}

RunResult run_recorder(const std::vector<std::string>& args, const Launch& launch) {
    std::vector<std::string> words = {SPARKSHOW_RECORD_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words, launch);
}

std::vector<std::string> trace_of(std::vector<std::string> args) {
    args.insert(args.end(), {"--trace", "-"});
    const RunResult r = run_recorder(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return split_lines(r.out);
}

bool parse_frame_line(const std::string& line, FrameLine& f) {
    // Seven fields: six decimal numbers (the counts may be negative) and eight hex digits.
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string word; in >> word;) fields.push_back(word);
    if (fields.size() != 7 || line != fields[0] + " " + fields[1] + " " + fields[2] + " " +
                                          fields[3] + " " + fields[4] + " " + fields[5] + " " +
                                          fields[6]) {
        return false;
    }
    auto decimal = [](const std::string& s, bool sign) {
        const std::size_t digits = sign && !s.empty() && s[0] == '-' ? 1 : 0;
        return s.size() > digits &&
               s.find_first_not_of("0123456789", digits) == std::string::npos &&
               (s.size() == digits + 1 || s[digits] != '0');
    };
    if (!decimal(fields[0], false) || fields[0] == "0" || !decimal(fields[5], false)) return false;
    for (int i = 1; i <= 4; ++i) {
        if (!decimal(fields[static_cast<std::size_t>(i)], true)) return false;
    }
    if (fields[6].size() != 8 ||
        fields[6].find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    f.frame = std::stoull(fields[0]);
    f.live = std::stoi(fields[1]);
    f.dormant = std::stoi(fields[2]);
    f.high = std::stoi(fields[3]);
    f.crackle = std::stoi(fields[4]);
    f.draws = std::stoull(fields[5]);
    f.crc = static_cast<std::uint32_t>(std::stoul(fields[6], nullptr, 16));
    return true;
}

}  // namespace sparkshow::record::test
