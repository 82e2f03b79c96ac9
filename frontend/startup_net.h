// startup_net.h -- what the race-server client asks the front end
#pragma once

// Fills g_net_client_hooks' questions: the "Name" text the rider info carries, the open menu
// page (the rider info is not resent from the chooser or "Bike Setup"), and whether "Arcade
// Physics" is on (the server's "no_arcade" then says it turned it off). race_reset stays
// null: the client then runs the race reset itself.
void startup_net_install(void);
