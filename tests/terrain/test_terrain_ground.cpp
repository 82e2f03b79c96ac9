// test_terrain_ground.cpp -- ground textures on Mesa: scrolling, render order, the three modes

#include "tests/terrain/terrain_gl_test.h"
#include "world/terrain/terrain_gl_local.h"

#include <math.h>

using TerrainGround = TerrainGl;

// Runs the ground-texture update on a live GL context and checks the ring and block textures by
// reading their bytes back. A typical test writes a field into the fixture's folder, sets globals
// such as g_ground_texture_skip, loads in a render mode (1 software, 2 copy, 3 framebuffer),
// places the camera, runs settle until no work is pending, then takes texture ids from g_terrain
// and compares pixels. The camera has to be placed before settle, because the ring windows follow
// it. The field and its settings are shared globals, so the tests that go through several modes
// free the field at the end of each pass.
static std::vector<uint8_t> texture_rgb(int id, int level = 0)
{
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> px((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// Takes the position in samples and scales it by spacing, so dividing camera_pos by spacing gives
// the samples back. It leaves camera_cell alone, so an update has to run before the ring windows
// are read for the new place.
static void place_camera(TerrainField *t, float sx, float sz)
{
    t->camera_pos[0] = sx * t->spacing, t->camera_pos[1] = 50, t->camera_pos[2] = sz * t->spacing;
    t->view_dir[0] = 0, t->view_dir[1] = -1, t->view_dir[2] = 0;
}

// Frames until no ring slot is invalid and nothing is stale (at most `limit`).
static int settle(TerrainField *t, int limit = 400)
{
    // One pass is one frame followed by a search for leftover work, so success returns at least 1.
    // The -1 at the limit is what an ASSERT_GT(settle(t), 0) catches.
    for (int k = 0; k < limit; k++) {
        terrain_update_step(t);
        terrain_update_ground_textures(t);
        bool busy = false;
        for (int b = 0; b < terrain_blocks_per_side(t) * terrain_blocks_per_side(t); b++)
            busy |= t->block_state[b] != 0;
        // Levels finer than the skip are not rendered, so waiting for them would run into the
        // limit.
        for (int level = std::max(0, g_ground_texture_skip); level < 6; level++)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    // Width of the field in slots of this level: with log2_tiles 3, level 2 has 1
                    // << 1 = 2 slots a side and level 4 has none. Slots past that edge stay
                    // invalid, and counting them as busy would keep a small field from ever
                    // settling.
                    int side = level > t->log2_tiles ? 0 : 1 << (t->log2_tiles - level);
                    bool inside =
                        terrain_ring_window_start(t, level, t->camera_cell[0]) + c < side &&
                        terrain_ring_window_start(t, level, t->camera_cell[1]) + r < side;
                    // Two kinds of pending work: a nonzero dirty mark means the picture is stale,
                    // ring_valid 0 means the slot has no picture for its place yet.
                    busy |=
                        inside && (t->ring_dirty[level][r][c] != 0 || !t->ring_valid[level][r][c]);
                }
        if (!busy) return k + 1;
    }
    return -1;
}

// A field of n with two tile types in stripes, random shading around 128, for every mode.
class GroundField : public TerrainGround
{
  protected:
    void make(int n, bool with_decals, bool flat_shading = false)
    {
        // Heights and tile types come from the indices alone, so each call with the same n writes
        // the same field. Tile (4, 3), for example, gets type (4 / 3 + 3 / 2) % 3 = 2.
        write_field(
            n, [](int i, int j) { return 20000 + 50 * ((i * 3 + j * 5) % 17); }, 3,
            [](int a, int b) { return ((a / 3) + (b / 2)) % 3; });
        // Two samples a tile plus the closing one: n = 6 gives 64 tiles and 129 samples a side.
        // The shading picture has one RGB pixel for each sample.
        int samples = (2 << n) + 1;
        // A fixed seed keeps the random shading the same from run to run; its bytes lie between 96
        // and 159.
        std::mt19937 rng(99);
        std::string s =
            "P6\n" + std::to_string(samples) + " " + std::to_string(samples) + "\n255\n";
        for (size_t k = 0; k < (size_t)samples * samples * 3; k++)
            s += (char)(flat_shading ? 128 : 96 + rng() % 64);
        write("shadingx2.ppm", s);
        // After the bracketed centre come angle, size and aspect. The first decal is 6.6 ft by 6.6
        // * 1.9393939 = 12.8 ft, so it reaches 6.4 ft either side of x = 26.7 and 3.3 ft either
        // side of z = 21. Without decals the file is removed, so one left in the folder is not
        // loaded; the result of removing a file that is not there is ignored.
        if (with_decals)
            // axis-aligned, opaque; edges at world x = 20.3, 33.1 and z = 17.7, 24.3 (1 ft
            // samples, 2 ft tiles), which miss pixel centres at 64 pixels per 32 ft
            write("decals", "[ 26.7 21 ] 0 6.6 1.9393939 @decals/d5.png\n"
                            "[ 40.2 40.2 ] 0 5.0 1.0 @decals/d6.png\n");
        else
            remove(path("decals").c_str());
    }
};

TEST_F(GroundField, ScrollingRenamesSlotsAndInvalidatesWhatLeft)
{
    make(8, false);
    g_ground_texture_skip = 0;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
    TerrainField *t = g_terrain;
    place_camera(t, 256, 256);
    ASSERT_GT(settle(t), 0);
    struct Move {
        const char *name;
        float dx, dz; // samples
    };
    // The moves add up, since the camera is not put back between them: x runs 256, 258, 256, stays
    // there for the z moves, then 264, 564 (past the last sample, 512) and 264 again.
    for (Move m :
         {Move{"+x one ring-0 width", 2, 0}, Move{"-x", -2, 0}, Move{"+z", 0, 2}, Move{"-z", 0, -2},
          Move{"diagonal", 8, -8}, Move{"far", 300, 200}, Move{"back", -300, -200}}) {
        SCOPED_TRACE(m.name);
        // Every slot has to be valid before the move; one still waiting from the previous move
        // would fail the check for kept slots.
        ASSERT_GT(settle(t), 0);
        int ids[6][4][4], starts[6][2];
        // Ids and window starts are saved before the camera moves, as the update reassigns them in
        // place.
        memcpy(ids, t->ring_colour, sizeof ids);
        for (int k = 0; k < 6; k++) {
            starts[k][0] = terrain_ring_window_start(t, k, t->camera_cell[0]);
            starts[k][1] = terrain_ring_window_start(t, k, t->camera_cell[1]);
        }
        place_camera(t, t->camera_pos[0] / t->spacing + m.dx, t->camera_pos[2] / t->spacing + m.dz);
        // One update, not settle: the slots that came into the window must still be seen invalid,
        // except the single one this call renders.
        terrain_update_ground_textures(t);
        bool rendered = false; // the update renders the first invalid slot, coarse first
        for (int k = 5; k >= 0; k--) {
            // Shift of the window counted in slots of level k, so the same camera move gives
            // smaller shifts at coarser levels.
            int dc = terrain_ring_window_start(t, k, t->camera_cell[0]) - starts[k][0];
            int dr = terrain_ring_window_start(t, k, t->camera_cell[1]) - starts[k][1];
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) {
                    // The ground now shown by slot (r, c) was at (r + dr, c + dc) before the move.
                    // It was inside the old window only if both stay within 0 to 3; a shift of 4
                    // or more keeps nothing.
                    bool kept = r + dr >= 0 && r + dr < 4 && c + dc >= 0 && c + dc < 4;
                    // A texture stays with its piece of ground, and one that falls out is reused
                    // on the opposite side. With dc = 1, column 0 takes the old column 1 and
                    // column 3 takes (3 + 1) & 3 = 0, the old first column, whose picture is no
                    // longer right. The mask wraps negative shifts too: -1 & 3 is 3.
                    EXPECT_EQ(t->ring_colour[k][r][c], ids[k][(r + dr) & 3][(c + dc) & 3]);
                    // The loops run coarse to fine and row by row, the order in which the update
                    // looks for work, so the first slot met that was not kept must be the one
                    // rendered.
                    if (!kept && !rendered) {
                        EXPECT_EQ(t->ring_valid[k][r][c], 1) << "rendered first";
                        rendered = true;
                        continue;
                    }
                    EXPECT_EQ(t->ring_valid[k][r][c], kept ? 1 : 0) << k << " " << r << " " << c;
                }
        }
    }
}

TEST_F(GroundField, BlocksFirstThenCoarseRingsThenOldestStale)
{
    make(8, false);
    g_ground_texture_skip = 0;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 1), 1);
    TerrainField *t = g_terrain;
    place_camera(t, 200, 300);
    terrain_update_ground_textures(t);
    // A field of 256 tiles has 4 x 4 blocks of 64 tiles, and a single update has to finish all of
    // them.
    for (int b = 0; b < 16; b++)
        EXPECT_EQ(t->block_state[b], 0);
    // ring_valid holds 0 or 1, so the sums count the rendered slots of each level.
    int valid[6] = {0};
    for (int k = 0; k < 6; k++)
        for (auto &row : t->ring_valid[k])
            for (int v : row)
                valid[k] += v;
    EXPECT_EQ(valid[5], 1);
    EXPECT_EQ(valid[4] + valid[3] + valid[2] + valid[1] + valid[0], 0);
    // With the slot from the first update this makes 16, exactly the 4 x 4 slots of level 5, so
    // its last slot is done while level 4 has not begun.
    for (int frame = 0; frame < 15; frame++)
        terrain_update_ground_textures(t);
    EXPECT_EQ(t->ring_valid[5][3][3], 1);
    EXPECT_EQ(t->ring_valid[4][0][0], 0) << "level 5 before level 4";
    ASSERT_GT(settle(t), 0);

    // Marks are set by hand on a settled field, so nothing else competes for the update. A lower
    // mark is older and goes first: 3, 3, 4, 5, 7, whatever the level, with blocks and rings in
    // one queue.
    t->ring_dirty[2][1][1] = 7;
    t->ring_dirty[4][0][2] = 3;
    t->block_state[5] = 4;
    t->ring_dirty[0][3][3] = 5;
    t->ring_dirty[1][2][2] = 3; // equal marks: the one found first (level 1 before 4)
    // Level, row and column of the texture each update should refresh; level -1 stands for a
    // block, with its index in second place.
    int order[5][3] = {{1, 2, 2}, {4, 0, 2}, {-1, 5, 0}, {0, 3, 3}, {2, 1, 1}};
    for (auto &o : order) {
        terrain_update_ground_textures(t);
        if (o[0] < 0)
            EXPECT_EQ(t->block_state[o[1]], 0);
        else
            EXPECT_EQ(t->ring_dirty[o[0]][o[1]][o[2]], 0) << o[0] << " " << o[1] << " " << o[2];
    }
}

