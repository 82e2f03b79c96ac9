// main.cpp -- program entry: start-up in its fixed order, then shut-down
//
// Start-up joins here as its pieces land. Until the window, menus and races exist, the program
// finds the game data, lists the tracks, loads the chosen track once to prove it whole and
// reports it, then shuts down.
#include <stdio.h>
#include <string.h>

#include "bike/autopilot.h"
#include "foundation/files/files.h"
#include "foundation/util.h"
#include "frontend/track_scan.h"
#include "race/race_world.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

static const char DEFAULT_TRACK[] = "hollowmere"; // the "track" setting's default

// The "Track" choice starts on the first listed track and moves to the setting's when listed.
static const char *chosen_track(void)
{
    for (int i = 0; i < g_track_count; i++)
        if (strcmp(g_track_folders[i], DEFAULT_TRACK) == 0) return g_track_folders[i];
    return g_track_folders[0];
}

// Loads the chosen track, reports its long name and digest, and releases it. 0 when it would
// not load.
static int report_track(void)
{
    const char *folder = chosen_track();
    g_track_folder = folder;
    if (!track_load()) {
        fprintf(stderr, "Can't load track %s\n", folder);
        return 0;
    }
    char hex[2 * sizeof g_track_hash + 1];
    for (size_t i = 0; i < sizeof g_track_hash; i++)
        snprintf(hex + 2 * i, 3, "%02x", g_track_hash[i]);
    vokl_log("Track %s (%s): digest %s\n", g_track_long_name, folder, hex);
    printf("Track %s (%s): digest %s\n", g_track_long_name, folder, hex);
    track_free();
    return 1;
}

int main(int, char **)
{
    if (!files_startup_check()) {
        vokl_message_box("Problem starting Velloran", "Can't find game data\n");
        return 0;
    }
    msg_ring_clear();
    if (!track_scan()) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    race_world_install_hooks();
    autopilot_install_hooks();
    int ok = report_track();
    track_scan_free();
    vokl_log(nullptr);
    return ok ? 0 : 1;
}
