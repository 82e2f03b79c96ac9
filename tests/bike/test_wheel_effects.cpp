// test_wheel_effects.cpp -- thrown dirt and its random draws, the rut queue and the ground it moves
#include "bike/wheel_effects.h"

#include "tests/bike/bike_test_world.h"

#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "foundation/rng.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <math.h>
#include <memory>
#include <random>
#include <vector>

namespace
{

const float R = 0.8333f; // front ring radius, ft

struct Particle {
    float pos[3], vel[3];
    const RoostType *type;
    bool operator==(const Particle &o) const
    {
        for (int k = 0; k < 3; k++)
            if (pos[k] != o.pos[k] || vel[k] != o.vel[k]) return false;
        return type == o.type;
    }
};
std::vector<Particle> s_thrown;
int s_pool_full;
int record(const float pos[3], const float vel[3], const RoostType *type)
{
    if (s_pool_full) return 0;
    Particle p{{pos[0], pos[1], pos[2]}, {vel[0], vel[1], vel[2]}, type};
    s_thrown.push_back(p);
    return 1;
}
int count_kind(int kind)
{
    int n = 0;
    for (const Particle &p : s_thrown)
        n += p.type->kind == kind;
    return n;
}

// A 64 x 64 ft field of one tile type rising `slope` ft per ft along z from height 0.
bikefx::TestField *dirt_field(float slope)
{
    bikefx::TestField *f =
        new bikefx::TestField(4, 2, [slope](float, float z) { return slope * z; });
    TerrainField *t = f->t.get();
    RoostType &dirt = t->roost[0][0];
    dirt.kind = ROOST_DIRT;
    dirt.count = 3.5f;
    dirt.slip_threshold = 1;
    dirt.slow_angle = 0.2f;
    dirt.fast_angle = 1.0f;
    dirt.slow_speed = 10;
    dirt.fast_speed = 50;
    dirt.vscale = 1.25f;
    dirt.randomize = 0; // the throw's geometry is read back from the velocities
    RoostType &wet = t->roost[0][1];
    wet.kind = ROOST_SPLASH;
    wet.count = 2.25f;
    wet.vscale = 0.75f;
    wet.randomize = 1;
    float *e = t->erode[0];
    e[ERODE_DEPTH] = 1;
    e[ERODE_LOWER] = 50;
    e[ERODE_UPPER] = 500;
    e[ERODE_DISPLACEMENT] = 2;
    e[ERODE_RADIUS] = 3;
    e[ERODE_MAX_SLOPE] = 0.25f;
    e[ERODE_OFF_SPEED] = 2;
    e[ERODE_ON_SPEED] = 10;
    return f;
}

class WheelFx : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        dWorldSetGravity(g_ode_world, 0, 0, 0); // the wheels are posed, never dropped
        use_field(0);
        saved_hooks = g_wheelfx_hooks;
        g_wheelfx_hooks.roost_particle_add = record;
        s_thrown.clear();
        s_pool_full = 0;
        g_roost_frequency = 1000;
        g_erode_amount = 0;
        g_tick = 7;
        wheel_body = dBodyCreate(g_ode_world);
        wheel.body = wheel_body;
        wheel.axle[0] = 1;
        wheel.ring_radius = R;
        wheel.tube_radius = 0.3333f;
    }
    void TearDown() override
    {
        if (bike) bike_destroy(bike);
        bike = nullptr;
        g_wheelfx_hooks = saved_hooks;
        g_roost_frequency = 1000;
        g_erode_amount = 0;
        BikeTestWorld::TearDown();
    }
    void use_field(float slope) { BikeTestWorld::use_field(dirt_field(slope)); }
    // A wheel over (x, z) touching the ground, rolling toward -z at speed with spin about x.
    static void touch(WheelContact *c, float x, float z, float speed, float spin)
    {
        float ground = terrain_height_at(g_terrain, x, z);
        dBodySetPosition(c->body, x, ground + c->ring_radius, z);
        dBodySetLinearVel(c->body, 0, 0, -speed);
        dBodySetAngularVel(c->body, spin, 0, 0);
        float p[3] = {x, ground, z};
        dVector3 v;
        dBodyGetPointVel(c->body, p[0], p[1], p[2], v);
        for (int k = 0; k < 3; k++) {
            c->contact.point[k] = p[k];
            c->contact.point_vel[k] = (float)v[k];
            c->contact.normal[k] = k == 1;
        }
        c->contact.depth = 0.1f;
    }
    uint32_t next_after(void) { return rng_next(); }

    WheelFxHooks saved_hooks{};
    dBodyID wheel_body = nullptr;
    WheelContact wheel{};
    Bike *bike = nullptr;
};

