// physics_world.cpp -- world creation and the contacts / step / bike-step order of one tick
#include "bike/physics_world.h"

#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "foundation/util.h"

static const double GRAVITY = -32; // ft/s^2
static const double WORLD_CFM = 1e-5;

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
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            bike_collide_bikes(bikes[i], bikes[j], 0);
    dWorldStep(g_ode_world, g_timestep);
    dJointGroupEmpty(g_contact_group);
    for (int i = 0; i < count; i++)
        bike_step(bikes[i], 1);
    g_tick++;
}
