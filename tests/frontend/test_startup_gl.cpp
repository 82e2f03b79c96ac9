// test_startup_gl.cpp -- the start-up step hands the bike and the track the model cache
#include "frontend/startup_gl.h"

#include "bike/bike_dynamics.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

// Checks that start-up connects the model cache, the shader flag and the lighting ambients to the
// bike and track code. Both hook tables are globals shared with other tests, so they are copied
// first and put back at the end.
TEST(StartupGl, FillsTheModelHooks)
{
    BikeAssetHooks bike_before = g_bike_asset_hooks;
    TrackHooks track_before = g_track_hooks;
    startup_gl_model_hooks();
    EXPECT_EQ(g_bike_asset_hooks.model_get, &model_get);
    EXPECT_EQ(g_track_hooks.model_load, &model_get);
    ASSERT_TRUE(g_bike_asset_hooks.shaders_in_use && g_track_hooks.shaders_in_use);
    // The flag changes after the hooks were filled, so they must read it when called.
    g_use_shaders = 1;
    EXPECT_EQ(g_bike_asset_hooks.shaders_in_use(), 1);
    g_use_shaders = 0;
    EXPECT_EQ(g_track_hooks.shaders_in_use(), 0);
    EXPECT_EQ(g_bike_asset_hooks.texture_load, bike_before.texture_load); // not its business

    // 0.375 and 0.125 are exact in binary, so plain equality works below.
    g_lighting.ambient[1] = 0.375f;
    g_lighting.global_ambient[2] = 0.125f;
    startup_gl_model_ambients();
    EXPECT_EQ(g_model_ambients.ambient[1], 0.375f);
    EXPECT_EQ(g_model_ambients.global_ambient[2], 0.125f);
    g_bike_asset_hooks = bike_before;
    g_track_hooks = track_before;
}
