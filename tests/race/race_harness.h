// race_harness.h -- whole races without a window, as start-up will run them
//
// Does what start-up does before the main loop: the generated game data of the build as the
// data folder and a fresh home, the game-data check, the track scan, the hooks of the race
// world, the robots and the race, the physics world, g_tick = the seed, race_reset with a
// line-up; then ticks through the main loop (a fake clock, "--warp" frames of 100 ticks, the
// race tick as its hook) until the final classification or a tick cap. Shut-down releases it
// all in start-up's reverse order. Tests and benchmarks share it; one harness at a time.
#pragma once

#include "tests/common/test_env.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "foundation/files/files.h"
#include "foundation/util.h"
#include "frontend/mainloop.h"
#include "frontend/track_scan.h"
#include "race/demo.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/race_tick.h"
#include "race/race_world.h"
#include "race/series.h"
#include "race/standings.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <string.h>

#include <string>
#include <vector>

namespace racetest
{

// The build's generated game data (the gamedata target writes it beside the game).
inline std::string game_data_folder()
{
    return std::string(VL_BINARY_DIR) + "/bin/";
}

struct RaceHarness {
    vltest::TestHome home{"vl_race_home"}; // the home; its data folder is replaced below
    vltest::ScopedEnv data{"VL_HOME", game_data_folder().c_str()};
    MainLoop loop{};
    int started = 0;

    // Start-up up to the race: 1 when the data was found and a track listed.
    int start_up()
    {
        files_shutdown();
        if (!files_startup_check()) return 0;
        msg_ring_clear();
        if (!track_scan()) return 0;
        robot_install();
        race_install();
        g_track_folder = nullptr;
        for (int s = 0; s < RIDER_SLOTS; s++) {
            g_bikes[s] = nullptr;
            g_bike_kinds[s] = RIDER_REMOTE;
        }
        g_standing_count = 0;
        g_lines_skill = -1;
        physics_world_create();
        started = 1;
        return 1;
    }

    // A race from the seed: race_reset with the line-up (null: a time trial).
    void reset(uint32_t seed, const std::vector<int> &lineup, int record, int time_limit, int laps,
               int skill = 1, int play_demo = 0)
    {
        int table[RIDER_SLOTS] = {};
        for (size_t i = 0; i < lineup.size() && i < RIDER_SLOTS; i++)
            table[i] = lineup[i];
        g_tick = (int)seed;
        race_reset(lineup.empty() && !play_demo ? nullptr : table, play_demo, record, time_limit,
                   laps, skill);
        start_loop();
    }

    static double fake_now(void *user) { return *(double *)user; }
    static void fake_sleep(void *, int, int) {}
    static void tick_hook(MainLoop *) { race_tick(); }
    double clock = 0;

    void start_loop()
    {
        MainLoopClock c = {fake_now, fake_sleep, &clock};
        mainloop_init(&loop, &c);
        loop.warp = 1;
        loop.hooks.race_tick = tick_hook;
    }

    // Frames of the main loop until the final classification or g_tick reaches cap.
    void run_until(int cap)
    {
        while (!g_results_final && g_tick < cap) {
            clock += 0.01;
            mainloop_frame(&loop);
        }
    }
    // Exactly n more ticks, straight through the race tick.
    void ticks(int n)
    {
        for (int i = 0; i < n; i++)
            race_tick();
    }

    // Shut-down in start-up's reverse order.
    void shut_down()
    {
        if (!started) return;
        series_record_result();
        demo_play_close();
        demo_record_stop();
        for (int s = 0; s < RIDER_SLOTS; s++) {
            if (g_bikes[s]) bike_destroy(g_bikes[s]);
            g_bikes[s] = nullptr;
            g_bike_kinds[s] = RIDER_REMOTE;
        }
        g_standing_count = 0;
        g_results_final = 0;
        track_free();
        g_track_folder = nullptr;
        physics_world_destroy();
        track_scan_free();
        g_race_hooks = RaceHooks{};
        files_shutdown();
        started = 0;
    }
    ~RaceHarness() { shut_down(); }

    std::string home_file(const std::string &name) const { return home.home + name; }
};

} // namespace racetest
