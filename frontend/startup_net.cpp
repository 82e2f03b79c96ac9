// startup_net.cpp -- the main loop's hooks into the race-server client
#include "frontend/startup_net.h"

#include "bike/bike.h"
#include "bike/lap_progress.h"
#include "frontend/mainloop.h"
#include "race/net_client.h"

static void network_tick(MainLoop *)
{
    net_client_tick();
}

// Online the race waits for the server's first tick.
static int race_may_tick(MainLoop *)
{
    return !net_online() || g_net_server_tick > 0;
}

static int server_ticks(MainLoop *, int *server_tick, int *tick, int *race_start_tick)
{
    if (!net_online()) return 0;
    *server_tick = g_net_server_tick;
    *tick = g_tick;
    *race_start_tick = g_race_start_tick;
    return 1;
}

static int connect_requested(MainLoop *)
{
    return g_connect_host != nullptr;
}

void startup_net_install(MainLoop *loop)
{
    loop->hooks.network_tick = network_tick;
    loop->hooks.race_may_tick = race_may_tick;
    loop->hooks.server_ticks = server_ticks;
    loop->hooks.connect_requested = connect_requested;
}
