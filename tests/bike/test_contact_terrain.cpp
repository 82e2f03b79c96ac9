// test_contact_terrain.cpp -- wheel and sphere contacts on small flat and tilted fields, real ODE
#include "bike/contact_terrain.h"

#include "tests/bike/bike_test_world.h"

#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{

const float kR = 0.8333f, kr = 0.3333f; // front tyre, ft

// A 16 x 16 ft field (S = 1, 8 x 8 tiles) on the plane y = base + sx*x + sz*z. Tile type 0
// grips 1.2 below 10 ft/s, 0.6 above 20; tile type 1 grips 0.4 at every speed and lies in the
// field's last tile column (x from 14 ft).
struct Field {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    std::vector<float> heights;
    std::vector<uint8_t> tiles;
    float base, sx, sz;

    Field(float base_, float sx_, float sz_) : base(base_), sx(sx_), sz(sz_)
    {
        const int n = 3, W = 1 << n, N = 2 * W + 1;
        t->log2_tiles = n;
        t->samples_per_side = N;
        t->spacing = 1;
        t->tile_size = 2;
        t->world_size = 2.0f * W;
        t->tile_count = 2;
        heights.resize(N * N);
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++)
                heights[j * N + i] = base + sx * i + sz * j;
        tiles.assign(W * W, 0);
        for (int j = 0; j < W; j++)
            tiles[j * W + W - 1] = 1;
        t->heights = heights.data();
        t->tile_map = tiles.data();
        const float speeds[2] = {10, 20}, grip[2] = {1.2f, 0.6f};
        for (int k = 0; k < 2; k++) {
            t->friction_at[0][k] = speeds[k];
            t->friction[0][k] = grip[k];
        }
        t->friction[1][0] = 0.4f;
        for (int tile = 0; tile < 2; tile++) {
            t->roll_resist[tile][0][0] = 5;  // lbf on a light wheel
            t->roll_resist[tile][0][1] = 15; // pressed in to the tube radius
        }
    }
    double height(double x, double z) const { return base + sx * x + sz * z; }
    // Unit upward normal of the plane.
    void normal(double n[3]) const
    {
        double l = sqrt(1 + sx * sx + sz * sz);
        n[0] = -sx / l, n[1] = 1 / l, n[2] = -sz / l;
    }
};

class Contact : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        dWorldSetGravity(g_ode_world, 0, 0, 0); // only the contact's own forces act
        body = dBodyCreate(g_ode_world);
        set_mass(1);
        wheel.body = body;
        wheel.axle[0] = 1;
        wheel.ring_radius = kR;
        wheel.tube_radius = kr;
    }
    void set_mass(double slugs)
    {
        dMass m;
        dMassSetSphereTotal(&m, slugs, 1);
        dBodySetMass(body, &m);
    }
    // Wheel turned by `roll` radians about the world z axis, its lowest point `sink` ft into
    // the plane of the field below (x, z).
    void place(const Field &f, double x, double z, double roll, double sink)
    {
        dMatrix3 rot;
        dRFromAxisAndAngle(rot, 0, 0, 1, roll);
        dBodySetRotation(body, rot);
        double n[3], A[3] = {cos(roll), sin(roll), 0};
        f.normal(n);
        double an = A[0] * n[0] + A[1] * n[1] + A[2] * n[2];
        double reach = kR * sqrt(1 - an * an) + kr; // lowest torus point below the centre
        double up = reach - sink;                   // centre's distance above the plane
        dBodySetPosition(body, x + n[0] * up, f.height(x, z) + n[1] * up, z + n[2] * up);
    }
    // Force of the contact joint on the wheel along the normal, and across it.
    void step_forces(double *normal_force, double *friction_force)
    {
        dWorldStep(g_ode_world, g_timestep);
        const dReal *f = wheel.contact.feedback.f1;
        const float *n = wheel.contact.normal;
        double fn = f[0] * n[0] + f[1] * n[1] + f[2] * n[2];
        double t[3] = {f[0] - fn * n[0], f[1] - fn * n[1], f[2] - fn * n[2]};
        *normal_force = fn;
        *friction_force = sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        dJointGroupEmpty(g_contact_group);
    }
    dBodyID body;
    WheelContact wheel = {};
};

