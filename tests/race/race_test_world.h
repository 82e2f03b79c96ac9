// race_test_world.h -- bikes in rider slots on a hand-made lap layout, a fresh home per test
//
// The standings, series and demo tests set gate ticks by hand: a layout of 4 checkpoints with
// a first lap of F = 3 passings and a normal lap of N = 4, bikes built in the shared bike test
// world (real ODE, flat ground) and put into g_bikes with their kinds. Every test gets its own
// home and data folder; the race state and the slots are cleared before and after.
#pragma once

#include "tests/bike/bike_test_world.h"
#include "tests/common/test_env.h"

#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "foundation/files/files.h"
#include "foundation/util.h"
#include "race/demo.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/series.h"
#include "race/standings.h"
#include "world/track/track.h"

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace racetest
{

constexpr int F = 3, N = 4;
constexpr int SEC = 128; // ticks

class RaceTestWorld : public bikefx::BikeTestWorld
{
  protected:
    vltest::TestHome test_home{"vl_race"};
    TrackCheckpoint checkpoints[4] = {};
    int lap_gates[F + N] = {0, 1, 2, 3, 0, 1, 2};
    const char *track_list[2] = {"hollowmere", "t"};

    void SetUp() override
    {
        BikeTestWorld::SetUp();
        use_field(bikefx::flat_field());
        files_shutdown();
        msg_ring_clear();
        clear_race();
        g_checkpoints = checkpoints;
        g_checkpoint_count = 4;
        g_lap_gates = lap_gates;
        g_first_lap_gates = F;
        g_normal_lap_gates = N;
        g_first_lap_timed = F;
        g_normal_lap_timed = N;
        g_track_folders = track_list;
        g_track_count = 2;
        g_track_folder = "t";
        race_standings_install_hooks();
    }

    void TearDown() override
    {
        demo_play_close();
        demo_record_stop();
        clear_race();
        g_checkpoints = nullptr;
        g_checkpoint_count = 0;
        g_lap_gates = nullptr;
        g_first_lap_gates = g_normal_lap_gates = 0;
        g_track_folders = nullptr;
        g_track_count = 0;
        g_track_folder = nullptr;
        g_lap_hooks = LapHooks{};
        series_free_all();
        files_shutdown();
        BikeTestWorld::TearDown();
    }

    static void clear_race()
    {
        for (int s = 0; s < RIDER_SLOTS; s++) {
            g_bikes[s] = nullptr;
            g_bike_kinds[s] = RIDER_REMOTE;
        }
        g_standing_count = g_final_standing_count = 0;
        g_results_final = 0;
        g_time_limit_ticks = 0;
        g_race_laps = 0;
        g_halfway_lap = g_finish_lap = RACE_LAP_UNSET; // nobody finishes unless a test says
        g_race_start_tick = 0;
        g_time_trial = 0;
        g_demo_play_path = nullptr;
        g_demo_save_name[0] = 0;
        g_net_socket = -1;
        g_net_slot = g_net_race_slot = NET_SLOT_NONE;
        for (int &t : g_net_newest_state_tick)
            t = 0;
        g_race_hooks = RaceHooks{};
        net_state_history_clear();
    }

    // A bike in a slot, driven as kind; the fixture destroys it.
    Bike *put_bike(int slot, int kind, const char *number = "7", const char *name = "kx125",
                   const char *skins[4] = nullptr)
    {
        Bike *b =
            bike_create(name, slot, number, skins ? skins[0] : nullptr, skins ? skins[1] : nullptr,
                        skins ? skins[2] : nullptr, skins ? skins[3] : nullptr);
        bike_translate(b, 20.0f + 6 * slot, 0.05f, 40);
        bikes.push_back(b);
        g_bikes[slot] = b;
        g_bike_kinds[slot] = kind;
        return b;
    }

    // Gates passed with their ticks (-1: missed).
    static void set_gates(Bike *b, std::initializer_list<int> ticks)
    {
        laptime_set_gate_count(b, 0);
        int i = 0;
        for (int t : ticks)
            laptime_set_gate_tick(b, i++, t);
        b->gates_passed = i;
    }

    // Gate ticks of a rider who passes every gate, the k-th (from 0) at start + (k + 1) * step.
    static void ride(Bike *b, int gates, int start, int step)
    {
        laptime_set_gate_count(b, 0);
        for (int k = 0; k < gates; k++)
            laptime_set_gate_tick(b, k, start + (k + 1) * step);
        b->gates_passed = gates;
    }

    std::string home_file(const std::string &name) const { return test_home.home + name; }
};

} // namespace racetest