TEST_F(GroundField, SkipThreeNeverRendersTheFineLevels)
{
    make(7, false);
    // Has to be set before settle as well, which starts its search for pending slots at this
    // level.
    g_ground_texture_skip = 3;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
    TerrainField *t = g_terrain;
    place_camera(t, 100, 100);
    ASSERT_GT(settle(t), 0);
    for (int k = 0; k < 3; k++)
        for (auto &row : t->ring_valid[k])
            for (int v : row)
                EXPECT_EQ(v, 0);
    terrain_draw(t);
    // the tile under the camera is drawn from level 3
    EXPECT_EQ(terrain_node_texture(t, 7, 50, 50).level, 3);
}

// Small fields: a ring window wider than the field has slots past its edge, never rendered.
TEST_F(GroundField, SlotsPastASmallFieldStayInvalid)
{
    make(3, false);
    g_ground_texture_skip = 0;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 1), 1);
    TerrainField *t = g_terrain;
    place_camera(t, 8, 8);
    // The result is not asserted; the loop below checks each slot for itself.
    settle(t, 200);
    for (int k = 0; k < 6; k++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                // The field is 8 tiles wide, so level k has 8 >> k slots a side: levels 0 and 1
                // fill the window, level 2 uses 2 x 2 of it, level 3 one slot, and levels 4 and 5
                // none.
                bool inside = k <= 3 && c < (8 >> k) && r < (8 >> k);
                EXPECT_EQ(t->ring_valid[k][r][c], inside ? 1 : 0) << k << " " << r << " " << c;
            }
}

