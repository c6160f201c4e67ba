// The show as a screensaver: drawing into a window of another program's (one
// the test makes, the root window, the screensaver daemon's), following its
// size, and ending when it is taken away or the daemon is done.
#include <dirent.h>
#include <grp.h>
#include <pwd.h>

#include <bitset>
#include <climits>
#include <unordered_set>

#include "host/show_run.h"
#include "settings.h"
#include "window/foreign_window.h"
#include "window_harness.h"

namespace sparkshow::desktop {
namespace {

// --- what the picture holds ------------------------------------------------------

// The fireworks' colours 9 to 15 of the palette, exactly, inside `picture`:
// at least `enough` pixels of them, and nothing lit outside it.
bool fireworks_between_bars(const VirtualScreen::Shot& shot, const Rect& picture, long enough) {
    long bright = 0;
    for (int y = 0; y < shot.h; ++y) {
        for (int x = 0; x < shot.w; ++x) {
            const std::uint32_t p = shot.at(x, y);
            if (!inside(picture, x, y)) {
                if (p != 0) return false;
                continue;
            }
            for (int i = 9; i <= 15; ++i) bright += p == rgb_of_index(i) ? 1 : 0;
        }
    }
    return bright >= enough;
}

// A window of the test's own, as a screensaver's settings preview makes one:
// grey, so that black bars are the show's drawing.
Window make_window(const VirtualScreen& screen, int w, int h) {
    Display* d = screen.display();
    const Window window =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 30, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), 0, 0, 0x808080);
    XMapWindow(d, window);
    XSync(d, False);
    return window;
}

std::string hex(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

class ScreensaverTest : public WindowTest {};

// --- a window named by its id -------------------------------------------------------

class AdoptedWindow : public ScreensaverTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AdoptedWindow, IsDrawnAtFourThirdsFollowsItsSizeAndEndsTheShowWhenDestroyed) {
    OPEN_SCREEN_OR_SKIP(false, false);
    Display* d = screen_->display();
    const Window window = make_window(*screen_, 900, 500);
    Env env = {{"SPARKSHOW_MUTE", "1"}};
    if (std::string(GetParam()) == "gpu") env.push_back(gpu_driver_leaks());
    Show show(*screen_, {"--window-id", hex(window), "--render", GetParam(), "--seed", "1234"},
              env);
    show.use_window(window);

    // The picture keeps its shape, between black bars on the grey window.
    EXPECT_TRUE(show.wait_for_shot([&](const VirtualScreen::Shot& shot) {
        return shot.w == 900 && fireworks_between_bars(shot, picture_rect(900, 500), 20);
    })) << "no fireworks between bars in the window: "
        << show.stderr_text();

    // Taller than wide now: the bars go above and below.
    XResizeWindow(d, window, 600, 700);
    XSync(d, False);
    EXPECT_TRUE(show.wait_for_shot([&](const VirtualScreen::Shot& shot) {
        return shot.w == 600 && shot.h == 700 &&
               fireworks_between_bars(shot, picture_rect(600, 700), 20);
    })) << "the picture did not follow the window's new size: "
        << show.stderr_text();

