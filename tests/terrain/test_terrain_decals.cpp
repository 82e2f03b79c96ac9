// test_terrain_decals.cpp -- the decal index against brute force, and the "decals" file

#include "tests/terrain/terrain_gl_test.h"

#include <math.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using TerrainDecals = TerrainFolder;
using TerrainDecalsGl = TerrainGl;

// The record carries its sine and cosine beside the angle, so both are filled from the same value
// here; a decal with a changed angle needs them worked out again.
static TerrainDecal make_decal(float x, float z, float angle, float size, float aspect)
{
    TerrainDecal d = {};
    d.x = x, d.z = z, d.angle = angle, d.size = size, d.aspect = aspect;
    d.sin = sinf(angle), d.cos = cosf(angle);
    d.name = string_intern("@decals/d1.png");
    return d;
}

// Cell range of a box by the rule: floor(coordinate / world * 8), clamped.
static int cell_of(float v, float world)
{
    // With a 64 ft world a cell is 8 ft: 20 gives 2, -5 gives floor(-0.625) = -1 and clamps to 0,
    // and 69 gives 8, which clamps to 7. Positions off the field thus belong to the border cells.
    double c = floor((double)v / world * 8);
    return (int)std::max(0.0, std::min(7.0, c));
}

// Goes through the decals in index order, so the answer is ascending and free of duplicates. The
// tests compare whole vectors, which holds terrain_decals_in_rect to the same order and
// uniqueness.
static std::vector<int> brute_force(const TerrainField *t, const std::vector<bool> &present,
                                    float x0, float z0, float x1, float z1)
{
    float w = t->world_size;
    int qc0 = cell_of(x0, w), qc1 = cell_of(x1, w), qr0 = cell_of(z0, w), qr1 = cell_of(z1, w);
    std::vector<int> out;
    for (int k = 0; k < t->decals.count; k++) {
        if (!present[k]) continue;
        const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&t->decals, k);
        // Half extents of the upright box around the rotated picture, taken from the angle and not
        // from the stored sine and cosine. Size 10 and aspect 2 at angle 0 give hx = 10 and hz =
        // 5.
        double hx =
            fabs(cos(d->angle) * d->size * d->aspect / 2) + fabs(sin(d->angle) * d->size / 2);
        double hz =
            fabs(cos(d->angle) * d->size / 2) + fabs(sin(d->angle) * d->size * d->aspect / 2);
        int c0 = cell_of((float)(d->x - hx), w), c1 = cell_of((float)(d->x + hx), w);
        int r0 = cell_of((float)(d->z - hz), w), r1 = cell_of((float)(d->z + hz), w);
        // The overlap is judged on cells with both ends included, so a decal that merely shares a
        // cell with the rectangle is expected in the answer even when its box does not touch it.
        if (c1 >= qc0 && c0 <= qc1 && r1 >= qr0 && r0 <= qr1) out.push_back(k);
    }
    return out;
}

// Copies the answer into a vector, so a comparison covers count, order and values at once and does
// not lean on the returned array afterwards.
static std::vector<int> query(TerrainField *t, float x0, float z0, float x1, float z1)
{
    const GrowArray *a = terrain_decals_in_rect(t, x0, z0, x1, z1);
    const int *v = (const int *)a->data;
    return std::vector<int>(v, v + a->count);
}