// Every level-0 texture of a settled camera, in a given mode.
static std::vector<std::vector<uint8_t>> level0(TerrainField *t)
{
    // Slots are stored row by row, so entry k is row k / 4, column k % 4, and two results can be
    // compared index by index.
    std::vector<std::vector<uint8_t>> out;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out.push_back(texture_rgb(t->ring_colour[0][r][c]));
    return out;
}

TEST_F(GroundField, CopyAndFramebufferModesGiveTheSameBytes)
{
    make(6, true);
    g_ground_texture_skip = 0;
    std::vector<std::vector<uint8_t>> got[2];
    for (int mode : {2, 3}) {
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), mode), 1);
        // If the load settled for another mode, the test could end up comparing one mode with
        // itself and pass.
        ASSERT_EQ(g_terrain->render_mode, mode);
        place_camera(g_terrain, 40, 42);
        ASSERT_GT(settle(g_terrain), 0);
        got[mode - 2] = level0(g_terrain);
        terrain_free(g_terrain);
    }
    for (int k = 0; k < 16; k++)
        EXPECT_TRUE(got[0][k] == got[1][k]) << "slot " << k;
}

// The framebuffer mode's mip levels against the card's own generation from the same level 0.
TEST_F(GroundField, FramebufferMipLevelsMatchTheCardsGeneration)
{
    make(6, true, true);
    g_ground_texture_skip = 0;
    g_ground_mipmaps = 1;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
    ASSERT_TRUE(qglGenerateMipmapEXT);
    place_camera(g_terrain, 40, 42);
    ASSERT_GT(settle(g_terrain), 0);
    // worst is the largest difference of any byte over both textures; levels counts the mip levels
    // compared, so the test cannot pass by comparing none.
    int ts = g_terrain->texture_size, worst = 0, levels = 0;
    for (int id : {g_terrain->ring_colour[0][1][1], g_terrain->ring_colour[2][1][1]}) {
        // The card's chain starts from the level 0 that was read back, so differences in drawing
        // the ground itself do not count, only those in reducing it.
        std::vector<uint8_t> base = texture_rgb(id);
        GLuint card = 0;
        glGenTextures(1, &card);
        glBindTexture(GL_TEXTURE_2D, card);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, ts, ts, 0, GL_RGB, GL_UNSIGNED_BYTE, base.data());
        qglGenerateMipmapEXT(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        for (int level = 1; (ts >> level) >= 1; level++, levels++) {
            std::vector<uint8_t> ours = texture_rgb(id, level), theirs = texture_rgb(card, level);
            // GL reports width 0 for a level that was never defined, which texture_rgb returns as
            // an empty vector; this catches a chain that stops early.
            ASSERT_EQ(ours.size(), (size_t)(ts >> level) * (ts >> level) * 3) << level;
            ASSERT_EQ(ours.size(), theirs.size()) << level;
            for (size_t b = 0; b < ours.size(); b++)
                worst = std::max(worst, abs((int)ours[b] - (int)theirs[b]));
        }
        glDeleteTextures(1, &card);
    }
    terrain_free(g_terrain);
    // Textures of 64 pixels have levels 1 to 6, 12 over the two of them.
    EXPECT_GT(levels, 10);
    // One step of difference is allowed because the two ways of averaging may round differently.
    EXPECT_LE(worst, 1);
}

