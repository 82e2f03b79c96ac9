// race_world.h -- statue grid, thrown-dirt particles, terrain-aligned orientation, heights
#pragma once

#include "platform/vokl.h"

struct Bike;
struct RoostType;
struct TerrainField;

enum { ROOST_PARTICLES = 2000 };

// ---- the statue grid ----
//
// g_statue_grid (world/track/track.h) splits the middle three quarters of the terrain into
// 8 x 8 cells; everything outside falls into the border cells. Each cell lists, ascending and
// once each, the statues with a collision shape whose bounding circle touches it.

// The grid cell (0..7) of a world coordinate in feet, x for a column, z for a row.
int statue_grid_cell(float v);

// Files statue i (a valid index) into every cell its bounding circle touches; a statue without
// a shape is not filed.
void statue_grid_add(int statue);

// Empties the 64 lists (keeping their storage) and files every statue again in index order.
void statue_grid_rebuild(void);

// The statues filed in the cells under the square of half_side feet around (x, z): ascending,
// each once. The list belongs to the grid and stays valid until the next call or rebuild.
const GrowArray *statue_grid_near(float x, float z, float half_side);

// One tick's ground and statue contacts of a bike: its wheels and parts against the terrain,
// then against every statue filed within 6 ft of its frame, in index order. A statue that
// touched the bike gets last_hit_tick = g_tick.
void race_collide_statues(Bike *bike);

// ---- thrown-dirt particles ----

struct RoostParticle {
    float pos[3];  // ft
    float vel[3];  // ft/s
    int billboard; // node i owns dynamic billboard i
    const RoostType *type;
    RoostParticle *next;
};
extern RoostParticle *g_roost_active; // moving particles, newest first
extern RoostParticle *g_roost_free;   // nodes to hand out, head first

// Empties the pool: every particle billboard hidden, nodes handed out in pool order again.
void roost_particles_reset(void);

// Throws one particle; 1 when a node was taken, 0 when all are in flight (nothing changes).
int roost_particle_add(const float pos[3], const float vel[3], const RoostType *type);

// One tick: motion with drag and gravity, growth and fading of the billboards; a particle
// falling below the ground, or one whose position is no longer finite, returns to the pool.
void roost_particles_step(void);

// ---- the ground ----

// Row by row, the rotation of an object standing at (x, z) with heading a (radians): columns
// are the turned x axis tilted to the ground, the ground normal and the turned z axis. a of
// 3.25 or more gives the identity; a at or below -2 pi a plain turn, not tilted.
void orient_on_terrain(float out[9], float x, float z, float a);

// Feet: the ground height at (x, z) by the terrain's one height rule.
float race_terrain_height_at(const TerrainField *terrain, float x, float z);

// Fills the track's hooks for what the race world provides: collision shapes, the statue grid
// and the terrain orientation. Called once at start-up (and by tests).
void race_world_install_hooks(void);
