// gl_test_context.h -- one OpenGL compatibility context for the tests that draw
//
// Header-only, like test_env.h. The tests run under xvfb-run (Mesa llvmpipe); a test binary makes
// one hidden SDL window with its context the first time a fixture asks, keeps it current for the
// whole run and reads pixels back with glReadPixels. Without a display the fixture skips.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace vltest
{

struct GlContext {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    int width = 0, height = 0;
    std::string error; // why there is no context, when there is none
};

// The process's one context, made on first use at 256 x 256 pixels and current again on every
// later call. Null (with the reason in the record) when no display or no OpenGL context could
// be had.
inline GlContext *gl_test_context(void)
{
    static GlContext ctx;
    static bool tried = false;
    if (tried) {
        if (!ctx.context) return nullptr;
        // a test that ran the game's own window leaves no context current when it closes it
        if (SDL_GL_GetCurrentContext() != ctx.context) SDL_GL_MakeCurrent(ctx.window, ctx.context);
        return &ctx;
    }
    tried = true;
    if (!getenv("DISPLAY")) {
        ctx.error = "no DISPLAY (run under xvfb-run)";
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        ctx.error = SDL_GetError();
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    ctx.width = ctx.height = 256;
    ctx.window = SDL_CreateWindow("velloran test", 0, 0, ctx.width, ctx.height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!ctx.window) {
        ctx.error = SDL_GetError();
        return nullptr;
    }
    ctx.context = SDL_GL_CreateContext(ctx.window);
    if (!ctx.context) {
        ctx.error = SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(ctx.window, ctx.context);
    glViewport(0, 0, ctx.width, ctx.height);
    return &ctx;
}

// RGBA pixels of the back buffer's lower-left w x h corner, rows bottom-up as GL gives them.
inline std::vector<unsigned char> gl_read_pixels(int w, int h)
{
    std::vector<unsigned char> px((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// Writes RGBA pixels (rows bottom-up) as a binary PPM, top row first, so a person can look at
// what a test drew.
inline bool gl_write_ppm(const std::string &path, const std::vector<unsigned char> &px, int w,
                         int h)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int y = h - 1; y >= 0; y--)
        for (int x = 0; x < w; x++)
            fwrite(&px[((size_t)y * w + x) * 4], 1, 3, f);
    return fclose(f) == 0;
}

// Base for test suites that draw: skips the test when there is no context.
class GlTest : public ::testing::Test
{
  protected:
    GlContext *gl = nullptr;
    void SetUp() override
    {
        gl = gl_test_context();
        if (!gl) GTEST_SKIP() << "no OpenGL context";
    }
};

} // namespace vltest