TEST_F(GroundField, SoftwareAndFramebufferModesAgreeWithinOne)
{
    make(6, true, true);
    g_ground_texture_skip = 0;
    g_ground_mipmaps = 0;
    std::vector<std::vector<uint8_t>> got[2];
    int slot = 0;
    for (int mode : {1, 3}) {
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), mode), 1);
        place_camera(g_terrain, 40, 42);
        ASSERT_GT(settle(g_terrain), 0);
        got[slot++] = level0(g_terrain);
        // Adds the four textures of row 1 after the 16 of level 0. slot was already moved on by
        // the line above, hence slot - 1.
        for (int k = 0; k < 4; k++) // level 2 holds the decals whole
            got[slot - 1].push_back(texture_rgb(g_terrain->ring_colour[2][1][k]));
        terrain_free(g_terrain);
    }
    int worst = 0;
    for (size_t k = 0; k < got[0].size(); k++) {
        ASSERT_EQ(got[0][k].size(), got[1][k].size());
        for (size_t b = 0; b < got[0][k].size(); b++)
            worst = std::max(worst, abs((int)got[0][k][b] - (int)got[1][k][b]));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(GroundField, AfterARutEveryTextureMatchesAFreshLoad)
{
    make(7, true);
    g_ground_texture_skip = 0;
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), mode), 1);
        TerrainField *t = g_terrain;
        place_camera(t, 60, 70);
        ASSERT_GT(settle(t), 0);
        // settle takes a dirty mark of 0 as clean, so the frame counter is moved off 0 before
        // anything is deformed.
        t->frame_counter = 10;
        terrain_deform(t, 62, 68, 5, -1.5f);
        terrain_deform(t, 130, 60, 4, 1.0f); // under the coarse rings and another block
        ASSERT_GT(settle(t), 0);
        // Holds the 96 ring textures and then block 0 at index 96. The comparison after the reload
        // walks the same order with q, so the two loops have to stay alike.
        std::vector<std::vector<uint8_t>> after;
        for (int k = 0; k < 6; k++)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    after.push_back(texture_rgb(t->ring_colour[k][r][c]));
        after.push_back(texture_rgb(t->block_colour[0]));
        // Set just around the save and cleared at once, so that the folder name does not affect
        // what follows.
        g_track_folder = "saved";
        ASSERT_EQ(terrain_save(t), 1);
        g_track_folder = nullptr;
        std::string saved = saved_folder("saved");
        // The second load reads the saved folder, so the list of ground textures is copied there
        // first.
        vltest::write_file(saved + "/texturelist", vltest::read_file(path("texturelist")));
        // Same mode and camera as before: the textures drawn from scratch must equal, byte for
        // byte, those updated piece by piece after the deformations.
        ASSERT_EQ(terrain_load(t, saved.c_str(), mode), 1);
        place_camera(t, 60, 70);
        ASSERT_GT(settle(t), 0);
        int q = 0;
        for (int k = 0; k < 6; k++)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    EXPECT_TRUE(texture_rgb(t->ring_colour[k][r][c]) == after[q++])
                        << k << " " << r << " " << c;
        EXPECT_TRUE(texture_rgb(t->block_colour[0]) == after[q]);
        terrain_free(t);
    }
}

