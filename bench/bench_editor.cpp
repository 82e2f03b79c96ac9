// bench_editor.cpp -- the editor's tools on hollowmere without a window: one brush application
// at Radius 128 (Zoom 0 and -3), an undo, one tile application and the whole save
//
// Run by hand: build/bin/bench_editor. The track is copied into a throw-away home so the save
// writes there, never into the build's data.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "editor/editor_local.h"
#include "foundation/files/files.h"
#include "race/race_world.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// Times the editor's operations by setting the mode, zoom, radius and mouse globals directly and
// then calling the tool functions. Every benchmark first calls set_up_once, so whichever runs
// first loads the track, outside its timed loop. The loaded terrain and the editor globals are
// then shared by the whole process, and edits from one benchmark carry over into the next.
static std::string s_home;

static void set_up_once(void)
{
    static bool done = false;
    if (done) return;
    done = true;
    // mkdtemp replaces the X's in place, so this has to be a writable array, not a pointer to a
    // literal.
    char home[] = "/tmp/vl_bench_editor_XXXXXX";
    if (!mkdtemp(home)) abort();
    s_home = home;
    std::filesystem::create_directories(s_home + "/Velloran");
    std::filesystem::copy(VL_BIN_DIR "/hollowmere", s_home + "/Velloran/hollowmere",
                          std::filesystem::copy_options::recursive);
    // Both variables are set before files_startup_check runs below, and the copied track is
    // already in place by then.
    setenv("XDG_DATA_HOME", home, 1);
    setenv("VL_HOME", VL_BIN_DIR, 1);
    files_shutdown();
    if (!files_startup_check()) abort();
    race_world_install_hooks();
    editor_install(nullptr);
    g_track_folder = "hollowmere";
    if (!track_load() || !g_editor.terrain) abort();
    g_screen_size[0] = 1280;
    g_screen_size[1] = 720;
}

static void brush(benchmark::State &state, int mode, double zoom, double strength)
{
    set_up_once();
    g_editor.mode = mode;
    g_editor_zoom.value = zoom;
    g_editor_strength.value = strength;
    g_editor_radius.value = 128;
    // The middle of the 1280 x 720 screen set in set_up_once.
    g_mouse_x = 640;
    g_mouse_y = 360;
    for (auto _ : state) {
        g_editor.modified = 1;
        // The snapshot is inside the timed loop, so its cost is part of the reported brush time.
        editor_take_snapshot(); // each application starts from a new stroke base
        editor_brush_apply();
    }
}

static void BM_RaiseZoom0(benchmark::State &s)
{
    brush(s, EDMODE_RAISE, 0, 0);
}
static void BM_RaiseZoomMinus3(benchmark::State &s)
{
    brush(s, EDMODE_RAISE, -3, 0);
}
static void BM_SmoothZoom0(benchmark::State &s)
{
    brush(s, EDMODE_SMOOTH, 0, 5);
}
static void BM_SmoothZoomMinus3(benchmark::State &s)
{
    brush(s, EDMODE_SMOOTH, -3, 5);
}

static void BM_Undo(benchmark::State &state)
{
    set_up_once();
    for (auto _ : state) {
        g_editor.modified = 1;
        editor_take_snapshot();
        // Set again so that the undo starts from the same flag whatever the snapshot did to it.
        g_editor.modified = 1;
        editor_undo();
    }
}

static void BM_TileApplication(benchmark::State &state)
{
    set_up_once();
    g_editor.mode = EDMODE_TILEMAP;
    g_editor_zoom.value = 0;
    g_editor_radius.value = 128;
    for (auto _ : state)
        editor_tile_apply();
}

static void BM_WholeSave(benchmark::State &state)
{
    set_up_once();
    for (auto _ : state)
        if (!editor_save_track()) state.SkipWithError("save failed");
}

BENCHMARK(BM_RaiseZoom0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaiseZoomMinus3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothZoom0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothZoomMinus3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileApplication)->Unit(benchmark::kMillisecond);
// A fixed five saves; the other benchmarks leave the iteration count to the library.
BENCHMARK(BM_WholeSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
