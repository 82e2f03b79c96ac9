// track_common.cpp -- the track's shared state and the small helpers of its files

#include "world/track/track_local.h"

#include <math.h>

#include <string>

#include "foundation/files/vfile.h"
#include "foundation/util.h"

// Defines the track state that no single reader owns, and the helpers the readers share for paths,
// names, textures and lists. Static storage starts zeroed, so a hook nobody has filled is null,
// and the helpers here test a hook before calling it.
TrackHooks g_track_hooks;
const char **g_track_folders;
const char **g_track_long_names;
int g_track_count;
const char *g_track_long_name;
int g_terrain_render_method;
uint8_t g_track_hash[20];
int g_track_map_texture;
GrowArray g_statue_grid[STATUE_GRID_SIDE * STATUE_GRID_SIDE];

// ---- helpers shared with the other track files ----

std::string track_file_path(const char *folder, const char *name)
{
    // Folder "x" and name "statues" give "@x/statues".
    std::string path = "@";
    path += folder;
    path += "/";
    path += name;
    return path;
}

int track_name_ok(const char *name, const char *file)
{
    // Just one leading '@' is skipped: "@sky-n.ppm" is checked as "sky-n.ppm", while in "@@a" the
    // second '@' still reaches the check.
    if (vfile_data_name_ok(name[0] == '@' ? name + 1 : name)) return 1;
    msg_print("Bad name '%.200s' in '%s'\n", name, file);
    return 0;
}

const char *track_intern(const char *name)
{
    return name ? string_intern(name) : nullptr;
}

int track_texture_load(const char *name)
{
    if (!name || !g_track_hooks.texture_load) return 0;
    return g_track_hooks.texture_load(name);
}

void track_log_texture_memory(const char *stage)
{
    if (track_verbosity() < 1 || !g_track_hooks.texture_memory) return;
    vokl_log("%lu bytes texture memory used after %s creation\n", g_track_hooks.texture_memory(),
             stage);
}

int track_array_append(GrowArray *array, const void *element)
{
    // The count has already grown on success, so the new element is the last one; -1 can't be
    // mistaken for an index.
    if (!vokl_array_append(array, element)) return -1;
    return array->count - 1;
}

int track_verbosity(void)
{
    return g_verbosity;
}

int track_all_finite(const float *values, int count)
{
    for (int i = 0; i < count; i++)
        if (!isfinite(values[i])) return 0;
    return 1;
}

int track_all_placeable(const float *values, int count)
{
    // The limit itself passes, on either side of zero.
    for (int i = 0; i < count; i++)
        if (!(fabsf(values[i]) <= TRACK_PLACE_LIMIT_FEET)) return 0; // NaN fails too
    return 1;
}