static void dynamic_light(TerrainLight *out)
{
    // Each part is 1 / sqrt(3), about 0.577, which makes the direction a unit vector.
    float r = 1.0f / sqrtf(3.0f);
    *out = TerrainLight{{r, r, r}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, 1};
}

TEST_F(GroundField, NormalAndSpecularTexturesOfAFlatField)
{
    write_field(
        6, [](int, int) { return 1000; }, 1, [](int, int) { return 0; });
    remove(path("decals").c_str());
    g_ground_texture_skip = 0;
    g_terrain_shaders = 1;
    g_terrain_hooks.light = dynamic_light;
    // The static initialiser runs the shader build once, however often the test body is entered;
    // the comma expression supplies the value to store.
    static bool built = (gl_build_shaders(), true);
    (void)built;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
    // Makes sure the load took up the shader and light settings; without normal maps there would
    // be nothing to read below.
    ASSERT_EQ(g_terrain->normal_maps, 1);
    place_camera(g_terrain, 40, 42);
    ASSERT_GT(settle(g_terrain), 0);
    std::vector<uint8_t> n = texture_rgb(g_terrain->ring_normal[1][1][1]);
    std::vector<uint8_t> s = texture_rgb(g_terrain->ring_specular[1][1][1]);
    // Looks at every 37th pixel. As 37 is odd, the samples drift across the columns instead of
    // staying in a few of them; in a 64 x 64 texture that is 111 pixels.
    for (size_t p = 0; p < n.size(); p += 3 * 37) {
        // Level ground has the normal (0, 1, 0): the zero parts are stored near 128 and the upward
        // part as 255 in green.
        ASSERT_NEAR(n[p], 128, 1);
        ASSERT_EQ(n[p + 1], 255);
        ASSERT_NEAR(n[p + 2], 128, 1);
        ASSERT_EQ(s[p], 0);
        ASSERT_EQ(s[p + 1], 255);
        ASSERT_EQ(s[p + 2], 255);
    }
}

