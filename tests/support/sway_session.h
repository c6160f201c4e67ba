// A Wayland session of a test's own: sway on its headless backend (no
// Xwayland, no input devices), with the outputs the test asks for, run as an
// unprivileged user, since sway refuses root: the test's own user, or as
// root the user nobody through setpriv, with a runtime folder of its own
// that it owns. Programs run in it as the same user; its outputs are looked
// at with grim, keys come from wtype. Skipped with the reason where sway or
// the tools are missing.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/png_picture.h"
#include "support/process.h"
#include "support/temp_files.h"

namespace sparkshow::test {

// An output of the session: its name is HEADLESS-1, HEADLESS-2, ... in order.
struct SwayOutput {
    int width = 0;
    int height = 0;
    int x = 0;  // its place in the layout
    int y = 0;
};

class SwaySession {
public:
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;
    ~SwaySession() {
        sway_.stop();
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    // Starts sway with `outputs` (at least one) and `config`'s lines added to
    // its configuration; nullptr and why not when it cannot run here.
    // `programs` are the files the session's user must be able to run
    // (program() says where).
    static std::unique_ptr<SwaySession> open(const std::vector<SwayOutput>& outputs,
                                             const std::string& config,
                                             const std::vector<std::string>& programs,
                                             std::string& why_not) {
        for (const char* tool : {"sway", "swaymsg", "grim"}) {
            if (find_program(tool).empty()) {
                why_not = std::string(tool) + " is not installed";
                return nullptr;
            }
        }
        std::unique_ptr<SwaySession> s(new SwaySession);
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (uid == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr) {
                why_not = "running as root, and there is no user nobody to run sway as";
                return nullptr;
            }
            if (find_program("setpriv").empty()) {
                why_not = "running as root, and setpriv is missing to run sway as nobody";
                return nullptr;
            }
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
            s->as_user_ = {"setpriv", "--reuid=" + std::to_string(uid),
                           "--regid=" + std::to_string(gid), "--clear-groups", "--"};
        }
        // The runtime folder: the user's alone, as Wayland wants it, where
        // that user can reach it, with a path short enough for a socket's.
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        if (uid != geteuid() && !open_to_others(base)) base = "/tmp";
        std::string dir = base + "/sparkshow-sway-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr || chown(dir.c_str(), uid, gid) != 0 ||
            chmod(dir.c_str(), 0700) != 0) {
            why_not = "cannot make a runtime folder for sway";
            return nullptr;
        }
        s->dir_ = dir;
        // The programs, where the user can run them: as they are, or copied
        // into the runtime folder when a folder above them is closed to
        // others (a clone under root's home, say).
        for (const std::string& p : programs) {
            std::string runnable = p;
            if (uid != geteuid() && !open_to_others(p)) {
                runnable = dir + "/" + std::filesystem::path(p).filename().string();
                std::error_code ec;
                std::filesystem::copy_file(p, runnable, ec);
                if (ec || chown(runnable.c_str(), uid, gid) != 0 ||
                    chmod(runnable.c_str(), 0755) != 0) {
                    why_not = "cannot copy " + p + " where the user nobody can run it";
                    return nullptr;
                }
            }
            s->programs_.emplace_back(p, runnable);
        }
        {
            std::ofstream c(dir + "/config");
            c << "xwayland disable\n"
                 "default_border none\n"
                 "default_floating_border none\n"
                 "focus_follows_mouse no\n"
              << output_line(1, outputs[0]) << config << "\n";
        }
        const std::string log = dir + "/sway.log";
        std::vector<std::string> argv = s->as_user_;
        argv.insert(argv.end(), {find_program("sway"), "-c", dir + "/config"});
        s->sway_ = Process::start(argv,
                                  {{"XDG_RUNTIME_DIR", dir},
                                   {"HOME", dir},
                                   {"WLR_BACKENDS", "headless"},
                                   {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                   {"WAYLAND_DISPLAY", std::nullopt},
                                   {"DISPLAY", std::nullopt},
                                   {"SWAYSOCK", std::nullopt}},
                                  log, log);
        // Up once its two sockets are there and it answers.
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end && s->sway_.running() &&
               (s->display_.empty() || s->ipc_.empty() || s->swaymsg({"-t", "get_version"}) != 0)) {
            s->find_sockets();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (s->display_.empty() || s->ipc_.empty() || s->swaymsg({"-t", "get_version"}) != 0) {
            why_not = "sway did not start: " + read_file(log);
            return nullptr;
        }
        for (std::size_t i = 1; i < outputs.size(); ++i) {
            const std::string name = "HEADLESS-" + std::to_string(i + 1);
            if (s->swaymsg({"create_output"}) != 0 ||
                s->swaymsg(output_words(name, outputs[i])) != 0) {
                why_not = "sway made no output " + name + ": " + read_file(log);
                return nullptr;
            }
        }
        return s;
    }

