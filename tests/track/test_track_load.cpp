// test_track_load.cpp -- loading a whole track: order, digest, failure, long name

#include "tests/common/world_test_home.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bike/shape.h"

// Shape cache stand-in: a dummy copy for every name that exists as a file.
static CollisionShape *fake_shape(const char *name)
{
    // The file is opened just to learn whether it exists, so @t/missing.shp gives null while
    // @t/a.shp gives a zeroed shape. The contents are never parsed here.
    VFile *f = vfile_open(name, "rb");
    if (!f) return nullptr;
    vfile_close(f);
    return (CollisionShape *)calloc(1, sizeof(CollisionShape));
}

// The hooks take no context argument, so their counts live at file scope and outlast a single
// test.
static int s_grid_rebuilds, s_slot_frees;
static void fake_grid_rebuild()
{
    s_grid_rebuilds++;
}
static void fake_slots_free()
{
    s_slot_frees++;
}

class TrackLoad : public TrackHome
{
  protected:
    // The base class goes first because it creates the track folder that put() writes into and
    // empties g_track_hooks. Hooks installed before it would be wiped.
    void SetUp() override
    {
        TrackHome::SetUp();
        s_grid_rebuilds = s_slot_frees = 0;
        g_track_hooks.shape_instance_new = fake_shape;
        g_track_hooks.statue_grid_rebuild = fake_grid_rebuild;
        g_track_hooks.line_slots_free = fake_slots_free;
        put_terrain();
        // Two start gates supply the two statues that stand ahead of the editable ones. Checkpoint
        // 0, timed in both lap lists, is the least that makes a valid lap layout.
        put("timing_gates", "startinggate:\n[ 2 0 2 ] 0\n[ 4 0 2 ] 0\ncheckpoints:\n"
                            "3 [ 8 0 8 ] [ 0 0 1 ]\nfirstlap:\n0\nnormallap:\n0\n");
        // Five statues share three shape names: a.shp is named three times, and missing.shp has no
        // file behind it. The digest tests rely on both.
        put("statues", "[ 3 0 3 ] 0 null null @t/a.shp\n"
                       "[ 5 0 5 ] 4 null null @t/b.shp\n"
                       "[ 6 0 6 ] 0 null null @t/a.shp\n"
                       "[ 7 0 7 ] 0 null null @t/missing.shp\n"
                       "[ 9 0 9 ] 0 null null @t/a.shp\n");
        put("a.shp", "1 0 0 0 0.5 1 2500 250\n");
        put("b.shp", "1 0 1 0 1 1 2500 250\n");
        put("lighting", "sun_vector [ 0 1 0 ]\nflare_vector [ 0 1 0 ]\n");
        put("billboards", "[ 1 0 1 ] 2 2 @tree.png\n");
        // One start board, one global flagger and one flagger, in the order the reader needs them.
        // Each takes one billboard.
        put("flaggers", "[ 1 0 1 ] [ 1 5 1 ] 2 2 1 @b0 @b1 @b2 @b3 @b4\n"
                        "[ 2 0 2 ] 1 1 @g0 @g1 @g2 @g3\n"
                        "[ 3 0 3 ] 1 1 0 -1 -1 -1 @f @y\n");
    }

    // The track is freed while the hooks are still installed, since freeing calls line_slots_free.
    // This also runs after tests that already freed the track or failed to load it, so track_free
    // has to bear a second call.
    void TearDown() override
    {
        track_free();
        TrackHome::TearDown();
    }

    // A 2 x 2-tile field (5 x 5 samples, 4 ft apart) with inline samples and one tile type.
    void put_terrain()
    {
        std::string hf = "1 4 0 10 :";
        for (int i = 0; i < 25; i++) {
            // The largest value is 24 * 2621 = 62904, which still fits in 16 bits, so the samples
            // rise without wrapping.
            unsigned v = (unsigned)(i * 2621);
            // Low byte first: sample 1 is 2621 = 0x0A3D and is stored as 3D 0A.
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
        }
        put("terrain.hf", hf);
        put("shading.ppm", "P6\n5 5\n255\n" + std::string(75, '\x80'));
        put("texturelist", "dirt.png\n");
        // One byte per tile. The count constructor is needed because a literal of null bytes would
        // convert to an empty string.
        put("tilemap", std::string(4, '\0'));
    }