// A detail normal leaning along +s ((64, 128, 238) as program 6 decodes it), everything else
// flat.
static int leaning_texture_load(const char *name)
{
    if (!strstr(name, "_tnorm")) return flat_texture_load(name);
    static int id = 0;
    // The texture is made once and its id reused, but if it has been deleted in the meantime a new
    // one is made.
    if (id && glIsTexture((GLuint)id)) return id;
    std::vector<uint8_t> px((size_t)16 * 16 * 4);
    for (size_t k = 0; k < px.size(); k += 4)
        px[k] = 64, px[k + 1] = 128, px[k + 2] = 238, px[k + 3] = 255;
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The default minifying filter needs mip levels; with level 0 alone the texture would be
    // incomplete and would not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    id = (int)t;
    return id;
}

TEST_F(GroundField, DecalNormalLeansAlongItsWorldSAxis)
{
    write_field(
        6, [](int, int) { return 1000; }, 1, [](int, int) { return 0; });
    // the companion maps are looked for before they are asked for
    vltest::write_file(test_home.data + "decals/lean1_tnorm.png", "x");
    g_ground_texture_skip = 0;
    g_terrain_shaders = 1;
    g_terrain_hooks.light = dynamic_light;
    static bool built = (gl_build_shaders(), true);
    (void)built;
    struct Case {
        const char *angle;
        int axis; // 0: the lean shows in red (world x), 2: in blue (world z)
        int sign; // +1 above 128, -1 below
    };
    for (Case c : {Case{"0", 0, 1}, Case{"1.5707964", 2, -1}}) {
        SCOPED_TRACE(c.angle);
        write("decals", std::string("[ 40 42 ] ") + c.angle + " 12 1 @decals/lean1.png\n");
        // The hook has to be in place before the load, which asks for the decal's textures; the
        // end of the pass puts flat_texture_load back.
        g_terrain_hooks.texture_load = leaning_texture_load;
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
        const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&g_terrain->decals, 0);
        // Shows that the companion normal map was found; with 0 the pixel check below would test
        // plain ground.
        ASSERT_NE(d->normal_texture, 0);
        place_camera(g_terrain, 40, 42);
        ASSERT_GT(settle(g_terrain), 0);
        // level 2: 8 ft textures; the one under (40, 42) ft is well inside the decal
        int sx = terrain_ring_window_start(g_terrain, 2, g_terrain->camera_cell[0]);
        int sz = terrain_ring_window_start(g_terrain, 2, g_terrain->camera_cell[1]);
        // Column and row of the slot in the window: 40 / 8 and 42 / 8 are both 5 in whole numbers,
        // less the window's start.
        int col = 40 / 8 - sx, row = 42 / 8 - sz;
        std::vector<uint8_t> n = texture_rgb(g_terrain->ring_normal[2][row][col]);
        int ts = g_terrain->texture_size;
        // Centre pixel of that texture, which lies at about (44, 44) ft. The decal is 12 ft wide
        // around (40, 42), so it reaches 46 in x and 48 in z, and a quarter turn covers the same
        // square.
        const uint8_t *p = &n[((size_t)(ts / 2) * ts + ts / 2) * 3];
        // Maps axis 0 to 2 and 2 to 0, the horizontal direction that should show no lean.
        int other = 2 - c.axis;
        EXPECT_GT(c.sign * (p[c.axis] - 128), 40)
            << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
        EXPECT_NEAR(p[other], 128, 3);
        terrain_free(g_terrain);
        g_terrain_hooks.texture_load = flat_texture_load;
    }
}

