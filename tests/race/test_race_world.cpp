// test_race_world.cpp -- statue grid, thrown-dirt particles, terrain orientation

#include "tests/common/world_test_home.h"
#include "tests/bike/bike_test_world.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bike/shape.h"
#include "race/race_world.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// The ground of the tests: a plane h = SLOPE_X x + SLOPE_Z z over an 8 x 8-tile field with
// samples 16 ft apart (256 ft across), loaded from files made here.
static const float SLOPE_X = 0.125f, SLOPE_Z = -0.0625f;
static const int N = 17;
static const float S = 16;

class RaceWorld : public TrackHome
{
  protected:
    void SetUp() override
    {
        TrackHome::SetUp();
        // The samples are whole feet from -16 to 32; a range of 51 ft makes every stored value
        // a whole multiple of 65535 / 51, so the plane is reproduced exactly.
        const float lo = -17, hi = 34;
        char header[64];
        snprintf(header, sizeof header, "3 %g %g %g :", S, lo, hi);
        std::string hf = header;
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                double h = SLOPE_X * S * i + SLOPE_Z * S * j;
                unsigned v = (unsigned)lround((h - lo) * 65535 / (hi - lo));
                hf += (char)(v & 255);
                hf += (char)(v >> 8);
            }
        put("terrain.hf", hf);
        put("shading.ppm", "P6\n17 17\n255\n" + std::string(N * N * 3, '\x80'));
        put("texturelist", "dirt.png\n");
        put("tilemap", std::string(64, '\0'));
        ASSERT_EQ(terrain_load_data(g_terrain, "@t"), 1);
        race_world_install_hooks();
        for (GrowArray &cell : g_statue_grid)
            grow_array_init(&cell, (int)sizeof(int));
    }

    void TearDown() override
    {
        for (int i = 0; i < g_statues.count; i++)
            free(((TrackStatue *)grow_array_at(&g_statues, i))->shape);
        for (GrowArray &cell : g_statue_grid)
            grow_array_free(&cell);
        roost_particles_reset();
        terrain_free(g_terrain);
        TrackHome::TearDown();
    }

    // A shape file with one sphere of the radius at the origin: bounding radius = radius.
    std::string shape_of_radius(float r)
    {
        char name[64], text[128];
        snprintf(name, sizeof name, "r%g.shp", r);
        snprintf(text, sizeof text, "1 0 0 0 %g 1 2500 250\n", r);
        put(name, text);
        return std::string("@t/") + name;
    }
};

// ---- statue grid ----

TEST_F(RaceWorld, CellsCoverMiddleThreeQuarters)
{
    struct Case {
        float v;
        int cell;
    } cases[] = {
        {-50, 0}, {0, 0},      {31.9f, 0}, {32, 0},   {55.9f, 0}, {56.1f, 1},
        {128, 4}, {223.9f, 7}, {224, 7},   {1e9f, 7}, {NAN, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statue_grid_cell(c.v), c.cell) << c.v;
}

// The grid gives exactly the statues a brute-force overlap test finds, ascending and once each.
TEST_F(RaceWorld, GridQueryMatchesBruteForce)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-40, 296), radius(0.25f, 30);
    const char *radii_names[6];
    std::string names[6];
    for (int k = 0; k < 6; k++) {
        names[k] = shape_of_radius(radius(rng));
        radii_names[k] = names[k].c_str();
    }
    for (int i = 0; i < 300; i++) {
        int k = (int)(rng() % 7); // 6: no shape
        statue_add(pos(rng), 0, pos(rng), 0, nullptr, nullptr, k < 6 ? radii_names[k] : nullptr);
    }
    statue_grid_rebuild();
    const float half = 6;
    for (int q = 0; q < 2000; q++) {
        float x = pos(rng), z = pos(rng);
        const GrowArray *near = statue_grid_near(x, z, half);
        std::vector<int> got((const int *)near->data, (const int *)near->data + near->count);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), got.size());
        std::set<int> hit, brute;
        for (int s : got) {
            const TrackStatue *st = (const TrackStatue *)grow_array_at(&g_statues, s);
            ASSERT_NE(st->shape, nullptr);
            float r = shape_bounding_radius(st->shape);
            float dx = std::max(fabsf(st->x - x) - half, 0.0f);
            float dz = std::max(fabsf(st->z - z) - half, 0.0f);
            if (dx * dx + dz * dz <= r * r) hit.insert(s);
        }
        for (int s = 0; s < g_statues.count; s++) {
            const TrackStatue *st = (const TrackStatue *)grow_array_at(&g_statues, s);
            if (!st->shape) continue;
            float r = shape_bounding_radius(st->shape);
            float dx = std::max(fabsf(st->x - x) - half, 0.0f);
            float dz = std::max(fabsf(st->z - z) - half, 0.0f);
            if (dx * dx + dz * dz <= r * r) brute.insert(s);
        }
        ASSERT_EQ(hit, brute) << "query at " << x << ", " << z;
    }
}