    // RIPEMD-160 of the named track files one after another, by openssl(1), as 40 hex digits.
    std::string openssl_digest(const std::vector<std::string> &files)
    {
        // get() returns an empty string for a file that does not exist, so an absent name adds
        // nothing here either.
        std::string all;
        for (const std::string &f : files)
            all += get(f);
        put("all.bin", all);
        // With -r the digest is printed before the file name, so the first 40 characters of the
        // line are the hex digits.
        std::string cmd = "openssl dgst -ripemd160 -r '" + track + "/all.bin'";
        FILE *p = popen(cmd.c_str(), "r");
        // Zero-filled, so if the command prints nothing the result is 40 null characters, which
        // equal no hex digest.
        char line[256] = "";
        EXPECT_NE(fgets(line, sizeof line, p), nullptr);
        pclose(p);
        return std::string(line, 40);
    }

    static std::string hash_hex()
    {
        char hex[41];
        // Each step writes two digits and a terminator that the next step overwrites; the last
        // terminator lands in hex[40].
        for (int i = 0; i < 20; i++)
            snprintf(hex + 2 * i, 3, "%02x", g_track_hash[i]);
        return hex;
    }

    std::string load_hash()
    {
        // Whatever is loaded goes first, then the folder is named again so that the load does not
        // depend on what the free did to g_track_folder.
        track_free();
        g_track_folder = "t";
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_EQ(track_load(), 1);
        return hash_hex();
    }
};

