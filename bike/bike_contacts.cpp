// bike_contacts.cpp -- a bike's contacts with the ground, objects and other bikes; crashes
//
// Runs before the world step for every simulated bike. Wheels touch the ground as tori, every
// other part through its shape copy. A crash throws the rider off: the rider hinge is detached,
// the loose feet start where the feet were, and the crash timer starts at BIKE_CRASH_TICKS.
// Bike-to-bike contacts never crash anybody; they set the bump timer of the rider who rammed.
#include "bike/bike_dynamics.h"

#include "bike/contact_shapes.h"
#include "bike/contact_terrain.h"
#include "bike/fvec.h"
#include "bike/physics_world.h"
#include "bike/shape.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <string.h>

static const float ARCADE_GRIP_LOSS = 0.375f;     // wheel grip lost at 45 degrees of lean
static const float UPSIDE_DOWN_SPEED = 5;         // ft/s: a rider on his head this fast crashes
static const float OBJECT_CRASH_SPEED = 20;       // ft/s relative to the object
static const float IMPACT_SPEED2 = 961;           // (31 ft/s)^2, rider against the frame
static const float JOLT_ACCEL2 = 1893376;         // (1376 ft/s^2, 43 g)^2
static const float GRAVITY = 32;                  // ft/s^2
static const float BUMP_SLOW = 5, BUMP_FAST = 10; // ft/s
static const float BUMP_RAM = 256, BUMP_HEAD_ON = 192; // ticks

enum {
    PART_FRAME = 1,
    PART_FRONT_WHEEL = 2,
    PART_REAR_WHEEL = 4,
    PART_FORK_UPPER = 8,
    PART_FORK_LOWER = 0x10,
    PART_SWINGARM = 0x20,
    PART_RIDER = 0x40,
};

static float frame_speed(const Bike *bike)
{
    return len(body_vel(bike->body[BIKE_FRAME]));
}

// The part's shape and body when both exist, else null.
static CollisionShape *part_shape(const Bike *bike, int part)
{
    return bike->body[part] ? bike->assets.shape[part] : nullptr;
}

// The rider leaves the bike; nothing when the bike already crashed (or a bump protects it).
static void bike_crash(Bike *bike)
{
    if (bike->crash_timer >= 1 || bike->bump_timer < 0) return;
    dBodyID rider = bike->body[BIKE_RIDER];
    if (!rider) return;
    dJointAttach(bike->joint[BIKE_RIDER_HINGE], 0, 0);
    bike_feet_positions(bike, bike->feet[BIKE_LEFT].pos, nullptr, bike->feet[BIKE_RIGHT].pos,
                        nullptr);
    for (BikeFoot &foot : bike->feet) {
        dVector3 v;
        dBodyGetPointVel(rider, foot.pos[0], foot.pos[1], foot.pos[2], v);
        for (int k = 0; k < 3; k++)
            foot.vel[k] = (float)v[k];
    }
    bike->crash_timer = BIKE_CRASH_TICKS;
}

static int part_terrain(Bike *bike, int part)
{
    CollisionShape *shape = part_shape(bike, part);
    if (!shape) return 0;
    BodyPose p = body_pose(bike->body[part]);
    return collide_shape_terrain(shape, bike->body[part], p.pos, p.rot, g_terrain);
}

static int rider_upside_down(const Bike *bike)
{
    const dReal *r = dBodyGetRotation(bike->body[BIKE_RIDER]);
    return r[4 + 1] < 0; // world y of the body's y axis
}

static const int SEARCHED_PARTS[] = {BIKE_FRAME, BIKE_FORK_UPPER, BIKE_FORK_LOWER, BIKE_SWINGARM,
                                     BIKE_RIDER};

// The ground scans of bike_collide_terrain in its order, with nothing created or changed but
// the bike's own shape copies (placed where they are): safe to run for several bikes at once.
void bike_search_terrain(Bike *bike)
{
    float point[3], normal[3], depth;
    for (WheelContact &wheel : bike->wheel)
        if (wheel.body) collide_wheel_terrain(g_terrain, &wheel, point, normal, &depth);
    for (int part : SEARCHED_PARTS) {
        CollisionShape *shape = part_shape(bike, part);
        if (!shape) continue;
        BodyPose p = body_pose(bike->body[part]);
        collide_shape_terrain(shape, nullptr, p.pos, p.rot, g_terrain); // no body: scans only
    }
}