struct Pose {
    const char *what;
    float sx, sz;
    double roll, sink;
};

const Pose kPoses[] = {
    {"flat, upright", 0, 0, 0, 0.1},
    {"flat, leaning", 0, 0, 0.4, 0.15},
    {"tilted, upright", 0.2f, -0.1f, 0, 0.1},
    {"tilted, leaning", 0.2f, -0.1f, -0.5, 0.2},
    {"tilted, pressed past the tube", 0.2f, -0.1f, 0.3, 0.45},
};

TEST_F(Contact, WheelDepthAndNormalOnFlatAndTiltedFields)
{
    for (const Pose &p : kPoses) {
        SCOPED_TRACE(p.what);
        Field f(2, p.sx, p.sz);
        place(f, 6.3, 7.6, p.roll, p.sink);
        float P[3], n[3], depth;
        ASSERT_EQ(collide_wheel_terrain(f.t.get(), &wheel, P, n, &depth), 1);
        EXPECT_NEAR(depth, p.sink, 2e-5);
        double ref[3];
        f.normal(ref);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(n[k], ref[k], 1e-5);
        // the point is the torus's deepest point, depth below the ground
        double below = (f.height(P[0], P[2]) - P[1]) * ref[1];
        EXPECT_NEAR(below, p.sink, 2e-5);

        float Pf[3], nf[3], df;
        ASSERT_EQ(collide_wheel_terrain_first(f.t.get(), &wheel, Pf, nf, &df), 1);
        EXPECT_GT(df, 0);
        EXPECT_LE(df, depth + 1e-6);
    }
}

TEST_F(Contact, WheelInTheAirTouchesNothing)
{
    Field f(2, 0.2f, -0.1f);
    place(f, 6.3, 7.6, 0.2, -0.05);
    dBodySetLinearVel(body, 0, 0, 10);
    wheel.contact.depth = 0.5f;
    wheel.contact.point[0] = 42;
    float P[3], n[3], d;
    EXPECT_EQ(collide_wheel_terrain(f.t.get(), &wheel, P, n, &d), 0);
    EXPECT_EQ(collide_wheel_terrain_first(f.t.get(), &wheel, P, n, &d), 0);
    EXPECT_EQ(contact_wheel_terrain(f.t.get(), &wheel, 1), 0);
    EXPECT_EQ(wheel.contact.depth, 0.0f);
    EXPECT_EQ(wheel.contact.point[0], 42.0f); // the rest keeps its last values
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
    const dReal *force = dBodyGetForce(body);
    EXPECT_EQ(force[0] * force[0] + force[1] * force[1] + force[2] * force[2], 0.0);
}

// A wheel sliding along z without turning: the friction bound is reached, so the solver's
// friction force over its normal force is the coefficient the contact was given.
TEST_F(Contact, FrictionFollowsTheTileCurve)
{
    struct Row {
        const char *what;
        double x, speed;
        float scale, mu;
    } rows[] = {
        {"slow", 6.3, 5, 1, 1.2f},
        {"between the curve's speeds", 6.3, 15, 1, 1.2f + 5.0f / 12 * (0.6f - 1.2f)},
        {"fast", 6.3, 30, 1, 0.6f},
        {"scaled", 6.3, 15, 0.5f, 0.5f * (1.2f + 5.0f / 12 * (0.6f - 1.2f))},
        {"constant tile", 14.5, 15, 1, 0.4f},
        {"beyond the edge, edge tile", 17.5, 15, 1, 0.4f},
    };
    set_mass(0.5);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Field f(2, 0, 0);
        place(f, row.x, 7.6, 0, 0.1);
        dBodySetLinearVel(body, 0, 0, row.speed);
        dBodySetAngularVel(body, 0, 0, 0);
        ASSERT_EQ(contact_wheel_terrain(f.t.get(), &wheel, row.scale), 1);
        EXPECT_FLOAT_EQ(wheel.contact.point_vel[2], (float)row.speed);
        double fn, ft;
        step_forces(&fn, &ft);
        ASSERT_GT(fn, 0);
        EXPECT_NEAR(ft / fn, row.mu, 1e-4);
    }
}

