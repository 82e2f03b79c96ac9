// rider_slots.h -- the 160 rider slots of a race: each slot's bike and what drives it
//
// The race reset fills the slots and the race tick walks them in slot order; the robots, the
// standings, the demos and the drawing read them. A slot without a bike holds null.
#pragma once

struct Bike;

enum {
    RIDER_SLOTS = 160, // every rider table has this many entries
};

// What drives a slot's bike.
enum RiderKind {
    RIDER_LOCAL = 0,  // the human at this machine
    RIDER_REMOTE = 1, // a remote rider online, a replayed demo rider or the time-trial ghost
    RIDER_ROBOT = 2,
};

extern Bike *g_bikes[RIDER_SLOTS];    // owned by the race reset, null = empty slot
extern int g_bike_kinds[RIDER_SLOTS]; // RiderKind of each slot; a reset leaves empty slots 1
