// contact_terrain.h -- wheel and sphere contacts with the terrain's triangle mesh
//
// The height field is read as two triangles per sample cell (the terrain's own diagonal
// pattern); beyond the field the edge heights continue. A wheel is a torus around its body's
// position; a sphere is a centre and a radius (world, ft). Contact normals point out of the
// ground toward the body that is pushed. Contact joints live in g_contact_group for one
// world step. Positions that are not finite (or beyond any cell index) never touch.
#pragma once

#include "bike/bike.h"
#include "bike/physics_world.h"

#include <ode/ode.h>

#include <stddef.h>

struct TerrainField;
struct TerrainMemo;

enum { TERRAIN_MEMO_SCANS = 128 }; // deepest scans one memo holds (a bike makes about 50)

// Deepest contact of the wheel's torus with the ground: 1 with point (world), unit normal and
// depth (ft, > 0); 0 when not touching, the outputs untouched.
int collide_wheel_terrain(const TerrainField *terrain, const WheelContact *wheel, float point[3],
                          float normal[3], float *depth);

// Some contact of the wheel with the ground, searching from the cells under the wheel's
// middle outward and skipping the costly cases: 1 or 0 as above. For effects that need any
// touching point (thrown dirt).
int collide_wheel_terrain_first(const TerrainField *terrain, const WheelContact *wheel,
                                float point[3], float normal[3], float *depth);

// The wheel's contact for this tick: fills wheel->contact (point, the body's velocity there,
// normal, depth), makes a soft contact joint between the wheel body and the static world
// with the tile's friction times friction_scale, and pushes the wheel with the tile's
// rolling resistance. Returns 1 when touching; otherwise sets the depth to 0, keeps the other
// fields, makes no joint and applies no force, and returns 0.
int contact_wheel_terrain(const TerrainField *terrain, WheelContact *wheel, float friction_scale);

// Deepest contact of a sphere (centre world ft, radius ft) with the ground; 1 or 0 as
// collide_wheel_terrain.
int collide_sphere_terrain(const TerrainField *terrain, const float centre[3], float radius,
                           float point[3], float normal[3], float *depth);

// A sphere contact joint between body and the static world (spring 2500 lbf/ft, damper
// 250 lbf*s/ft): friction along the ground, and friction2 along the ground's cross with
// direction when that is not parallel to the normal. With a null body it only tests.
// Returns 1 when the sphere touches the ground.
int contact_sphere_terrain(const TerrainField *terrain, const float centre[3], float radius,
                           float friction, float friction2, const float direction[3], dBodyID body);

// 1 when no sphere inside the ball (centre world ft, radius ft) can touch the ground: its
// bottom is above every vertex under it (by the culling's margin). Always 0 without culling.
int terrain_ball_clear(const TerrainField *terrain, const float centre[3], float radius);

// ---- scans run ahead (the per-bike contact search of physics_world.h) ----
//
// The deepest scans (collide_wheel_terrain, collide_sphere_terrain and the contact_* calls
// that use them) depend only on the field and the probe. A thread recording into a memo stores
// each scan's field, probe and result in call order; a thread replaying a memo takes the next
// stored result when its field and probe are the same bytes, and scans itself otherwise, so a
// replay gives exactly the results of plain scans whatever was recorded. The setting belongs
// to the calling thread; a memo is used by one thread at a time.

// Bytes of one TerrainMemo (the caller allocates it; no construction needed).
size_t terrain_memo_size(void);
// This thread's deepest scans append to memo from its start (null: plain scans).
void terrain_memo_record(TerrainMemo *memo);
// This thread's deepest scans replay memo from its first entry (null: plain scans).
void terrain_memo_replay(TerrainMemo *memo);
// This thread's scans run plainly again.
void terrain_memo_stop(void);

// Exact culling of scans and triangles (on by default). Tests and benchmarks turn it off to
// compare against a plain scan of every triangle; never change it while scans are running.
void contact_terrain_set_culling(int enabled);
