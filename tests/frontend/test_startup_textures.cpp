// test_startup_textures.cpp -- the start-up step hands the world and the bikes the texture cache
#include "frontend/startup_textures.h"

#include "tests/common/gl_test_context.h"
#include "tests/race/race_harness.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "frontend/startup_gl.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

TEST(StartupTextures, FillsTheTextureHooks)
{
    TerrainHooks terrain_before = g_terrain_hooks;
    TrackHooks track_before = g_track_hooks;
    BikeAssetHooks bike_before = g_bike_asset_hooks;
    BikeHooks names_before = g_bike_hooks;
    RaceHooks race_before = g_race_hooks;
    startup_texture_hooks();
    EXPECT_EQ(g_terrain_hooks.image_load, &image_load);
    EXPECT_EQ(g_bike_asset_hooks.texture_load, &texture_load);
    EXPECT_EQ(g_bike_asset_hooks.texture_info, &texture_info_by_id);
    EXPECT_EQ(g_bike_asset_hooks.texture_from_text, &texture_from_text);
    EXPECT_EQ(g_bike_asset_hooks.texture_release, &texture_release);
    EXPECT_EQ(g_bike_hooks.texture_name, &texture_name_by_id);
    ASSERT_TRUE(g_terrain_hooks.texture_load && g_track_hooks.texture_load);
    ASSERT_TRUE(g_terrain_hooks.texture_memory && g_track_hooks.texture_memory);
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
    g_race_hooks = race_before;
}

// ---- the race reset's cache upkeep through the start-up hooks ----

namespace
{

// Two small tracks in the home folder beside the build's generated data: each a flat 2 x 2-tile
// field, one statue with a model of the generated data and one billboard with a big picture of
// its own (made by ImageMagick), so the texture memory in use runs to megabytes.
class TwoTrackReset : public ::testing::Test
{
  protected:
    racetest::RaceHarness h;
    static const char *s_wanted; // the folder the "Track" choice names
    // put back after the test
    int gl_major = g_gl_version_major, skip = g_model_texture_skip, compress = g_texture_compress;

    static int track_index()
    {
        for (int i = 0; i < g_track_count; i++)
            if (strcmp(g_track_folders[i], s_wanted) == 0) return i;
        return -1;
    }

    void put_track(const std::string &folder, const char *statue, int picture_width)
    {
        std::string dir = h.home.home + folder + "/";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string hf = "1 4 0 10 :" + std::string(50, '\0');
        vltest::write_file(dir + "terrain.hf", hf);
        vltest::write_file(dir + "shading.ppm", "P6\n5 5\n255\n" + std::string(75, '\x80'));
        vltest::write_file(dir + "texturelist", "dirt.png\n");
        vltest::write_file(dir + "tilemap", std::string(4, '\0'));
        vltest::write_file(dir + "statues", std::string("[ 3 0 3 ] 0 @statues/") + statue +
                                                ".qm @statues/" + statue + ".png @statues/" +
                                                statue + ".shp\n");
        vltest::write_file(dir + "billboards", "[ 1 0 1 ] 2 2 @" + folder + "/big.png\n");
        std::string cmd = "convert -size " + std::to_string(picture_width) +
                          "x1024 xc:'#806040' PNG24:'" + dir + "big.png'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }

    void SetUp() override
    {
        if (!vltest::gl_test_context()) GTEST_SKIP() << "no OpenGL context";
        // the byte counts below are of whole uncompressed pictures: every mip level and a GL
        // without texture compression, whatever an earlier test's settings or gl_detect_caps
        // left
        g_gl_version_major = 1;
        g_model_texture_skip = 0;
        g_texture_compress = 1;
        put_track("smallone", "haybale", 1024);
        put_track("smalltwo", "tyrestack", 2048);
        g_learn_lines = 0;
        ASSERT_EQ(h.start_up(), 1);
        startup_texture_hooks();
        startup_gl_model_hooks();
        g_race_hooks.track_index = track_index;
    }
    void TearDown() override
    {
        h.shut_down();
        g_learn_lines = 1;
        model_evict_all_for_tests();
        texture_cache_shutdown();
        g_gl_version_major = gl_major;
        g_model_texture_skip = skip;
        g_texture_compress = compress;
    }

    static void model_evict_all_for_tests()
    {
        g_model_generation++;
        model_evict_unused();
    }

    // The MB figure of the newest "... MB texture memory used" message, -1 when none.
    static int printed_megabytes()
    {
        for (int k = 1; k <= MSG_RING_LINES; k++) {
            const char *line =
                g_msg_ring.lines[(g_msg_ring.next - k + MSG_RING_LINES) % MSG_RING_LINES];
            int mb;
            char rest[64];
            if (sscanf(line, "%d MB texture memory %63[^\n]", &mb, rest) == 2 &&
                strcmp(rest, "used") == 0)
                return mb;
        }
        return -1;
    }

    // The texture of the track's own billboard (the thrown dirt's come first), 0 when none.
    static unsigned picture_of(const char *folder)
    {
        std::string name = std::string("@") + folder + "/big.png";
        for (int i = 0; i < g_billboards.count; i++) {
            const TrackBillboard *b = (const TrackBillboard *)grow_array_at(&g_billboards, i);
            if (b->name && name == b->name) return (unsigned)b->texture;
        }
        return 0;
    }

    static bool model_cached(const char *name)
    {
        for (int i = 0; i < g_model_cache.count; i++)
            if (strcmp(model_mesh_name(*(ModelMesh **)grow_array_at(&g_model_cache, i)), name) == 0)
                return true;
        return false;
    }

    void reset_on(const char *folder)
    {
        s_wanted = folder;
        h.reset(17, {2}, 0, 0, 1);
        ASSERT_STREQ(g_track_folder, folder);
    }
};
const char *TwoTrackReset::s_wanted;

} // namespace

TEST_F(TwoTrackReset, ATrackChangeFreesTheOldTracksTexturesAndModelsAndPrintsTheCachesBytes)
{
    reset_on("smallone");
    unsigned first_picture = picture_of("smallone");
    ASSERT_NE(first_picture, 0u);
    EXPECT_TRUE(model_cached("@statues/haybale.qm"));
    // 1024 x 1024 RGB with its chain and the robot's bike: megabytes, and the figure printed is
    // the cache's own count
    EXPECT_GE(g_texture_memory, 3ul << 20);
    EXPECT_EQ(printed_megabytes(), (int)(g_texture_memory >> 20));
    unsigned long first_bytes = g_texture_memory;

    reset_on("smalltwo");
    EXPECT_EQ(texture_name_by_id(first_picture), nullptr);
    EXPECT_FALSE(glIsTexture(first_picture));
    EXPECT_FALSE(model_cached("@statues/haybale.qm"));
    EXPECT_TRUE(model_cached("@statues/tyrestack.qm"));
    // this generation counts the new track's picture (twice the size) and what it still uses
    // of the old one (the bike), not the old track's picture
    EXPECT_EQ(printed_megabytes(), (int)(g_texture_memory >> 20));
    EXPECT_GE(g_texture_memory, 6ul << 20);
    EXPECT_LT(g_texture_memory, first_bytes + (8ul << 20));

    // the same track again: nothing reloaded, nothing purged
    unsigned second_picture = picture_of("smalltwo");
    ASSERT_NE(second_picture, 0u);
    reset_on("smalltwo");
    EXPECT_NE(texture_name_by_id(second_picture), nullptr);
    EXPECT_TRUE(model_cached("@statues/tyrestack.qm"));
}
