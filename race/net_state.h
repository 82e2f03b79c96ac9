// net_state.h -- what the race reads of the race-server client, at its offline values
//
// The client fills these when it connects; offline they keep the values below, and the race
// tick, the reset, the standings and the demos take their offline paths.
#pragma once

#include "bike/rider_slots.h"

enum {
    NET_SLOT_NONE = RIDER_SLOTS, // g_net_slot: no server slot; g_net_race_slot: spectating
    NET_NUMBER_CHARS = 3,
    NET_RIDER_TEXT = 128, // bytes of each other rider-info part, its NUL included
};

// One remote rider as the server describes it; "" for a part it left out. Kept in the slot's
// own buffers (a server can send riders without end: nothing of theirs is interned).
struct NetRiderInfo {
    char bike[NET_RIDER_TEXT];
    char number[NET_NUMBER_CHARS + 1];
    char name[NET_RIDER_TEXT];
    char gear[NET_RIDER_TEXT], helmet[NET_RIDER_TEXT]; // skin data names
    char bike_graphics[NET_RIDER_TEXT], wheel_graphics[NET_RIDER_TEXT];
};

extern int g_net_socket;    // -1 offline
extern int g_net_slot;      // the player's server slot, NET_SLOT_NONE = none
extern int g_net_race_slot; // the player's grid position, NET_SLOT_NONE = spectating
extern int g_net_start_tick;
extern const char *g_net_track_name;             // the server's track folder, null offline
extern int g_net_no_arcade;                      // the server forbids arcade physics
extern int g_net_newest_state_tick[RIDER_SLOTS]; // tick of each slot's newest received state
extern int g_net_lineup[RIDER_SLOTS];            // 1 the player, 5 a remote rider, 0 none
extern NetRiderInfo g_net_rider_info[RIDER_SLOTS];
extern float g_off_course_bias;  // s, default 10
extern float g_off_course_scale; // default 1.5

// Online: a server socket is open.
inline int net_online(void)
{
    return g_net_socket != -1;
}
