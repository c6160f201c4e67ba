// sparkshow-record: the show, headless, into a trace, pictures, an animation,
// sound or a video. See --help.
#include "app.h"

int main(int argc, char** argv) { return sparkshow::record::record_main(argc, argv); }
