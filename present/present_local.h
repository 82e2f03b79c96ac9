// present_local.h -- small vector helpers and body-pose reading shared by the drawing files
#pragma once

#include <math.h>
#include <ode/ode.h>

// A 3-vector in double precision: the drawing turns body points into world points in double
// so that a pose read from the physics is not rounded twice.
struct PVec {
    double x, y, z;
};

inline PVec pv(double x, double y, double z)
{
    return PVec{x, y, z};
}
inline PVec pv(const float *p)
{
    return PVec{p[0], p[1], p[2]};
}
inline PVec operator+(PVec a, PVec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline PVec operator-(PVec a, PVec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline PVec operator*(PVec a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline double pdot(PVec a, PVec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline PVec pcross(PVec a, PVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double plen(PVec a)
{
    return sqrt(pdot(a, a));
}
// Unit vector of a, or fallback when a has no usable length (a zero cross product).
inline PVec pnorm(PVec a, PVec fallback)
{
    double l = plen(a);
    if (!(l > 1e-12) || !isfinite(l)) return fallback;
    return a * (1.0 / l);
}
inline void pstore(PVec a, float *out)
{
    out[0] = (float)a.x, out[1] = (float)a.y, out[2] = (float)a.z;
}

// A rigid frame: position and rotation whose columns are the body's x, y and z axes.
struct PFrame {
    PVec pos;
    PVec axis[3];
};

inline PFrame pframe_of_body(dBodyID body)
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    PFrame f;
    f.pos = pv(p[0], p[1], p[2]);
    for (int c = 0; c < 3; c++)
        f.axis[c] = pv(r[c], r[4 + c], r[8 + c]);
    return f;
}
// World point of a point in the frame's coordinates.
inline PVec pframe_point(const PFrame &f, PVec b)
{
    return f.pos + f.axis[0] * b.x + f.axis[1] * b.y + f.axis[2] * b.z;
}
inline PVec pframe_vector(const PFrame &f, PVec b)
{
    return f.axis[0] * b.x + f.axis[1] * b.y + f.axis[2] * b.z;
}
// Row-major 3 x 3 of the frame's rotation (world = rotation x body point).
inline void pframe_rows(const PFrame &f, float out[9])
{
    for (int c = 0; c < 3; c++) {
        out[c] = (float)f.axis[c].x;
        out[3 + c] = (float)f.axis[c].y;
        out[6 + c] = (float)f.axis[c].z;
    }
}
