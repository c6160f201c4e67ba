// The screensaver of Wayland compositors that have the layer shell
// (wlr-layer-shell, as sway, river, Hyprland, labwc and Wayfire do), which
// idle daemons such as swayidle start: the show on an overlay surface over
// every output, the same show on each (one emulated PC), each output's
// picture at 4:3 between bars, drawn in software into wl_shm buffers by the
// kit's View. It takes the keyboard (exclusive keyboard interactivity), and
// the first key, click, scroll or pointer move of more than a few pixels ends
// it with status 0, as does SIGTERM or SIGINT.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

namespace sparkshow::desktop {

// Plays the show on the layer shell; the exit status (1, with one line on
// standard error, when there is no compositor or it has no layer shell).
// `args` are the program's own arguments.
int play_on_layer(const Settings& settings, const std::vector<std::string>& args);

}  // namespace sparkshow::desktop