// Runs the same random comparison after adding, after removing and after a rebuild, since each of
// these changes the cells in its own way.
TEST_F(TerrainDecals, IndexAnswersLikeBruteForceAfterRemovalsAndRebuild)
{
    write_track(5, std::vector<uint16_t>(65 * 65));
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    TerrainField *t = g_terrain;
    float w = t->world_size; // 64 ft
    std::mt19937 rng(1234);
    auto uni = [&rng](float lo, float hi) {
        return lo + (hi - lo) * (float)(rng() % 100000) / 100000.0f;
    };
    std::vector<bool> present;
    // Centres reach 5 ft past every edge and sizes go up to 20, so some boxes hang over the border
    // and exercise the clamping.
    for (int k = 0; k < 60; k++) {
        TerrainDecal d = make_decal(uni(-5, w + 5), uni(-5, w + 5), uni(-3.2f, 3.2f), uni(0.5f, 20),
                                    uni(0.2f, 4));
        // The index takes a decal by its position in the array, so the record has to be appended
        // before it is added to the cells.
        grow_array_append(&t->decals, &d);
        terrain_decal_index_add(t, k);
        present.push_back(true);
    }
    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        for (int q = 0; q < 200; q++) {
            // Rectangles may begin 20 ft outside the field and are up to half the world wide. The
            // generator is shared, so each call of check goes on to new ones.
            float x0 = uni(-20, w + 20), z0 = uni(-20, w + 20);
            float x1 = x0 + uni(0, w / 2), z1 = z0 + uni(0, w / 2);
            ASSERT_EQ(query(t, x0, z0, x1, z1), brute_force(t, present, x0, z0, x1, z1))
                << x0 << "," << z0 << " " << x1 << "," << z1;
        }
        // A rectangle wholly outside still clamps to the corner cell 0, 0, so the right answer is
        // whatever lies in that cell, not necessarily nothing.
        EXPECT_EQ(query(t, -100, -100, -90, -90), brute_force(t, present, -100, -100, -90, -90));
    };
    check("after adding");
    // Takes out decals 0, 7 and so on up to 56. Their records stay in the array, so the indices of
    // the others remain valid and only the present flags tell brute_force to skip them.
    for (int k = 0; k < 60; k += 7) {
        terrain_decal_index_remove(t, k);
        present[k] = false;
    }
    check("after removals");
    // Deleting decal 3 and rebuilding renumbers the rest.
    TerrainDecal *base = (TerrainDecal *)t->decals.data;
    // With 60 decals this moves the 56 records 4..59 down to 3..58; the count drops afterwards
    // because the length is worked out from the old one.
    memmove(&base[3], &base[4], sizeof(TerrainDecal) * (size_t)(t->decals.count - 4));
    t->decals.count--;
    // The rebuild starts from the array, where the decals removed from the index still have their
    // records, so all of them are expected back.
    present.assign((size_t)t->decals.count, true);
    terrain_decal_index_rebuild(t);
    check("after a rebuild");
    // A cell left over from before the rebuild could still hold 59, which is now past the end of
    // the 59 records.
    for (const GrowArray &cell : t->decal_cells) {
        const int *v = (const int *)cell.data;
        for (int k = 0; k < cell.count; k++)
            EXPECT_LT(v[k], t->decals.count);
    }
}

// The box 9..11 lies within one 8 ft cell, so that cell takes the same index twice. One removal
// must leave the other entry, and the query must report it once.
TEST_F(TerrainDecals, RemovingADecalAddedTwiceRemovesOneOccurrence)
{
    write_track(5, std::vector<uint16_t>(65 * 65));
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    TerrainDecal d = make_decal(10, 10, 0, 2, 1);
    grow_array_append(&g_terrain->decals, &d);
    terrain_decal_index_add(g_terrain, 0);
    terrain_decal_index_add(g_terrain, 0);
    terrain_decal_index_remove(g_terrain, 0);
    EXPECT_EQ(query(g_terrain, 9, 9, 11, 11), std::vector<int>{0});
}

