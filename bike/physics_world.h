// physics_world.h -- the physics world of a ride: creation, release and one tick of bikes
//
// What the race tick does with the physics, reduced to bikes on the loaded ground: every bike's
// contacts (terrain, then each pair of bikes), one dWorldStep of g_timestep, the one-step joints
// emptied, then every bike's step (whose springs and motors act in the next world step). Tests
// and the benchmark ride bikes with it; the race tick keeps the same order.
#pragma once

#include "bike/bike.h"

#include <ode/ode.h>

// The physics world and the group of one-step joints (contacts, motors, springs); created at
// start-up, the group emptied by the tick right after every world step.
extern dWorldID g_ode_world;
extern dJointGroupID g_contact_group;

// Creates g_ode_world (gravity (0, -32, 0) ft/s^2, global CFM 1e-5) and g_contact_group,
// initialising ODE first. The two globals are overwritten: destroy a world made here first.
void physics_world_create(void);
// Destroys the group and the world (bikes must be destroyed before) and closes ODE. Safe when
// no world exists.
void physics_world_destroy(void);
// One tick for count simulated bikes on g_terrain: contacts, world step, empty the contact group,
// per bike its step and line learning (gate passing), then g_tick advances by one.
void physics_world_tick(Bike *const *bikes, int count);
