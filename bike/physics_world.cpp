// physics_world.cpp -- world creation and the contacts / step / bike-step order of one tick
#include "bike/physics_world.h"

#include "bike/autopilot.h"
#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "bike/shape.h"
#include "foundation/util.h"

#include <math.h>

static const double GRAVITY = -32; // ft/s^2
static const double WORLD_CFM = 1e-5;
static const double PAIR_MARGIN = 1; // ft of slack over the part tests' float reach
enum { MAX_BOUNDED_BIKES = 256 };    // more bikes are paired without the bound

struct BikeBound {
    double centre[3]; // the frame's position
    double radius;    // ft: every part's shape and wheel tyre lies within it
};

dWorldID g_ode_world;
dJointGroupID g_contact_group;

static BikeBound s_bounds[MAX_BOUNDED_BIKES]; // this tick's bounds, by index in the tick's list

// A sphere around the frame holding everything the pair tests can touch: each part's shape
// (its bounding radius about its body) and each wheel's torus.
static BikeBound bike_bound(const Bike *bike)
{
    BikeBound b;
    const dReal *o = dBodyGetPosition(bike->body[BIKE_FRAME]);
    for (int k = 0; k < 3; k++)
        b.centre[k] = o[k];
    b.radius = 0;
    for (int part = 0; part < BIKE_BODY_COUNT; part++) {
        if (!bike->body[part]) continue;
        const dReal *p = dBodyGetPosition(bike->body[part]);
        double reach = bike->assets.shape[part] ? bike->assets.shape[part]->bounding_radius : 0;
        for (const WheelContact &w : bike->wheel)
            if (w.body == bike->body[part])
                reach = fmax(reach, (double)w.ring_radius + w.tube_radius);
        double dx = p[0] - o[0], dy = p[1] - o[1], dz = p[2] - o[2];
        b.radius = fmax(b.radius, sqrt(dx * dx + dy * dy + dz * dz) + reach);
    }
    return b;
}

// 0 when the two bikes are too far apart for any of their part tests to touch; the pair test
// would then only find nothing, so skipping it changes no result.
static int bounds_meet(const BikeBound *a, const BikeBound *b)
{
    double d2 = 0;
    for (int k = 0; k < 3; k++)
        d2 += (a->centre[k] - b->centre[k]) * (a->centre[k] - b->centre[k]);
    double reach = a->radius + b->radius + PAIR_MARGIN;
    return !(d2 >= reach * reach); // a non-finite bike is still tested
}

void physics_world_create(void)
{
    dInitODE2(0);
    g_ode_world = dWorldCreate();
    dWorldSetGravity(g_ode_world, 0, GRAVITY, 0);
    dWorldSetCFM(g_ode_world, WORLD_CFM);
    g_contact_group = dJointGroupCreate(0);
}

void physics_world_destroy(void)
{
    if (!g_ode_world) return;
    dJointGroupDestroy(g_contact_group);
    dWorldDestroy(g_ode_world);
    g_contact_group = 0;
    g_ode_world = 0;
    dCloseODE();
}

void physics_world_tick(Bike *const *bikes, int count)
{
    for (int i = 0; i < count; i++)
        bike_collide_terrain(bikes[i]);
    int bounded = count <= MAX_BOUNDED_BIKES;
    for (int i = 0; bounded && i < count; i++)
        s_bounds[i] = bike_bound(bikes[i]);
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (!bounded || bounds_meet(&s_bounds[i], &s_bounds[j]))
                bike_collide_bikes(bikes[i], bikes[j], 0);
    dWorldStep(g_ode_world, g_timestep);
    // Emptied before the bike steps, not after: they make the one-step joints the next world
    // step applies (rider springs, tethers, assist motors).
    dJointGroupEmpty(g_contact_group);
    for (int i = 0; i < count; i++) {
        bike_step(bikes[i], 1);
        autopilot_learn_step(bikes[i]);
    }
    g_tick++;
}