// A decal of size 10, aspect 2 and angle 0 covers 20 feet along x and 10 along z; rotated a
// quarter turn, the other way round.
TEST_F(TerrainDecals, BoxFollowsSizeAspectAndAngle)
{
    float box[4];
    TerrainDecal d = make_decal(50, 60, 0, 10, 2);
    terrain_decal_box(&d, box);
    // The box is ordered min x, min z, max x, max z: here 40, 55, 60, 65.
    EXPECT_FLOAT_EQ(box[2] - box[0], 20);
    EXPECT_FLOAT_EQ(box[3] - box[1], 10);
    d = make_decal(50, 60, (float)M_PI / 2, 10, 2);
    terrain_decal_box(&d, box);
    // The cosine of a float quarter turn is not exactly zero, hence the tolerance.
    EXPECT_NEAR(box[2] - box[0], 10, 1e-4);
    EXPECT_NEAR(box[3] - box[1], 20, 1e-4);
}

// A record is x and z in brackets, then angle, size, aspect and name. Records 2 to 5 fail in turn
// on an overflowing coordinate, a zero size, a negative aspect and a name that climbs out of the
// folder.
TEST_F(TerrainDecals, FileRoundTripDropsBadRecordsAndKeepsEveryName)
{
    write_track(5, std::vector<uint16_t>(65 * 65));
    // 8 characters of folder, 1011 of n and 4 of extension make 1023, a length that must come
    // through load and save uncut.
    std::string long_name = "@decals/" + std::string(1023 - 12, 'n') + ".png";
    ASSERT_EQ(long_name.size(), 1023u);
    write("decals", "[ 10 12 ] 0.5 4 2 @decals/mud1.png\n"
                    "[ 1e999 12 ] 0 4 2 @decals/bad.png\n"
                    "[ 10 12 ] 0 0 2 @decals/zero.png\n"
                    "[ 10 12 ] 0 4 -1 @decals/negative.png\n"
                    "[ 10 12 ] 0 4 1 ../../etc/passwd\n"
                    "[ 30 40 ] -1.25 8 0.5 @decals/missing.png\n"
                    "[ 5 6 ] 0 1 1 " +
                        long_name + "\n");
    ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
    TerrainField *t = g_terrain;
    ASSERT_EQ(t->decals.count, 3);
    // The messages number records from 1 as they stand in the file, while the decals kept, records
    // 1, 6 and 7, close up to positions 0, 1 and 2.
    EXPECT_TRUE(shown("record 2 dropped"));
    EXPECT_TRUE(shown("record 3 dropped"));
    EXPECT_TRUE(shown("record 4 dropped"));
    EXPECT_TRUE(shown("record 5 dropped"));
    const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&t->decals, 0);
    EXPECT_FLOAT_EQ(d->x, 10);
    EXPECT_FLOAT_EQ(d->sin, sinf(0.5f));
    EXPECT_STREQ(d->name, "@decals/mud1.png");
    EXPECT_EQ(query(t, 31, 41, 31, 41), std::vector<int>{1});

    // terrain_save takes its target from this global, which is set back to null at the end so that
    // it does not carry over into other tests.
    g_track_folder = "saved";
    ASSERT_EQ(terrain_save(t), 1);
    std::ifstream in(saved_folder("saved") + "/decals");
    std::stringstream text;
    text << in.rdbuf();
    // The writer's form differs from the input: no blanks inside the brackets and six decimals.
    // The order is kept and the dropped records are gone.
    EXPECT_EQ(text.str(), "[10.000000 12.000000] 0.500000 4.000000 2.000000 @decals/mud1.png\n"
                          "[30.000000 40.000000] -1.250000 8.000000 0.500000 "
                          "@decals/missing.png\n"
                          "[5.000000 6.000000] 0.000000 1.000000 1.000000 " +
                              long_name + "\n");
    g_track_folder = nullptr;
}

// A dot in a folder name does not count, so a file name without an extension gives an empty
// result. The last case keeps a stem of 1021 characters and adds 10, showing that the result is
// not cut at the length of the input.
TEST_F(TerrainDecals, CompanionNamesTakeTheLastDotOfTheFileName)
{
    EXPECT_EQ(terrain_companion_name("@decals/mud.png", "_tnorm.png"), "@decals/mud_tnorm.png");
    EXPECT_EQ(terrain_companion_name("@dir.v2/mud", "_tnorm.png"), "");
    EXPECT_EQ(terrain_companion_name("@a.b/c.d.ppm", "_tspec.ppm"), "@a.b/c.d_tspec.ppm");
    std::string long_name = "@" + std::string(1020, 'x') + ".png";
    EXPECT_EQ(terrain_companion_name(long_name.c_str(), "_tnorm.png").size(), 1021u + 10);
}