// Soft contacts follow the spring-damper mapping ERP = hk/(hk + c), CFM = 1/(hk + c): for a
// body of mass M at rest pushed in by d with normal speed v into the ground, one step gives
// the normal force (ERP d / h + v) / (h / M + CFM).
TEST_F(Contact, SoftnessFromDepth)
{
    struct Row {
        const char *what;
        double sink, speed_in, k, c;
    } rows[] = {
        {"half the tube", kr / 2, 0, 4000, 487.5},
        {"half the tube, moving in", kr / 2, 2, 4000, 487.5},
        {"past the tube", 1.5 * kr, 0, 25000, 2500},
        {"past the tube, moving in", 1.5 * kr, 2, 25000, 2500},
    };
    const double M = 40, h = g_timestep;
    set_mass(M);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Field f(2, 0, 0);
        place(f, 6.3, 7.6, 0, row.sink);
        dBodySetLinearVel(body, 0, -row.speed_in, 0);
        ASSERT_EQ(contact_wheel_terrain(f.t.get(), &wheel, 1), 1);
        double cfm = 1 / (h * row.k + row.c), erp = h * row.k * cfm;
        double expect = (erp * row.sink / h + row.speed_in) / (h / M + cfm);
        double fn, ft;
        step_forces(&fn, &ft);
        EXPECT_NEAR(fn, expect, 1e-3 * expect);
    }
}

TEST_F(Contact, RollingResistanceOpposesTheMotion)
{
    struct Row {
        const char *what;
        float sx, sz;
        double vx, vz;
    } rows[] = {
        {"flat, rolling", 0, 0, 0, 8},
        {"tilted, rolling", 0.2f, -0.1f, 3, -6},
    };
    const double sink = 0.1, m = sink / kr;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Field f(2, row.sx, row.sz);
        place(f, 6.3, 7.6, 0, sink);
        dBodySetLinearVel(body, row.vx, 0, row.vz);
        dBodySetForce(body, 0, 0, 0);
        ASSERT_EQ(contact_wheel_terrain(f.t.get(), &wheel, 1), 1);
        double n[3], v[3] = {row.vx, 0, row.vz};
        f.normal(n);
        double vn = v[0] * n[0] + v[2] * n[2];
        double g[3] = {v[0] - vn * n[0], -vn * n[1], v[2] - vn * n[2]};
        double q = sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        const dReal *F = dBodyGetForce(body);
        double along = (F[0] * g[0] + F[1] * g[1] + F[2] * g[2]) / q;
        EXPECT_NEAR(along, -(5 + 10 * m), 1e-3);                       // against the motion
        EXPECT_NEAR(F[0] * n[0] + F[1] * n[1] + F[2] * n[2], 0, 1e-4); // along the ground
        dJointGroupEmpty(g_contact_group);
    }

    // Below 1 ft/s the force fades with the speed.
    Field f(2, 0, 0);
    double slow[2];
    for (int i = 0; i < 2; i++) {
        place(f, 6.3, 7.6, 0, sink);
        dBodySetLinearVel(body, 0, 0, i == 0 ? 1.0 : 0.5);
        dBodySetForce(body, 0, 0, 0);
        contact_wheel_terrain(f.t.get(), &wheel, 1);
        slow[i] = dBodyGetForce(body)[2];
        dJointGroupEmpty(g_contact_group);
    }
    EXPECT_LT(slow[0], 0);
    EXPECT_NEAR(slow[1], slow[0] / 2, 1e-5);
}