TEST_F(RaceWorld, StatueAcrossBorderFiledInEachCell)
{
    std::string big = shape_of_radius(10);
    int s = statue_add(56, 0, 140, 0, nullptr, nullptr, big.c_str()); // x cells 0 and 1
    statue_add(20, 0, 20, 0, nullptr, nullptr, nullptr);
    statue_grid_rebuild();
    int filed = 0;
    for (int c = 0; c < 64; c++)
        for (int k = 0; k < g_statue_grid[c].count; k++) {
            EXPECT_EQ(((int *)g_statue_grid[c].data)[k], s);
            filed++;
        }
    EXPECT_EQ(filed, 2);
    const GrowArray *near = statue_grid_near(56, 140, 6);
    ASSERT_EQ(near->count, 1);
    EXPECT_EQ(((int *)near->data)[0], s);
}

// ---- orientation ----

static void expect_rotation(const float m[9])
{
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float dot = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
            EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5) << a << " " << b;
        }
}

TEST_F(RaceWorld, OrientOnTerrain)
{
    float m[9];
    orient_on_terrain(m, 100, 100, 3.25f);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(m, identity, sizeof m), 0);

    // At or below -2 pi: the flat turn, whatever the slope.
    orient_on_terrain(m, 100, 100, -7);
    const float c = cosf(-7), s = sinf(-7);
    const float flat[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(m[i], flat[i], 1e-6) << i;

    // On the slope the middle column is the plane's unit normal (-sx, 1, -sz) / |.|.
    for (float a : {0.0f, 1.0f, -2.5f, 3.0f}) {
        orient_on_terrain(m, 100.5f, 60.25f, a);
        expect_rotation(m);
        float len = sqrtf(SLOPE_X * SLOPE_X + 1 + SLOPE_Z * SLOPE_Z);
        EXPECT_NEAR(m[1], -SLOPE_X / len, 1e-5) << a;
        EXPECT_NEAR(m[4], 1 / len, 1e-5) << a;
        EXPECT_NEAR(m[7], -SLOPE_Z / len, 1e-5) << a;
        // The turned z axis stays level and the turned x axis keeps the heading's direction.
        EXPECT_NEAR(m[2] * cosf(a) + m[8] * -sinf(a), 0, 1e-5) << a;
        EXPECT_GT(m[0] * cosf(a) + m[6] * -sinf(a), 0.9f) << a;
        float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                    m[2] * (m[3] * m[7] - m[4] * m[6]);
        EXPECT_NEAR(det, 1, 1e-5);
    }
    EXPECT_NEAR(race_terrain_height_at(g_terrain, 100.5f, 60.25f),
                SLOPE_X * 100.5f + SLOPE_Z * 60.25f, 1e-3);
}