    // Where the session's user runs `path`, one of the programs open() was given.
    std::string program(const std::string& path) const {
        for (const auto& [given, runnable] : programs_)
            if (given == path) return runnable;
        return path;
    }

    // What a program run in the session is given.
    Env env() const {
        return {{"XDG_RUNTIME_DIR", dir_},
                {"HOME", dir_},
                {"WAYLAND_DISPLAY", display_},
                {"SWAYSOCK", ipc_},
                {"DISPLAY", std::nullopt}};
    }
    // `argv` run as the session's user.
    std::vector<std::string> as_user(const std::vector<std::string>& argv) const {
        std::vector<std::string> all = as_user_;
        all.insert(all.end(), argv.begin(), argv.end());
        return all;
    }
    // A path in the session's folder, which its user may write.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Starts `argv` in the session with `extra` added to its environment.
    Process start(const std::vector<std::string>& argv, const Env& extra, const std::string& out,
                  const std::string& err) const {
        Env e = env();
        e.insert(e.end(), extra.begin(), extra.end());
        return Process::start(as_user(argv), e, out, err);
    }
    // Runs `argv` in the session to its end: its status.
    std::optional<int> run(const std::vector<std::string>& argv) const {
        Process p = start(argv, {}, {}, {});
        return p.wait_for(std::chrono::seconds(30));
    }
    // What swaymsg answers `args`.
    std::string ask(const std::vector<std::string>& args) const {
        const std::string file = path("answer.txt");
        std::vector<std::string> argv = {"swaymsg"};
        argv.insert(argv.end(), args.begin(), args.end());
        Process p = start(argv, {}, file, {});
        if (p.wait_for(std::chrono::seconds(30)) != 0) return {};
        return read_file(file);
    }
    std::optional<int> swaymsg(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"swaymsg"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }
    // What output `name` shows now (grim), or an empty picture.
    PngPicture grab(const std::string& output) const { return grim({"-o", output}); }
    // What the layout shows in the rectangle at (x, y), w x h.
    PngPicture grab(int x, int y, int w, int h) const {
        return grim({"-g", std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) +
                               "x" + std::to_string(h)});
    }
    std::string log() const { return read_file(dir_ + "/sway.log"); }
    // Ends sway now, as a crash or a logout would.
    void end_compositor() { sway_.stop(); }

    // Whether everyone may run `path` (every folder above it open to them).
    static bool open_to_others(const std::string& path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IROTH) == 0 ||
            (st.st_mode & S_IXOTH) == 0)
            return false;
        for (std::string dir = path.substr(0, path.rfind('/')); !dir.empty();
             dir = dir.substr(0, dir.rfind('/'))) {
            if (stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
        }
        return true;
    }

private:
    SwaySession() = default;

    static std::vector<std::string> output_words(const std::string& name, const SwayOutput& o) {
        return {"output",
                name,
                "mode",
                std::to_string(o.width) + "x" + std::to_string(o.height),
                "position",
                std::to_string(o.x),
                std::to_string(o.y)};
    }
    static std::string output_line(int number, const SwayOutput& o) {
        std::string line;
        for (const std::string& w : output_words("HEADLESS-" + std::to_string(number), o))
            line += w + " ";
        return line + "\n";
    }

    PngPicture grim(const std::vector<std::string>& args) const {
        const std::string file = path("shot.png");
        std::error_code ec;
        std::filesystem::remove(file, ec);
        std::vector<std::string> argv = {"grim"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(file);
        if (run(argv) != 0) return {};
        return read_png(file);
    }

    void find_sockets() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir_, ec)) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) display_ = name;
            if (name.starts_with("sway-ipc.") && name.ends_with(".sock")) ipc_ = e.path().string();
        }
    }

    std::vector<std::string> as_user_;
    std::vector<std::pair<std::string, std::string>> programs_;  // given, runnable
    std::string dir_;
    std::string display_;
    std::string ipc_;
    Process sway_;
};

}  // namespace sparkshow::test