TEST_F(Contact, SphereContacts)
{
    Field f(2, 0.2f, -0.1f);
    double n[3];
    f.normal(n);
    const double r = 0.5, lift = 0.3; // centre 0.3 ft above the plane
    float c[3] = {(float)(6.3 + n[0] * lift), (float)(f.height(6.3, 7.6) + n[1] * lift),
                  (float)(7.6 + n[2] * lift)};
    float P[3], nn[3], depth;
    ASSERT_EQ(collide_sphere_terrain(f.t.get(), c, (float)r, P, nn, &depth), 1);
    EXPECT_NEAR(depth, r - lift, 1e-5);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(nn[k], n[k], 1e-5);

    const float dir[3] = {0, 0, -1};
    EXPECT_EQ(contact_sphere_terrain(f.t.get(), c, (float)r, 1, 0.5f, dir, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), 0); // testing only
    EXPECT_EQ(contact_sphere_terrain(f.t.get(), c, (float)r, 1, 0.5f, dir, body), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), 1);

    c[1] += 1; // lifted clear
    EXPECT_EQ(contact_sphere_terrain(f.t.get(), c, (float)r, 1, 0.5f, dir, body), 0);
}

TEST_F(Contact, NonFinitePositionsNeverTouch)
{
    Field f(2, 0, 0);
    const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f};
    for (float b : bad) {
        SCOPED_TRACE(b);
        float c[3] = {6, 2, 7}, P[3], n[3], d;
        c[0] = b;
        EXPECT_EQ(collide_sphere_terrain(f.t.get(), c, 0.5f, P, n, &d), 0);
        c[0] = 6, c[2] = b;
        EXPECT_EQ(collide_sphere_terrain(f.t.get(), c, 0.5f, P, n, &d), 0);
        dBodySetPosition(body, b, 2, 7);
        EXPECT_EQ(contact_wheel_terrain(f.t.get(), &wheel, 1), 0);
        EXPECT_EQ(collide_wheel_terrain_first(f.t.get(), &wheel, P, n, &d), 0);
    }
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
}

// The scan's triangles are the terrain's own: a small sphere just above the ground of a bumpy
// field, as the terrain's height query gives it, touches that ground.
TEST_F(Contact, ScanAgreesWithTheTerrainQueries)
{
    Field f(0, 0, 0);
    std::mt19937 gen(1234);
    for (float &h : f.heights)
        h = (float)(gen() % 1000) / 500.0f; // 0..2 ft
    const float r = 0.05f, lift = 0.02f;
    for (int i = 0; i < 200; i++) {
        float x = 1 + 14 * (float)(gen() % 10000) / 10000,
              z = 1 + 14 * (float)(gen() % 10000) / 10000;
        float c[3] = {x, terrain_height_at(f.t.get(), x, z) + lift, z}, P[3], n[3], depth;
        SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
        ASSERT_EQ(collide_sphere_terrain(f.t.get(), c, r, P, n, &depth), 1);
        // (x, height, z) is a point of the scanned ground, lift below the centre
        EXPECT_GE(depth, r - lift - 1e-5f);
    }
}

// ---- culling changes nothing ----

#if defined(__SANITIZE_ADDRESS__)
const int kCullProbes = 150000; // per field; shortened under the sanitizers, never dropped
#else
const int kCullProbes = 700000;
#endif

struct ScanResult {
    int hit;
    float P[3], n[3], depth;
    bool operator==(const ScanResult &o) const
    {
        return hit == o.hit && (!hit || (memcmp(P, o.P, sizeof P) == 0 &&
                                         memcmp(n, o.n, sizeof n) == 0 && depth == o.depth));
    }
};

