// race_reset.h -- a new race: the roster, the starting grid, the reset and the bike setup
//
// race_reset turns whatever was running into a new race, in a fixed order: the series result
// and the learned lines of the race being left are saved, its demos and bikes released, the
// start time drawn, the track (re)loaded, the lines of the chosen skill read and pruned, every
// rider built on the grid, demos started, the standings computed once and the viewed bike given
// the player's setup. Robots draw roster entries in a shuffled order, one entry each, so no two
// robots of one race share an entry. Every random draw follows from rng_seed(g_tick).
#pragma once

#include "bike/rider_slots.h"

struct Bike;

enum {
    ROBOT_ROSTER_SIZE = 80,
    BIKE_NAME_ALIASES = 4,
    // Line-up requests, one per grid slot.
    LINEUP_DEMO_RIDER = 0,  // the next rider of the played demo
    LINEUP_LOCAL = 1,       // the local human
    LINEUP_ROBOT = 2,       // the next robot of the roster
    LINEUP_ROBOT_125 = 3,   // the next robot whose bike name contains "125"
    LINEUP_ROBOT_250 = 4,   // ... "250"
    LINEUP_REMOTE = 5,      // a remote human (online)
    LINEUP_NUMBERED = 1000, // 1000 + n: the robot with roster number n
};

// One roster robot; a skin is a data name, null for the bike's own.
struct RobotRosterEntry {
    const char *number;      // "20" .. "99"
    const char *personality; // "quillet", "pell", "dorn"
    const char *bike;        // a bike name, possibly an old one of g_bike_name_aliases
    const char *gear, *helmet, *bike_graphics, *wheel_graphics;
};
extern const RobotRosterEntry g_robot_roster[ROBOT_ROSTER_SIZE];

// Old bike names and the definitions that replace them: {old, new} pairs.
extern const char *const g_bike_name_aliases[BIKE_NAME_ALIASES][2];
// The name a bike is built under: the new name of the first pair whose old name matches, else
// name itself.
const char *race_bike_alias(const char *name);

// A new race. lineup: RIDER_SLOTS requests (above), null for a time trial; play_demo: play
// g_demo_play_path (or the default demo) and race on its track; record_demo: record the race;
// time_limit: ticks, 0 = laps only; laps: the lap count (a time trial passes 1000); skill 0-2:
// the lines file "lines_novice", "lines_amateur" or "lines_expert". When the track cannot be
// loaded the reset ends after the bikes were freed: no bike exists until the next reset.
void race_reset(const int *lineup, int play_demo, int record_demo, int time_limit, int laps,
                int skill);

// Frees every rider but slot 0 and places slot 0 two checkpoints before the lap start (a time
// trial's free lap); stops the demos.
void race_reset_free_ride(void);

// Copies the bike setup settings (g_race_hooks.setting) into the bike; a setting the hook does
// not know leaves its setter uncalled.
void race_apply_bike_setup(Bike *bike);

// Fills every hook the race answers: the track's shapes, statue grid and terrain orientation
// (race_world_install_hooks), lap progress's standings (race_standings_install_hooks) and the
// wheels' thrown dirt. Start-up calls it once in its wiring block.
void race_install(void);
