// test_penetrate.cpp -- wheel torus and sphere penetration against brute-force sampling
#include "bike/penetrate.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <math.h>

#include <ostream>
#include <string>

namespace
{

struct D3 {
    double x, y, z;
};
D3 operator+(D3 a, D3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator-(D3 a, D3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator*(D3 a, double k)
{
    return {a.x * k, a.y * k, a.z * k};
}
double dot(D3 a, D3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 cross(D3 a, D3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(D3 a)
{
    return sqrt(dot(a, a));
}
D3 unit(D3 a)
{
    return a * (1 / norm(a));
}
D3 d3(const float p[3])
{
    return {p[0], p[1], p[2]};
}
void store(float out[3], D3 v)
{
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
}

const double kR = 0.8333, kr = 0.3333; // front tyre: ring and tube radius, ft
const double kTouchGap = 1.0 / 1048576;

const float kFlat[3][3] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 0}};
const float kTilted[3][3] = {{0, 0, 0}, {0, 2, 10}, {10, -1, 0}};
const float kSteep[3][3] = {{0, 0, 0}, {0, 10, 2}, {10, 0, 0}};

struct RefTri {
    D3 v[3], N, n; // N as the game defines it, n unit
};

RefTri ref_tri(const float t[3][3])
{
    RefTri r;
    for (int i = 0; i < 3; i++)
        r.v[i] = d3(t[i]);
    r.N = cross(r.v[1] - r.v[0], r.v[2] - r.v[0]);
    r.n = unit(r.N);
    return r;
}

// Inside the prism over the triangle (barycentric, independent of the game's edge normals).
bool ref_inside(const RefTri &t, D3 X)
{
    D3 p = X - t.n * dot(X - t.v[0], t.n);
    for (int i = 0; i < 3; i++) {
        D3 a = t.v[i], b = t.v[(i + 1) % 3];
        if (dot(cross(b - a, p - a), t.n) < 0) return false;
    }
    return true;
}

void ref_basis(D3 A, D3 *b1, D3 *b2)
{
    D3 k = fabs(A.x) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0};
    *b1 = unit(cross(A, k));
    *b2 = cross(A, *b1);
}

// Deepest torus surface point below the triangle's plane inside the triangle; -1e9 if none.
double ref_torus_deepest(D3 O, D3 A, double R, double r, const RefTri &t)
{
    D3 b1, b2;
    ref_basis(A, &b1, &b2);
    double best = -1e9;
    const int nt = 2048, np = 512;
    for (int i = 0; i < nt; i++) {
        double th = 2 * M_PI * i / nt;
        D3 u = b1 * cos(th) + b2 * sin(th);
        for (int j = 0; j < np; j++) {
            double ph = 2 * M_PI * j / np;
            D3 X = O + u * R + (u * cos(ph) + A * sin(ph)) * r;
            if (!ref_inside(t, X)) continue;
            double d = -dot(X - t.v[0], t.n);
            if (d > best) best = d;
        }
    }
    return best;
}

D3 ref_segment_point(D3 a, D3 b, D3 X)
{
    D3 e = b - a;
    double s = dot(X - a, e) / dot(e, e);
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    return a + e * s;
}

// Closest approach of the ring circle to the triangle's edges, and of the wheel's disc to its
// vertices, by dense sampling of the ring and the disc. Also the direction from the nearest
// triangle point toward the wheel.
double ref_ring_distance(D3 O, D3 A, double R, const RefTri &t, D3 *dir)
{
    D3 b1, b2;
    ref_basis(A, &b1, &b2);
    double best = 1e9;
    const int nt = 40000;
    for (int i = 0; i < nt; i++) {
        double th = 2 * M_PI * i / nt;
        D3 X = O + (b1 * cos(th) + b2 * sin(th)) * R;
        for (int e = 0; e < 3; e++) {
            D3 S = ref_segment_point(t.v[e], t.v[(e + 1) % 3], X);
            double d = norm(X - S);
            if (d < best) {
                best = d;
                *dir = unit(X - S);
            }
        }
    }
    const int nr = 400, na = 1440;
    for (int k = 0; k < 3; k++)
        for (int i = 0; i <= nr; i++)
            for (int j = 0; j < na; j++) {
                double th = 2 * M_PI * j / na;
                D3 X = O + (b1 * cos(th) + b2 * sin(th)) * (R * i / nr);
                double d = norm(X - t.v[k]);
                if (d < best) {
                    best = d;
                    *dir = unit(X - t.v[k]);
                }
            }
    return best;
}

// The wheel's lowest point toward the plane is `height` above it, over the plane point X0.
D3 place_wheel(const RefTri &t, D3 X0, D3 A, double R, double height)
{
    D3 w = cross(cross(t.N, A), A);
    if (dot(w, t.N) > 0) w = w * -1;
    double drop = fabs(dot(unit(w), t.n)) * R; // ring centre above its lowest point
    return X0 + t.n * (height + drop);
}

// Test names and failure lines read as the pose's description, not a byte dump.
std::string pose_name(const char *what)
{
    std::string out;
    for (const char *p = what; *p; p++)
        out += isalnum((unsigned char)*p) ? *p : '_';
    return out;
}
template <class Pose> std::string param_name(const ::testing::TestParamInfo<Pose> &info)
{
    return pose_name(info.param.what);
}

enum Expect { FACE, EDGE_CUT, SUNK, SEARCH };

struct TorusPose {
    const char *what;
    const float (*tri)[3];
    D3 O, A;
    bool placed; // O.x, O.z name a plane point and O.y the lowest point's height above it
    Expect expect;
};

void PrintTo(const TorusPose &p, std::ostream *os)
{
    *os << p.what;
}

D3 lean(double x, double y, double z)
{
    return unit(D3{x, y, z});
}

const TorusPose kTorusPoses[] = {
    {"upright over the face", kFlat, {3, kR + kr - 0.1, 3}, {1, 0, 0}, false, FACE},
    {"leaning over a tilted face", kTilted, {4, 0.12, 3}, lean(1, 0.4, 0.2), true, FACE},
    {"ring cuts the face", kFlat, {3, kR - 0.1, 3}, {1, 0, 0}, false, FACE},
    {"leaning ring cuts a tilted face", kTilted, {3, -0.15, 4}, lean(0.8, -0.5, 0.3), true, FACE},
    {"ring cuts an edge", kFlat, {-0.2, kR - 0.1, 3}, lean(1, 0, 1), false, EDGE_CUT},
    {"sunk under the face", kFlat, {3, -kR - 0.05, 3}, {1, 0, 0}, false, SUNK},
    {"sunk under a tilted face", kTilted, {4, -2.2, 3}, lean(1, 0.3, 0.5), true, SUNK},
    {"beside an edge, ring cutting the plane",
     kFlat,
     {-0.2, kR - 0.05, 3},
     {1, 0, 0},
     false,
     SEARCH},
    {"beside an edge, ring above the plane", kFlat, {-0.2, kR + 0.05, 3}, {1, 0, 0}, false, SEARCH},
    {"beside an edge, sunk", kFlat, {-0.2, -kR - 0.05, 3}, {1, 0, 0}, false, SEARCH},
    {"vertex inside the disc", kFlat, {-0.2, 0.5, -0.2}, lean(1, 0, 0.3), false, SEARCH},
    {"leaning beside a tilted edge", kTilted, {-0.6, -0.1, 5}, lean(1, 0.5, -0.2), true, SEARCH},
};

class TorusPenetration : public ::testing::TestWithParam<TorusPose>
{
};

TEST_P(TorusPenetration, MatchesSampledReference)
{
    const TorusPose &pose = GetParam();
    RefTri t = ref_tri(pose.tri);
    D3 O = pose.O;
    if (pose.placed) {
        D3 X0 = {O.x, 0, O.z};
        X0.y = t.v[0].y - (t.N.x * (O.x - t.v[0].x) + t.N.z * (O.z - t.v[0].z)) / t.N.y;
        O = place_wheel(t, X0, pose.A, kR, O.y);
    }
    float Of[3], Af[3], P[3], n[3], Pf[3] = {9, 9, 9}, nf[3] = {9, 9, 9};
    store(Of, O);
    store(Af, pose.A);
    float depth = torus_triangle_penetration(P, n, Of, Af, (float)kR, (float)kr, pose.tri);
    float first = torus_triangle_first_hit(Pf, nf, Of, Af, (float)kR, (float)kr, pose.tri);
    SCOPED_TRACE(pose.what);

    if (pose.expect == SEARCH) {
        EXPECT_EQ(first, 0.0f); // the cheap test never searches
        D3 dir = {0, 0, 0};
        double gap = ref_ring_distance(O, pose.A, kR, t, &dir);
        // Four Newton steps on a quartic whose root may be double: close, not exact.
        EXPECT_NEAR(depth, kr - gap, 0.01);
        EXPECT_GT(dot(unit(d3(n)), dir), 0.98);
        return;
    }
    EXPECT_EQ(first, depth);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(Pf[k], P[k]);
        EXPECT_EQ(nf[k], n[k]);
    }
    double deepest = ref_torus_deepest(O, pose.A, kR, kr, t);
    switch (pose.expect) {
    case FACE:
        EXPECT_NEAR(depth, deepest, 2e-4);
        EXPECT_NEAR(dot(d3(n), t.n), 1, 1e-5);
        EXPECT_NEAR(-dot(d3(P) - t.v[0], t.n), deepest, 2e-4); // P is the deepest point
        break;
    case EDGE_CUT:
        EXPECT_GT(deepest, 0);
        EXPECT_EQ(depth, (float)(kr - kTouchGap));
        EXPECT_NEAR(norm(d3(n)), 1, 1e-5);
        EXPECT_NEAR(dot(d3(n), unit(t.v[1] - t.v[0])), 0, 1e-5); // across the cut edge
        EXPECT_GT(n[1], 0);
        break;
    case SUNK:
        EXPECT_GT(deepest, 2 * kR); // deeper than the test reports: it caps at 2R
        EXPECT_EQ(depth, (float)(2 * kR));
        EXPECT_EQ(n[0], 0.0f);
        EXPECT_EQ(n[1], 1.0f);
        EXPECT_EQ(n[2], 0.0f);
        break;
    case SEARCH:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Poses, TorusPenetration, ::testing::ValuesIn(kTorusPoses),
                         param_name<TorusPose>);

TEST(TorusPenetration, UprightWheelTouchesStraightUnderTheTube)
{
    float O[3] = {3, (float)(kR + kr - 0.1), 3}, A[3] = {1, 0, 0}, P[3], n[3];
    torus_triangle_penetration(P, n, O, A, (float)kR, (float)kr, kFlat);
    EXPECT_FLOAT_EQ(P[0], 3);
    EXPECT_NEAR(P[1], -0.1, 1e-5); // tube bottom: 0.1 ft into the ground
    EXPECT_FLOAT_EQ(P[2], 3);
}

TEST(TorusPenetration, VertexInTheDiscPushesAlongTheAxle)
{
    D3 axle = lean(1, 0, 0.3);
    float O[3] = {-0.2f, 0.5f, -0.2f}, A[3], P[3], n[3];
    store(A, axle);
    float depth = torus_triangle_penetration(P, n, O, A, (float)kR, (float)kr, kFlat);
    // the distance to the wheel plane, not to the ring
    EXPECT_NEAR(depth, kr - dot(D3{0.2, -0.5, 0.2}, axle), 1e-6);
    EXPECT_FLOAT_EQ(n[0], -A[0]);
    EXPECT_FLOAT_EQ(n[2], -A[2]);
    EXPECT_EQ(P[0], 0.0f);
    EXPECT_EQ(P[2], 0.0f);
}

TEST(TorusPenetration, NearestRingPointOfAnAxlePointLiesOnTheRing)
{
    float O[3] = {1, 2, 3}, A[3] = {0.6f, 0, 0.8f}, Q[3];
    const float X[2][3] = {{1, 2, 3}, {1.6f, 2, 3.8f}};
    for (const float *x : X) {
        torus_nearest_ring_point(Q, O, A, 0.75f, x);
        D3 g = d3(Q) - d3(O);
        EXPECT_NEAR(norm(g), 0.75, 1e-6);
        EXPECT_NEAR(dot(g, d3(A)), 0, 1e-6);
    }
}

// ---- sphere ----

// Distance from c to the triangle by sampling it.
double ref_point_triangle(D3 c, const RefTri &t)
{
    double best = 1e9;
    const int n = 2000;
    for (int i = 0; i <= n; i++)
        for (int j = 0; i + j <= n; j++) {
            D3 X =
                t.v[0] + (t.v[1] - t.v[0]) * ((double)i / n) + (t.v[2] - t.v[0]) * ((double)j / n);
            double d = norm(X - c);
            if (d < best) best = d;
        }
    return best;
}

struct SpherePose {
    const char *what;
    const float (*tri)[3];
    D3 c;
    double r;
};

const SpherePose kSpherePoses[] = {
    {"over the face", kFlat, {3, 0.2, 3}, 0.5},
    {"over a tilted face", kTilted, {4, 1.0, 5}, 0.9},
    {"beside an edge", kFlat, {-0.2, 0.1, 3}, 0.5},
    {"beside the long edge", kTilted, {6, 1.5, 6}, 1.2},
    {"beside a corner, a far edge's foot on that edge", kFlat, {-0.2, 0.1, -0.2}, 0.5},
    {"beside a corner, no edge's foot on its edge", kTilted, {-0.3, 2.2, 10.4}, 0.6},
};

void PrintTo(const SpherePose &p, std::ostream *os)
{
    *os << p.what;
}

class SpherePenetration : public ::testing::TestWithParam<SpherePose>
{
};

TEST_P(SpherePenetration, MatchesSampledDistance)
{
    const SpherePose &pose = GetParam();
    SCOPED_TRACE(pose.what);
    RefTri t = ref_tri(pose.tri);
    float c[3], P[3], n[3];
    store(c, pose.c);
    float depth = sphere_triangle_penetration(P, n, c, (float)pose.r, pose.tri);
    double gap = ref_point_triangle(pose.c, t);
    EXPECT_NEAR(depth, pose.r - gap, 2e-4);
    EXPECT_NEAR(norm(d3(n)), 1, 1e-5);
    EXPECT_NEAR(norm(d3(P) - pose.c), pose.r, 1e-5); // on the sphere, along -n
    EXPECT_GT(dot(pose.c - d3(P), d3(n)), 0);
}

INSTANTIATE_TEST_SUITE_P(Poses, SpherePenetration, ::testing::ValuesIn(kSpherePoses),
                         param_name<SpherePose>);

TEST(SpherePenetration, DeepestSampleOverTheFace)
{
    // The same depth as the deepest point of the sphere's surface below the face.
    RefTri t = ref_tri(kTilted);
    D3 c = {4, 1.0, 5};
    double r = 0.9, best = -1e9;
    for (int i = 0; i <= 400; i++)
        for (int j = 0; j < 800; j++) {
            double th = M_PI * i / 400, ph = 2 * M_PI * j / 800;
            D3 X = c + D3{sin(th) * cos(ph), cos(th), sin(th) * sin(ph)} * r;
            if (ref_inside(t, X)) best = fmax(best, -dot(X - t.v[0], t.n));
        }
    float cf[3], P[3], n[3];
    store(cf, c);
    EXPECT_NEAR(sphere_triangle_penetration(P, n, cf, (float)r, kTilted), best, 1e-4);
}

TEST(SpherePenetration, SunkDeeperThanItsDiameter)
{
    float P[3], n[3];
    float c[3] = {3, -1.2f, 3};
    float depth = sphere_triangle_penetration(P, n, c, 0.5f, kFlat);
    EXPECT_FLOAT_EQ(depth, 1.7f);
    // the face normal and the centre's foot on the face
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 1.0f);
    EXPECT_EQ(n[2], 0.0f);
    EXPECT_FLOAT_EQ(P[0], 3);
    EXPECT_FLOAT_EQ(P[1], 0);
    EXPECT_FLOAT_EQ(P[2], 3);

    // Under a steep face but beyond its footprint seen from above: no contact.
    RefTri t = ref_tri(kSteep);
    D3 under = D3{2, 3, 0.6} - t.n * 1.5;
    store(c, under);
    EXPECT_EQ(sphere_triangle_penetration(P, n, c, 0.5f, kSteep), 0.0f);
}

} // namespace
