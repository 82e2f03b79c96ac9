// lap_progress.h -- gates passed, the tick of each passing, laps, lap times and the finish
//
// Gate passing j (0-based) is lap-layout entry j of g_lap_gates while j < g_first_lap_gates,
// else entry g_first_lap_gates + (j - g_first_lap_gates) mod g_normal_lap_gates: later laps
// repeat the normal lap. Passing N1 - 1 + (L - 1) * N2 closes lap L (1-based). A track without
// timing gates (g_checkpoint_count 0, or an empty normal lap) completes no laps.
#pragma once

#include "bike/bike.h"

enum {
    // A gate-tick index at or past this is refused: more passings than any race can make, so
    // a corrupt index from a demo or a peer cannot make the array grow without bound.
    LAPTIME_MAX_GATES = 1 << 20,
};

// Race state the race reset sets; read here and by the bike step.
extern int g_race_start_tick;  // tick at which the start gates drop
extern int g_start_board_tick; // tick at which the start board begins to count down
extern int g_finish_lap;       // the lap whose end finishes the race (0: the first gate)

// Calls into the race, filled at start-up; may be null (then nobody leads).
struct LapHooks {
    // The race leader (the first standings entry): its bike and the gates passed the standings
    // list for it. 0 when the standings are empty or the slot has no bike.
    int (*leader)(const Bike **bike, int *gates_passed);
    // The rider at standings place `place` (0 = the leader), as leader does; 0 when the list is
    // shorter or the slot has no bike. Robots read the second place for their lead margin.
    int (*standing)(int place, const Bike **bike, int *gates_passed);
    // Refreshes the standings after a bike passed a gate (line learning calls it).
    void (*update_standings)(void);
};
extern LapHooks g_lap_hooks;

// Gates passed.
int laptime_gate_count(const Bike *bike);
// The tick at which passing i happened; -1 when unknown, i < 0 or i past the recorded ones.
int laptime_gate_tick(const Bike *bike, int i);
// Records passing i at tick, growing the array with -1 (unknown) entries up to i. Nothing is
// set for i < 0 or i >= LAPTIME_MAX_GATES.
void laptime_set_gate_tick(Bike *bike, int i, int tick);
// Sets gates passed to n (>= 0; a negative n counts as 0): the tick array is cut to at most n
// entries, the mishap flag cleared, and the finished flag cleared when n is below the old count.
void laptime_set_gate_count(Bike *bike, int n);
// Completed laps: 0 without gates or before the first lap closes.
int laptime_lap_and_gate(const Bike *bike);
// Gates passed within the lap under way (1..N2 after the first lap), 0 without gates.
int laptime_gate_in_lap(const Bike *bike);
// Seconds of completed lap a (1-based; a < 0: the last completed lap); 0 when the lap is not
// complete or a passing tick that bounds it is unknown.
float laptime_lap_time(const Bike *bike, int a);
// The finishing rule: a bike finishes at the first lap line it crosses at or after the tick
// at which the leader closed lap g_finish_lap. Sets and returns the finished flag (0 or 1).
int laptime_update_finished(Bike *bike);
// The racing-line segment reached after k gate passings (untimed entries start none).
int autopilot_segment_index(int k);
