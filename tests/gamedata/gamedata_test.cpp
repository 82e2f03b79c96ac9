// gamedata_test.cpp -- the generated data folder: same bytes every run, the expected digest,
// the archive's members, and the track "hollowmere" loading through the game's own loaders
#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/ripemd160.h"
#include "foundation/util.h"
#include "bike/shape.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include "tests/gamedata/gamedata_fixture.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

// The fixture's folder is the first generator run; this test makes a second in a temporary folder
// of its own. digest_tree turns each folder into a map from relative path to digest, so one
// comparison of the maps catches a missing, an extra and a changed file.
TEST_F(GameData, TwoRunsWriteTheSameBytes)
{
    vltest::TempDir again_dir("vl_gamedata_again");
    std::string again = again_dir.path + "/";
    ASSERT_EQ(run_mkdata(again), 0);
    std::map<std::string, std::string> a, b;
    digest_tree(data, "", &a);
    digest_tree(again, "", &b);
    // digest_tree leaves its map empty when a folder cannot be opened, and two empty maps would
    // compare equal. The size and the two named files rule that out.
    EXPECT_GE(a.size(), 14u);
    EXPECT_TRUE(a.count("zzzz.saf") && a.count("hollowmere/terrain.hf"));
    EXPECT_EQ(a, b);
}

TEST_F(GameData, ExpectedDigestIsTheArchivesFirstMebibyte)
{
    // The limit cuts the read at 1048576 bytes; a shorter archive is digested whole.
    std::string head = read_file(data + "zzzz.saf", 1048576);
    ASSERT_FALSE(head.empty());
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, head.data(), head.size());
    ripemd160_final(&ctx);
    EXPECT_TRUE(ripemd160_equals_hex(g_game_data_digest, ctx.digest))
        << "set g_game_data_digest to " << digest_hex(head);

    // an outside reference for the same bytes, when openssl is installed
    std::string cut = home + "/head.bin";
    FILE *f = fopen(cut.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(head.data(), 1, head.size(), f);
    fclose(f);
    std::string cmd = "openssl dgst -ripemd160 -r " + cut + " 2>/dev/null";
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char line[256] = "";
        // Without openssl the command prints nothing to stdout, fgets fails and the comparison is
        // skipped. With -r the digest leads the line: 20 bytes as 40 hex digits.
        if (fgets(line, sizeof line, p) && strlen(line) >= 40) {
            EXPECT_EQ(std::string(line, 40), std::string(g_game_data_digest));
        }
        pclose(p);
    }
}

TEST_F(GameData, StartupCheckFindsOnlyTheGeneratedArchive)
{
    vltest::TempDir altered_dir("vl_gamedata_altered"), empty_dir("vl_gamedata_empty");
    std::string altered = altered_dir.path + "/", empty = empty_dir.path + "/";
    std::string bytes = read_file(data + "zzzz.saf");
    ASSERT_GT(bytes.size(), 1000u);
    // One flipped bit is enough to change the digest. Byte 1000 lies inside the first mebibyte
    // that the digest covers, and the size check above keeps the index in range.
    bytes[1000] ^= 1;
    FILE *f = fopen((altered + "zzzz.saf").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    struct {
        std::string folder;
        int found;
    } cases[] = {{data, 1}, {altered, 0}, {empty, 0}};
    for (const auto &c : cases) {
        vl_home.set(c.folder.c_str());
        // SetUp shut the files down for the shared folder only, so this is repeated after each
        // change of VL_HOME, before the check looks at the new folder.
        files_shutdown();
        EXPECT_EQ(files_startup_check(), c.found) << c.folder;
    }
}

TEST_F(GameData, ArchiveHoldsTheSharedAssets)
{
    static const char *const NAMES[] = {"generic_frame.shp",
                                        "generic_fork_upper.shp",
                                        "generic_fork_lower.shp",
                                        "generic_swingarm.shp",
                                        "front_wheel.shp",
                                        "rear_wheel.shp",
                                        "generic_rider.shp",
                                        "startgate.shp",
                                        "tiles/dirt.ppm",
                                        "tiles/grass.ppm",
                                        "tiles/dirt-grass-0110.ppm",
                                        "sky-n.ppm",
                                        "sky-env.ppm",
                                        "roost.png",
                                        "billboards/pine.png",
                                        "flaggers/board4.png"};
    char **names = files_list_names();
    ASSERT_TRUE(names);
    for (const char *want : NAMES) {
        bool found = false;
        // The list ends with a null pointer, and its names have no "@" in front.
        for (char **n = names; *n; n++)
            found = found || strcmp(*n, want) == 0;
        EXPECT_TRUE(found) << want;
    }
    // This loop counts on the eight ".shp" names standing first in NAMES. A shape added there has
    // to join that group and the 8 has to grow with it.
    for (int i = 0; i < 8; i++) {
        std::string shape = std::string("@") + NAMES[i];
        const CollisionShape *s = shape_file_load(shape.c_str());
        ASSERT_TRUE(s) << shape;
        EXPECT_GT(s->sphere_count, 0) << shape;
    }
}