// Far out (1e8 ft) the foot steps of the normal are lost to rounding: the object gets the flat
// turn by its heading, not NaN.
TEST_F(RaceWorld, OrientFarOutIsTheFlatTurn)
{
    for (float far : {1e8f, -3e9f}) {
        float m[9];
        orient_on_terrain(m, far, far, 1.0f);
        expect_rotation(m);
        const float c = cosf(1.0f), s = sinf(1.0f);
        const float flat[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(m[i], flat[i], 1e-6) << far << " " << i;
    }
}

// ---- thrown-dirt particles ----

class Roost : public RaceWorld
{
  protected:
    RoostType type = {};

    void SetUp() override
    {
        RaceWorld::SetUp();
        for (int i = 0; i < TRACK_DYNAMIC_BILLBOARDS; i++)
            billboard_add(0, 0, 0, 1, 1, nullptr);
        roost_particles_reset();
        type.kind = ROOST_DIRT;
        type.texture = 42;
        type.size = 0.25f;
        type.grow = 4;
        type.drag = 0.5f;
        type.r = type.g = type.b = type.a = 255;
        type.fade_a = (uint8_t)-2;
    }
    TrackBillboard &bb(int i) { return *(TrackBillboard *)grow_array_at(&g_billboards, i); }
    static int active_count()
    {
        int n = 0;
        for (RoostParticle *p = g_roost_active; p; p = p->next)
            n++;
        return n;
    }
};

TEST_F(Roost, PoolHandsOutNodesInOrderAndRunsOut)
{
    const float p[3] = {10, 100, 10}, v[3] = {1, 2, 3};
    for (int i = 0; i < ROOST_PARTICLES; i++) {
        ASSERT_EQ(roost_particle_add(p, v, &type), 1);
        EXPECT_EQ(g_roost_active->billboard, i);
    }
    EXPECT_EQ(bb(7).texture, 42);
    EXPECT_EQ(roost_particle_add(p, v, &type), 0);
    EXPECT_EQ(active_count(), ROOST_PARTICLES);
    roost_particles_reset();
    EXPECT_EQ(g_roost_active, nullptr);
    for (int i = 0; i < ROOST_PARTICLES; i++)
        ASSERT_EQ(bb(i).texture, 0) << i;
    ASSERT_EQ(roost_particle_add(p, v, &type), 1);
    EXPECT_EQ(g_roost_active->billboard, 0);
}

TEST_F(Roost, StepMovesGrowsFadesAndSaturates)
{
    type.r = 250;
    type.fade_r = 10;
    type.g = 3;
    type.fade_g = (uint8_t)-5;
    const float p[3] = {10, 100, 10}, v[3] = {8, 16, -4};
    roost_particle_add(p, v, &type);
    roost_particles_step();
    const float dt = 1.0f / 128;
    const RoostParticle *q = g_roost_active;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->pos[0], 10 + 8 * dt);
    EXPECT_EQ(q->pos[1], 100 + 16 * dt);
    float k = dt * 0.5f;
    EXPECT_EQ(q->vel[0], 8 - 8 * k);
    EXPECT_EQ(q->vel[1], (16 - 16 * k) - 32 * dt);
    const TrackBillboard &b = bb(q->billboard);
    EXPECT_EQ(b.x, q->pos[0]);
    EXPECT_EQ(b.y, q->pos[1]);
    EXPECT_EQ(b.size, 0.25f + dt * 4);
    EXPECT_EQ(b.r, 255);
    EXPECT_EQ(b.g, 0);
    EXPECT_EQ(b.a, 253);
}

TEST_F(Roost, FreedOnlyWhenFallingBelowGround)
{
    // Ground at (64, 64) is 4 ft: both start 1 ft under it; one rises, one falls.
    const float under[3] = {64, 3, 64};
    const float up[3] = {0, 50, 0}, down[3] = {0, -1, 0};
    roost_particle_add(under, up, &type);
    RoostParticle *rising = g_roost_active;
    roost_particle_add(under, down, &type);
    roost_particles_step();
    EXPECT_EQ(g_roost_active, rising);
    EXPECT_EQ(rising->next, nullptr);
    EXPECT_EQ(active_count(), 1);
    EXPECT_EQ(bb(1).texture, 0); // the fallen one's billboard is hidden
    EXPECT_EQ(g_roost_free->billboard, 1);
}

// A drag factor above 1 would flip and then blow up the velocity; NaN positions are dropped.
TEST_F(Roost, HeavyDragAndBrokenParticles)
{
    type.drag = 1000;
    const float high[3] = {64, 1e6f, 64}, fast[3] = {100, 0, -100};
    roost_particle_add(high, fast, &type);
    for (int i = 0; i < 50; i++)
        roost_particles_step();
    ASSERT_NE(g_roost_active, nullptr);
    EXPECT_EQ(g_roost_active->vel[0], 0);
    EXPECT_LE(fabsf(g_roost_active->vel[1]), 32.0f / 128 + 1e-6f);

    const float p[3] = {64, 100, 64}, bad[3] = {INFINITY, 0, 0};
    roost_particle_add(p, bad, &type);
    roost_particles_step();
    EXPECT_EQ(active_count(), 1);
    for (RoostParticle *q = g_roost_active; q; q = q->next)
        EXPECT_TRUE(isfinite(q->pos[0]));
}

