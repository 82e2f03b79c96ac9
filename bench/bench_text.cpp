// bench_text.cpp -- the console page of text and the loading of a track's and bikes' textures
//
// BM_ConsolePage: 50 lines of 70 characters with shadows at 1280 x 720 (the console page), one
// frame an iteration, finished with glFinish so the time is the GL's as well; the goal is under
// 2 ms a frame on llvmpipe. BM_LoadTextures: every picture of hollowmere and of the shared
// archive plus the skins of eight bikes loaded through the texture cache from empty, the goal
// under 1 s. Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" bin/bench_text
#include "bike/bike.h"
#include "foundation/files/files.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "foundation/ui/ui.h"
#include "foundation/util.h"
#include "bench/bench_window.h"

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

// A hidden 1280 x 720 window with a compatibility context, the generated data and the fonts.
struct Setup {
    bool ok = false;
    std::string home;
    Setup()
    {
        home = bench_fresh_home("text", VL_BIN_DIR);
        if (home.empty() || !bench_gl_window(1280, 720, 16)) return;
        gl_detect_caps();
        fonts_load();
        ok = g_font.texture != 0;
    }
    ~Setup() { bench_remove_home(home); }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void BM_ConsolePage(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts (run under xvfb-run after a build)");
        return;
    }
    std::string lines[50];
    for (int i = 0; i < 50; i++)
        for (int k = 0; k < 70; k++)
            lines[i] += (char)('!' + (i * 13 + k * 7) % 94);
    bench_page_view(1280, 720);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        ui_begin_overlay(50);
        for (int i = 0; i < 50; i++) {
            text_draw_white_shadow(lines[i].c_str());
            glTranslatef(0, -1, 0);
        }
        ui_end();
        glFinish();
    }
    state.counters["glyphs_per_frame"] = 50 * 70 * 2;
}
BENCHMARK(BM_ConsolePage)->Unit(benchmark::kMillisecond);

// The same frame without the text: what clearing and finishing cost by themselves.
void BM_EmptyFrame(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts");
        return;
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

bool is_picture(const char *name)
{
    const char *dot = strrchr(name, '.');
    if (!dot) return false;
    if (strncmp(name, "font", 4) == 0 || strncmp(name, "numbers", 7) == 0) return false;
    return !strcmp(dot, ".png") || !strcmp(dot, ".ppm") || !strcmp(dot, ".seq");
}

void BM_LoadTextures(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or no fonts");
        return;
    }
    files_shutdown();
    std::vector<std::string> names;
    for (char **n = files_list_names(); n && *n; n++)
        if (is_picture(*n)) names.push_back(std::string("@") + *n);
    for (int b = 0; b < 8 && g_bike_defs[b]; b++) {
        const BikeDef *d = g_bike_defs[b];
        for (const char *skin : {d->bike_skin, d->wheel_skin, d->head_skin, d->rider_skin})
            if (skin) names.push_back(skin);
    }
    int loaded = 0;
    double mib = 0;
    texture_cache_shutdown();
    g_texture_memory = 0;
    for (auto _ : state) {
        loaded = 0;
        for (const std::string &n : names)
            loaded += texture_load(n.c_str()) != 0;
        glFinish();
        state.PauseTiming();
        mib = g_texture_memory / 1048576.0;
        texture_cache_shutdown();
        g_texture_memory = 0;
        state.ResumeTiming();
    }
    state.counters["names"] = (double)names.size();
    state.counters["loaded"] = loaded;
    state.counters["MiB"] = mib;
}
BENCHMARK(BM_LoadTextures)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
