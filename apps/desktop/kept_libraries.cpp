// Keeping the libraries a window loaded, in sanitizer builds (see kept_libraries.h).
#include "kept_libraries.h"

#if defined(__SANITIZE_ADDRESS__) && defined(__linux__)
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#endif

namespace sparkshow::desktop {

#if defined(__SANITIZE_ADDRESS__) && defined(__linux__)
namespace {

// The file names of the shared libraries loaded now.
std::vector<std::string> loaded_libraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

}  // namespace

KeepNewLibraries::KeepNewLibraries() : before_(loaded_libraries()) {}

KeepNewLibraries::~KeepNewLibraries() {
    for (const std::string& name : loaded_libraries()) {
        if (std::find(before_.begin(), before_.end(), name) != before_.end()) continue;
        // Opened once more, never closed, and marked never to be unloaded.
        (void)dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

#else

KeepNewLibraries::KeepNewLibraries() = default;
KeepNewLibraries::~KeepNewLibraries() = default;

#endif

}  // namespace sparkshow::desktop
