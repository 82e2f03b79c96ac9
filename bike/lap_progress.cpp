// lap_progress.cpp -- gate counts and ticks, laps, lap times, the finishing rule, segments
#include "bike/lap_progress.h"

#include "foundation/util.h"
#include "world/track/track.h"

#include <assert.h>

// Progress is a running count of gate passings plus one tick per passing. Laps, lap times and
// segment indices are derived from these by arithmetic over a first lap of its own length followed
// by a repeating normal lap. The finishing rule also needs the leader's passings, fetched through
// g_lap_hooks.
int g_race_start_tick;
int g_start_board_tick;
int g_finish_lap;
LapHooks g_lap_hooks;

// Laps are only defined when the layout has a normal lap to repeat.
static int have_lap_layout(void)
{
    return g_checkpoint_count > 0 && g_lap_gates && g_normal_lap_gates > 0;
}

// The passing that closes lap `lap` (1-based); may be negative for lap 0.
static int lap_closing_passing(int lap)
{
    // Zero-based: with 5 first-lap and 4 normal gates, lap 1 closes at passing 4 and lap 2 at
    // passing 8.
    return g_first_lap_gates - 1 + (lap - 1) * g_normal_lap_gates;
}

// The layout entry of passing j (j >= 0).
static int layout_entry(int j)
{
    if (j < g_first_lap_gates) return g_lap_gates[j];
    return g_lap_gates[g_first_lap_gates + (j - g_first_lap_gates) % g_normal_lap_gates];
}

static int timed_passings(int from, int to)
{
    int n = 0;
    for (int j = from; j < to; j++)
        if (layout_entry(j) < LAP_GATE_UNTIMED) n++;
    return n;
}

int laptime_gate_count(const Bike *bike)
{
    return bike->gates_passed;
}

int laptime_gate_tick(const Bike *bike, int i)
{
    const int *tick = (const int *)grow_array_at(&bike->gate_ticks, i);
    return tick ? *tick : -1;
}

// Skipped passings are padded with -1, which readers take as unknown.
void laptime_set_gate_tick(Bike *bike, int i, int tick)
{
    if (i < 0 || i >= LAPTIME_MAX_GATES) return;
    GrowArray *a = &bike->gate_ticks;
    if (a->element_size == 0) grow_array_init(a, sizeof(int));
    assert(a->element_size == (int)sizeof(int));
    const int unknown = -1;
    while (a->count <= i)
        grow_array_append(a, &unknown);
    ((int *)a->data)[i] = tick;
}

// Lowering the count reopens a finished bike and drops the later ticks; raising it adds no ticks,
// so those passings read -1.
void laptime_set_gate_count(Bike *bike, int n)
{
    if (n < 0) n = 0;
    if (n < bike->gates_passed) bike->finished = 0;
    if (bike->gate_ticks.count > n) bike->gate_ticks.count = n;
    bike->gates_passed = n;
    bike->mishap = 0;
}

int laptime_lap_and_gate(const Bike *bike)
{
    if (!have_lap_layout()) return 0;
    int g = bike->gates_passed;
    if (g < g_first_lap_gates) return 0;
    return (g - g_first_lap_gates) / g_normal_lap_gates + 1;
}

// The closing gate counts as gate 1 of the next lap: with 5 and 4 gates, counts 5 and 9 both give
// 1, and 8 gives 4.
int laptime_gate_in_lap(const Bike *bike)
{
    if (!have_lap_layout()) return 0;
    int g = bike->gates_passed;
    if (g < g_first_lap_gates) return g;
    return (g - g_first_lap_gates) % g_normal_lap_gates + 1;
}

float laptime_lap_time(const Bike *bike, int a)
{
    if (!have_lap_layout()) return 0;
    int done = laptime_lap_and_gate(bike);
    // A negative lap selects the last completed one.
    if (a < 0) a = done;
    if (a <= 0 || a > done) return 0;
    int start = a == 1 ? g_race_start_tick : laptime_gate_tick(bike, lap_closing_passing(a - 1));
    int end = laptime_gate_tick(bike, lap_closing_passing(a));
    if (start == -1 || end == -1) return 0;
    return (float)((double)(end - start) * g_timestep);
}

int laptime_update_finished(Bike *bike)
{
    if (bike->finished) return 1;
    if (!have_lap_layout()) return 0;
    int f = g_finish_lap == 0 ? 0 : lap_closing_passing(g_finish_lap);
    const Bike *leader = nullptr;
    int leader_gates = 0;
    if (!g_lap_hooks.leader || !g_lap_hooks.leader(&leader, &leader_gates) || !leader) return 0;
    // leader_gates is a count and f an index, so equality means passing f is still ahead.
    if (leader_gates <= f) return 0;
    int leader_tick = laptime_gate_tick(leader, f);
    if (leader_tick == -1) return 0;
    int g = bike->gates_passed;
    int b = 0;
    if (g >= g_first_lap_gates)
        b = g_first_lap_gates - 1 +
            ((g - g_first_lap_gates) / g_normal_lap_gates) * g_normal_lap_gates;
    // b is the bike's latest lap close (count 10 gives passing 8 with 5 and 4 gates), or 0 during
    // the first lap. Equal ticks finish too, which lets the leader itself qualify.
    if (laptime_gate_tick(bike, b) >= leader_tick) bike->finished = 1;
    return bike->finished;
}

int autopilot_segment_index(int k)
{
    if (!have_lap_layout() || k <= 0) return 0;
    if (k < g_first_lap_gates) return timed_passings(0, k);
    int into_lap = (k - g_first_lap_gates) % g_normal_lap_gates;
    // Whole laps are multiplied out and only the partial lap is walked: k = 11 with 5 and 4 gates
    // adds one normal lap plus passings 9 and 10.
    return g_first_lap_timed + ((k - g_first_lap_gates) / g_normal_lap_gates) * g_normal_lap_timed +
           timed_passings(k - into_lap, k);
}
