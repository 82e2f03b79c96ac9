// test_terrain_files.cpp -- loading and saving the terrain files of a track folder

#include "tests/terrain/terrain_test.h"

#include <math.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "foundation/image/image.h"
#include "foundation/ripemd160.h"

using TerrainFiles = TerrainFolder;

// A 16-bit PGM turned into PNG by netpbm's pnmtopng, not by the game's writer.
static bool write_png16(const std::string &png, int w, int h, const std::vector<uint16_t> &v)
{
    std::string pgm = png + ".pgm";
    // A maximum of 65535 makes each PGM sample two bytes, high byte first, the opposite of the
    // order in terrain.hf.
    std::string bytes = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
    for (uint16_t x : v)
        bytes += std::string{(char)(x >> 8), (char)(x & 0xff)};
    vltest::write_file(pgm, bytes);
    std::string cmd = "pnmtopng '" + pgm + "' > '" + png + "' 2>/dev/null";
    // False when the tool is absent or fails, so callers assert on it before they load the
    // picture.
    return system(cmd.c_str()) == 0;
}

// Loads the same samples by both routes and expects equal heights and digests, so the digest
// cannot depend on how the heights were stored.
TEST_F(TerrainFiles, InlineAndPngHeightsGiveTheSameFieldAndDigest)
{
    const int n = 2, samples = 9;
    std::vector<uint16_t> v = random_samples(samples * samples, 5);
    write_track(n, v);
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    // Copied out because the second load goes into the same g_terrain.
    std::vector<float> inline_heights(g_terrain->heights, g_terrain->heights + v.size());
    uint8_t inline_digest[20];
    memcpy(inline_digest, g_terrain->height_digest, 20);

    // The digest is of the samples' bytes, low byte first.
    std::string bytes;
    for (uint16_t x : v)
        bytes += std::string{(char)(x & 0xff), (char)(x >> 8)};
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.data(), bytes.size());
    ripemd160_final(&ctx);
    EXPECT_EQ(memcmp(ctx.digest, inline_digest, 20), 0);

    // A header with no colon after it has no inline samples, and the heights are then read from
    // terrain.png.
    write("terrain.hf", "2 1 0 10\n");
    ASSERT_TRUE(write_png16(path("terrain.png"), samples, samples, v));
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    for (size_t k = 0; k < v.size(); k++)
        ASSERT_EQ(g_terrain->heights[k], inline_heights[k]) << k;
    EXPECT_EQ(memcmp(g_terrain->height_digest, inline_digest, 20), 0);
    // A sample maps linearly from 0..65535 onto the header's range, here 0..10, so 32768 becomes
    // about 5.00008.
    EXPECT_FLOAT_EQ(g_terrain->heights[0], 10.0f * v[0] / 65535.0f);
}

// The 100 samples are all different, the largest being 99 * 601 = 59499, so a height taken from
// the wrong place shows up.
TEST_F(TerrainFiles, SmallPngRepeatsItsLastRowAndColumn)
{
    std::vector<uint16_t> v(100);
    for (int k = 0; k < 100; k++)
        v[k] = (uint16_t)(k * 601);
    // write_track deletes terrain.png and writes its own terrain.hf, so the header and the picture
    // of this test have to follow it.
    write_track(4, std::vector<uint16_t>(33 * 33));
    write("terrain.hf", "4 2 -5 5\n");
    ASSERT_TRUE(write_png16(path("terrain.png"), 10, 10, v));
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    ASSERT_EQ(g_terrain->samples_per_side, 33);
    for (int j = 0; j < 33; j++)
        for (int i = 0; i < 33; i++) {
            // Row 20, column 3 lies below the picture and takes row 9: sample 93, value 55893,
            // height about 3.529 in the range -5..5.
            int src = (j < 9 ? j : 9) * 10 + (i < 9 ? i : 9);
            ASSERT_FLOAT_EQ(g_terrain->heights[j * 33 + i], -5.0f + v[src] * 10.0f / 65535.0f);
        }
}

