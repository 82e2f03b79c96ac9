// race_state.cpp -- the race state the reset sets and the race's hooks
#include "race/race.h"

int g_time_limit_ticks;
int g_race_laps;
int g_halfway_lap;
int g_results_final;
int g_time_trial;
int g_best_lap_ticks;
int g_last_lap_ticks;
int g_false_start_hold;
float g_gate_spot[3];
float g_start_gate_drop[TRACK_MAX_START_GATES];
int g_view_slot;
int g_force_track_reload;
int g_practice_mode;
int g_lineup[RIDER_SLOTS];
RaceHooks g_race_hooks;