// The published generator as the outside reference for the order of draws.
struct Reference {
    std::mt19937 gen;
    explicit Reference(uint32_t seed) : gen(seed) {}
    float u31() { return (float)(gen() & 0x7fffffff) * (1.0f / 2147483648.0f); }
    void skip(int n)
    {
        for (int i = 0; i < n; i++)
            gen();
    }
};

TEST_F(WheelFx, SameSeedSameParticlesAndTheDrawsDoNotDependOnThePool)
{
    touch(&wheel, 20, 30, 20, -60 / R); // spinning: the tyre slips backwards
    std::vector<Particle> first;
    uint32_t after[3];
    for (int run = 0; run < 3; run++) {
        s_thrown.clear();
        s_pool_full = run == 2;
        g_wheelfx_hooks.roost_particle_add = run == 1 ? nullptr : record;
        rng_seed(99);
        wheelfx_roost_wheel(&wheel, 1, 10, 6.2831855f);
        after[run] = next_after();
        if (run == 0) first = s_thrown;
    }
    EXPECT_EQ(after[0], after[1]);
    EXPECT_EQ(after[0], after[2]);
    rng_seed(99);
    s_thrown.clear();
    s_pool_full = 0;
    g_wheelfx_hooks.roost_particle_add = record;
    wheelfx_roost_wheel(&wheel, 1, 10, 6.2831855f);
    EXPECT_EQ(s_thrown, first);

    // Per kind one count draw, then four per particle (angle or speed, three jitters).
    Reference ref(99);
    int dirt = 3 + (ref.u31() < 0.5f ? 1 : 0);
    ref.skip(4 * dirt);
    int wet = 2 + (ref.u31() < 0.25f ? 1 : 0);
    ref.skip(4 * wet);
    EXPECT_EQ(count_kind(ROOST_DIRT), dirt);
    EXPECT_EQ(count_kind(ROOST_SPLASH), wet);
    EXPECT_EQ(next_after(), (uint32_t)ref.gen());
}

// A splash of a wheel at rest has no direction: nothing thrown, nothing not-a-number, and the
// same draws as a moving wheel.
TEST_F(WheelFx, WheelAtRestSkipsTheSplash)
{
    touch(&wheel, 20, 30, 0, 0);
    rng_seed(5);
    wheelfx_roost_wheel(&wheel, 1, 10, 6.2831855f);
    EXPECT_EQ(count_kind(ROOST_SPLASH), 0);
    EXPECT_EQ(count_kind(ROOST_DIRT), 0); // not slipping either
    uint32_t at_rest = next_after();
    touch(&wheel, 20, 30, 10, -10 / R);
    rng_seed(5);
    wheelfx_roost_wheel(&wheel, 1, 10, 6.2831855f);
    EXPECT_GT(count_kind(ROOST_SPLASH), 0);
    EXPECT_EQ(next_after(), at_rest);
    for (const Particle &p : s_thrown)
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(isfinite(p.pos[k]) && isfinite(p.vel[k]));
}

