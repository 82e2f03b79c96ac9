// mkdata_demo.cpp -- a recorded race for a fresh install: four robots on "hollowmere"
//
// Usage: mkdemo FOLDER, after mkdata and mklines have written FOLDER. Runs the game's own race
// (reset, race tick, demo recorder) headless from one seed, four robots on the learned lines,
// until 40 s past the gate drop, and stores the recording as FOLDER/demos/hollowmere.vldemo,
// so that "Playback Race" has a race to show. The same build gives the same bytes every run.
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "frontend/track_scan.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/race_tick.h"
#include "race/race_world.h"
#include "race/standings.h"
#include "robot/autopilot.h"
#include "world/track/track.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

static const char TRACK[] = "hollowmere";
static const int SEED = 2027;
static const int PAST_DROP = 40 * 128; // ticks recorded after the gates drop

int main(int argc, char **argv)
{
    if (argc != 2 || !argv[1][0]) {
        fprintf(stderr, "usage: mkdemo FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/') folder += "/";
    // The data folder is the only search folder: the recording goes there too.
    char home[] = "/tmp/vl_mkdemo_XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("XDG_DATA_HOME", home, 1);
    setenv("VL_HOME", folder.c_str(), 1);
    files_shutdown();
    files_build_index();
    free(g_search_folders[0]);
    g_search_folders[0] = files_path_join(folder.c_str(), "");
    if (!track_scan()) {
        fprintf(stderr, "mkdemo: no track in %s\n", folder.c_str());
        return 1;
    }
    robot_install();
    race_install();
    g_learn_lines = 0; // the shipped lines stay as learned
    for (int s = 0; s < RIDER_SLOTS; s++) {
        g_bikes[s] = nullptr;
        g_bike_kinds[s] = RIDER_REMOTE;
    }
    physics_world_create();
    int lineup[RIDER_SLOTS] = {2, 2, 2, 2};
    g_track_folder = nullptr;
    g_tick = SEED;
    race_reset(lineup, 0, 1, 0, 1000, 1);
    int ok = g_bikes[0] != nullptr;
    while (ok && g_tick < g_race_start_tick + PAST_DROP)
        race_tick();
    demo_record_stop();
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (g_bikes[s]) {
            bike_destroy(g_bikes[s]);
            g_bikes[s] = nullptr;
        }
    track_free();
    physics_world_destroy();
    track_scan_free();
    std::string from = folder + "demos/default.vldemo", to = folder + "demos/" + TRACK + ".vldemo";
    if (ok && rename(from.c_str(), to.c_str()) != 0) ok = 0;
    rmdir((std::string(home) + "/Velloran").c_str());
    rmdir(home);
    if (!ok) fprintf(stderr, "mkdemo: the race could not be recorded\n");
    return ok ? 0 : 1;
}