// The load still succeeds here, with every height at the low end of the header's range, unlike a
// missing shading or tile file, which fails it.
TEST_F(TerrainFiles, MissingPngGivesAFlatFieldAndSaysSo)
{
    write_track(2, std::vector<uint16_t>(81));
    write("terrain.hf", "2 1 3 7\n");
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    for (int k = 0; k < 81; k++)
        ASSERT_EQ(g_terrain->heights[k], 3.0f);
    EXPECT_TRUE(shown("terrain.png"));
}

TEST_F(TerrainFiles, ShadingFilesAndShadows)
{
    write_track(2, std::vector<uint16_t>(81));
    write("shadingx2.ppm", pnm(9, 9, 3, 77));
    write("shading.ppm", pnm(9, 9, 3, 255));
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    EXPECT_EQ(g_terrain->shading[0], 77); // shadingx2 wins, taken as stored
    EXPECT_EQ(g_terrain->shadows[40], 0); // no shadows file: lit

    // Only with shadingx2.ppm gone does the load turn to shading.ppm.
    remove(path("shadingx2.ppm").c_str());
    write("shadows.pgm", pnm(9, 9, 1, 55));
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    // The last byte of the 81 RGB samples; 255 halves to 127, rounded down.
    EXPECT_EQ(g_terrain->shading[3 * 80 + 2], 127); // halved
    // A brightness of 55 is stored as 255 - 55 = 200, so 0 means fully lit and larger values are
    // darker.
    EXPECT_EQ(g_terrain->shadows[80], 200);         // brightness inverted
}

// The map byte 200 has to be read as unsigned and then limited to 11, the last of the 12 types.
// The lookup far off the field must likewise stay inside the map.
TEST_F(TerrainFiles, TileMapBytesAreClampedToTheLastType)
{
    write_track(2, std::vector<uint16_t>(81), 12, 200);
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    EXPECT_EQ(g_terrain->tile_count, 12);
    for (int k = 0; k < 16; k++)
        ASSERT_EQ(g_terrain->tile_map[k], 11);
    EXPECT_EQ(terrain_tile_at(g_terrain, 1e9f, -1e9f), 11);
}

