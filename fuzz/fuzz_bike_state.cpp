// fuzz_bike_state.cpp -- the compact bike state record of a remote rider (formats 4 and 5)
#include "fuzz/fuzz_common.h"

#include "bike/bike_dynamics.h"
#include "bike/bike_state.h"
#include "bike/physics_world.h"
#include "world/terrain/terrain.h"

#include <math.h>

// One bike on a small flat field for the whole run.
static Bike *bike(void)
{
    // Kept between inputs to save building it each time, so every input has to start with
    // bike_reset_pose.
    static Bike *b;
    if (b) return b;
    fuzz_root();
    g_terrain = fuzz_flat_field();
    physics_world_create();
    b = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    return b;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    // The second byte serves twice: its low three bits give n and the rest the tick, so 43 gives n
    // = 3 and g_tick = 5.
    int version = data[0] % 2 ? BIKE_STATE_VERSION : 4, n = data[1] % 8;
    // The decoder is given no length, so a short record must stop here.
    if (size - 2 < (size_t)bike_state_record_size(version)) return 0;
    Bike *b = bike();
    bike_reset_pose(b);
    g_tick = data[1] / 8;
    // Refusing a record is a valid result; an accepted one must leave every body with finite
    // numbers.
    if (bike_decode_state(b, data + 2, version, n)) {
        for (dBodyID body : b->body) {
            if (!body) continue;
            const dReal *p = dBodyGetPosition(body), *q = dBodyGetQuaternion(body);
            const dReal *v = dBodyGetLinearVel(body), *w = dBodyGetAngularVel(body);
            for (int k = 0; k < 3; k++)
                fuzz_check(isfinite(p[k]) && isfinite(v[k]) && isfinite(w[k]));
            for (int k = 0; k < 4; k++)
                fuzz_check(isfinite(q[k]));
        }
        bike_extrapolate(b, n);
    }
    return 0;
}
