// start_grid.cpp -- the starting grid: slot places from the start gates, the lift onto the ground
#include "bike/start_grid.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>

static const float GRID_ROW_FEET = 10; // between grid rows, along the gate heading
static const float GRID_SIDE_FEET = 5; // between riders without gates
static const float PLACE_STEP_FEET = 0.25f;
static const float PLACE_HEADROOM_FEET = 20; // above the highest ground the lift gives up
// quarter feet: 256 ft of lift at the most (a bike touching there stands in a wall), which keeps
// a 40-bike reset on the worst ground within half a second
static const double PLACE_TRIES_MAX = 1024;

void start_grid_position(int s, float *x, float *z, float *heading)
{
    int G = g_start_gates.count;
    if (G > 0) {
        int g = s % G, row = s / G;
        float a = g_start_gates.angle[g];
        float along = GRID_ROW_FEET * ((float)row + 1.0f / 16);
        *x = g_start_gates.pos[g][0] + along * sinf(a);
        *z = g_start_gates.pos[g][2] + along * cosf(a);
        *heading = a;
        return;
    }
    float half = g_terrain ? g_terrain->world_size / 2 : 0;
    *x = half + GRID_SIDE_FEET * (float)s;
    *z = half;
    *heading = 0;
}

// The height sample under (x, z), its indices truncated and clamped to the grid.
static float ground_sample(float x, float z)
{
    const TerrainField *t = g_terrain;
    if (!t || !t->heights || t->samples_per_side <= 0) return 0;
    int n = t->samples_per_side;
    float fi = x / t->spacing, fj = z / t->spacing;
    int i = fi >= (float)(n - 1) ? n - 1 : fi > 0 ? (int)fi : 0;
    int j = fj >= (float)(n - 1) ? n - 1 : fj > 0 ? (int)fj : 0;
    return t->heights[(size_t)j * n + i];
}

static void pose_at(Bike *bike, float x, float y, float z, float heading)
{
    bike_reset_pose(bike);
    bike_rotate(bike, 0, 1, 0, heading);
    bike_translate(bike, x, y, z);
}

// Whether the bike touches the ground where it stands; the contact joints of the try are
// dropped at once, so a long lift leaves no pile of joints behind.
static int touches_ground(Bike *bike)
{
    int touching = bike_collide_terrain(bike);
    dJointGroupEmpty(g_contact_group);
    return touching;
}

void start_grid_place_bike(Bike *bike, float x, float z, float heading)
{
    float y0 = ground_sample(x, z);
    if (!g_terrain) {
        pose_at(bike, x, y0, z, heading);
        return;
    }
    // The lift counts its tries from the ground in double: a float y += 0.25 stands still where
    // the ground lies high (the float step there is above a quarter foot), so the count, not a
    // height test, ends it.
    double top = (double)g_terrain->max_height + PLACE_HEADROOM_FEET;
    double span = top - (double)y0;
    long tries = span > 0 ? (long)fmin(ceil(span / PLACE_STEP_FEET), PLACE_TRIES_MAX) : 0;
    float last = NAN;
    for (long k = 0; k <= tries; k++) {
        float y = (float)((double)y0 + (double)k * PLACE_STEP_FEET);
        if (y == last) continue; // the same float height as the try before: same answer
        last = y;
        pose_at(bike, x, y, z, heading);
        if (!touches_ground(bike)) return;
    }
    // touching at every height (a hole in the data, a wall): it stands at the top
    pose_at(bike, x, (float)fmax(top, (double)y0), z, heading);
}
