// startup_net.h -- the race-server client's place in the main loop
#pragma once

struct MainLoop;

// Sets the loop's network_tick, race_may_tick, server_ticks and connect_requested hooks to
// the race-server client.
void startup_net_install(MainLoop *loop);
