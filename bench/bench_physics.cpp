// bench_physics.cpp -- physics ticks per second for 1, 8 and 40 bikes riding over hills
//
// One benchmark iteration is one tick as the race runs it: the contact search, every bike's
// contacts, one world step, every bike's step. Real time needs 128 ticks per second;
// "x_realtime" is the ratio, on the wall clock (the search's threads are part of the tick). Each
// run also times its phases (per tick, microseconds): "search" (the ground scans on the pool),
// "contacts" (the serial terrain contacts that take the scans), "pairs" (bike-to-bike tests),
// "step" (dWorldStep) and "bikes" (every bike's step).
//
// BM_PhysicsTick/BIKES/THREADS/CULL: THREADS of the contact search (the caller included; 0 is
// the machine's count, what the game uses);
// CULL 0 scans every triangle, as the ground contacts did before culling: the ratio of a CULL 1
// run to its CULL 0 run on one thread is what culling gains.
#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "bike/physics_world.h"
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

// The bikes' part shapes come from the generated game data next to the game (VL_BIN_DIR): the
// same spheres a race collides. The home folder is a throw-away one, so nothing of the user's is
// read or written.
struct GameData {
    std::string home;
    GameData()
    {
        char name[] = "/tmp/vl_bench_XXXXXX";
        if (mkdtemp(name)) home = name;
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("VL_HOME", VL_BIN_DIR, 1);
    }
    ~GameData()
    {
        std::string velloran = home + "/Velloran";
        rmdir(velloran.c_str());
        rmdir(home.c_str());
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
    static GameData data;
    TerrainField *saved = g_terrain;
    g_terrain = &hills.field;
    physics_world_set_threads((int)state.range(1));
    contact_terrain_set_culling((int)state.range(2));
    physics_world_create();
    g_tick = 0;
    rng_seed(12345);
    std::vector<Bike *> bikes;
    for (int i = 0; i < count; i++) {
        Bike *b = bike_create(g_bike_defs[i % BIKEDEF_COUNT]->name, i, "1", nullptr, nullptr,
                              nullptr, nullptr);
        // A grid of 8 columns, 12 ft apart across and 20 ft along the riding direction.
        float x = 160 + 12.0f * (i % 8), z = 420 - 20.0f * (i / 8);
        bike_translate(b, x, terrain_height_at(g_terrain, x, z) + 0.1f, z);
        bike_set_auto_dab(b, 1);
        bike_set_auto_shift(b, 1);
        bike_set_stop_wheelies(b, 3);
        bikes.push_back(b);
    }
    PhysicsPhaseTimes spent{};
    physics_world_time_phases(&spent);
    for (auto _ : state) {
        if (g_tick % 64 == 0)
            for (Bike *b : bikes) {
                bike_set_clutch(b, 1);
                bike_set_throttle(b, 0.3f + 0.5f * unit());
                bike_set_steer(b, (unit() - 0.5f) * 0.2f);
            }
        physics_world_tick(bikes.data(), count);
    }
    physics_world_time_phases(nullptr);
    int crashed = 0;
    for (Bike *b : bikes) {
        crashed += b->crash_timer > 0;
        bike_destroy(b);
    }
    physics_world_destroy();
    physics_world_set_threads(0);
    contact_terrain_set_culling(1);
    g_terrain = saved;
    state.counters["x_realtime"] =
        benchmark::Counter((double)state.iterations() / 128, benchmark::Counter::kIsRate);
    state.counters["crashed"] = crashed;
    const double n = (double)state.iterations();
    state.counters["search"] = spent.search / n;
    state.counters["contacts"] = spent.contacts / n;
    state.counters["pairs"] = spent.pairs / n;
    state.counters["step"] = spent.step / n;
    state.counters["bikes"] = spent.bikes / n;
}

BENCHMARK(BM_PhysicsTick)
    ->ArgNames({"bikes", "threads", "cull"})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({8, 1, 0})
    ->Args({8, 1, 1})
    ->Args({40, 1, 0})
    ->Args({40, 1, 1})
    ->Args({40, 2, 1})
    ->Args({40, 4, 1})
    ->Args({40, 8, 1})
    ->Args({8, 0, 1})
    ->Args({40, 0, 1})
    ->Iterations(kTicks)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
