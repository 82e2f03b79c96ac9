// physics_world.h -- the physics world of a ride: creation, release and one tick of bikes
//
// What the race tick does with the physics, reduced to bikes on the loaded ground: every bike's
// contacts (terrain, then each pair of bikes), one dWorldStep of g_timestep, the one-step joints
// emptied, then every bike's step (whose springs and motors act in the next world step). Tests
// and the benchmark ride bikes with it; the race tick keeps the same order.
//
// Threads: the ground scans of all bikes (the costly, pure part of the contacts) may run first
// as a search on a small persistent pool (foundation/worker_pool.h), one bike per job index,
// each bike's results in a buffer of its own. The contacts then run serially in bike order as
// before and take the searched results instead of scanning again, so joints, forces and every
// result are the same bytes for any thread count; a bike that was not searched (or whose
// bodies moved since) simply scans itself. ODE's own threading is not used (its results vary
// from run to run); dWorldStep stays one serial step of one world.
//
// A race tick that runs its own contact loop calls physics_world_search_contacts(bikes, count)
// first, then its per-bike contacts (bike_collide_terrain and the rest) in its fixed order.
#pragma once

#include "bike/bike.h"

#include <ode/ode.h>

struct TerrainMemo;

// ---- hooks into the robots (robot_install fills them; may be null) ----

struct PhysicsWorldHooks {
    // A robot's controls for this tick, before its bike step; nothing for a human rider
    // (autopilot_step).
    void (*robot_step)(Bike *bike);
    // After the bike step: gate passing, finishing, line recording and judging
    // (autopilot_learn_step).
    void (*learn_step)(Bike *bike);
};
extern PhysicsWorldHooks g_physics_world_hooks;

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
// One tick for count simulated bikes on g_terrain: the contact search, contacts, world step,
// empty the contact group, per bike its robot's controls, its step and line learning (gate
// passing), then g_tick advances by one. The robots' two calls go through
// g_physics_world_hooks; with an entry null that call is left out.
void physics_world_tick(Bike *const *bikes, int count);

// The ground scans of count bikes (bike_search_terrain) for this tick (g_tick), spread over
// the pool; results are kept per bike until its bike_collide_terrain of the same tick takes
// them. Call it right before the contacts, with nothing moving the bodies in between.
void physics_world_search_contacts(Bike *const *bikes, int count);
// The search buffer of bike for this tick, or null (not searched, or already taken); marks it
// taken. For bike_collide_terrain.
TerrainMemo *physics_world_searched(const Bike *bike);

// bike_collide_bikes (offline) for every pair of count bikes in list order, i before j, except
// pairs whose bounding spheres (every part's shape and tyre about the frame, plus a foot of
// slack) are apart: their tests could touch nothing and would change nothing, so the results
// are those of testing every pair. A tick's pair phase; call it after the terrain contacts.
void physics_world_collide_pairs(Bike *const *bikes, int count);

// Threads of the contact search, the calling thread included (the machine's cores less one,
// capped at 8, unless set). Tests and benchmarks set 1..8; 0 returns to the machine's count.
// Results never depend on it.
void physics_world_set_threads(int threads);
int physics_world_threads(void);

// Microseconds spent in each phase of physics_world_tick, summed over the ticks timed.
struct PhysicsPhaseTimes {
    double search;   // the contact search on the pool
    double contacts; // the serial terrain contacts (joints and forces)
    double pairs;    // bike-to-bike tests
    double step;     // dWorldStep and emptying the contact group
    double bikes;    // every bike's step
};
// Adds each later tick's phase times to *sink (null: no timing, the default). For benchmarks.
void physics_world_time_phases(PhysicsPhaseTimes *sink);
