// physics_world.h -- the physics world of a ride: creation, release and one tick of bikes
//
// What the race tick does with the physics, reduced to bikes on the loaded ground: every bike's
// contacts (terrain, then each pair of bikes), one dWorldStep of g_timestep, every bike's step,
// then the one-step joints are emptied. Tests and the benchmark ride bikes with it; the race
// tick keeps the same order.
#pragma once

#include "bike/bike.h"

// Creates g_ode_world (gravity (0, -32, 0) ft/s^2, global CFM 1e-5) and g_contact_group,
// initialising ODE first. The two globals are overwritten: destroy a world made here first.
void physics_world_create(void);
// Destroys the group and the world (bikes must be destroyed before) and closes ODE. Safe when
// no world exists.
void physics_world_destroy(void);
// One tick for count simulated bikes on g_terrain: contacts, world step, bike steps, empty the
// contact group, then g_tick advances by one.
void physics_world_tick(Bike *const *bikes, int count);
