/*
 * Tells hardware rendering from software by searching the current OpenGL context's renderer string
 * for known rasterisers, and, with no context needed, by looking for GPU device nodes on Linux.
 */
#include "present/renderer_detection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace sparkshow::desktop {

#if defined(_WIN32)
// 32-bit Windows OpenGL functions use this convention; a mismatched pointer type would unbalance
// the stack.
#define SPARKSHOW_GL_CALL __stdcall
#else
#define SPARKSHOW_GL_CALL
#endif

std::string gl_renderer_name(const SDL_RendererInfo& info) {
    // The prefix also admits SDL's "opengles2"; glGetString needs a context current on this
    // thread.
    if (std::strncmp(info.name, "opengl", 6) != 0 || SDL_GL_GetCurrentContext() == nullptr)
        return {};
    using GetString = const unsigned char*(SPARKSHOW_GL_CALL*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (get_string == nullptr) return {};
    constexpr unsigned int gl_renderer = 0x1F01;
    const unsigned char* name = get_string(gl_renderer);
    return name != nullptr ? reinterpret_cast<const char*>(name) : std::string();
}

bool is_software_rasteriser(const std::string& gl_name) {
    std::string lower = gl_name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Matches anywhere in the lowercased name; an empty, unknown name gives false.
    for (const char* word : {"llvmpipe", "softpipe", "swrast", "software", "swiftshader"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

bool gpu_device_present() {
#if defined(__linux__)
    return access("/dev/dri", F_OK) == 0 || access("/dev/nvidia0", F_OK) == 0;
#else
    // Nothing is probed here, so true only means not ruled out.
    return true;
#endif
}

}  // namespace sparkshow::desktop
