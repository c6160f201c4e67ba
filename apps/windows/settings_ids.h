// The screensaver settings dialog's template and controls, shared by its
// resource script and its code (and the tests' driver of it).
#pragma once

#define SPARKSHOW_SETTINGS_DIALOG 100
#define SPARKSHOW_NEW_SHOW 101
#define SPARKSHOW_FIXED_SHOW 102
#define SPARKSHOW_SEED 103
#define SPARKSHOW_SEED_SPIN 104
#define SPARKSHOW_FPS 105
#define SPARKSHOW_FPS_SPIN 106
#define SPARKSHOW_SOUND 107
#define SPARKSHOW_LOOK 108
#define SPARKSHOW_AT 109