// Random wheels and spheres over a field, centres from 1.5 ft under to 2 ft over the ground
// (sunk ones included), axles of any direction mostly near level: the deepest contact with
// culling is the same bytes as the plain scan of every triangle.
TEST_F(Contact, CullingKeepsEveryDeepestContact)
{
    struct Case {
        const char *what;
        std::function<float(float, float)> height;
    } cases[] = {
        {"flat", [](float, float) { return 1.0f; }},
        {"hills",
         [](float x, float z) {
             return 2.5f * sinf(x * 0.045f) * cosf(z * 0.038f) + 1.5f * sinf((x + z) * 0.07f) +
                    0.6f * cosf(x * 0.13f - z * 0.11f);
         }},
        {"jagged",
         [](float x, float z) {
             uint32_t h = (uint32_t)(x * 73856093.0f) ^ (uint32_t)(z * 19349663.0f);
             h = h * 2654435761u;
             return (float)(h >> 20) / 1024.0f; // 0..4 ft from one sample to the next
         }},
    };
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> u(0, 1);
    long touching = 0, sunk = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bikefx::TestField f(4, 2, c.height); // 64 ft square; probes also go 4 ft beyond
        for (int i = 0; i < kCullProbes; i++) {
            float x = -4 + 72 * u(gen), z = -4 + 72 * u(gen);
            float ground = terrain_height_at(f.t.get(), x, z);
            float y = ground - 1.5f + 3.5f * u(gen);
            ScanResult plain, culled;
            if (i & 1) {
                float r = 0.1f + 0.5f * u(gen), c3[3] = {x, y, z};
                contact_terrain_set_culling(0);
                plain.hit =
                    collide_sphere_terrain(f.t.get(), c3, r, plain.P, plain.n, &plain.depth);
                contact_terrain_set_culling(1);
                culled.hit =
                    collide_sphere_terrain(f.t.get(), c3, r, culled.P, culled.n, &culled.depth);
            } else {
                float lean = (u(gen) - 0.5f) * (u(gen) < 0.1f ? 6.3f : 1.6f);
                dMatrix3 rot;
                dRFromEulerAngles(rot, (u(gen) - 0.5f) * 0.8f, 6.3f * u(gen), lean);
                dBodySetRotation(body, rot);
                dBodySetPosition(body, x, y, z);
                contact_terrain_set_culling(0);
                plain.hit =
                    collide_wheel_terrain(f.t.get(), &wheel, plain.P, plain.n, &plain.depth);
                contact_terrain_set_culling(1);
                culled.hit =
                    collide_wheel_terrain(f.t.get(), &wheel, culled.P, culled.n, &culled.depth);
            }
            touching += plain.hit;
            sunk += y < ground;
            ASSERT_TRUE(plain == culled) << "probe " << i << " at " << x << " " << y << " " << z;
        }
    }
    // the table really covers both sides of the ground
    EXPECT_GT(touching, kCullProbes / 2);
    EXPECT_GT(sunk, kCullProbes / 2);
}

} // namespace

// A wheel or sphere whose centre has gone non-finite (a body the solver lost) still finds the
// ground below it, with a NaN or infinite contact point: the contact is dropped before it
// becomes a joint, so the solver never sees it. The same wheel at a finite height makes one.
TEST_F(Contact, NonFiniteContactNeverBecomesAJoint)
{
    Field f(0, 0.1f, 0);
    const double heights[] = {NAN, -INFINITY, 0.9};
    for (double y : heights) {
        SCOPED_TRACE(y);
        int finite = isfinite(y);
        dBodySetPosition(body, 5, y, 5);
        float point[3], normal[3], depth;
        ASSERT_EQ(collide_wheel_terrain(f.t.get(), &wheel, point, normal, &depth), 1);
        EXPECT_EQ(isfinite(point[1]), finite);
        EXPECT_EQ(contact_wheel_terrain(f.t.get(), &wheel, 1), finite);
        EXPECT_EQ(wheel.contact.depth > 0, finite);
        EXPECT_EQ(dBodyGetNumJoints(body), finite);
        dJointGroupEmpty(g_contact_group);
        const float centre[3] = {5, (float)y, 5}, along[3] = {1, 0, 0};
        EXPECT_EQ(contact_sphere_terrain(f.t.get(), centre, 1.0f, 1, 1, along, body),
                  collide_sphere_terrain(f.t.get(), centre, 1.0f, point, normal, &depth) && finite);
        EXPECT_LE(dBodyGetNumJoints(body), finite);
        dJointGroupEmpty(g_contact_group);
    }
}
