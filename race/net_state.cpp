// net_state.cpp -- the race-server client's state at its offline values
#include "race/net_state.h"

int g_net_socket = -1;
int g_net_slot = NET_SLOT_NONE;
int g_net_race_slot = NET_SLOT_NONE;
int g_net_start_tick;
const char *g_net_track_name;
int g_net_no_arcade;
int g_net_newest_state_tick[RIDER_SLOTS];
int g_net_lineup[RIDER_SLOTS];
NetRiderInfo g_net_rider_info[RIDER_SLOTS];
float g_off_course_bias = 10;
float g_off_course_scale = 1.5f;