// A picture the cache cannot give keeps its decal: indexed, not drawn, written back.
TEST_F(TerrainDecalsGl, MissingPictureSurvivesLoadAndSave)
{
    write_track(5, std::vector<uint16_t>(65 * 65));
    write("decals", "[ 10 12 ] 0 4 2 @decals/missing.png\n[ 20 22 ] 0 4 2 @decals/d2.png\n");
    // The picture ends up as pixels in mode 1 and as a texture in mode 3, so the missing one is
    // checked on both paths.
    for (int mode : {1, 3}) {
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), mode), 1);
        ASSERT_EQ(g_terrain->decals.count, 2);
        const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&g_terrain->decals, 0);
        EXPECT_EQ(d->pixels, nullptr);
        EXPECT_EQ(d->texture, 0);
        const TerrainDecal *e = (const TerrainDecal *)grow_array_at(&g_terrain->decals, 1);
        EXPECT_TRUE(mode == 1 ? e->pixels != nullptr : e->texture != 0);
        // The missing decal covers x 6..14 and the other 16..24, which share no cell, so the point
        // query can answer with 0 alone.
        EXPECT_EQ(query(g_terrain, 10, 12, 10, 12), std::vector<int>{0});
        EXPECT_TRUE(shown("missing"));
    }
    g_track_folder = "saved";
    ASSERT_EQ(terrain_save(g_terrain), 1);
    g_track_folder = nullptr;
    std::ifstream in(saved_folder("saved") + "/decals");
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("@decals/missing.png"), std::string::npos);
}

// The marks of terrain_decal_invalidate against the slots' areas worked out here.
TEST_F(TerrainDecalsGl, InvalidateMarksExactlyWhatTheBoxTouches)
{
    write_track(7, std::vector<uint16_t>(257 * 257));
    g_ground_texture_skip = 0;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 1), 1);
    TerrainField *t = g_terrain;
    t->camera_cell[0] = 100, t->camera_cell[1] = 60;
    t->frame_counter = 77;
    // Cleared after the load so that the 77 checked at the end can only come from the
    // invalidation.
    for (int b = 0; b < 4; b++)
        t->block_state[b] = 0;
    // The box comes to about 65.98..74.62 in x and 46.70..53.70 in z, small enough to leave many
    // slots of the fine rings untouched.
    TerrainDecal d = make_decal(70.3f, 50.2f, 0.3f, 5, 1.5f);
    grow_array_append(&t->decals, &d);
    terrain_decal_invalidate(t, 0);
    float box[4];
    terrain_decal_box(&d, box);
    for (int k = 0; k < 6; k++) {
        // Slots are 2 ft wide in ring 0 and double per ring up to 64 ft in ring 5. Window starts
        // count in slots, so multiplying by the span gives feet.
        int span = 2 << k;
        int sx = terrain_ring_window_start(t, k, 100), sz = terrain_ring_window_start(t, k, 60);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                double x0 = (sx + c) * span, z0 = (sz + r) * span;
                // Edges that just meet count as touching. Rows of ring_dirty run along z and
                // columns along x, both counted from the window's start.
                bool touch = box[2] / 1.0 >= x0 && box[0] <= x0 + span && box[3] >= z0 &&
                             box[1] <= z0 + span;
                EXPECT_EQ(t->ring_dirty[k][r][c], touch ? 77 : 0) << k << " " << r << " " << c;
            }
    }
    EXPECT_EQ(t->block_state[0], 77); // a 128-tile field has one block
}