// ---- statue contacts of a bike ----

// A bike at rest on flat ground in the middle of a 256-ft field, with the ride tests' part shapes.
class StatueContact : public bikefx::BikeTestWorld
{
  protected:
    static void clear_statues()
    {
        for (int i = 0; i < g_statues.count; i++)
            free(((TrackStatue *)grow_array_at(&g_statues, i))->shape);
        g_statues.count = 0;
    }
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        use_field(bikefx::flat_field());
        g_statues.count = 0;
        for (GrowArray &cell : g_statue_grid)
            grow_array_init(&cell, (int)sizeof(int));
    }
    void TearDown() override
    {
        clear_statues();
        for (GrowArray &cell : g_statue_grid)
            grow_array_free(&cell);
        BikeTestWorld::TearDown();
    }
};

// The rider's head sphere (ride fixture layout: (0, 5.31, 3.18) in the rest frame, radius 0.42)
// is the target. Each statue is one sphere of radius 0.3,
// offset from the statue's origin; a 180-degree turn about y moves it to the other side.
TEST_F(StatueContact, TouchingStatuesOnlyAndTheirRotationRule)
{
    const float X = 128, Z = 128, HEAD[3] = {0, 5.31f, 3.18f};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float turned[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    struct Case {
        const char *what;
        float dx;         // statue origin from the head, along x
        float sphere_x;   // the sphere's offset in the statue's own frame
        float facing;     // non-zero: an upright statue
        const float *rot; // stored orientation
        bool shaped, near, hit;
    } cases[] = {
        {"touching the head", 0.6f, 0, 0, identity, true, true, true},
        {"in reach, 4 ft clear", 4, 0, 0, identity, true, true, false},
        {"40 ft away", 40, 0, 0, identity, true, false, false},
        {"no shape, touching", 0.6f, 0, 0, identity, false, false, false},
        {"turned on the ground: sphere on the far side", -1.4f, 2, 0, turned, true, true, false},
        {"upright: the turn is ignored", -1.4f, 2, 8, turned, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_statues();
        Bike *bike = add_bike("crf450(2011)", X, Z);
        run(128); // settled on its tyres, the rider on his springs
        dVector3 at;
        dBodyGetRelPointPos(bike->body[BIKE_RIDER], HEAD[0] - bike->def.rider_rest[0],
                            HEAD[1] - bike->def.rider_rest[1], HEAD[2] - bike->def.rider_rest[2],
                            at);
        const float head[3] = {(float)at[0], (float)at[1], (float)at[2]};

        int s = statue_add(head[0] + c.dx, 0, head[2], 0, nullptr, nullptr, nullptr);
        ASSERT_GE(s, 0);
        TrackStatue *st = (TrackStatue *)grow_array_at(&g_statues, s);
        st->y = head[1];
        st->facing = c.facing;
        memcpy(st->orientation, c.rot, sizeof st->orientation);
        st->last_hit_tick = -5;
        if (c.shaped)
            st->shape = dir->shape("statue_" + std::to_string((int)(c.sphere_x * 10)) + ".shp",
                                   {{c.sphere_x, 0, 0, 0.3f, 1, 20000, 400}});
        statue_grid_rebuild();
        const dReal *frame = dBodyGetPosition(bike_get_frame_body(bike));
        const GrowArray *near = statue_grid_near((float)frame[0], (float)frame[2], 6);
        EXPECT_EQ(near->count == 1, c.near);

        g_tick = 777;
        race_collide_statues(bike);
        EXPECT_GT(bike->wheel[BIKE_FRONT].contact.depth, 0) << "the ground is tested first";
        EXPECT_GT(bike->wheel[BIKE_REAR].contact.depth, 0);
        EXPECT_EQ(st->last_hit_tick, c.hit ? 777 : -5);

        // The contact is a real one: the statue on the rider's right pushes the rider left.
        dWorldStep(g_ode_world, g_timestep);
        dJointGroupEmpty(g_contact_group);
        float vx = (float)dBodyGetLinearVel(bike->body[BIKE_RIDER])[0];
        if (c.hit)
            EXPECT_LT(vx, -0.05f);
        else
            EXPECT_NEAR(vx, 0, 1e-3);
        bike_destroy(bike);
        bikes.clear();
    }
}
