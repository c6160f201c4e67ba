// The desktop entry and the show's window belong together: the window's class
// (WM_CLASS) is the entry's StartupWMClass, so that a dock shows the running
// window under its launcher, whatever the program file is called.
#include <sys/stat.h>

#include "window_harness.h"

namespace sparkshow::desktop {
namespace {

// The value of `key` in the [Desktop Entry] group of the file at `path`.
std::string desktop_entry_value(const std::string& path, const std::string& key) {
    std::istringstream in(read_file(path));
    bool in_group = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[")) {
            in_group = line == "[Desktop Entry]";
        } else if (in_group && line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

class DesktopEntry : public WindowTest {};

TEST_F(DesktopEntry, NamesTheClassOfTheShowsWindow) {
    const std::string startup_class =
        desktop_entry_value(SPARKSHOW_DESKTOP_ENTRY, "StartupWMClass");
    ASSERT_FALSE(startup_class.empty()) << SPARKSHOW_DESKTOP_ENTRY << " has no StartupWMClass";
    OPEN_SCREEN_OR_SKIP(true, false);

    // A copy under another name: the class must not come from the file's name.
    const std::string copy = temp_path("renamed-show");
    {
        std::ifstream from(show_binary, std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        to << from.rdbuf();
        ASSERT_TRUE(to.good()) << "cannot copy " << show_binary << " to " << copy;
    }
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    Process show = Process::start({copy, "c"}, {{"DISPLAY", screen_->name()},
                                                {"SDL_VIDEODRIVER", std::nullopt},
                                                {"SDL_VIDEO_X11_WMCLASS", std::nullopt},
                                                {"SPARKSHOW_MUTE", "1"}});
    const Window window = screen_->find_window(show.pid(), 60s);
    ASSERT_NE(window, 0u) << "the show's window did not appear";
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(screen_->display(), window, &hint), 0) << "the window has no WM_CLASS";
    const std::string name = hint.res_name != nullptr ? hint.res_name : "";
    const std::string klass = hint.res_class != nullptr ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(klass, startup_class);
    EXPECT_EQ(name, startup_class);
    show.signal(SIGTERM);
    EXPECT_EQ(show.wait_for(30s), 0);
    std::remove(copy.c_str());
}

}  // namespace
}  // namespace sparkshow::desktop