    XDestroyWindow(d, window);
    XSync(d, False);
    EXPECT_EQ(show.process().wait_for(30s), 0) << show.stderr_text();
    EXPECT_EQ(show.stdout_text(), "");
    if (std::string(GetParam()) == "gpu") {
        EXPECT_TRUE(says_software_rasteriser_once(show.stderr_text())) << show.stderr_text();
    } else {
        EXPECT_EQ(show.stderr_text(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Screensaver, AdoptedWindow, ::testing::Values("software", "gpu"),
                         param_name);

// A window that cannot be drawn into: the reason in one line, status 1.
struct Undrawable {
    const char* name;
    const char* render;
    // Makes the window on the display, or names one that is not there; its id.
    std::function<Window(Display*)> make;
    std::function<std::string(const std::string& id)> reason;
};

void PrintTo(const Undrawable& u, std::ostream* os) { *os << u.name; }

class UndrawableWindow : public ScreensaverTest,
                         public ::testing::WithParamInterface<Undrawable> {};

TEST_P(UndrawableWindow, IsAnErrorWithStatusOne) {
    OPEN_SCREEN_OR_SKIP(false, false);
    const Window window = GetParam().make(screen_->display());
    Env env = {{"SPARKSHOW_MUTE", "1"}};
    if (std::string(GetParam().render) == "gpu") env.push_back(gpu_driver_leaks());
    Show show(*screen_, {"--window-id", hex(window), "--render", GetParam().render}, env);
    EXPECT_EQ(show.process().wait_for(30s), 1);
    EXPECT_EQ(show.stderr_text(),
              "sparkshow: cannot draw into the window: " + GetParam().reason(hex(window)) + "\n");
    EXPECT_EQ(show.stdout_text(), "");
}

// A window for input only, mapped, as a program makes one to catch the pointer.
Window input_only_window(Display* d) {
    XSetWindowAttributes attributes{};
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 10, 10, 300, 200, 0, 0, InputOnly,
                                   CopyFromParent, 0, &attributes);
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

std::string input_only(const std::string& id) { return id + " is an input-only window"; }

INSTANTIATE_TEST_SUITE_P(
    Screensaver, UndrawableWindow,
    ::testing::Values(Undrawable{"Missing", "auto", [](Display*) -> Window { return 0x7ffffff; },
                                 [](const std::string& id) { return "there is no window " + id; }},
                      // Not Xlib's own report of the failed request, in four lines.
                      Undrawable{"InputOnly", "software", input_only_window, input_only},
                      Undrawable{"InputOnlyGpu", "gpu", input_only_window, input_only}),
    [](const ::testing::TestParamInfo<Undrawable>& info) { return std::string(info.param.name); });

// --- the root window ----------------------------------------------------------------

TEST_F(ScreensaverTest, RootDrawsSilentlyOnTheRootWindowAndEndsOnSigterm) {
    OPEN_SCREEN_OR_SKIP(false, false);
    const std::string audio = temp_path("audio.raw");
    Show show(*screen_, {"-root", "--fps=240"},
              {{"XSCREENSAVER_WINDOW", std::nullopt},
               {"SDL_AUDIODRIVER", "disk"},
               {"SDL_DISKAUDIOFILE", audio}});
    show.use_window(DefaultRootWindow(screen_->display()));
    const Rect picture = picture_rect(screen_->width(), screen_->height());
    EXPECT_TRUE(show.wait_for_shot([&](const VirtualScreen::Shot& shot) {
        return fireworks_between_bars(shot, picture, 20);
    })) << "no fireworks on the root window: "
        << show.stderr_text();
    EXPECT_EQ(screen_->find_window(show.process().pid(), 0s), 0u)
        << "the show opened a window of its own";
    show.process().signal(SIGTERM);
    EXPECT_EQ(show.process().wait_for(30s), 0) << show.stderr_text();
    EXPECT_EQ(show.stderr_text(), "");
    struct stat st {};
    EXPECT_NE(stat(audio.c_str(), &st), 0) << "the screensaver opened the sound device";
    std::remove(audio.c_str());
}

// Whether every pixel of the shot is black.
bool all_black(const VirtualScreen::Shot& shot) {
    return std::all_of(shot.rgb.begin(), shot.rgb.end(), [](std::uint32_t p) { return p == 0; });
}

// Ended, the show leaves the window it drew on black, not showing its last
// frame: the root window (which keeps what is drawn on it), and a window of
// another program's.
class LeftBlack : public ScreensaverTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LeftBlack, WhenTheShowEnds) {
    OPEN_SCREEN_OR_SKIP(false, false);
    const bool root = std::string(GetParam()) == "root";
    const Window window =
        root ? DefaultRootWindow(screen_->display()) : make_window(*screen_, 640, 480);
    std::vector<std::string> args = {"-root", "--fps=240", "--seed", "1234"};
    if (!root) args.insert(args.end(), {"--window-id", hex(window)});
    Show show(*screen_, args, {{"XSCREENSAVER_WINDOW", std::nullopt}, {"SPARKSHOW_MUTE", "1"}});
    show.use_window(window);
    ASSERT_TRUE(show.wait_for_shot([](const VirtualScreen::Shot& shot) {
        return fireworks_between_bars(shot, picture_rect(shot.w, shot.h), 20);
    })) << "no fireworks: "
        << show.stderr_text();
    show.process().signal(SIGTERM);
    ASSERT_EQ(show.process().wait_for(30s), 0) << show.stderr_text();
    const auto shot = screen_->grab(window);
    ASSERT_TRUE(shot.has_value());
    EXPECT_TRUE(all_black(*shot)) << "the show's last frame stayed on the window";
    if (!root) XDestroyWindow(screen_->display(), window);
}

INSTANTIATE_TEST_SUITE_P(Screensaver, LeftBlack, ::testing::Values("root", "window"), param_name);

TEST_F(ScreensaverTest, SoundOnlyWithSound) {
    OPEN_SCREEN_OR_SKIP(false, false);
    const Window window = make_window(*screen_, 320, 240);
    const std::string audio = temp_path("audio.raw");
    {
        Show show(*screen_, {"-root", "--sound"},
                  {{"XSCREENSAVER_WINDOW", std::to_string(window)},
                   {"SPARKSHOW_MUTE", "1"},
                   {"SDL_AUDIODRIVER", "disk"},
                   {"SDL_DISKAUDIOFILE", audio}});
        show.use_window(window);
        // The frames begin once the sound is set up.
        ASSERT_TRUE(show.wait_for_shot([](const VirtualScreen::Shot& shot) {
            return fireworks_between_bars(shot, picture_rect(shot.w, shot.h), 1);
        })) << show.stderr_text();
        show.process().signal(SIGINT);
        EXPECT_EQ(show.process().wait_for(30s), 0) << show.stderr_text();
        EXPECT_EQ(show.stderr_text(), "");
    }
    struct stat st {};
    EXPECT_EQ(stat(audio.c_str(), &st), 0) << "--sound opened no sound device";
    std::remove(audio.c_str());
    XDestroyWindow(screen_->display(), window);
}

// --- a different show on each screen ------------------------------------------------

// Where a window lies on the root window, as the show finds it: top-level
// windows where they were made, a window inside another offset by its parent.
TEST_F(ScreensaverTest, WindowsAreFoundWhereTheyLieOnTheRootWindow) {
    OPEN_SCREEN_OR_SKIP(false, false);
    // The show's own look-up connects to $DISPLAY.
    setenv("DISPLAY", screen_->name().c_str(), 1);
    Display* d = screen_->display();
    const Window root = DefaultRootWindow(d);
    const Window left = XCreateSimpleWindow(d, root, 0, 0, 320, 240, 0, 0, 0);
    const Window right = XCreateSimpleWindow(d, root, 700, 0, 320, 240, 0, 0, 0);
    const Window parent = XCreateSimpleWindow(d, root, 100, 500, 400, 300, 0, 0, 0);
    const Window child = XCreateSimpleWindow(d, parent, 30, 20, 100, 100, 0, 0, 0);
    XSync(d, False);
    struct Case {
        Window window;
        int x, y;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{left, 0, 0}, Case{right, 700, 0},
                          Case{parent, 100, 500}, Case{child, 130, 520}}) {
        const auto at = foreign_window_position(static_cast<std::uint32_t>(c.window));
        ASSERT_TRUE(at.has_value()) << hex(c.window);
        EXPECT_EQ(at->x, c.x) << hex(c.window);
        EXPECT_EQ(at->y, c.y) << hex(c.window);
    }
    EXPECT_FALSE(foreign_window_position(0x7ffffff).has_value());
    XDestroyWindow(d, parent);
    XDestroyWindow(d, left);
    XDestroyWindow(d, right);
}

// Which of the 640 columns of the screen have a lit pixel.
using LitColumns = std::bitset<screen_width>;

// The lit columns of every frame of one performance of the show seeded with
// `word`, and its finale.
std::unordered_set<LitColumns> frames_of_show(std::uint16_t word) {
    struct Listener : PcListener {
        std::unordered_set<LitColumns> frames;
        void frame_end(EmulatedPc& pc, bool) override {
            const auto image = pc.index_image();
            LitColumns lit;
            for (std::size_t i = 0; i < image.size(); ++i) {
                if (image[i] != 0) lit.set(i % screen_width);
            }
            frames.insert(lit);
        }
    } listener;
    (void)ShowRun(word).run(&listener);
    return listener.frames;
}

// Two windows side by side, as the daemon makes them on two monitors of 640x480,
// each given to a show with the same seed: with --different-per-screen each
// plays the show of the word its position gives (the left one, at the origin,
// the seed's own), without it both play the seed's show. A window of 640x480
// shows each of the screen's columns as one column of its own, so the columns
// a screenshot has lit are those of one frame of the show it plays.
class PerScreen : public ScreensaverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PerScreen, ShowsFollowTheWindowsPositions) {
    OPEN_SCREEN_OR_SKIP(false, false);
    const bool different = GetParam();
    Display* d = screen_->display();
    const Window root = DefaultRootWindow(d);
    const Window windows[2] = {XCreateSimpleWindow(d, root, 0, 0, 640, 480, 0, 0, 0),
                               XCreateSimpleWindow(d, root, 640, 0, 640, 480, 0, 0, 0)};
    for (const Window w : windows) XMapWindow(d, w);
    XSync(d, False);

