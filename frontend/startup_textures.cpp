// startup_textures.cpp -- the texture hooks of the terrain, track and bike code, filled at start-up
#include "frontend/startup_textures.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "foundation/font/font.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "race/race.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// The world's hooks speak int ids and a plain byte count.
static int world_texture_load(const char *name)
{
    return (int)texture_load(name);
}

static unsigned long texture_memory(void)
{
    return g_texture_memory;
}

// A track change: what is loaded from now on is the new generation, and the figure the
// reset prints counts only its bytes; the old track's entries go at the reset's purge.
static void cache_new_generation(void)
{
    g_texture_generation++;
    g_model_generation++;
    g_texture_memory = 0;
}

void startup_texture_hooks(void)
{
    g_terrain_hooks.texture_load = world_texture_load;
    g_terrain_hooks.image_load = image_load;
    g_terrain_hooks.texture_memory = texture_memory;
    g_track_hooks.texture_load = world_texture_load;
    g_track_hooks.texture_memory = texture_memory;
    g_bike_asset_hooks.texture_load = texture_load;
    g_bike_asset_hooks.texture_info = texture_info_by_id;
    g_bike_asset_hooks.texture_from_text = texture_from_text;
    g_bike_asset_hooks.texture_release = texture_release;
    g_bike_hooks.texture_name = texture_name_by_id;
    g_race_hooks.cache_new_generation = cache_new_generation;
    g_race_hooks.texture_memory = texture_memory;
    g_race_hooks.texture_purge_old = texture_purge_old;
    g_race_hooks.model_evict_unused = model_evict_unused;
}