// The update draws into textures with its own viewport, matrices and blending; the frame being
// drawn gets its own state back.
TEST_F(GroundField, UpdatePutsBackTheStateItChanges)
{
    make(6, true);
    g_ground_texture_skip = 0;
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), mode), 1);
        place_camera(g_terrain, 40, 42);
        // The viewport, matrices, blending and clear colour get values unlike GL's defaults, so an
        // update that resets state to the defaults instead of restoring it is noticed.
        glViewport(3, 5, 200, 100);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 3, -4, 5, -6, 7);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(1, 2, 3);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glClearColor(0.25f, 0.5f, 0.75f, 1);
        float before[2][16];
        glGetFloatv(GL_PROJECTION_MATRIX, before[0]);
        glGetFloatv(GL_MODELVIEW_MATRIX, before[1]);
        for (int frame = 0; frame < 20; frame++)
            terrain_update_ground_textures(g_terrain);
        // fb starts at -1 because 0, the window's own framebuffer, is the expected answer and must
        // come from the query.
        GLint vp[4], fb = -1, unit = 0, src = 0, dst = 0, mode_now = 0;
        GLboolean mask = 0;
        float after[2][16], clear[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fb);
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        glGetIntegerv(GL_MATRIX_MODE, &mode_now);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        glGetFloatv(GL_PROJECTION_MATRIX, after[0]);
        glGetFloatv(GL_MODELVIEW_MATRIX, after[1]);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_EQ(vp[0], 3);
        EXPECT_EQ(vp[3], 100);
        EXPECT_EQ(fb, 0);
        EXPECT_EQ(unit, GL_TEXTURE0_ARB);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_EQ(mask, GL_TRUE);
        EXPECT_EQ(src, GL_ONE);
        EXPECT_EQ(dst, GL_ONE);
        EXPECT_EQ(mode_now, GL_MODELVIEW);
        // Compares both matrices bit for bit, so they have to be saved and restored; undoing the
        // changes by arithmetic could leave rounding errors.
        EXPECT_EQ(memcmp(before, after, sizeof before), 0);
        EXPECT_FLOAT_EQ(clear[2], 0.75f);
        // Turned off by hand so that the next pass and later tests do not inherit them.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        terrain_free(g_terrain);
    }
}

// Mode 1 builds and uploads the mip levels only with mipmaps on; off, level 1 keeps what the
// placeholder had.
TEST_F(GroundField, SoftwareUploadsMipLevelsOnlyWithMipmaps)
{
    make(6, false);
    g_ground_texture_skip = 0;
    for (int mipmaps : {0, 1}) {
        SCOPED_TRACE(mipmaps);
        g_ground_mipmaps = mipmaps;
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 1), 1);
        place_camera(g_terrain, 40, 42);
        int id = g_terrain->ring_colour[3][0][0];
        // Read before the first update, while the slot still shows its placeholder.
        std::vector<uint8_t> before = texture_rgb(id, 1);
        ASSERT_GT(settle(g_terrain), 0);
        ASSERT_EQ(g_terrain->ring_colour[3][0][0], id) << "the camera did not move";
        std::vector<uint8_t> level0 = texture_rgb(id, 0), level1 = texture_rgb(id, 1);
        EXPECT_EQ(level1 == before, mipmaps == 0);
        // with mipmaps, level 1 is the 2 x 2 mean of level 0
        if (mipmaps) {
            int w = g_terrain->texture_size, h = w / 2;
            const uint8_t *a = &level0[0];
            // Red of the four pixels in the first 2 x 2 square: a[3] is one pixel to the right,
            // a[w * 3] one row on. The shift drops the remainder, so 100, 101, 101, 101 give 403
            // >> 2 = 100.
            EXPECT_EQ(level1[0], (a[0] + a[3] + a[w * 3] + a[w * 3 + 3]) >> 2);
            EXPECT_EQ(level1.size(), (size_t)h * h * 3);
        }
        terrain_free(g_terrain);
    }
}

