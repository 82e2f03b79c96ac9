// fvec_local.h -- single-precision 3-vectors for the bike's contact geometry
#pragma once

#include <math.h>

// Small by-value vector arithmetic: fv loads a float[3], the operators return new vectors without
// changing their operands, and fv_store writes the result back.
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
// No zero check: a / len(a) on a zero vector yields NaNs.
inline FVec operator/(FVec a, float k)
{
    return {a.x / k, a.y / k, a.z / k};
}
inline float dot(FVec a, FVec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Order matters: (1,0,0) with (0,1,0) gives (0,0,1), swapped (0,0,-1).
inline FVec cross(FVec a, FVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Squared, so compare with squared limits: (3,4,0) gives 25, len 5.
inline float len2(FVec a)
{
    return dot(a, a);
}
inline float len(FVec a)
{
    return sqrtf(dot(a, a));
}
