// demo_seek.cpp -- stepping a played demo back or forward
#include "frontend/demo_seek.h"

#include <limits.h>
#include <stdint.h>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "bike/wheel_effects.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "frontend/cmdline.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_tick.h"
#include "race/standings.h"

// Only a pure replay can be moved: a live rider on the grid would be left behind.
static int seekable(void)
{
    if (!g_demo_play_file || g_demo_record_file) return 0;
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (g_bikes[s] && g_bike_kinds[s] != RIDER_REMOTE) return 0;
    return 1;
}

// Gates whose passing lies after tick t (or whose tick was never known) are taken back.
static void cut_gates_after(int t)
{
    for (int s = 0; s < RIDER_SLOTS; s++) {
        Bike *bike = g_bikes[s];
        if (!bike) continue;
        for (int n = laptime_gate_count(bike); n > 0; n--) {
            int tick = laptime_gate_tick(bike, n - 1);
            if (tick >= 0 && tick <= t) break;
            laptime_set_gate_count(bike, n - 1);
            g_results_final = 0;
        }
    }
    race_update_standings();
}

static void read_seed_frame(void)
{
    const int size = bike_state_record_size(g_demo_version);
    uint8_t record[BIKE_STATE_BYTES];
    int left = g_demo_rider_count;
    for (int s = 0; s < RIDER_SLOTS && left > 0; s++) {
        if (!g_bikes[s] || g_bike_kinds[s] != RIDER_REMOTE) continue;
        int got = (int)vfile_read(g_demo_play_file, record, (size_t)size) == size;
        if (got) bike_decode_state(g_bikes[s], record, g_demo_version, 1);
        if (g_race_hooks.engine_voice_demo_frame) g_race_hooks.engine_voice_demo_frame(s, got);
        left--;
    }
    for (; left > 0; left--) // riders without a bike: their records are passed over
        vfile_read(g_demo_play_file, record, (size_t)size);
}

void demo_seek(float seconds)
{
    if (!seekable()) return;
    if (g_accurate_skip && seconds > 0) {
        long target = (long)(g_tick + seconds / g_timestep);
        int roost = g_roost_frequency;
        g_roost_frequency = 0;
        while (g_tick < target && g_demo_play_file)
            race_tick();
        g_roost_frequency = roost;
        return;
    }
    double want = (double)g_tick + seconds / g_timestep - 2;
    int64_t t = want > 0 ? (int64_t)want : 0;
    if (t > INT_MAX - 2) return;
    // 160 riders of 39 bytes pass 2^31 bytes after 44 minutes: the offset is 64-bit, and a
    // file position past what the file layer can seek to fails the seek
    int64_t offset = (int64_t)g_demo_frames_offset +
                     t * g_demo_rider_count * bike_state_record_size(g_demo_version);
    if (offset > INT_MAX || !vfile_seek(g_demo_play_file, (int)offset)) return;
    t += 2;
    if (t < g_tick) cut_gates_after((int)t);
    g_tick = (int)t;
    read_seed_frame();
    read_seed_frame();
}