// On a field the size of the shipped track (512 tiles of 4 ft), a turned decal over the corner
// where four index cells and four blocks meet shows whole in every ring and block texture it
// touches: inside it (a pixel and a half in from its edges) only its colour, just outside only
// the ground's.
TEST_F(GroundField, TurnedDecalOverCellAndBlockCornersIsWholeInEveryTexture)
{
    const int n = 9, samples = (2 << n) + 1;
    write_field(
        n, [](int, int) { return 1000; }, 1, [](int, int) { return 0; });
    // Replaces the height file just written by write_field with one of 2 ft spacing, so it has to
    // come second.
    write("terrain.hf",
          inline_hf(n, 2.0f, 0.0f, 10.0f, std::vector<uint16_t>((size_t)samples * samples, 1000)));
    write("decals", "[ 1024 768 ] 0.5 14 1.5 @decals/d6.png\n");
    g_ground_texture_skip = 0;
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), mode), 1);
        TerrainField *t = g_terrain;
        ASSERT_EQ(t->world_size, 2048.0f);
        // 512 and 384 samples at 2 ft are 1024 and 768 ft, right over the decal, so it lies within
        // every ring window.
        place_camera(t, 512, 384);
        ASSERT_GT(settle(t), 0);
        const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&t->decals, 0);
        int ts = t->texture_size, touched = 0;
        auto check = [&](int id, int tx, int tz, int tiles) {
            float x0 = tx * t->tile_size, z0 = tz * t->tile_size, feet = tiles * t->tile_size / ts;
            // The margin m is one and a half pixels in feet, so it grows with the level. The half
            // sizes are 14 * 1.5 / 2 = 10.5 ft and 14 / 2 = 7 ft.
            float m = 1.5f * feet, hs = d->size * d->aspect / 2, ht = d->size / 2;
            std::vector<uint8_t> px = texture_rgb(id);
            int inside = 0, wrong = 0;
            for (int r = 0; r < ts; r++)
                for (int c = 0; c < ts; c++) {
                    float ex = x0 + (c + 0.5f) * feet - d->x, ez = z0 + (r + 0.5f) * feet - d->z;
                    // Turns the offset from the decal's centre back by its angle, so that its
                    // edges can be tested as a plain rectangle.
                    float s = fabsf(ex * d->cos - ez * d->sin),
                          u = fabsf(ex * d->sin + ez * d->cos);
                    const uint8_t *p = &px[((size_t)r * ts + c) * 3];
                    // Pixels closer to an edge than m fall into neither case and are not judged,
                    // as they may mix both colours.
                    if (s < hs - m && u < ht - m)
                        inside++, wrong += p[0] != FLAT_COLOURS[6][0];
                    else if (s > hs + m || u > ht + m)
                        wrong += p[0] != FLAT_COLOURS[0][0];
                }
            touched += inside > 0;
            EXPECT_EQ(wrong, 0) << tiles << " tiles at " << tx << ", " << tz;
        };
        for (int k = 0; k < 6; k++) {
            int sx = terrain_ring_window_start(t, k, t->camera_cell[0]);
            int sz = terrain_ring_window_start(t, k, t->camera_cell[1]);
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    check(t->ring_colour[k][r][c], (sx + c) << k, (sz + r) << k, 1 << k);
        }
        int b = terrain_blocks_per_side(t);
        // Blocks are numbered row by row and are 64 tiles wide; this field has 8 a side.
        for (int q = 0; q < b * b; q++)
            check(t->block_colour[q], q % b * 64, q / b * 64, 64);
        // at least the four textures of each ring level and the four blocks at the corner
        EXPECT_GE(touched, 7 * 4);
        terrain_free(t);
    }
}
