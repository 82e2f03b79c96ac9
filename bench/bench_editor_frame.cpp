// bench_editor_frame.cpp -- the editor's top view of hollowmere at 1280 x 720, drawn as the main
// loop draws it: editor_render and the swap, the mouse moving over the ground every frame (the
// ground textures follow the point under it). Zoom 0, 3 and 6, in Raise and Decals modes; the
// same with the mouse held still for reference. Prints the median and the 99th percentile of
// the frame time and the load average around each case (the machine may be shared). Run by hand under xvfb-run:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_editor_frame [frames]
#include "tests/common/gl_test_context.h"
#include "tests/common/test_env.h"

#include "editor/editor_local.h"
#include "foundation/files/files.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "frontend/startup_gl.h"
#include "frontend/startup_present.h"
#include "frontend/startup_textures.h"
#include "present/render.h"
#include "race/race_world.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <SDL2/SDL.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

enum { WIDTH = 1280, HEIGHT = 720, WARM_FRAMES = 120 };

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

std::string load_average(void)
{
    std::string text = vltest::read_file("/proc/loadavg");
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[(size_t)lround(p * (double)(v.size() - 1))];
}

// The game's window state at start-up with the default settings (terrain method 2, shaders
// when the driver has them), hollowmere loaded with the editor on it.
bool start_up(vltest::GlContext **out)
{
    static vltest::TempDir home("vl_bench_editor_frame");
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    setenv("VL_HOME", VL_BIN_DIR, 1);
    vltest::GlContext *gl = vltest::gl_test_context();
    if (!gl) return false;
    SDL_SetWindowSize(gl->window, WIDTH, HEIGHT);
    SDL_ShowWindow(gl->window); // a shown window, so the swap puts the picture on the screen
    SDL_PumpEvents();
    SDL_GL_SwapWindow(gl->window); // the driver takes the new drawable size at a swap
    SDL_GL_MakeCurrent(gl->window, gl->context);
    gl->width = WIDTH, gl->height = HEIGHT;
    files_shutdown();
    if (!files_startup_check()) return false;
    gl_detect_caps();
    g_use_shaders = g_gl_has_fragment_shader && g_gl_texture_units >= 4 ? gl_build_shaders() : 0;
    g_terrain_render_method = 2;
    g_terrain_shaders = 0;
    glEnable(GL_CULL_FACE);
    startup_texture_hooks();
    startup_gl_model_hooks();
    terrain_install();
    fonts_load();
    startup_present_load_textures();
    render_install_hooks();
    startup_present_install();
    race_world_install_hooks();
    editor_install(nullptr);
    g_screen_size[0] = WIDTH;
    g_screen_size[1] = HEIGHT;
    g_view_half_extent[1] = 0.5f;
    g_view_half_extent[0] = 0.5f * (float)WIDTH / (float)HEIGHT;
    g_track_folder = "hollowmere";
    if (!track_load() || !g_editor.terrain) return false;
    startup_gl_model_ambients();
    g_editor_radius.value = 40;
    *out = gl;
    return true;
}

// The mouse over the ground right of the panel strip, some 7 pixels a frame along a figure of
// eight: a hand moving the brush about.
void mouse_path(int frame)
{
    double a = 0.02 * frame;
    g_mouse_x = (int)lround(760 + 380 * cos(a));
    g_mouse_y = (int)lround(360 + 250 * sin(2 * a));
}

// One case: frames drawn after the warm-up, the mouse moving (or held still, for reference:
// then the ground textures settle and only drawing is left).
void run_case(vltest::GlContext *gl, int mode, const char *mode_name, int zoom, bool moving,
              int frames)
{
    g_editor.mode = mode;
    g_editor_zoom.value = zoom;
    TerrainField *t = g_editor.terrain;
    g_editor.view[0] = g_editor.view[1] = t->world_size / 2;
    std::vector<double> frame_ms, render_ms;
    std::string load_before = load_average();
    Clock::time_point last = Clock::now();
    for (int k = 0; k < WARM_FRAMES + frames; k++) {
        mouse_path(moving ? k : 0);
        // the tick's ground budget, outside the frame proper (nothing deforms here)
        Clock::time_point t0 = Clock::now();
        terrain_update_step(t);
        Clock::time_point t1 = Clock::now();
        editor_render();
        Clock::time_point t2 = Clock::now();
        if (moving && k == WARM_FRAMES + frames - 1) {
            char name[160];
            snprintf(name, sizeof name, "%s/bench_editor_frame_%s_zoom%d.ppm", VL_BINARY_DIR,
                     mode_name, zoom);
            vltest::gl_write_ppm(name, vltest::gl_read_pixels(WIDTH, HEIGHT), WIDTH, HEIGHT);
        }
        SDL_GL_SwapWindow(gl->window);
        Clock::time_point t3 = Clock::now();
        if (k >= WARM_FRAMES) {
            // from the end of the last swap to the end of this one, less the tick's step: the
            // whole frame, so work the driver defers past a swap is charged to the frame that
            // made it
            frame_ms.push_back(ms_between(last, t3) - ms_between(t0, t1));
            render_ms.push_back(ms_between(t1, t2));
        }
        last = t3;
    }
    double median = percentile(frame_ms, 0.5), p99 = percentile(frame_ms, 0.99);
    printf("%-6s %4d  %-6s %8.2f %8.2f %8.2f %10.2f   %-4s %-4s  %s -> %s\n", mode_name, zoom,
           moving ? "moving" : "still", median, p99, percentile(frame_ms, 1.0),
           percentile(render_ms, 0.5), median < 16 ? "ok" : "OVER", p99 < 33 ? "ok" : "OVER",
           load_before.c_str(), load_average().c_str());
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    int frames = argc > 1 ? atoi(argv[1]) : 600;
    if (frames < 10) frames = 10;
    vltest::GlContext *gl = nullptr;
    if (!start_up(&gl)) {
        fprintf(stderr, "no OpenGL context or no hollowmere in %s\n", VL_BIN_DIR);
        return 1;
    }
    printf("hollowmere %dx%d, %s, shaders %s, %d frames a case after %d to warm up; %ld cores\n",
           WIDTH, HEIGHT, (const char *)glGetString(GL_RENDERER), g_use_shaders ? "on" : "off",
           frames, WARM_FRAMES, sysconf(_SC_NPROCESSORS_ONLN));
    const struct {
        int mode;
        const char *name;
    } modes[] = {{EDMODE_RAISE, "raise"}, {EDMODE_DECALS, "decals"}};
    printf("frame = editor_render + swap, ms; goals: median < 16, 99th percentile < 33\n"
           "mode   zoom  mouse    median      p99      max  render med   goals      load "
           "average before -> after\n");
    for (bool moving : {true, false})
        for (const auto &m : modes)
            for (int zoom : {0, 3, 6})
                run_case(gl, m.mode, m.name, zoom, moving, frames);
    track_free();
    texture_cache_shutdown();
    fonts_free();
    return 0;
}