// In the order of the contact steps: grip scale, wheels, frame, the other parts and the rider.
// The scans replay this tick's search of the bike when there was one (same results).
int bike_collide_terrain(Bike *bike)
{
    terrain_memo_replay(physics_world_searched(bike));
    float grip = 1;
    if (bike->assists & BIKE_ASSIST_ARCADE)
        grip = 1 - ARCADE_GRIP_LOSS *
                       clampf(4 * fabsf(bike_lean_angle(bike->body[BIKE_FRAME])) / PI_F, 0, 1);
    int W = 0;
    for (WheelContact &wheel : bike->wheel)
        if (wheel.body) W |= contact_wheel_terrain(g_terrain, &wheel, grip);
    W |= part_terrain(bike, BIKE_FRAME);

    int P = 0;
    P |= part_terrain(bike, BIKE_FORK_UPPER);
    P |= part_terrain(bike, BIKE_FORK_LOWER);
    P |= part_terrain(bike, BIKE_SWINGARM);
    if (part_terrain(bike, BIKE_RIDER)) {
        P |= 1;
        if (rider_upside_down(bike) && len(body_vel(bike->body[BIKE_RIDER])) > UPSIDE_DOWN_SPEED)
            bike_crash(bike);
    }
    // The frame's own shape on the ground is no mishap: that is how a bike lies in a berm.
    if (P && bike->mishap == 0) bike->mishap = 1;
    terrain_memo_stop();
    return W | P;
}

int bike_collide_object(Bike *bike, CollisionShape *shape, dBodyID body, const float position[3],
                        const float rotation[9])
{
    int r =
        bike_collide_shape_with_bike(bike, shape, body, position, rotation, CONTACT_MODE_JOINT, 0);
    if ((r & PART_RIDER) && !bike_crashed(bike)) {
        FVec dv = body_vel(bike->body[BIKE_RIDER]) - body_vel(body);
        if (len(dv) > OBJECT_CRASH_SPEED) bike_crash(bike);
    }
    return r;
}

static int part_with_shape(Bike *bike, int part, CollisionShape *shape, dBodyID body,
                           const float position[3], const float rotation[9], int mode)
{
    CollisionShape *own = part_shape(bike, part);
    if (!own) return 0;
    BodyPose p = body_pose(bike->body[part]);
    return collide_shapes(own, bike->body[part], p.pos, p.rot, shape, body, position, rotation,
                          mode);
}

static int wheel_with_shape(Bike *bike, int part, WheelContact *wheel, CollisionShape *shape,
                            dBodyID body, const float position[3], const float rotation[9],
                            int mode)
{
    if (!part_shape(bike, part) || !wheel->body) return 0;
    return collide_shape_wheel(shape, body, position, rotation, wheel, mode);
}

int bike_collide_shape_with_bike(Bike *bike, CollisionShape *shape, dBodyID body,
                                 const float position[3], const float rotation[9], int mode,
                                 int test_only)
{
    // Wheels and the fork legs only test when asked to; the heavy parts always resolve.
    int light = test_only ? CONTACT_MODE_TEST : mode;
    int r = 0;
    if (wheel_with_shape(bike, BIKE_FRONT_WHEEL, &bike->wheel[BIKE_FRONT], shape, body, position,
                         rotation, light))
        r |= PART_FRONT_WHEEL;
    if (wheel_with_shape(bike, BIKE_REAR_WHEEL, &bike->wheel[BIKE_REAR], shape, body, position,
                         rotation, mode))
        r |= PART_REAR_WHEEL;
    if (part_with_shape(bike, BIKE_FRAME, shape, body, position, rotation, mode)) r |= PART_FRAME;
    if (part_with_shape(bike, BIKE_FORK_UPPER, shape, body, position, rotation, light))
        r |= PART_FORK_UPPER;
    if (part_with_shape(bike, BIKE_FORK_LOWER, shape, body, position, rotation, light))
        r |= PART_FORK_LOWER;
    if (part_with_shape(bike, BIKE_SWINGARM, shape, body, position, rotation, mode))
        r |= PART_SWINGARM;
    if (part_with_shape(bike, BIKE_RIDER, shape, body, position, rotation, mode)) r |= PART_RIDER;
    return r;
}

