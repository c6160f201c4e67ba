// Whether a GPU draws: the machine's GPU devices, and what an OpenGL
// renderer says it runs on.
#pragma once

#include <SDL.h>

#include <string>

namespace sparkshow::desktop {

// The OpenGL implementation behind the renderer, when it is one and says so.
std::string gl_renderer_name(const SDL_RendererInfo& info);

// Whether an OpenGL implementation's name is that of a software rasteriser.
bool is_software_rasteriser(const std::string& gl_name);

// Whether this machine has a GPU device that a renderer could use. Without
// one, every OpenGL is a software rasteriser, and trying one only costs time
// and memory.
bool gpu_device_present();

}  // namespace sparkshow::desktop
