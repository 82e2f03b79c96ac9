// bench_window.h -- what the drawing benchmarks stand on: a throw-away home over the generated
// data, and a hidden OpenGL compatibility window with its context current
#pragma once

#include "foundation/ui/ui.h"

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

// Points the game at the data folder and at a new home "/tmp/vl_bench_<tag>_XXXXXX"; returns
// the home, empty when none could be made.
inline std::string bench_fresh_home(const char *tag, const char *data)
{
    std::string pattern = std::string("/tmp/vl_bench_") + tag + "_XXXXXX";
    if (!mkdtemp(&pattern[0])) return "";
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    setenv("VL_HOME", data, 1);
    return pattern;
}

// Removes a home bench_fresh_home made, with the game's "Velloran" folder in it; a folder that
// is not empty stays.
inline void bench_remove_home(const std::string &home)
{
    std::string velloran = home + "/Velloran";
    rmdir(velloran.c_str());
    rmdir(home.c_str());
}

// A hidden, double-buffered width x height window with a depth buffer of depth_bits, its
// context current and the viewport over all of it; null (SDL_GetError says why) without one.
inline SDL_Window *bench_gl_window(int width, int height, int depth_bits)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_Window *window = SDL_CreateWindow("bench", 0, 0, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window || !SDL_GL_CreateContext(window)) return nullptr;
    glViewport(0, 0, width, height);
    return window;
}

// The game's view of a width x height screen for the 2-D pages: the screen size, the view's
// half extents (0.75 high) and their frustum (half of them at the near plane 0.5, far 100).
inline void bench_page_view(int width, int height)
{
    g_screen_size[0] = width;
    g_screen_size[1] = height;
    g_view_half_extent[1] = 0.75f;
    g_view_half_extent[0] = 0.75f * width / height;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-g_view_half_extent[0] * 0.5, g_view_half_extent[0] * 0.5,
              -g_view_half_extent[1] * 0.5, g_view_half_extent[1] * 0.5, 0.5, 100);
    glMatrixMode(GL_MODELVIEW);
}
