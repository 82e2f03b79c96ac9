// penetrate.h -- how deep a wheel torus or a sphere reaches into one ground triangle
//
// All arithmetic is single precision. Distances in feet. A triangle is three world vertices
// V0, V1, V2; its normal N = (V1 - V0) x (V2 - V0) (upward for terrain triangles). A result
// depth > 0 means penetration; the contact point P lies on the penetrating surface and the
// normal n points from the triangle toward the wheel or sphere. Where a function says it
// writes P and n only in some cases, callers must not read them otherwise.
#pragma once

// Torus: centre O, unit axle A, ring radius R (centre to the tube's centre circle), tube
// radius r. Returns the depth. P and n are written whenever the wheel plane meets the
// triangle's neighbourhood in one of the handled cases (always, except for a degenerate
// triangle, which returns 0 and writes nothing). n is unit length except when the ring-to-
// triangle search reports a clear gap, where it is the unnormalised gap vector.
float torus_triangle_penetration(float P[3], float n[3], const float O[3], const float A[3],
                                 float R, float r, const float tri[3][3]);

// The same cases, except that where the full test would run the ring-to-triangle search it
// returns 0 and writes nothing: a cheap test for "does the wheel touch at all".
float torus_triangle_first_hit(float P[3], float n[3], const float O[3], const float A[3], float R,
                               float r, const float tri[3][3]);

// The closest approach of the ring circle to the triangle's edges and vertices (N is the
// triangle's normal as above). Returns that distance (ft, >= 0) and writes P and n: for an
// edge, P the nearest edge point and n toward the ring (or, when the edge touches the ring,
// P on the tyre surface and n unit, built from the edge and the ring tangent); for a vertex,
// P the vertex and n along the axle toward the wheel plane.
float torus_triangle_penetration_iter(float P[3], float n[3], const float O[3], const float A[3],
                                      float R, float r, const float tri[3][3], const float N[3]);

// Sphere: centre c, radius r. Returns the depth; P and n are always written (n unit), also
// for a centre sunk below the face, which reports the face normal and c's foot on the face.
// A degenerate triangle returns 0 and writes nothing.
float sphere_triangle_penetration(float P[3], float n[3], const float c[3], float r,
                                  const float tri[3][3]);

// Q = the point of the ring (centre O, axle A, radius R) nearest to X; for X on the axle line
// some fixed ring point.
void torus_nearest_ring_point(float Q[3], const float O[3], const float A[3], float R,
                              const float X[3]);

// X = the crossing of the line p + s*d with the plane through q normal to m; 1. A line
// parallel to the plane gives X = p and 0.
int line_plane_intersect(float X[3], const float p[3], const float d[3], const float q[3],
                         const float m[3]);

// Distance of X from the plane through q normal to m (m need not be unit).
float point_line_distance(const float q[3], const float m[3], const float X[3]);
