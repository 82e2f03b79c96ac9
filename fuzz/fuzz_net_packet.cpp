// fuzz_net_packet.cpp -- the race server's datagrams as the client reads them
//
// Input: the client's state (byte 0) and server slot (byte 1) to start from, then datagrams,
// each a 2-byte little-endian length and that many bytes. After each one the client's tables
// must still index inside themselves.
#include "fuzz/fuzz_common.h"

#include "bike/bike.h"
#include "race/net_client.h"
#include "world/track/track.h"

static const int STATES[8] = {NET_CONNECTING, NET_VERSION_OK, NET_TRACK_KNOWN, NET_RIDER_INFOS,
                              NET_SET_UP,     NET_RACING,     NET_NEW_RACE,    NET_FAILED};
static const char *TRACKS[1] = {"hollowmere"};

static void no_reset(const int *, int, int) {}

static void check_client(void)
{
    fuzz_check(g_net_slot >= 0 && g_net_slot <= NET_SLOT_NONE);
    fuzz_check(g_net_race_slot >= 0 && g_net_race_slot <= NET_SLOT_NONE);
    fuzz_check(g_net_last_info_slot >= 0 && g_net_last_info_slot <= NET_SLOT_NONE);
    fuzz_check(g_net_rx_pending.count <= NET_RX_WINDOW);
    fuzz_check(g_net_newest_server_tick >= 0 && g_net_newest_server_tick <= NET_TICK_MAX);
    fuzz_check(g_net_laps >= 0 && g_net_laps <= 1000);
    fuzz_check(g_net_time_limit >= 0 && g_net_time_limit <= NET_TICK_MAX);
    for (int s = 0; s < RIDER_SLOTS; s++) {
        fuzz_check(g_net_lag_ticks[s] >= 0 && g_net_lag_ticks[s] <= NET_LAG_MAX);
        fuzz_check(memchr(g_net_rider_info[s].name, 0, sizeof g_net_rider_info[s].name));
        fuzz_check(memchr(g_net_rider_info[s].number, 0, sizeof g_net_rider_info[s].number));
    }
}

// One datagram from the server, then the checks.
static void take_datagram(const uint8_t *bytes, size_t count)
{
    if (count >= 1) net_handle_datagram(bytes, (int)count);
    check_client();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    fuzz_root();
    net_client_reset();
    g_track_folders = TRACKS;
    g_track_count = 1;
    g_net_client_hooks.race_reset = no_reset;
    g_net_state = STATES[data[0] % 8];
    g_net_slot = data[1] % (RIDER_SLOTS + 1);
    g_net_race_id = data[0] >> 3;
    g_tick = 1000;
    fuzz_each_datagram(data, size, 2, NET_DATAGRAM_MAX, take_datagram);
    net_client_reset();
    return 0;
}
