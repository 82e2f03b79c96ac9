// test_startup_textures.cpp -- the start-up step hands the world and the bikes the texture cache
#include "frontend/startup_textures.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "foundation/font/font.h"
#include "foundation/texture/texture.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

// Checks that one start-up call connects the texture cache to the terrain, track and bike hook
// tables. Some hooks are compared by address, while the memory and loading hooks are called and
// judged by their results. The four tables are globals, so they are copied first and restored
// last.
TEST(StartupTextures, FillsTheTextureHooks)
{
    TerrainHooks terrain_before = g_terrain_hooks;
    TrackHooks track_before = g_track_hooks;
    BikeAssetHooks bike_before = g_bike_asset_hooks;
    BikeHooks names_before = g_bike_hooks;
    startup_texture_hooks();
    EXPECT_EQ(g_terrain_hooks.image_load, &image_load);
    EXPECT_EQ(g_bike_asset_hooks.texture_load, &texture_load);
    EXPECT_EQ(g_bike_asset_hooks.texture_info, &texture_info_by_id);
    EXPECT_EQ(g_bike_asset_hooks.texture_from_text, &texture_from_text);
    EXPECT_EQ(g_bike_asset_hooks.texture_release, &texture_release);
    EXPECT_EQ(g_bike_hooks.texture_name, &texture_name_by_id);
    // Asserted, not just expected, because the calls below go through these pointers.
    ASSERT_TRUE(g_terrain_hooks.texture_load && g_track_hooks.texture_load);
    ASSERT_TRUE(g_terrain_hooks.texture_memory && g_track_hooks.texture_memory);
    // Set after the hooks were filled: both must report the current count, not one taken at
    // start-up.
    g_texture_memory = 12345;
    EXPECT_EQ(g_terrain_hooks.texture_memory(), 12345ul);
    EXPECT_EQ(g_track_hooks.texture_memory(), 12345ul);
    g_texture_memory = 0;
    // a name the file layer cannot open loads nothing, through either hook
    EXPECT_EQ(g_terrain_hooks.texture_load("@no/such/texture.png"), 0);
    EXPECT_EQ(g_track_hooks.texture_load("@no/such/texture.png"), 0);
    EXPECT_EQ(g_terrain_hooks.light, terrain_before.light); // not its business
    g_terrain_hooks = terrain_before;
    g_track_hooks = track_before;
    g_bike_asset_hooks = bike_before;
    g_bike_hooks = names_before;
}
