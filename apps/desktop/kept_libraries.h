// Notes the shared libraries loaded while one is alive; in builds with
// AddressSanitizer they stay loaded from then on until the process ends.
// Elsewhere it does nothing.
//
// SDL unloads OpenGL, and with it the graphics driver's libraries, when the
// window goes. What the driver still held then looks leaked to the leak check
// at exit, allocated in an unknown module, which no suppression can match, so
// the driver's memory could not be told from the show's leaks. Kept loaded,
// the driver's data still points at what it holds, and whatever it does leak
// names its library, for tests/support/gpu-driver.supp to leave out.
#pragma once

#include <string>
#include <vector>

namespace sparkshow::desktop {

class KeepNewLibraries {
public:
    KeepNewLibraries();
    KeepNewLibraries(const KeepNewLibraries&) = delete;
    KeepNewLibraries& operator=(const KeepNewLibraries&) = delete;
    // The libraries loaded since construction are kept loaded from now on.
    ~KeepNewLibraries();

private:
    std::vector<std::string> before_;
};

}  // namespace sparkshow::desktop
