// fuzz_lines.cpp -- a racing-line file of the generated track, read as the race reset reads it,
// the lines analysed, a robot riding them from the grid; then the lines saved and read again
//
// Input: the bytes of "lines_novice" in the track's folder of the home. The track "hollowmere"
// is loaded once for the run (its timing gates fix the number of slot segments).
#include "fuzz/fuzz_common.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "bike/shape.h"
#include "bike/start_grid.h"
#include "foundation/files/files.h"
#include "foundation/rng.h"
#include "race/race_reset.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>

enum { RIDE_TICKS = 48 };

static Bike *s_robot; // the one rider, while a ride lasts

static int leader(const Bike **bike, int *gates)
{
    if (!s_robot) return 0;
    *bike = s_robot;
    *gates = s_robot->gates_passed;
    return 1;
}
static int standing(int place, const Bike **bike, int *gates)
{
    return place == 0 ? leader(bike, gates) : 0;
}
static void no_standings(void) {}

static std::string saved_lines(void)
{
    fuzz_check(lines_file_write("lines_novice"));
    return fuzz_get(fuzz_root() + "/xdg/Velloran/hollowmere/lines_novice");
}

static void empty_lines(void)
{
    for (int i = 0; i < g_line_segments * LINE_SLOTS_PER_SEGMENT; i++)
        autopilot_line_slot_reset(&g_line_slots[i]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready;
    if (!ready) {
        fuzz_root();
        setenv("VL_HOME", VL_GAME_DATA, 1);
        files_shutdown();
        static TerrainField field; // the one terrain the track loads into
        g_terrain = &field;
        robot_install();
        g_track_hooks.shape_instance_new = shape_instance_new;
        g_track_folder = "hollowmere";
        if (!track_load() || g_line_segments <= 0) fuzz_fail("cannot load the track's gates");
        physics_world_create();
        g_lap_hooks.leader = leader;
        g_lap_hooks.standing = standing;
        g_lap_hooks.update_standings = no_standings;
        ready = 1;
    }
    empty_lines();
    fuzz_put("xdg/Velloran/hollowmere/lines_novice", data, size);
    lines_file_read("lines_novice");
    for (int i = 0; i < g_line_segments * LINE_SLOTS_PER_SEGMENT; i++) {
        const LineSlot &s = g_line_slots[i];
        fuzz_check(s.point_count >= 0 && s.point_count <= LINE_MAX_POINTS);
        fuzz_check(s.point_count == 0 || s.points);
        fuzz_check(s.tested >= 0 && s.tested <= 65535 && s.mishaps >= 0 && s.mishaps <= 65535);
    }
    autopilot_analyze_lines();

    // a robot from the first grid place, started at once
    float x, z, heading;
    start_grid_position(0, &x, &z, &heading);
    Bike *b = bike_create("crf250(2009)", 0, "21", nullptr, nullptr, nullptr, nullptr);
    start_grid_place_bike(b, x, z, heading);
    dJointGroupEmpty(g_contact_group);
    bike_enable(b);
    autopilot_set_personality(b, "pell");
    g_bikes[0] = s_robot = b;
    g_bike_kinds[0] = RIDER_ROBOT;
    rng_seed(7);
    g_tick = 0;
    g_race_start_tick = 0;
    g_start_board_tick = 0;
    g_finish_lap = 1;
    for (int t = 0; t < RIDE_TICKS; t++)
        physics_world_tick(&b, 1);
    for (dBodyID body : b->body) {
        if (!body) continue;
        const dReal *p = dBodyGetPosition(body);
        fuzz_check(isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]));
    }
    bike_destroy(b);
    g_bikes[0] = s_robot = nullptr;

    // what was read, saved and read again, saves to the same file
    std::string once = saved_lines();
    empty_lines();
    lines_file_read("lines_novice");
    std::string twice = saved_lines();
    fuzz_check(once == twice);
    return 0;
}
