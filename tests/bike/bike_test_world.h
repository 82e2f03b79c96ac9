// bike_test_world.h -- the one physics world the bike tests share: fields, shape files, bikes
//
// Every world fixture in tests/bike derives from BikeTestWorld: g_ode_world with the race's
// gravity (0, -32, 0) ft/s^2 and CFM 1e-5, the one-step g_contact_group, g_tick and the race start
// at 0, and a throw-away home (XDG_DATA_HOME, VL_HOME) per test suite for the shape files and the
// log. Teardown destroys the bikes made with add_bike, the group and the world, nulls both globals
// and puts g_terrain back. A fixture that wants no gravity sets it in its own SetUp.
#pragma once

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/shape.h"
#include "platform/vokl.h"
#include "tests/common/test_env.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bikefx
{

constexpr double kPi = 3.14159265358979323846;

struct FVec3 {
    double x, y, z;
    double norm() const { return sqrt(x * x + y * y + z * z); }
};

// A square field of 2^n tiles per side, S ft between samples, heights from a function of the
// sample's world (x, z). One tile type: grip mu at every speed, a light rolling resistance.
struct TestField {
    std::unique_ptr<TerrainField> t{new TerrainField()};
    std::vector<float> heights;
    std::vector<uint8_t> tiles;

    TestField(int n, float S, const std::function<float(float, float)> &height, float mu = 1.0f)
    {
        const int W = 1 << n, N = 2 * W + 1;
        t->log2_tiles = n;
        t->samples_per_side = N;
        t->spacing = S;
        t->tile_size = 2 * S;
        t->world_size = 2 * S * W;
        t->tile_count = 1;
        heights.resize((size_t)N * N);
        float lo = 1e30f, hi = -1e30f;
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                float h = height(i * S, j * S);
                heights[(size_t)j * N + i] = h;
                lo = h < lo ? h : lo;
                hi = h > hi ? h : hi;
            }
        t->min_height = lo;
        t->max_height = hi;
        tiles.assign((size_t)W * W, 0);
        t->heights = heights.data();
        t->tile_map = tiles.data();
        t->friction[0][0] = mu;
        t->roll_resist[0][0][0] = 2;
        t->roll_resist[0][0][1] = 6;
    }
};

inline TestField *flat_field(float y = 0)
{
    return new TestField(6, 2, [y](float, float) { return y; });
}

// Rolling hills: a few crossing sine waves, about +-4 ft, slopes up to about 20 degrees.
inline TestField *hill_field()
{
    return new TestField(7, 2, [](float x, float z) {
        return 2.5f * sinf(x * 0.045f) * cosf(z * 0.038f) + 1.5f * sinf((x + z) * 0.07f) +
               0.6f * cosf(x * 0.13f - z * 0.11f);
    });
}

// Shape files in the suite's throw-away home; every test names its files uniquely (the shape
// cache lives as long as the run).
struct ShapeFiles {
    vltest::TestHome home{"vl_bike"};
    std::string dir = home.root.path;
    // Spheres as {x, y, z, radius, friction, stiffness, damping}; null when the file cannot be
    // written or read back.
    CollisionShape *shape(const std::string &file, const std::vector<std::vector<float>> &spheres)
    {
        std::string path = home.root / file;
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return nullptr;
        fprintf(f, "%d\n", (int)spheres.size());
        for (const auto &s : spheres)
            fprintf(f, "%.9g %.9g %.9g\n%.9g %.9g %.9g %.9g\n", s[0], s[1], s[2], s[3], s[4], s[5],
                    s[6]);
        fclose(f);
        return shape_instance_new(path.c_str());
    }
};

// The game's part layouts in the bike's rest frame (ground y = 0, facing -z): x, y, z, radius.
// Pairs with x > 0 are mirrored. Written per body relative to its rest position.
struct PartLayout {
    const char *file;
    int body;
    std::vector<std::vector<float>> balls;
    float friction, stiffness, damping;
};

inline std::vector<PartLayout> part_layouts()
{
    return {
        {"frame",
         BIKE_FRAME,
         {{0, 1.36f, 3.25f, 0.24f},
          {0, 1.38f, 3.85f, 0.24f},
          {0, 2.0f, 3.05f, 0.42f},
          {0, 2.05f, 3.75f, 0.38f},
          {0, 3.0f, 2.85f, 0.36f},
          {0, 3.2f, 4.3f, 0.28f},
          {0, 3.3f, 5.1f, 0.26f},
          {0, 3.35f, 6.6f, 0.18f},
          {0.46f, 2.75f, 2.75f, 0.24f},
          {0.35f, 2.9f, 5.0f, 0.22f},
          {0.66f, 1.423f, 4.184f, 0.12f}},
         0.5f,
         6000,
         300},
        {"fork_upper",
         BIKE_FORK_UPPER,
         {{1.097f, 4.045f, 2.913f, 0.14f},
          {0.55f, 3.98f, 2.85f, 0.12f},
          {0, 3.5f, 2.45f, 0.22f},
          {0, 3.4f, 1.95f, 0.2f}},
         0.5f,
         6000,
         300},
        {"fork_lower",
         BIKE_FORK_LOWER,
         {{0.42f, 1.45f, 1.42f, 0.12f}, {0.42f, 2.0f, 1.7f, 0.12f}, {0, 2.42f, 0.95f, 0.2f}},
         0.5f,
         6000,
         300},
        {"swingarm",
         BIKE_SWINGARM,
         {{0.38f, 1.418f, 4.72f, 0.13f}, {0.38f, 1.229f, 5.36f, 0.13f}},
         0.5f,
         6000,
         300},
        {"rider",
         BIKE_RIDER,
         {{0, 5.31f, 3.18f, 0.42f},
          {0, 4.7f, 3.85f, 0.42f},
          {0, 4.1f, 4.55f, 0.38f},
          {0.5f, 5.05f, 3.5f, 0.28f},
          {0.27f, 3.9f, 4.8f, 0.3f},
          {0.98f, 4.6f, 3.25f, 0.16f},
          {0.47f, 3.05f, 3.75f, 0.22f},
          {0.55f, 2.45f, 4.0f, 0.18f},
          {0.62f, 1.9f, 4.25f, 0.17f}},
         0.8f,
         3000,
         200},
    };
}