    // The words of the two positions, as the option gives them.
    std::vector<const char*> args = {"-root", "--seed", "1234", "--different-per-screen"};
    std::string error;
    const auto invocation = read_invocation(
        args, [](const char*) { return nullptr; }, error);
    ASSERT_TRUE(invocation.has_value()) << error;
    const auto mixed = [&](int x) {
        return show_clock_word(invocation->settings, x, 0, [] { return std::uint16_t{0}; });
    };
    ASSERT_EQ(mixed(0), 1234);
    const std::uint16_t right_word = mixed(640).value_or(1234);
    ASSERT_NE(right_word, 1234);
    const auto seed_frames = frames_of_show(1234);
    const auto right_frames = frames_of_show(right_word);

    for (int i = 0; i < 2; ++i) {
        const bool right = i == 1;
        std::vector<std::string> show_args = {"--window-id", hex(windows[i]), "--seed",
                                              "1234",        "--render",      "software"};
        if (different) show_args.push_back("--different-per-screen");
        Show show(*screen_, show_args, {{"SPARKSHOW_MUTE", "1"}});
        show.use_window(windows[i]);
        const bool plays_right_word = different && right;
        const auto& expected = plays_right_word ? right_frames : seed_frames;
        const auto& other = plays_right_word ? seed_frames : right_frames;
        // A picture with enough sparks to tell the two shows apart.
        const auto shot = show.wait_for_shot([&](const VirtualScreen::Shot& s) {
            if (s.w != 640 || s.h != 480) return false;
            LitColumns lit;
            for (int y = 0; y < s.h; ++y) {
                for (int x = 0; x < s.w; ++x) {
                    if (s.at(x, y) != 0) lit.set(static_cast<std::size_t>(x));
                }
            }
            return lit.count() >= 40 && expected.count(lit) != 0 && other.count(lit) == 0;
        });
        EXPECT_TRUE(shot.has_value())
            << (right ? "the right" : "the left") << " window did not play the show of clock word "
            << (plays_right_word ? right_word : 1234) << ": " << show.stderr_text();
        show.process().signal(SIGTERM);
        EXPECT_EQ(show.process().wait_for(30s), 0) << show.stderr_text();
    }
    for (const Window w : windows) XDestroyWindow(d, w);
}

