// fuzz_track_ride.cpp -- a whole track folder (a bundle) loaded, then ridden for a few ticks on
// the real ODE by one bike with the throttle open
#include "fuzz/fuzz_common.h"

#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "race/race_world.h"
#include "world/terrain/terrain.h"
#include "foundation/files/files.h"
#include "foundation/util.h"
#include "world/track/track.h"

#include <math.h>

enum { RIDE_TICKS = 24 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TerrainField field;
    static int ready;
    if (!ready) {
        fuzz_root();
        // the bikes' and statues' shapes come from the generated game data, as in a race
        setenv("VL_HOME", VL_GAME_DATA, 1);
        files_shutdown();
        race_world_install_hooks();
        g_terrain = &field;
        physics_world_create();
        ready = 1;
    }
    fuzz_remove("xdg/Velloran/t");
    for (const FuzzFile &f : fuzz_bundle_split(data, size))
        fuzz_put("xdg/Velloran/t/" + f.name, f.bytes);
    g_track_folder = "t";
    if (!track_load()) return 0;
    float mid = g_terrain->world_size / 2;
    fuzz_check(isfinite(terrain_height_at(g_terrain, mid, mid)));
    Bike *b = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_translate(b, mid, terrain_height_at(g_terrain, mid, mid) + 0.1f, mid);
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    g_tick = 0;
    for (int t = 0; t < RIDE_TICKS; t++) { // the race tick's order for one bike
        physics_world_search_contacts(&b, 1);
        race_collide_statues(b); // the ground, then the statues near the bike
        dWorldStep(g_ode_world, g_timestep);
        dJointGroupEmpty(g_contact_group);
        bike_step(b, 1);
        g_tick++;
    }
    for (dBodyID body : b->body) {
        if (!body) continue;
        const dReal *p = dBodyGetPosition(body);
        fuzz_check(isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]));
    }
    bike_destroy(b);
    track_free();
    return 0;
}
