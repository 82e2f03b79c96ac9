// fuzz_console.cpp -- lines typed into the console, the setup files "readsetup" reads among them,
// with the player's bike in the viewed slot; the bike then rides a few ticks
//
// Input: a bundle (fuzz_common.h). Its file "console" holds the lines, one command or chat line
// each, typed three seconds apart; every other file lands in the home's "setups/" and
// "outgoing/" folders, where "readsetup" and "sendfile" look.
#include "fuzz/fuzz_common.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "frontend/config.h"
#include "frontend/console.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/race.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>

enum { LINES_MAX = 64, RIDE_TICKS = 16 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready;
    if (!ready) {
        fuzz_root();
        g_terrain = fuzz_flat_field();
        physics_world_create();
        config_install_race_hooks();
        ready = 1;
    }
    fuzz_remove("xdg/Velloran/setups");
    fuzz_remove("xdg/Velloran/outgoing");
    std::string lines;
    for (const FuzzFile &f : fuzz_bundle_split(data, size)) {
        if (f.name == "console") {
            lines = f.bytes;
            continue;
        }
        fuzz_put("xdg/Velloran/setups/" + f.name, f.bytes);
        fuzz_put("xdg/Velloran/outgoing/" + f.name, f.bytes);
    }
    config_set_defaults();
    msg_ring_clear();
    g_net_socket = -1;
    g_track_folder = "t";
    g_now = 100;
    g_chat_last_time = 0;
    Bike *b = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    g_bikes[0] = b;
    g_bike_kinds[0] = RIDER_LOCAL;
    g_view_slot = 0;
    bike_translate(b, 32, 1, 32);

    size_t at = 0;
    for (int n = 0; n < LINES_MAX && at < lines.size(); n++) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        std::string line = lines.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        console_execute(line.c_str());
        g_now += 3; // past the chat limit
    }

    // the bike with whatever setup the lines gave it keeps to finite places
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    for (int t = 0; t < RIDE_TICKS; t++) {
        physics_world_search_contacts(&b, 1);
        dWorldStep(g_ode_world, g_timestep);
        dJointGroupEmpty(g_contact_group);
        bike_step(b, 1);
    }
    for (dBodyID body : b->body) {
        if (!body) continue;
        const dReal *p = dBodyGetPosition(body);
        fuzz_check(isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]));
    }
    if (g_net_send_file) {
        vfile_close(g_net_send_file);
        g_net_send_file = nullptr;
    }
    bike_destroy(b);
    g_bikes[0] = nullptr;
    g_track_folder = nullptr;
    return 0;
}
