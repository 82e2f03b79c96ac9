// race.h -- the race as the reset sets it up and the tick runs it; the race's forward calls
//
// One race runs at a time. race_reset (race/race_reset.h) sets everything below; race_tick
// then only moves it forward. The rider slots are in bike/rider_slots.h, g_race_start_tick,
// g_start_board_tick and g_finish_lap in bike/lap_progress.h, the race-server client's state in
// race/net_state.h, the lines file of the race (g_lines_skill) with the robots.
#pragma once

#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "world/track/track.h"

struct Bike;

enum {
    RACE_LAP_UNSET = 1000000, // g_halfway_lap / g_finish_lap of a timed race before they are known
    RACE_TIME_TRIAL_LAPS = 1000,
};

// ---- the race the reset set up ----

extern int g_time_limit_ticks; // 0 = laps only
extern int g_race_laps;        // laps asked for (a timed race: laps after the limit)
extern int g_halfway_lap;      // lap on which the halfway flag shows
extern int g_results_final;    // the final classification was made; the reset clears it
extern int g_time_trial;       // the race is a time trial (one rider and a ghost)
extern int g_best_lap_ticks;   // time trial: best lap so far, 0 = none
extern int g_last_lap_ticks;   // time trial: the lap just completed, 0 = none
extern int g_false_start_hold; // ticks of false-start penalty still to serve, 0 = none
extern float g_gate_spot[3];   // ft: the local rider's frame position on the grid
extern float g_start_gate_drop[TRACK_MAX_START_GATES]; // 1 raised .. 0 dropped, per start gate
extern int g_view_slot;                                // the rider slot the view follows
extern int g_force_track_reload;  // the next reset reloads the track ("forcereload")
extern int g_practice_mode;       // robots ride as "tester"
extern int g_lineup[RIDER_SLOTS]; // the menus' line-up for the next reset

// ---- calls into later subsystems, filled at start-up ----
//
// Every hook may be null. With all of them null a race runs silent and windowless on the first
// listed track with the bikes' built-in setup, and records no demo unless asked.
struct RaceHooks {
    // Loading screen: the text shown while the reset works (one frame).
    void (*loading_screen)(const char *text);

    // Engine sound: sets up the slot's voice for its new bike and bike-graphics skin (may be
    // null); frees the slot's voice; tells the voice whether this tick's demo frame was there
    // (1 present, 0 missing: the voice falls silent).
    void (*engine_voice_load)(int slot, Bike *bike, const char *bike_skin);
    void (*engine_voice_free)(int slot);
    void (*engine_voice_demo_frame)(int slot, float present);

    // Texture and model caches: start a new generation (the old track's entries go at the
    // next purge), bytes of texture memory in use, purge the older generations, evict the
    // unused models.
    void (*cache_new_generation)(void);
    unsigned long (*texture_memory)(void);
    void (*texture_purge_old)(void);
    void (*model_evict_unused)(void);

    // The free camera: placed at the position (ft) after a reset.
    void (*free_camera_place)(const float pos[3]);

    // Settings the reset reads. track_index: the "Track" choice (index into g_track_folders).
    // local_rider: the local rider's bike, "Number" and skin files (gear, helmet, bike
    // graphics, wheel graphics; null for none); 0 when unknown. setting: the value of a named
    // setup slider or the index of a named choice; 0 when there is no such setting (the
    // setter is then skipped). record_demo: the "Record Demo" setting.
    int (*track_index)(void);
    int (*local_rider)(const char **bike, const char **number, const char *skins[4]);
    int (*setting)(const char *name, double *value);
    int (*record_demo)(void);
};
extern RaceHooks g_race_hooks;
