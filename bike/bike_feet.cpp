// bike_feet.cpp -- the rider's feet: on the pegs, dabbed to the ground, or loose after a crash
//
// The feet are not physics bodies. Riding, they sit on the pegs; a dab swings one or both to
// the ground beside the bike; after a crash each foot is a point particle that falls, drags
// on the ground and stays within leg's reach of its hip and below the hips along the rider's
// own down axis. The crash timer (512 right after a crash) drives the blends between the three.
#include "bike/bike.h"
#include "bike/fvec.h"

#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <assert.h>
#include <math.h>

static const float GRAVITY = 32;             // ft/s^2
static const float DAB_FOOT_HEIGHT = 0.125f; // sole above the ground while dabbing, ft
static const float FOOT_REST_HEIGHT = 0.25f; // crashed foot resting on the ground, ft
static const float FOOT_DRAG = 0.9375f;      // velocity kept per tick
static const float DAB_FALL_RATE = 4;        // dab blend lost per second
static const float DAB_FULL_SPEED = 15;      // ft/s: the foot reaches furthest ahead from here
static const int BLEND_TICKS = 128;

static float dot3(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void to_float3(float out[3], const dReal *v)
{
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

// World position of a point given in body coordinates.
static void body_point3(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    to_float3(out, w);
}

// Velocity of a body at a world point.
static void point_velocity(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    to_float3(out, v);
}

// Replaces the component of velocity along the unit u with that of the reference velocity.
static void match_along(float velocity[3], const float u[3], const float reference[3])
{
    float k = dot3(reference, u) - dot3(velocity, u);
    for (int i = 0; i < 3; i++)
        velocity[i] += u[i] * k;
}

static void blend_toward(float p[3], const float target[3], float w)
{
    for (int i = 0; i < 3; i++)
        p[i] += (target[i] - p[i]) * w;
}

// Peg points, spread, raised and moved back early in a crash (crash timer t > 0).
static void crash_pegs(const Bike *bike, float left[3], float right[3])
{
    for (int i = 0; i < 3; i++) {
        left[i] = bike->def.peg[BIKE_LEFT][i];
        right[i] = bike->def.peg[BIKE_RIGHT][i];
    }
    int t = bike->crash_timer;
    if (t <= 0) return;
    float s = clampf((float)t, 1, (float)BLEND_TICKS) / BLEND_TICKS;
    float a = 0.5f * clampf(2 * (s - 0.5f), 0, 1);
    float b = clampf(2 * s, 0, 1);
    float c = clampf(4 * s / 3, 0, 1);
    left[0] -= a;
    right[0] += a;
    left[1] += 1.75f * b;
    right[1] += 1.75f * b;
    left[2] += c;
    right[2] += c;
}

// Moves the dabbing feet toward the ground beside the hips: near upright both come down,
// leaning one way only the foot on that side.
static void dab_feet(const Bike *bike, float feet[2][3], float weight[2])
{
    dBodyID frame = bike->body[BIKE_FRAME];
    dBodyID rider = bike->body[BIKE_RIDER];
    float hip[2][3], e[3], f[3], vel[3];
    body_point3(rider, bike->def.hip[BIKE_LEFT], hip[BIKE_LEFT]);
    body_point3(rider, bike->def.hip[BIKE_RIGHT], hip[BIKE_RIGHT]);
    const dReal *r = dBodyGetRotation(frame);
    for (int i = 0; i < 3; i++) {
        e[i] = hip[BIKE_RIGHT][i] - hip[BIKE_LEFT][i];
        f[i] = -(float)r[4 * i + 2]; // forward: minus the body z axis
    }
    to_float3(vel, dBodyGetLinearVel(frame));
    float k = 1 - bike->dab_blend;
    float lean = bike_lean_angle(frame);
    float v = clampf(dot3(f, vel) / DAB_FULL_SPEED, 0, 1);
    float l = clampf(fabsf(lean) * 4 / PI_F, 0, 1);
    // Ahead when moving fast and leaning, slightly behind when slow.
    float ahead = (1.25f * v - 0.25f) * l * 2.5f;
    for (int side = 0; side < 2; side++) {
        float spread, w;
        if (side == BIKE_LEFT) {
            if (!(lean > -0.1f)) continue;
            spread = 0.5f * l - 0.5f;
            w = 1 - clampf((lean + 0.5f) * 2.5f, 0, 1) * k;
        } else {
            if (!(lean < 0.1f)) continue;
            spread = 0.5f - 0.5f * l;
            w = 1 - clampf((0.5f - lean) * 2.5f, 0, 1) * k;
        }
        float target[3];
        for (int i = 0; i < 3; i++)
            target[i] = hip[side][i] + e[i] * spread + f[i] * ahead;
        target[1] = terrain_height_at(g_terrain, target[0], target[2]) + DAB_FOOT_HEIGHT;
        weight[side] = w;
        blend_toward(feet[side], target, w);
    }
}

// One crashed foot: gravity, the ground, drag, then the leg and hip-plane limits.
static void foot_particle_step(dBodyID rider, BikeFoot *foot, const float hip[3], float leg,
                               const float n[3], const float q[3], float h)
{
    foot->vel[1] -= GRAVITY * h;
    float ground = terrain_height_at(g_terrain, foot->pos[0], foot->pos[2]) + FOOT_REST_HEIGHT;
    if (foot->pos[1] < ground) {
        foot->pos[1] = ground;
        foot->vel[0] = foot->vel[1] = foot->vel[2] = 0;
    }
    for (int i = 0; i < 3; i++)
        foot->vel[i] *= FOOT_DRAG;
    bike_foot_leg_constraint(rider, hip, leg, foot->pos, foot->vel);
    bike_foot_plane_constraint(rider, n, q, foot->pos, foot->vel);
}

// ---- public ----

void bike_feet_positions(const Bike *bike, float left[3], float *left_weight, float right[3],
                         float *right_weight)
{
    assert(bike && left && right && bike->body[BIKE_FRAME]);
    float peg[2][3], feet[2][3], weight[2] = {0, 0};
    int t = bike->crash_timer;
    crash_pegs(bike, peg[BIKE_LEFT], peg[BIKE_RIGHT]);
    body_point3(bike->body[BIKE_FRAME], peg[BIKE_LEFT], feet[BIKE_LEFT]);
    body_point3(bike->body[BIKE_FRAME], peg[BIKE_RIGHT], feet[BIKE_RIGHT]);
    if (bike->dab_blend != 0 && t < BLEND_TICKS && bike->body[BIKE_RIDER])
        dab_feet(bike, feet, weight);
    if (t > 0) {
        // The particles until the timer falls below 128, then back to the pegs by 64.
        float g = clampf((float)(2 * t - BLEND_TICKS), 1, (float)BLEND_TICKS) / BLEND_TICKS;
        for (int side = 0; side < 2; side++) {
            blend_toward(feet[side], bike->feet[side].pos, g);
            weight[side] = 1;
        }
    }
    for (int i = 0; i < 3; i++) {
        left[i] = feet[BIKE_LEFT][i];
        right[i] = feet[BIKE_RIGHT][i];
    }
    if (left_weight) *left_weight = weight[BIKE_LEFT];
    if (right_weight) *right_weight = weight[BIKE_RIGHT];
}

void bike_crashed_feet_step(Bike *bike)
{
    assert(bike);
    float h = (float)g_timestep;
    bike->dab_blend = fmaxf(bike->dab_blend - DAB_FALL_RATE * h, 0);
    if (bike->crash_timer <= 0) return;
    dBodyID rider = bike->body[BIKE_RIDER];
    assert(rider);
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < 3; i++)
            bike->feet[side].pos[i] += bike->feet[side].vel[i] * h;
    float hip[2][3], n[3], q[3];
    body_point3(rider, bike->def.hip[BIKE_LEFT], hip[BIKE_LEFT]);
    body_point3(rider, bike->def.hip[BIKE_RIGHT], hip[BIKE_RIGHT]);
    dVector3 down;
    dBodyVectorToWorld(rider, 0, -1, 0, down);
    to_float3(n, down);
    // One plane for both feet, a foot below the left hip along the rider's down axis.
    for (int i = 0; i < 3; i++)
        q[i] = hip[BIKE_LEFT][i] + n[i];
    float leg = bike->def.thigh + bike->def.shin;
    for (int side = 0; side < 2; side++)
        foot_particle_step(rider, &bike->feet[side], hip[side], leg, n, q, h);
}

void bike_foot_leg_constraint(dBodyID rider, const float hip[3], float leg, float foot[3],
                              float velocity[3])
{
    float d[3] = {foot[0] - hip[0], foot[1] - hip[1], foot[2] - hip[2]};
    float len = sqrtf(dot3(d, d));
    if (!(len >= leg) || len <= 0) return;
    float u[3] = {d[0] / len, d[1] / len, d[2] / len};
    for (int i = 0; i < 3; i++)
        foot[i] = hip[i] + u[i] * leg;
    float vh[3];
    point_velocity(rider, hip, vh);
    match_along(velocity, u, vh);
}

void bike_foot_plane_constraint(dBodyID rider, const float normal[3], const float point[3],
                                float foot[3], float velocity[3])
{
    float d[3] = {foot[0] - point[0], foot[1] - point[1], foot[2] - point[2]};
    float r = dot3(d, normal);
    if (!(r < 0)) return;
    for (int i = 0; i < 3; i++)
        foot[i] -= normal[i] * r;
    float vq[3];
    point_velocity(rider, foot, vq);
    match_along(velocity, normal, vq);
}
