// bench_physics.cpp -- physics ticks per second for 1, 8 and 40 bikes riding over hills
//
// One benchmark iteration is one tick as the race runs it: every bike's contacts, one world
// step, every bike's step. Real time needs 128 ticks per second; "x_realtime" is the ratio.
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/shape.h"
#include "foundation/rng.h"
#include "world/terrain/terrain.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

const int kTicks = 20 * 128; // twenty seconds of riding per run

// Rolling hills, 512 ft square, 2 ft between samples.
struct Hills {
    TerrainField field{};
    std::vector<float> heights;
    std::vector<uint8_t> tiles;
    Hills()
    {
        const int n = 7, W = 1 << n, N = 2 * W + 1;
        const float S = 2;
        field.log2_tiles = n;
        field.samples_per_side = N;
        field.spacing = S;
        field.tile_size = 2 * S;
        field.world_size = 2 * S * W;
        field.tile_count = 1;
        heights.resize((size_t)N * N);
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                float x = i * S, z = j * S;
                heights[(size_t)j * N + i] = 2.5f * sinf(x * 0.045f) * cosf(z * 0.038f) +
                                             1.5f * sinf((x + z) * 0.07f) +
                                             0.6f * cosf(x * 0.13f - z * 0.11f);
            }
        tiles.assign((size_t)W * W, 0);
        field.heights = heights.data();
        field.tile_map = tiles.data();
        field.friction[0][0] = 1;
        field.roll_resist[0][0][0] = 2;
        field.roll_resist[0][0][1] = 6;
    }
};

// Part shapes (bike rest frame: x, y, z, radius; x > 0 mirrored) written once to a temp folder.
struct Part {
    int body;
    std::vector<std::vector<float>> balls;
};

const std::vector<Part> &parts()
{
    static const std::vector<Part> p = {
        {BIKE_FRAME,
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
          {0.66f, 1.423f, 4.184f, 0.12f}}},
        {BIKE_FORK_UPPER,
         {{1.097f, 4.045f, 2.913f, 0.14f},
          {0.55f, 3.98f, 2.85f, 0.12f},
          {0, 3.5f, 2.45f, 0.22f},
          {0, 3.4f, 1.95f, 0.2f}}},
        {BIKE_FORK_LOWER,
         {{0.42f, 1.45f, 1.42f, 0.12f}, {0.42f, 2.0f, 1.7f, 0.12f}, {0, 2.42f, 0.95f, 0.2f}}},
        {BIKE_SWINGARM, {{0.38f, 1.418f, 4.72f, 0.13f}, {0.38f, 1.229f, 5.36f, 0.13f}}},
        {BIKE_RIDER,
         {{0, 5.31f, 3.18f, 0.42f},
          {0, 4.7f, 3.85f, 0.42f},
          {0, 4.1f, 4.55f, 0.38f},
          {0.5f, 5.05f, 3.5f, 0.28f},
          {0.27f, 3.9f, 4.8f, 0.3f},
          {0.98f, 4.6f, 3.25f, 0.16f},
          {0.47f, 3.05f, 3.75f, 0.22f},
          {0.55f, 2.45f, 4.0f, 0.18f},
          {0.62f, 1.9f, 4.25f, 0.17f}}},
    };
    return p;
}

const float *rest_of(const BikeDef *d, int body)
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
    default:
        return d->rider_rest;
    }
}

struct ShapeFolder {
    std::string dir;
    ShapeFolder()
    {
        char name[] = "/tmp/vl_bench_XXXXXX";
        if (mkdtemp(name)) dir = name;
    }
    ~ShapeFolder()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (!dir.empty() && system(cmd.c_str()) != 0)
            fprintf(stderr, "rm %s failed\n", dir.c_str());
    }
    CollisionShape *write(const std::string &file, const std::vector<std::vector<float>> &s)
    {
        std::string path = dir + "/" + file;
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) return nullptr;
        fprintf(f, "%d\n", (int)s.size());
        for (const auto &b : s)
            fprintf(f, "%.6g %.6g %.6g\n%.6g %.6g %.6g %.6g\n", b[0], b[1], b[2], b[3], b[4], b[5],
                    b[6]);
        fclose(f);
        return shape_instance_new(path.c_str());
    }
    void give(Bike *bike)
    {
        for (const Part &p : parts()) {
            const float *rest = rest_of(&bike->def, p.body);
            std::vector<std::vector<float>> s;
            for (const auto &b : p.balls)
                for (float side : {1.0f, -1.0f})
                    if (side > 0 || b[0] > 0)
                        s.push_back({side * b[0] - rest[0], b[1] - rest[1], b[2] - rest[2], b[3],
                                     0.6f, 5000, 300});
            free(bike->assets.shape[p.body]);
            bike->assets.shape[p.body] = write("part" + std::to_string(p.body) + ".shp", s);
        }
        for (int body : {BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL}) {
            float ring = body == BIKE_FRONT_WHEEL ? 0.8333f : 0.75f;
            std::vector<std::vector<float>> s;
            for (int k = 0; k < 12; k++)
                s.push_back({0, ring * sinf(k * 0.5235988f), ring * cosf(k * 0.5235988f), 0.3333f,
                             1, 10000, 500});
            free(bike->assets.shape[body]);
            bike->assets.shape[body] = write("wheel" + std::to_string(body) + ".shp", s);
        }
    }
};

float unit()
{
    return (float)(rng_next() >> 8) / 16777216.0f;
}

void BM_PhysicsTick(benchmark::State &state)
{
    const int count = (int)state.range(0);
    static Hills hills;
    static ShapeFolder shapes;
    TerrainField *saved = g_terrain;
    g_terrain = &hills.field;
    physics_world_create();
    g_tick = 0;
    rng_seed(12345);
    std::vector<Bike *> bikes;
    for (int i = 0; i < count; i++) {
        Bike *b = bike_create(g_bike_defs[i % BIKEDEF_COUNT]->name, i, "1", nullptr, nullptr,
                              nullptr, nullptr);
        shapes.give(b);
        // A grid of 8 columns, 12 ft apart across and 20 ft along the riding direction.
        float x = 160 + 12.0f * (i % 8), z = 420 - 20.0f * (i / 8);
        bike_translate(b, x, terrain_height_at(g_terrain, x, z) + 0.1f, z);
        bike_set_auto_dab(b, 1);
        bike_set_auto_shift(b, 1);
        bike_set_stop_wheelies(b, 3);
        bikes.push_back(b);
    }
    for (auto _ : state) {
        if (g_tick % 64 == 0)
            for (Bike *b : bikes) {
                bike_set_clutch(b, 1);
                bike_set_throttle(b, 0.3f + 0.5f * unit());
                bike_set_steer(b, (unit() - 0.5f) * 0.2f);
            }
        physics_world_tick(bikes.data(), count);
    }
    int crashed = 0;
    for (Bike *b : bikes) {
        crashed += b->crash_timer > 0;
        bike_destroy(b);
    }
    physics_world_destroy();
    g_terrain = saved;
    state.counters["ticks_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter((double)state.iterations() / 128, benchmark::Counter::kIsRate);
    state.counters["crashed"] = crashed;
}

BENCHMARK(BM_PhysicsTick)
    ->Arg(1)
    ->Arg(8)
    ->Arg(40)
    ->Iterations(kTicks)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
