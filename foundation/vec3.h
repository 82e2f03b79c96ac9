// vec3.h -- the one small 3-vector kit: sums, scaling, dot and cross products, rigid frames
//
// Vec3<float> is the data generator's vector (its model bytes are made in float); PVec, the
// double one, carries poses read from the physics so that they are not rounded twice. Every
// operation is written out component by component (the build never contracts them), so the
// same inputs give the same bits on every machine.
#pragma once

#include <math.h>

template <class T> struct Vec3 {
    T x, y, z;
};

// The scale factor takes the vector's own precision: v * 0.5 on a float vector is float.
template <class T> struct Vec3Scalar {
    typedef T type;
};

template <class T> inline Vec3<T> operator+(Vec3<T> a, Vec3<T> b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class T> inline Vec3<T> operator-(Vec3<T> a, Vec3<T> b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class T> inline Vec3<T> operator*(Vec3<T> a, typename Vec3Scalar<T>::type s)
{
    return {a.x * s, a.y * s, a.z * s};
}
template <class T> inline T pdot(Vec3<T> a, Vec3<T> b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T> inline Vec3<T> pcross(Vec3<T> a, Vec3<T> b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// ---- double vectors ----

typedef Vec3<double> PVec;

inline PVec pv(double x, double y, double z)
{
    return PVec{x, y, z};
}
inline PVec pv(const float *p)
{
    return PVec{p[0], p[1], p[2]};
}
inline double plen(PVec a)
{
    return sqrt(pdot(a, a));
}
// Unit vector of a, or fallback when a has no usable length (a zero cross product, a NaN).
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