// Each broken track fails to load with a message the player sees, and leaves a reset record.
TEST_F(TerrainFiles, BrokenTracksFailWithAMessage)
{
    struct Case {
        const char *file;
        std::string bytes;
        const char *message;
    };
    // For n = 2 there are 81 samples, so 162 bytes are a full set and 161 one short, and the tile
    // map needs 16 bytes. The span 6e33 is itself a valid float, but times 65535 it is about
    // 3.9e38, beyond the float maximum of about 3.4e38.
    const Case cases[] = {
        {"terrain.hf", "0 1 0 10\n", "Bad height field parameters"},
        {"terrain.hf", "13 1 0 10\n", "Bad height field parameters"},
        {"terrain.hf", "2 0 0 10\n", "Bad height field parameters"},
        {"terrain.hf", "2 nan 0 10\n", "Bad height field parameters"},
        {"terrain.hf", "2 1 10 0\n", "Bad height field parameters"},
        // every height must be finite: a span this wide overflows (inf and NaN heights)
        {"terrain.hf", "2 1 -3e38 3e38\n:" + std::string(162, 'x'), "Bad height field parameters"},
        {"terrain.hf", "2 1 0 6e33\n:" + std::string(162, 'x'), "Bad height field parameters"},
        // a spacing the contact scans and the shading can use: 1/16 .. 64 ft
        {"terrain.hf", "2 0.01 0 10\n:" + std::string(162, 'x'), "Bad height field parameters"},
        {"terrain.hf", "2 0.001 0 10\n:" + std::string(162, 'x'), "Bad height field parameters"},
        {"terrain.hf", "2 65 0 10\n:" + std::string(162, 'x'), "Bad height field parameters"},
        {"terrain.hf", "2 1e30 0 10\n:" + std::string(162, 'x'), "Bad height field parameters"},
        {"terrain.hf", "2 1e38 0 10\n:" + std::string(162, 'x'), "Bad height field parameters"},
        {"terrain.hf", "2 1 0\n", "Error reading heights"},
        {"terrain.hf", "2 1 0 10\n:" + std::string(161, 'x'), "Error reading heights"},
        {"shadingx2.ppm", pnm(8, 9, 3, 1), "Bad shading dimensions (8x9)"},
        {"shadingx2.ppm", "P6\n9 9\n255\nshort", "Error reading shading"},
        {"shadows.pgm", pnm(9, 10, 1, 1), "Bad shadow dimensions (9x10)"},
        {"shadows.pgm", "P5\n9 9\n255\n", "Error reading shadows"},
        {"texturelist", "\n  \n", "No tile types"},
        {"tilemap", std::string(15, '\0'), "Error reading tile map"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // A whole good track is written first, which also deletes the optional files of earlier
        // cases, so the one replaced file is all that is wrong.
        write_track(2, std::vector<uint16_t>(81));
        write(c.file, c.bytes);
        // Several cases expect the same text, so lines from an earlier one must not be able to
        // satisfy this one.
        msg_ring_clear();
        EXPECT_EQ(terrain_load_data(g_terrain, dir.c_str()), 0);
        EXPECT_TRUE(shown(c.message));
        // A failed load leaves no heights behind, and the texture size stands at its reset value
        // of 128.
        EXPECT_EQ(g_terrain->heights, nullptr);
        EXPECT_EQ(g_terrain->texture_size, 128);
    }
    write_track(2, std::vector<uint16_t>(81));
    remove(path("terrain.hf").c_str());
    EXPECT_EQ(terrain_load_data(g_terrain, dir.c_str()), 0);
    EXPECT_TRUE(shown("Can't open"));
}

// The extremes of the accepted header still load, with finite heights at both ends.
TEST_F(TerrainFiles, WidestAcceptedHeaderLoadsFinite)
{
    const float spacings[] = {1.0f / 16, 64};
    for (float s : spacings) {
        write_track(2, {0, 65535});
        // Two samples make 4 bytes and the 158 zeros fill up the 162 that 81 samples need. The
        // span 4e33 times 65535 is about 2.6e38, which still fits a float.
        write("terrain.hf", inline_hf(2, s, -2e33f, 2e33f, std::vector<uint16_t>{0, 65535}) +
                                std::string(158, '\0'));
        ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1) << s;
        EXPECT_EQ(g_terrain->heights[0], -2e33f);
        EXPECT_TRUE(std::isfinite(g_terrain->heights[1]));
        // The tolerance is wide in absolute terms but only 1 part in 20000 of the height, leaving
        // room for float rounding.
        EXPECT_NEAR(g_terrain->heights[1], 2e33f, 1e29f);
    }
}

// A legal large header whose shading or tile files are missing fails before the big field is
// built for it (an 8193 x 8193 field is about 450 MB), saying which file is missing.
TEST_F(TerrainFiles, MissingFilesFailBeforeALargeFieldIsBuilt)
{
    const char *removed[] = {"shadingx2.ppm", "texturelist", "tilemap"};
    for (const char *file : removed) {
        SCOPED_TRACE(file);
        write_track(2, std::vector<uint16_t>(81));
        // The other files are still sized for n = 2, so the missing one has to be noticed before
        // their contents are measured against this header, or the message would be a different
        // one.
        write("terrain.hf", "12 1 0 10\n");
        remove(path(file).c_str());
        msg_ring_clear();
        EXPECT_EQ(terrain_load_data(g_terrain, dir.c_str()), 0);
        EXPECT_TRUE(shown("Can't open"));
        EXPECT_EQ(g_terrain->heights, nullptr);
    }
    // a field that cannot be allocated fails its load, not the game
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old_limit), 0);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than the limit below allows, so this part
    // is left out of its builds.
    write_track(2, std::vector<uint16_t>(81));
    write("terrain.hf", "12 1 0 10\n");
    struct rlimit small = old_limit;
    // The heights alone take 8193 * 8193 * 4 = 268500996 bytes, just over the 268435456 allowed.
    // Only the soft limit is lowered, which lets the process raise it again.
    small.rlim_cur = 256ul << 20;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &small), 0);
    msg_ring_clear();
    int loaded = terrain_load_data(g_terrain, dir.c_str());
    // The limit holds for the whole process, so it is lifted before the checks, which may allocate
    // themselves.
    setrlimit(RLIMIT_AS, &old_limit);
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(shown("Out of memory for the terrain"));
#endif
}