// Rest position of a body in the definition.
inline const float *rest_of(const BikeDef *d, int body)
{
    switch (body) {
    case BIKE_FRAME:
        return d->frame_pos;
    case BIKE_FORK_UPPER:
        return d->fork_upper_pos;
    case BIKE_FORK_LOWER:
        return d->fork_lower_pos;
    case BIKE_SWINGARM:
        return d->swingarm_pos;
    case BIKE_RIDER:
        return d->rider_rest;
    case BIKE_FRONT_WHEEL:
        return d->front_wheel;
    default:
        return d->rear_wheel;
    }
}

// Gives a bike the part shapes (files in dir, one set per run), replacing any it has.
inline void give_shapes(ShapeFiles *dir, Bike *bike)
{
    for (const PartLayout &p : part_layouts()) {
        const float *rest = rest_of(&bike->def, p.body);
        std::vector<std::vector<float>> spheres;
        for (const auto &b : p.balls) {
            for (float side : {1.0f, -1.0f}) {
                if (side < 0 && b[0] <= 0) continue;
                spheres.push_back({side * b[0] - rest[0], b[1] - rest[1], b[2] - rest[2], b[3],
                                   p.friction, p.stiffness, p.damping});
            }
        }
        free(bike->assets.shape[p.body]);
        bike->assets.shape[p.body] = dir->shape(std::string("bike_") + p.file + ".shp", spheres);
    }
    // Each tyre as a ring of twelve tube spheres in its wheel's frame.
    for (int body : {BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL}) {
        float ring = body == BIKE_FRONT_WHEEL ? 0.8333f : 0.75f;
        std::vector<std::vector<float>> spheres;
        for (int k = 0; k < 12; k++) {
            float a = k * 3.14159265f / 6;
            spheres.push_back({0, ring * sinf(a), ring * cosf(a), 0.3333f, 1, 10000, 500});
        }
        free(bike->assets.shape[body]);
        bike->assets.shape[body] =
            dir->shape(body == BIKE_FRONT_WHEEL ? "bike_fw.shp" : "bike_rw.shp", spheres);
    }
}

inline void body_pose(dBodyID body, float pos[3], float rot[9])
{
    const dReal *p = dBodyGetPosition(body), *r = dBodyGetRotation(body);
    for (int k = 0; k < 3; k++)
        pos[k] = (float)p[k];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rot[3 * i + j] = (float)r[4 * i + j];
}

// Counts what ODE reports (errors, debug and plain messages, e.g. "LCP internal error") while
// it lives; ODE's own printing is put back afterwards. A failing solver step is not fatal to
// ODE, so a test has to look for these.
struct OdeMessageCount {
    static int &count()
    {
        static int n;
        return n;
    }
    static void on_message(int, const char *, va_list) { count()++; }
    OdeMessageCount()
    {
        count() = 0;
        dSetMessageHandler(on_message);
        dSetDebugHandler(on_message);
    }
    ~OdeMessageCount()
    {
        dSetMessageHandler(nullptr);
        dSetDebugHandler(nullptr);
    }
    int messages() const { return count(); }
};

class BikeTestWorld : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        dir = new ShapeFiles();
        // The log is fixed once per process: the first suite's file takes it (it stays writable
        // after its folder goes).
        vokl_log_set_file((dir->home.root / "log.txt").c_str());
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        saved_terrain = g_terrain;
        physics_world_create();
        g_tick = 0;
        g_race_start_tick = 0;
    }
    void TearDown() override
    {
        for (Bike *b : bikes)
            bike_destroy(b);
        bikes.clear();
        physics_world_destroy();
        g_terrain = saved_terrain;
    }
    void use_field(TestField *f)
    {
        field.reset(f);
        g_terrain = f->t.get();
    }
    // A bike with the test shapes at (x, z) on the ground, turned by heading about +y; the
    // fixture destroys it.
    Bike *add_bike(const char *name, float x, float z, float heading = 0)
    {
        Bike *b = bike_create(name, (int)bikes.size(), "7", nullptr, nullptr, nullptr, nullptr);
        give_shapes(dir, b);
        if (heading != 0) bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, x, terrain_height_at(g_terrain, x, z) + 0.05f, z);
        bikes.push_back(b);
        return b;
    }
    void run(int ticks)
    {
        for (int i = 0; i < ticks; i++)
            physics_world_tick(bikes.data(), (int)bikes.size());
    }
    static ShapeFiles *dir;
    std::unique_ptr<TestField> field;
    std::vector<Bike *> bikes;
    TerrainField *saved_terrain = nullptr;
};
inline ShapeFiles *BikeTestWorld::dir;

inline FVec3 vel(dBodyID b)
{
    const dReal *v = dBodyGetLinearVel(b);
    return {v[0], v[1], v[2]};
}

} // namespace bikefx