INSTANTIATE_TEST_SUITE_P(Screensaver, PerScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Different" : "Same");
                         });

// --- the screensaver daemon -----------------------------------------------------------

// A process's parent and whether it has ended (a zombie its parent has not
// collected yet counts as ended); nullopt once it is gone.
struct ProcState {
    pid_t parent = 0;
    bool ended = false;
};
std::optional<ProcState> proc_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // pid (name) state ppid ...: the name may hold spaces and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (!(rest >> state >> parent)) return std::nullopt;
    return ProcState{static_cast<pid_t>(parent), state == 'Z' || state == 'X'};
}

std::string exe_of(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The running processes of `binary` that descend from `ancestor`.
std::vector<pid_t> descendants(pid_t ancestor, const std::string& binary) {
    std::vector<pid_t> found;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return found;
    while (const dirent* e = readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        if (pid <= 0 || exe_of(pid) != binary) continue;
        auto state = proc_state(pid);
        if (!state || state->ended) continue;
        for (pid_t p = state->parent; p > 1;) {
            if (p == ancestor) {
                found.push_back(pid);
                break;
            }
            const auto up = proc_state(p);
            if (!up) break;
            p = up->parent;
        }
    }
    closedir(dir);
    return found;
}

// Whether every directory above `path` lets others through and `path` lets
// them read and run it.
bool open_to_others(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IROTH) == 0 || (st.st_mode & S_IXOTH) == 0)
        return false;
    for (std::string dir = path.substr(0, path.rfind('/')); !dir.empty();
         dir = dir.substr(0, dir.rfind('/'))) {
        if (stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
}

class Daemon : public ScreensaverTest {
protected:
    void TearDown() override {
        daemon_.stop();
        if (!home_.empty()) {
            std::remove((home_ + "/.xscreensaver").c_str());
            // The daemon may leave files of its own behind.
            Process::start({"rm", "-rf", home_}, {}).wait_for(30s);
        }
    }

    // Runs xscreensaver-command with `args`; its status.
    std::optional<int> command(const std::string& arg) {
        Process p = Process::start({"xscreensaver-command", arg}, {{"DISPLAY", screen_->name()}});
        return p.wait_for(30s);
    }

    Process daemon_;
    std::string home_;
};

TEST_F(Daemon, ActivatesTheShowOnTheScreenAndStopsItWhenDeactivated) {
    // The daemon would blank (and grab) a display that is not the test's own.
    if (find_on_path("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    OPEN_SCREEN_OR_SKIP(false, false);
    if (find_on_path("xscreensaver").empty() || find_on_path("xscreensaver-command").empty())
        GTEST_SKIP() << "xscreensaver is not installed";
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(show_binary, resolved), nullptr) << show_binary;
    const std::string binary = resolved;
    if (binary.find_first_of(" \t\"'\\") != std::string::npos)
        GTEST_SKIP() << "the show's path needs quoting in the daemon's settings: " << binary;

    // The daemon launches no display programs as root: then it and its
    // programs run as nobody, who must be able to reach the build.
    std::vector<std::string> as_user;
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "running as root, and there is no user nobody";
        if (find_on_path("setpriv").empty())
            GTEST_SKIP() << "running as root, and setpriv is missing to run the daemon as nobody";
        if (!open_to_others(binary))
            GTEST_SKIP() << "running as root, and the user nobody cannot run " << binary;
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        as_user = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                   "--clear-groups", "--"};
    }

    // A home of its own holding the settings: this show is the only program.
    std::string home = temp_path("home_XXXXXX");
    ASSERT_NE(mkdtemp(home.data()), nullptr);
    home_ = home;
    ASSERT_EQ(chown(home.c_str(), uid, gid), 0);
    {
        std::ofstream settings(home + "/.xscreensaver");
        settings << "timeout:\t1:00:00\n"
                    "cycle:\t0:00:00\n"
                    "lock:\tFalse\n"
                    "fade:\tFalse\n"
                    "unfade:\tFalse\n"
                    "splash:\tFalse\n"
                    "dpmsEnabled:\tFalse\n"
                    "mode:\tone\n"
                    "selected:\t0\n"
                    "programs:\t"
                 << binary << " -root\t\\n\n";
    }
    ASSERT_EQ(chown((home + "/.xscreensaver").c_str(), uid, gid), 0);

    std::vector<std::string> argv = as_user;
    argv.insert(argv.end(), {"xscreensaver", "-no-splash"});
    const std::string log = home + "/daemon.log";
    daemon_ = Process::start(argv,
                             {{"DISPLAY", screen_->name()},
                              {"HOME", home},
                              {"XDG_RUNTIME_DIR", std::nullopt},
                              {"SDL_AUDIODRIVER", "dummy"}},
                             log, log);
    ASSERT_TRUE(daemon_.started());

    // The daemon answers once it is up. (Asked its version, not its time:
    // it keeps the time in a signed 32-bit property, which from 2038-01-19
    // 03:14:08 UTC it calls a bad status.)
    const auto up_by = Clock::now() + 60s;
    bool up = false;
    while (!up && daemon_.running() && Clock::now() < up_by) {
        up = command("-version") == 0;
        if (!up) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(up) << "the daemon did not start: " << read_file(log);
    ASSERT_EQ(command("-activate"), 0) << read_file(log);

    // It starts the show: fireworks fill a 4:3 picture of the screen.
    std::vector<pid_t> shows;
    const auto started_by = Clock::now() + 60s;
    while ((shows = descendants(daemon_.pid(), binary)).empty() && Clock::now() < started_by)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(shows.size(), 1u) << "the daemon did not start the show: " << read_file(log);
    const pid_t show = shows.front();

    const Window root = DefaultRootWindow(screen_->display());
    const Rect picture = picture_rect(screen_->width(), screen_->height());
    bool fireworks = false;
    const auto seen_by = Clock::now() + 60s;
    while (!fireworks && Clock::now() < seen_by && !descendants(daemon_.pid(), binary).empty()) {
        const auto shot = screen_->grab(root);
        fireworks = shot && fireworks_between_bars(*shot, picture, 20);
        if (!fireworks) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fireworks) << "no fireworks on the screen: " << read_file(log);
    EXPECT_EQ(screen_->find_window(show, 0s), 0u)
        << "the show opened a window of its own instead of drawing into the daemon's";

    // Deactivated, the daemon stops it: the show ends at once.
    ASSERT_EQ(command("-deactivate"), 0) << read_file(log);
    const auto ended_by = Clock::now() + 10s;
    auto running = [&] {
        const auto s = proc_state(show);
        return s && !s->ended && exe_of(show) == binary;
    };
    while (running() && Clock::now() < ended_by) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running()) << "the show went on after the daemon deactivated";
    // Its standard error goes to the daemon's: nothing went wrong.
    const std::string said = read_file(log);
    EXPECT_EQ(said.find("sparkshow: "), std::string::npos) << said;
    EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
}

}  // namespace
}  // namespace sparkshow::desktop
