// fvec.h -- single-precision 3-vectors, clamps and body readers shared by the bike and robot code
#pragma once

#include "bike/bike.h"
#include "bike/contact_terrain.h"

#include <math.h>
#include <string.h>

constexpr float PI_F = 3.14159265f;

struct FVec {
    float x, y, z;
};

inline FVec fv(const float p[3])
{
    return {p[0], p[1], p[2]};
}
inline void fv_store(float out[3], FVec v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
inline FVec operator+(FVec a, FVec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline FVec operator-(FVec a, FVec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline FVec operator-(FVec a)
{
    return {-a.x, -a.y, -a.z};
}
inline FVec operator*(FVec a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
inline FVec operator/(FVec a, float k)
{
    return {a.x / k, a.y / k, a.z / k};
}
inline float dot(FVec a, FVec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline FVec cross(FVec a, FVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float len2(FVec a)
{
    return dot(a, a);
}
inline float len(FVec a)
{
    return sqrtf(dot(a, a));
}

// v held to lo..hi; NaN lands at lo.
inline float clampf(float v, float lo, float hi)
{
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}
inline float minf(float a, float b)
{
    return a < b ? a : b;
}
inline float maxf(float a, float b)
{
    return a > b ? a : b;
}

// ---- body readers (single precision) ----

inline FVec to_fvec(const dReal *v)
{
    return {(float)v[0], (float)v[1], (float)v[2]};
}
inline FVec body_pos(dBodyID body)
{
    return to_fvec(dBodyGetPosition(body));
}
// Linear velocity in ft/s; 0 for no body (the static world).
inline FVec body_vel(dBodyID body)
{
    if (!body) return {0, 0, 0};
    return to_fvec(dBodyGetLinearVel(body));
}
// World position of a point given in body coordinates.
inline FVec body_point(dBodyID body, FVec p)
{
    dVector3 w;
    dBodyGetRelPointPos(body, p.x, p.y, p.z, w);
    return to_fvec(w);
}
// Velocity of the body at world point p; 0 for no body.
inline FVec body_point_vel(dBodyID body, FVec p)
{
    if (!body) return {0, 0, 0};
    dVector3 v;
    dBodyGetPointVel(body, p.x, p.y, p.z, v);
    return to_fvec(v);
}
// Body axis k (0 x, 1 y, 2 z) in world coordinates: column k of the rotation.
inline FVec body_axis(dBodyID body, int k)
{
    const dReal *r = dBodyGetRotation(body);
    return {(float)r[k], (float)r[4 + k], (float)r[8 + k]};
}

// A body's pose as the shape tests take it: position and rotation row by row.
struct BodyPose {
    float pos[3];
    float rot[9];
};
inline BodyPose body_pose(dBodyID body)
{
    BodyPose p;
    const dReal *x = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++)
        p.pos[k] = (float)x[k];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            p.rot[3 * i + j] = (float)r[4 * i + j]; // dMatrix3 rows are padded to four
    return p;
}

inline int bike_crashed(const Bike *bike)
{
    return bike->crash_timer > 0;
}
// Depth greater than 0: the wheel touches something this tick.
inline int wheel_touching(const WheelContact *wheel)
{
    return wheel->contact.depth > 0;
}

// A one-step contact joint in g_contact_group: pushes first along normal (second may be null,
// the static world). surface_mode is the dContact* flags besides the soft pair, which are set.
inline void one_step_contact(dBodyID first, dBodyID second, FVec point, FVec normal, float depth,
                             int surface_mode, float mu, float erp, float cfm)
{
    dContact c;
    memset(&c, 0, sizeof c);
    c.surface.mode = surface_mode | dContactSoftERP | dContactSoftCFM;
    c.surface.mu = mu;
    c.surface.soft_erp = erp;
    c.surface.soft_cfm = cfm;
    c.geom.pos[0] = point.x, c.geom.pos[1] = point.y, c.geom.pos[2] = point.z;
    c.geom.normal[0] = normal.x, c.geom.normal[1] = normal.y, c.geom.normal[2] = normal.z;
    c.geom.depth = depth;
    dJointID joint = dJointCreateContact(g_ode_world, g_contact_group, &c);
    dJointAttach(joint, first, second);
}
