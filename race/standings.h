// standings.h -- the race order, the end of the race, course-cut penalties and "results.txt"
//
// The live list is rebuilt from the rider slots on every pass (a gate passed, a reset, a
// time-trial lap, every 512 ticks online). Once every rider is done the final classification
// is built once, with penalties, "@results.txt" is written and the points series is told.
//
// Lap arithmetic (F = g_first_lap_gates, N = g_normal_lap_gates): a rider who passed n gates
// is on lap 0 when n < F, else (n - F) / N + 1; gate index F + N (k - 1) - 1 ends lap k.
#pragma once

#include "bike/rider_slots.h"

struct Bike;

struct StandingEntry {
    int slot;  // rider slot
    int gates; // gates passed (the final list: after lost laps)
    int tick;  // tick at the last gate passed, 0 when none (the final list: plus the penalty)
};

extern StandingEntry g_standings[RIDER_SLOTS]; // live order, g_standing_count entries
extern int g_standing_count;
extern StandingEntry g_final_standings[RIDER_SLOTS]; // built once g_results_final is set
extern int g_final_standing_count;

// heapsort_records order: more gates first, then the earlier last-gate tick, then the lower
// slot. a and b point at StandingEntry records.
int race_standings_cmp(const void *a, const void *b);

// The standings pass: the live list, the halfway and finish laps of a timed race, the end of
// the race and, when every rider is done, the final classification, "@results.txt" and the
// series result. Nothing once g_results_final is set. An empty list never ends a race.
void race_update_standings(void);

// Mean ticks the riders of the live list took from gate index start (-1: the race start at
// tick 0) to gate index end, sections of normal laps averaged over every lap; 7680 (60 s)
// when no rider gives a time. Sums in 64 bits, the result clamped to int.
int race_mean_section_ticks(int start_gate, int end_gate);

// Ticks of course-cut penalty the bike has earned: every run of missed gates reached faster
// than the others' mean plus one second costs the difference. 0 for a clean ride.
int race_course_cut_ticks(const Bike *bike);

// The bike's best lap among laps 2 .. its current one (the earlier on a tie): its number, or
// 0 when there is none.
int race_best_lap(const Bike *bike);

// 1 when the bike is off course: far longer since its last gate than the rider ahead of it
// took for the next section (g_off_course_scale times, plus g_off_course_bias seconds), or
// finished. 0 otherwise.
int race_bike_is_overdue(const Bike *bike);

// Writes "@results.txt" from g_final_standings; 1 when it was saved, 0 after a message.
int race_write_results(void);

// Fills the hooks through which the bikes and robots read the standings (g_lap_hooks).
void race_standings_install_hooks(void);