TEST_F(WheelFx, RollingWithoutSlipThrowsOnlySplash)
{
    touch(&wheel, 20, 30, 20, -20 / R);
    rng_seed(1);
    wheelfx_roost_wheel(&wheel, 1, 10, 6.2831855f);
    EXPECT_EQ(count_kind(ROOST_DIRT), 0);
    EXPECT_GE(count_kind(ROOST_SPLASH), 2);
    // Splash leaves 45 degrees up to one side of the motion, then the other (jitter 0.5 ft/s).
    int left = 0, right = 0;
    for (const Particle &p : s_thrown) {
        EXPECT_GT(p.vel[1], 0);
        EXPECT_NEAR(fabsf(p.vel[0]), p.vel[1], 0.75f);
        EXPECT_NEAR(p.vel[2], 0, 0.5f * 0.75f);
        left += p.vel[0] < 0;
        right += p.vel[0] > 0;
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

// The throw leaves the tyre behind and above the contact, spread round it up to the limit.
TEST_F(WheelFx, TyreThrowSpreadsBackRoundTheTyre)
{
    const float speed = 20, spin = -60 / R;
    const struct {
        float limit, max_angle;
    } rows[] = {{0.3926991f, 0.3926991f}, {6.2831855f, 1.0f}};
    for (const auto &row : rows) {
        s_thrown.clear();
        touch(&wheel, 20, 30, speed, spin);
        float max_seen = 0;
        for (int tick = 0; tick < 40; tick++) {
            rng_seed(100 + tick);
            wheelfx_roost_wheel(&wheel, 1, 10, row.limit);
        }
        for (const Particle &p : s_thrown) {
            if (p.type->kind != ROOST_DIRT) continue;
            EXPECT_GE(p.pos[1], wheel.contact.point[1] - 1e-4f);
            EXPECT_GE(p.pos[2], wheel.contact.point[2] - 1e-4f);
            // Velocity = the wheel's at the point: recover the point from it.
            float vy = p.vel[1] / 1.25f, vz = p.vel[2] / 1.25f + speed;
            float az = vy / -spin, ay = -vz / -spin;
            EXPECT_NEAR(sqrtf(ay * ay + az * az), R, 1e-3);
            float angle = atan2f(az, -ay);
            EXPECT_GE(angle, -1e-4f);
            EXPECT_LE(angle, row.max_angle + 1e-4f);
            max_seen = fmaxf(max_seen, angle);
        }
        EXPECT_GT(max_seen, row.max_angle * 0.8f) << row.limit;
    }
}

TEST_F(WheelFx, RemoteRidersContactIsFoundOnTheSpot)
{
    dBodySetPosition(wheel_body, 20, R + 0.3333f - 0.05f, 30); // the tube 0.05 ft into the ground
    dBodySetLinearVel(wheel_body, 0, 0, -15);
    wheel.contact.depth = 0;
    rng_seed(3);
    wheelfx_roost_wheel(&wheel, 0, 10, 6.2831855f);
    EXPECT_GT(wheel.contact.depth, 0);
    EXPECT_NEAR(wheel.contact.point[1], 0, 0.06);
    EXPECT_GT(count_kind(ROOST_SPLASH), 0);

    s_thrown.clear();
    dBodySetPosition(wheel_body, 20, 5, 30);
    wheel.contact.depth = 0.2f; // stale
    rng_seed(3);
    wheelfx_roost_wheel(&wheel, 0, 10, 6.2831855f);
    EXPECT_EQ(wheel.contact.depth, 0);
    EXPECT_TRUE(s_thrown.empty());
    Reference ref(3);
    EXPECT_EQ(next_after(), (uint32_t)ref.gen()); // no draws without a contact
}

// Per wheel per tick n = frequency / 100, plus one with the chance of the remainder.
TEST_F(WheelFx, RoostFrequencyGivesParticlesPerWheel)
{
    bike = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    field->t->roost[0][0] = field->t->roost[0][1];
    field->t->roost[0][0].count = 20; // more than n: every wheel throws n
    field->t->roost[0][1].kind = ROOST_NONE;
    touch(&bike->wheel[BIKE_FRONT], 20, 20, 10, -10 / R);
    touch(&bike->wheel[BIKE_REAR], 20, 25, 10, -10 / R);
    const struct {
        int frequency;
        double mean; // particles per wheel per tick
        double tolerance;
    } rows[] = {{0, 0, 0}, {150, 1.5, 0.05}, {1000, 10, 0}, {250, 2.5, 0.05}};
    rng_seed(11);
    for (const auto &row : rows) {
        g_roost_frequency = row.frequency;
        s_thrown.clear();
        const int ticks = 2000;
        for (int t = 0; t < ticks; t++) {
            size_t before = s_thrown.size();
            wheelfx_roost_step(bike, 1);
            size_t per_wheel = (s_thrown.size() - before) / 2;
            EXPECT_EQ((s_thrown.size() - before) % 2, 0u);
            EXPECT_GE(per_wheel, (size_t)(row.frequency / 100));
            EXPECT_LE(per_wheel, (size_t)(row.frequency / 100 + 1));
        }
        EXPECT_NEAR((double)s_thrown.size() / (2.0 * ticks), row.mean, row.tolerance)
            << row.frequency;
    }
}

// ---- ruts ----

class Ruts : public WheelFx
{
  protected:
    void SetUp() override
    {
        WheelFx::SetUp();
        g_erode_amount = 10;
    }
    // A bike standing at (20, z0) whose wheels push the ground with force_z (lbf on the wheel).
    void place(float force_z)
    {
        if (!bike) bike = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_reset_pose(bike);
        bike_translate(bike, 20, 0, 20);
        for (int w = 0; w < 2; w++) {
            WheelContact *c = &bike->wheel[w];
            const dReal *p = dBodyGetPosition(c->body);
            touch(c, (float)p[0], (float)p[2], 10, -10 / R);
            c->contact.feedback.f1[0] = 0;
            c->contact.feedback.f1[1] = 800;
            c->contact.feedback.f1[2] = force_z;
        }
    }
    float height(float x, float z) { return terrain_height_at(g_terrain, x, z); }
};

TEST_F(Ruts, GroundMovesOnlyOnceTheBikeIsTenFeetAway)
{
    place(-300); // the ground pushes the wheel forward: dirt goes back (+z)
    std::vector<float> before = field->heights;
    for (int t = 0; t < 5; t++)
        wheelfx_erode_step(bike);
    EXPECT_EQ(field->heights, before);
    EXPECT_EQ(bike->rut_write - bike->rut_read, 10);
    const RutSample s = bike->ruts[bike->rut_read];
    EXPECT_FLOAT_EQ(s.force_z, -300);

    bike_translate(bike, 0, 0, -15);
    for (int w = 0; w < 2; w++)
        bike->wheel[w].contact.depth = 0;
    float u = (300.0f - 50) / 450 * 2;
    float from = height(s.x, s.z), to = height(s.x, s.z + u);
    wheelfx_erode_step(bike);
    EXPECT_EQ(bike->rut_write - bike->rut_read, 6); // four a tick
    EXPECT_LT(height(s.x, s.z), from);
    EXPECT_GT(height(s.x, s.z + u), to);
}

// With u = 2 and a steepest slope of 0.25, dirt is not pushed more than 0.5 ft up.
TEST_F(Ruts, NoDirtPushedUpASteepSlope)
{
    const struct {
        float slope, force_z;
        bool moves;
    } rows[] = {{0.3f, -600, false}, {0.2f, -600, true}, {0.3f, 600, true}};
    for (const auto &row : rows) {
        use_field(row.slope);
        place(row.force_z);
        wheelfx_rut_sample(bike, &bike->wheel[BIKE_REAR]);
        ASSERT_EQ(bike->rut_write - bike->rut_read, 1);
        std::vector<float> before = field->heights;
        bike_translate(bike, 0, 0, -30);
        wheelfx_erode_step(bike);
        EXPECT_EQ(bike->rut_read, bike->rut_write);
        EXPECT_EQ(field->heights != before, row.moves) << row.slope << " " << row.force_z;
    }
}

TEST_F(Ruts, WeakPushesAndAFullQueueAreDropped)
{
    place(-30); // below erode_lower
    wheelfx_rut_sample(bike, &bike->wheel[BIKE_FRONT]);
    EXPECT_EQ(bike->rut_write, bike->rut_read);
    // Slower than the off speed: no push at all.
    place(-300);
    dBodySetLinearVel(bike->wheel[BIKE_FRONT].body, 0, 0, -1);
    wheelfx_rut_sample(bike, &bike->wheel[BIKE_FRONT]);
    EXPECT_EQ(bike->rut_write, bike->rut_read);
    dBodySetLinearVel(bike->wheel[BIKE_FRONT].body, 0, 0, -10);
    for (int i = 0; i < 2000; i++)
        wheelfx_rut_sample(bike, &bike->wheel[BIKE_FRONT]);
    EXPECT_EQ((bike->rut_write - bike->rut_read + BIKE_RUT_QUEUE) % BIKE_RUT_QUEUE, 1023);
}

} // namespace
