// robot_race_fixture.h -- robots racing on the generated "hollowmere", for tests and benchmarks
//
// What the race reset and race tick do for robots, reduced to the bike subsystem: the build's
// game data (VL_BINARY_DIR/bin) as the data folder and a throw-away home, hollowmere loaded
// with its statue shapes, a skill's lines read with lines_file_read and analysed, robots on
// grid slots as the race reset places them (bike/start_grid.h), g_bikes and g_bike_kinds, the start
// at 14 s with the board at 5 s, g_finish_lap the laps, a stand-in for the standings, and
// physics_world_tick for every tick. Header-only and free of GoogleTest, so the benchmarks share
// it. One race at a time.
#pragma once

#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "bike/shape.h"
#include "bike/start_grid.h"
#include "foundation/files/files.h"
#include "foundation/rng.h"
#include "foundation/util.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace robotrace
{

inline constexpr int kStartTick = 14 * 128;
inline constexpr int kBoardTick = 5 * 128;

// The stand-in standings: slots by gates passed, then the earlier last gate, then the slot.
struct Standings {
    static std::vector<int> &order()
    {
        static std::vector<int> o;
        return o;
    }
    static void refresh()
    {
        std::vector<int> &o = order();
        o.clear();
        for (int s = 0; s < RIDER_SLOTS; s++)
            if (g_bikes[s]) o.push_back(s);
        std::stable_sort(o.begin(), o.end(), [](int a, int b) {
            const Bike *x = g_bikes[a], *y = g_bikes[b];
            if (x->gates_passed != y->gates_passed) return x->gates_passed > y->gates_passed;
            int tx = laptime_gate_tick(x, x->gates_passed - 1);
            int ty = laptime_gate_tick(y, y->gates_passed - 1);
            return tx < ty;
        });
    }
    static int place(int p, const Bike **bike, int *gates)
    {
        const std::vector<int> &o = order();
        if (p < 0 || p >= (int)o.size() || !g_bikes[o[p]]) return 0;
        *bike = g_bikes[o[p]];
        *gates = g_bikes[o[p]]->gates_passed;
        return 1;
    }
    static int leader(const Bike **bike, int *gates) { return place(0, bike, gates); }
};

struct RobotRace {
    std::string home;
    std::vector<Bike *> bikes;
    int loaded = 0;

    // The build's data folder; skill 0..2 names the lines file. loaded is 0 when the track or
    // its lines could not be read.
    explicit RobotRace(int skill = 1)
    {
        char dir[] = "/tmp/vl_robot_race_XXXXXX";
        if (mkdtemp(dir)) home = dir;
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("VL_HOME", VL_BINARY_DIR "/bin", 1);
        files_shutdown();
        robot_install();
        g_track_hooks.shape_instance_new = shape_instance_new;
        g_track_folder = "hollowmere";
        if (!track_load()) return;
        int read = lines_file_read(g_lines_file_names[skill]);
        autopilot_analyze_lines();
        g_lap_hooks.leader = Standings::leader;
        g_lap_hooks.standing = Standings::place;
        g_lap_hooks.update_standings = Standings::refresh;
        physics_world_create();
        memset(g_bikes, 0, sizeof g_bikes);
        g_tick = 0;
        g_race_start_tick = kStartTick;
        g_start_board_tick = kBoardTick;
        loaded = read > 0;
    }
    ~RobotRace()
    {
        for (Bike *b : bikes)
            bike_destroy(b);
        memset(g_bikes, 0, sizeof g_bikes);
        Standings::order().clear();
        physics_world_destroy();
        track_free();
        g_lap_hooks = LapHooks{};
        g_track_hooks = TrackHooks{};
        g_track_folder = nullptr;
        g_finish_lap = 0;
        g_race_start_tick = g_start_board_tick = 0;
        g_tick = 0;
        files_shutdown();
        std::error_code ec;
        if (!home.empty()) std::filesystem::remove_all(home, ec);
    }

    // A robot of the personality in grid slot `slot`.
    Bike *add_robot(int slot, const char *personality, const char *bike = "crf250(2009)")
    {
        Bike *b = bike_create(bike, slot, "1", nullptr, nullptr, nullptr, nullptr);
        float x, z, heading;
        start_grid_position(slot, &x, &z, &heading);
        start_grid_place_bike(b, x, z, heading);
        bike_enable(b);
        autopilot_set_personality(b, personality);
        g_bikes[slot] = b;
        g_bike_kinds[slot] = RIDER_ROBOT;
        bikes.push_back(b);
        return b;
    }

    // The race begins: the seed of its random draws, the laps that finish it.
    void start(uint32_t seed, int laps)
    {
        rng_seed(seed);
        g_finish_lap = laps;
        g_tick = 0;
        Standings::refresh();
    }
    void tick() { physics_world_tick(bikes.data(), (int)bikes.size()); }
    int all_finished() const
    {
        for (Bike *b : bikes)
            if (!b->finished) return 0;
        return 1;
    }
    // Ticks until every robot finished or the tick count reaches cap; 1 when all finished.
    int run_to_finish(int cap)
    {
        while (g_tick < cap && !all_finished())
            tick();
        return all_finished();
    }
};

// Ticks of the lines' own lap: each normal-lap slot segment's fastest seg_ticks, summed.
inline int lines_own_lap_ticks(void)
{
    int sum = 0;
    for (int S = g_first_lap_timed; S < g_first_lap_timed + g_normal_lap_timed; S++) {
        int best = LINE_TIME_NONE;
        const LineSlot *slots = autopilot_segment_slots(S);
        for (int i = 0; slots && i < LINE_SLOTS_PER_SEGMENT; i++)
            if (slots[i].point_count > 0 && slots[i].seg_ticks < best) best = slots[i].seg_ticks;
        sum += best;
    }
    return sum;
}

} // namespace robotrace