// The digest is the race files' bytes in their fixed order; missing files are skipped, and a
// shape file used by several statues counts once.
TEST_F(TrackLoad, DigestMatchesOpensslOverFixedOrder)
{
    ASSERT_EQ(track_load(), 1);
    EXPECT_EQ(hash_hex(), openssl_digest({"terrain.hf", "texturelist", "tilemap", "timing_gates",
                                          "statues", "a.shp", "b.shp"}));
    // Neither added file was there for the first load. In the digest tileinfo falls between
    // tilemap and timing_gates, and terrain.png right after terrain.hf.
    put("tileinfo", "texture dirt.png\naddtile\n");
    put("terrain.png", "not read by this track, but digested");
    EXPECT_EQ(load_hash(),
              openssl_digest({"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                              "timing_gates", "statues", "a.shp", "b.shp"}));
}

// Each case alters one file, reloads, restores the file and reloads again, so a case never
// inherits a change from the one before.
TEST_F(TrackLoad, DigestFollowsRaceFilesOnly)
{
    const std::string base = load_hash();
    struct Case {
        const char *file;
        bool changes;
    } cases[] = {
        {"tilemap", true},     {"a.shp", true},     {"timing_gates", true}, {"lighting", false},
        {"billboards", false}, {"flaggers", false}, {"decals", false},
    };
    for (const Case &c : cases) {
        std::string old = get(c.file);
        // The fixture has no decals file, so that case creates one. Flipping the lowest bit of the
        // middle byte turns "x" into "y" and keeps the length of an existing file.
        std::string changed = old.empty() ? std::string("x") : old;
        changed[changed.size() / 2] ^= 1;
        put(c.file, changed);
        EXPECT_EQ(load_hash() != base, c.changes) << c.file;
        // A file that was absent is removed rather than written back empty, which restores the
        // folder exactly.
        if (old.empty())
            remove((track + "/" + c.file).c_str());
        else
            put(c.file, old);
        EXPECT_EQ(load_hash(), base) << c.file;
    }
}

TEST_F(TrackLoad, OrderOfObjects)
{
    ASSERT_EQ(track_load(), 1);
    // The start-gate statues come first, then the editable ones.
    EXPECT_EQ(g_statues_first_editable, 2);
    // Two start-gate statues plus five from the file; the one whose shape is missing still counts.
    EXPECT_EQ(g_statues.count, 7);
    // 2000 thrown-dirt billboards, the start board, the global flagger, one flagger.
    EXPECT_EQ(g_billboards_first_editable, TRACK_DYNAMIC_BILLBOARDS + 3);
    EXPECT_EQ(g_billboards.count, TRACK_DYNAMIC_BILLBOARDS + 4);
    EXPECT_EQ(g_billboard_order.count, 2 * g_billboards.count);
    EXPECT_EQ(g_start_board.billboard, TRACK_DYNAMIC_BILLBOARDS);
    EXPECT_EQ(g_checkpoint_count, 1);
    EXPECT_EQ(g_lens_flares.count, 1);
    EXPECT_FLOAT_EQ(g_lighting.sun_vector[1], 1);
    // One rebuild for the whole load, not one for each statue added.
    EXPECT_EQ(s_grid_rebuilds, 1);
    // The ground under a billboard sets its height; the terrain sample at (1, 1) ft.
    EXPECT_FLOAT_EQ(billboard(g_billboards_first_editable).y, terrain_height_at(g_terrain, 1, 1));
    // With no track list set, the folder name serves as the long name.
    EXPECT_STREQ(g_track_long_name, "t");
}

// A terrain that fails leaves nothing of the track behind.
TEST_F(TrackLoad, FailedTerrainLeavesNoTrack)
{
    remove((track + "/terrain.hf").c_str());
    EXPECT_EQ(track_load(), 0);
    EXPECT_EQ(g_track_folder, nullptr);
    EXPECT_EQ(g_track_long_name, nullptr);
    EXPECT_EQ(g_lens_flares.count, 0);
    // A capacity of 0 shows that the storage itself was released, not merely that the count was
    // reset.
    EXPECT_EQ(g_billboards.capacity, 0);
    EXPECT_EQ(g_statues.capacity, 0);
    EXPECT_EQ(g_checkpoint_count, 0);
    EXPECT_EQ(g_terrain->heights, nullptr);
}

TEST_F(TrackLoad, FreeReleasesEverything)
{
    ASSERT_EQ(track_load(), 1);
    track_free();
    EXPECT_EQ(g_billboards.capacity, 0);
    EXPECT_EQ(g_billboard_order.capacity, 0);
    EXPECT_EQ(g_statues.capacity, 0);
    EXPECT_EQ(g_flaggers.capacity, 0);
    EXPECT_EQ(g_lens_flares.capacity, 0);
    EXPECT_EQ(g_statue_grid[0].capacity, 0);
    EXPECT_EQ(g_checkpoints, nullptr);
    EXPECT_EQ(g_lap_gates, nullptr);
    // A lower bound, because the counter has been running since SetUp and includes calls made
    // during the load.
    EXPECT_GE(s_slot_frees, 1);
    EXPECT_EQ(g_terrain->heights, nullptr);
}

TEST_F(TrackLoad, LongNameFromTrackList)
{
    // The wanted folder is second in the list, so taking the first entry would fail the test.
    const char *folders[] = {"other", "t"};
    const char *names[] = {"Other Place", "Test Valley"};
    g_track_folders = folders;
    g_track_long_names = names;
    g_track_count = 2;
    EXPECT_EQ(track_load(), 1);
    EXPECT_STREQ(g_track_long_name, "Test Valley");
    // The arrays are locals of this test, so the globals must let go of them before it returns and
    // TearDown runs. The checks above are EXPECTs, so a failure does not skip this.
    g_track_folders = g_track_long_names = nullptr;
    g_track_count = 0;
}

// The name ends at a carriage return, newline, null byte or end of file, whichever comes first,
// and is cut to TRACK_DESC_MAX characters.
TEST_F(TrackLoad, DescFirstLine)
{
    struct Case {
        std::string text, name;
    } cases[] = {
        {"Hollow Run\r\nsecond line\n", "Hollow Run"},
        {"Plain\n", "Plain"},
        {"No end", "No end"},
        {std::string("Nul") + '\0' + "after", "Nul"},
        {std::string(300, 'x'), std::string(TRACK_DESC_MAX, 'x')},
    };
    char out[TRACK_DESC_MAX + 1];
    for (const Case &c : cases) {
        put("desc", c.text);
        EXPECT_EQ(track_desc_read("t", out, sizeof out), 1);
        EXPECT_EQ(std::string(out), c.name);
    }
    // The desc file still holds the 300 x's of the last case. Five bytes leave room for four
    // characters and the terminator, and a cut name still counts as success.
    char small[5];
    EXPECT_EQ(track_desc_read("t", small, sizeof small), 1);
    EXPECT_STREQ(small, "xxxx");
    // An unknown folder returns 0 and also empties the buffer, which held the previous name.
    EXPECT_EQ(track_desc_read("nowhere", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}