TEST_F(TerrainFiles, SaveAndLoadKeepHeightsWithinHalfAStep)
{
    std::vector<uint16_t> v = random_samples(33 * 33, 9);
    write_track(4, v, 3, 2);
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    terrain_deform(g_terrain, 20, 30, 9, 3.5f); // heights off the old grid, range widened
    std::mt19937 rng(3);
    // Covers the full byte range, including values above 127, whose doubled form in shading.ppm
    // does not fit a byte.
    for (int k = 0; k < 33 * 33 * 3; k++)
        g_terrain->shading[k] = (uint8_t)(rng() & 0xff);
    std::vector<float> before(g_terrain->heights, g_terrain->heights + 33 * 33);
    std::vector<uint8_t> shading(g_terrain->shading, g_terrain->shading + 33 * 33 * 3);

    g_track_folder = "saved";
    ASSERT_EQ(terrain_save(g_terrain), 1);
    float lo = g_terrain->min_height, hi = g_terrain->max_height;
    // Saving has to use the real extremes as its range: a wider one would waste steps and a
    // narrower one would cut off the deformed peak.
    EXPECT_EQ(lo, *std::min_element(before.begin(), before.end()));
    EXPECT_EQ(hi, *std::max_element(before.begin(), before.end()));

    // The tile types are made by hand and never written: bring them along.
    std::string saved = saved_folder("saved");
    std::string copy = "cp '" + path("texturelist") + "' '" + saved + "/'";
    ASSERT_EQ(system(copy.c_str()), 0);
    ASSERT_EQ(terrain_load_data(g_terrain, saved.c_str()), 1);
    // The heights are rounded to 65535 steps between lo and hi, so a range of 10 ft allows an
    // error of about 0.000076 ft. The extra 1 percent below is for float rounding.
    float half_step = (hi - lo) / 65535.0f / 2;
    for (size_t k = 0; k < before.size(); k++)
        ASSERT_NEAR(g_terrain->heights[k], before[k], half_step * 1.01f) << k;
    // Exact, because shadingx2.ppm holds the bytes as stored and is preferred on loading.
    for (size_t k = 0; k < shading.size(); k++)
        ASSERT_EQ(g_terrain->shading[k], shading[k]) << k;
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(g_terrain->tile_map[k], 2);
    // The old file reads the halved bytes doubled.
    std::string body = vltest::read_file(saved + "/shading.ppm");
    ASSERT_GE(body.size(), shading.size());
    // The pixels are the last 33 * 33 * 3 = 3267 bytes, so the header can be skipped without
    // parsing it.
    std::string pixels = body.substr(body.size() - shading.size());
    for (size_t k = 0; k < shading.size(); k++)
        ASSERT_EQ((uint8_t)pixels[k], std::min(255, 2 * shading[k]));
    g_track_folder = nullptr;
}

// When the heights cannot be written the header is not written either: the old pair stays.
TEST_F(TerrainFiles, FailedHeightSaveKeepsTheOldHeader)
{
    write_track(2, std::vector<uint16_t>(81, 1000));
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    std::string saved = saved_folder("blocked");
    // A directory with something in it stands where the picture should go, so it can be neither
    // opened for writing nor replaced by a file.
    std::string cmd = "mkdir -p '" + saved + "/terrain.png/x'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    vltest::write_file(saved + "/terrain.hf", "old header\n");
    g_track_folder = "blocked";
    msg_ring_clear();
    EXPECT_EQ(terrain_save(g_terrain), 0);
    EXPECT_TRUE(shown("terrain.png"));
    // The header holds the range that scales the picture's samples, so a new header beside old
    // heights would load as a different terrain.
    EXPECT_EQ(vltest::read_file(saved + "/terrain.hf"), "old header\n");
    struct stat st;
    // The save stops at the failed heights, so the tile map must not have appeared either.
    EXPECT_NE(stat((saved + "/tilemap").c_str(), &st), 0);
    g_track_folder = nullptr;
}
