// bench_models.cpp -- twenty bikes with riders drawn, and loading a bike's models
//
// BM_TwentyBikes/0 and /1: twenty different bikes at rest with their posed riders (skinned on
// the CPU without shaders, in the programs with them) and the additive reflection pass, in a
// 5 x 4 grid 14 to 44 ft ahead of the camera at 1280 x 720, one frame an iteration, finished
// with glFinish, each part at its distance level (most of the grid is past the 16 ft switch); the
// goal with shaders is under 10 ms a frame on llvmpipe. BM_LoadBike/N: every model of bike
// definition N loaded from an empty model cache (display lists compiled); the goal under 1 s a
// bike. Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" bin/bench_models
#include "bike/bike.h"
#include "foundation/files/files.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "foundation/util.h"
#include "tests/common/bike_scene.h"
#include "bench/bench_window.h"

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <GL/gl.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace
{

struct Setup {
    bool ok = false;
    std::string home;
    Setup()
    {
        home = bench_fresh_home("models", VL_BIN_DIR);
        if (home.empty() || !bench_gl_window(1280, 720, 24)) return;
        gl_detect_caps();
        ok = gl_build_shaders() == 1;
    }
    ~Setup() { bench_remove_home(home); }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void free_models(void)
{
    for (int i = 0; i < g_model_cache.count; i++)
        model_free(*(ModelMesh **)grow_array_at(&g_model_cache, i));
    g_model_cache.count = 0;
}

void lights(void)
{
    float sun[4] = {0.5f, 0.8f, 0.4f, 0}, amb[4] = {0.45f, 0.45f, 0.5f, 1};
    float dif[4] = {0.75f, 0.72f, 0.66f, 1}, white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
    glFogf(GL_FOG_DENSITY, 0);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void frame(unsigned env)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5 * 1280 / 720, 0.5 * 1280 / 720, -0.5, 0.5, 1, 500);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float eye[3] = {0, 6, 0};
    const float camera[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // looking along -z
    if (g_use_shaders) gl_set_envmat(camera);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    glClearColor(0.55f, 0.7f, 0.85f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    lights();
    g_drawn_triangles = 0;
    for (int k = 0; k < 20; k++) {
        float offset[3] = {-16 + 8.0f * (k % 5), 0, -14 - 10.0f * (k / 5)};
        vltest::draw_bike_scene(g_bike_defs[k], offset, eye, env);
    }
    glFinish();
}

void BM_TwentyBikes(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or programs (run under xvfb-run after a build)");
        return;
    }
    free_models();
    g_use_shaders = (int)state.range(0);
    unsigned env = texture_load("@sky-env.ppm");
    frame(env); // loads every model first
    for (auto _ : state)
        frame(env);
    state.counters["triangles"] = g_drawn_triangles;
    free_models();
    g_use_shaders = 0;
}
BENCHMARK(BM_TwentyBikes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same with every bike at its far distance level (the level choice as at 64 ft and more).
void BM_TwentyBikesFar(benchmark::State &state)
{
    g_lod_scale = 100;
    BM_TwentyBikes(state);
    g_lod_scale = 1;
}
BENCHMARK(BM_TwentyBikesFar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The lit pass alone (no reflections), to tell the two passes apart.
void BM_TwentyBikesLitOnly(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context or programs (run under xvfb-run after a build)");
        return;
    }
    free_models();
    g_use_shaders = (int)state.range(0);
    frame(0);
    for (auto _ : state)
        frame(0);
    free_models();
    g_use_shaders = 0;
}
BENCHMARK(BM_TwentyBikesLitOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadBike(benchmark::State &state)
{
    if (!setup().ok) {
        state.SkipWithError("no GL context (run under xvfb-run after a build)");
        return;
    }
    const BikeDef *d = g_bike_defs[state.range(0)];
    for (auto _ : state) {
        free_models();
        for (const char *name :
             {d->frame_model, d->fork_upper_model, d->fork_lower_model, d->swingarm_model,
              d->front_wheel_model, d->rear_wheel_model, d->head_model, d->rider_model,
              d->rider_fp_model, d->side_plates_model, d->front_plate_model, d->rider_plate_model})
            if (!model_get(name)) state.SkipWithError(name);
    }
    free_models();
}
BENCHMARK(BM_LoadBike)->Arg(0)->Arg(7)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

// The machine may be shared: the load average goes into the report's context.
int main(int argc, char **argv)
{
    double l[3] = {-1, -1, -1};
    char load[64];
    if (getloadavg(l, 3) != 3) l[0] = l[1] = l[2] = -1;
    snprintf(load, sizeof load, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    benchmark::AddCustomContext("load average", load);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