// Who rammed whom: a front end (front wheel or fork legs) against the other's side or back
// weakens the rammer's roll assist; front against front weakens both.
static void bump_timers(Bike *a, Bike *b, int a_front, int hit_b)
{
    float va = frame_speed(a), vb = frame_speed(b);
    if (!(a_front & hit_b)) {
        if (a_front == 0 && (hit_b & (PART_FRONT_WHEEL | PART_FORK_LOWER)) && !bike_crashed(a) &&
            va >= BUMP_SLOW) {
            if (vb >= BUMP_FAST) b->bump_timer = maxf(b->bump_timer, BUMP_RAM);
        } else if (a_front != 0 && !bike_crashed(b) && vb >= BUMP_SLOW) {
            if (va >= BUMP_FAST) a->bump_timer = maxf(a->bump_timer, BUMP_RAM);
        }
        return;
    }
    if (va >= BUMP_FAST) a->bump_timer = maxf(a->bump_timer, BUMP_HEAD_ON);
    if (vb >= BUMP_FAST) b->bump_timer = maxf(b->bump_timer, BUMP_HEAD_ON);
}

int bike_collide_bikes(Bike *a, Bike *b, int online)
{
    // A bike already in contact this tick gets force pairs, so joints never stack up.
    int mode = (a->last_bike_contact_tick == g_tick || b->last_bike_contact_tick == g_tick)
                   ? CONTACT_MODE_FORCE
                   : CONTACT_MODE_JOINT;
    static const struct {
        int part, test_online, front_bit;
    } order[] = {
        {BIKE_FRONT_WHEEL, 0, PART_FRONT_WHEEL},
        {BIKE_REAR_WHEEL, 1, 0},
        {BIKE_FRAME, 1, 0},
        {BIKE_FORK_UPPER, 0, 0},
        {BIKE_FORK_LOWER, 0, PART_FORK_LOWER},
        {BIKE_SWINGARM, 1, 0},
        {BIKE_RIDER, 1, 0},
    };
    int r = 0, a_front = 0;
    for (const auto &o : order) {
        CollisionShape *shape = part_shape(a, o.part);
        if (!shape) continue;
        BodyPose p = body_pose(a->body[o.part]);
        int hit = bike_collide_shape_with_bike(b, shape, a->body[o.part], p.pos, p.rot, mode,
                                               o.test_online ? online : 0);
        r |= hit;
        if (hit) a_front |= o.front_bit;
    }
    if (r == 0) return 0;
    bump_timers(a, b, a_front, r);
    a->last_bike_contact_tick = b->last_bike_contact_tick = g_tick;
    memset(a->followed_line_ids, 0, sizeof a->followed_line_ids);
    memset(b->followed_line_ids, 0, sizeof b->followed_line_ids);
    return r;
}

void bike_impact_crash_test(Bike *bike)
{
    if (bike->crash_timer != 0) return;
    dBodyID rider = bike->body[BIKE_RIDER], frame = bike->body[BIKE_FRAME];
    if (!rider || !frame) return;
    const dReal *P = dBodyGetPosition(rider);
    dVector3 fv3;
    dBodyGetPointVel(frame, P[0], P[1], P[2], fv3);
    FVec v = body_vel(rider);
    FVec dv = v - FVec{(float)fv3[0], (float)fv3[1], (float)fv3[2]};
    if (len2(dv) > IMPACT_SPEED2) {
        bike_crash(bike);
        return;
    }
    // Mean acceleration over the last four ticks, gravity taken out.
    FVec old = fv(bike->rider_vel_history[g_tick & 3]);
    FVec a = (v - old) * (0.25f / (float)g_timestep) + FVec{0, GRAVITY, 0};
    if (len2(a) > JOLT_ACCEL2) bike_crash(bike);
}

int bike_remote_prestep(Bike *)
{
    return 0;
}
