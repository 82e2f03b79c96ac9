// fuzz_net_riders.cpp -- a race server's track, rider list and grid reaching the real race
// reset: the generated track, every rider's bike built and placed, then a few race ticks
//
// Input as for net_packet: byte 0 the client's server slot, then datagrams, each a 2-byte
// little-endian length and that many bytes; the client starts with its version accepted. The
// client's socket is a real one on the loopback; what it sends goes to a socket of this target
// (the "server"), which is emptied after every input. Afterwards every bike stands at a finite
// place and the tables index inside themselves.
#include "fuzz/fuzz_common.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "foundation/files/files.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/net_udp.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/race_tick.h"
#include "race/race_world.h"
#include "race/standings.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <arpa/inet.h>
#include <math.h>
#include <sys/socket.h>
#include <unistd.h>

enum { RACE_TICKS = 8 };

static const char *TRACKS[1] = {"hollowmere"}, *LONG_NAMES[1] = {"Hollowmere"};
static int s_server = -1;        // the stand-in server's socket, bound on the loopback
static UdpAddress s_server_addr; // its address

static void open_server(void)
{
    s_server = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s_server < 0 || bind(s_server, (sockaddr *)&a, sizeof a) != 0 ||
        getsockname(s_server, (sockaddr *)&a, &len) != 0)
        fuzz_fail("cannot bind the stand-in server on the loopback");
    s_server_addr.length = (int)sizeof a;
    s_server_addr.addr = a;
}

static void drain_server(void)
{
    uint8_t buf[2048];
    while (recv(s_server, buf, sizeof buf, 0) >= 0) {
    }
}

static void check_riders(void)
{
    fuzz_check(g_net_slot >= 0 && g_net_slot <= NET_SLOT_NONE);
    fuzz_check(g_net_race_slot >= 0 && g_net_race_slot <= NET_SLOT_NONE);
    fuzz_check(g_net_last_info_slot >= 0 && g_net_last_info_slot <= NET_SLOT_NONE);
    fuzz_check(g_view_slot >= 0 && g_view_slot < RIDER_SLOTS);
    for (int s = 0; s < RIDER_SLOTS; s++) {
        fuzz_check(memchr(g_net_rider_info[s].name, 0, sizeof g_net_rider_info[s].name));
        fuzz_check(memchr(g_net_rider_info[s].number, 0, sizeof g_net_rider_info[s].number));
        Bike *b = g_bikes[s];
        if (!b) continue;
        for (dBodyID body : b->body) {
            if (!body) continue;
            const dReal *p = dBodyGetPosition(body);
            fuzz_check(isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]));
        }
    }
}

static void free_bikes(void)
{
    for (int s = 0; s < RIDER_SLOTS; s++) {
        if (g_bikes[s]) bike_destroy(g_bikes[s]);
        g_bikes[s] = nullptr;
        g_bike_kinds[s] = RIDER_REMOTE;
    }
    g_standing_count = 0;
}

// One datagram from the server, then the checks.
static void take_datagram(const uint8_t *bytes, size_t count)
{
    if (count >= 1) net_handle_datagram(bytes, (int)count);
    check_riders();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready;
    if (!ready) {
        fuzz_root();
        // the track, bikes and statues come from the generated game data, as in a race
        setenv("VL_HOME", VL_GAME_DATA, 1);
        files_shutdown();
        static TerrainField field; // the one terrain the track loads into
        g_terrain = &field;
        robot_install();
        race_install();
        physics_world_create();
        open_server();
        ready = 1;
    }
    if (size < 1) return 0;
    net_client_reset();
    g_track_folders = TRACKS;
    g_track_long_names = LONG_NAMES;
    g_track_count = 1;
    g_net_client_hooks = NetClientHooks{}; // the real race reset
    g_net_socket = net_udp_open();
    if (g_net_socket < 0) fuzz_fail("cannot open the client's socket");
    g_net_server_addr = s_server_addr;
    g_net_state = NET_VERSION_OK;
    g_net_slot = data[0] % RIDER_SLOTS;
    g_tick = 1000;
    fuzz_each_datagram(data, size, 1, NET_DATAGRAM_MAX, take_datagram);
    if (g_net_state == NET_SET_UP || g_net_state == NET_RACING)
        for (int t = 0; t < RACE_TICKS; t++)
            race_tick();
    check_riders();
    drain_server();
    free_bikes();
    net_client_reset(); // closes the client's socket
    return 0;
}
