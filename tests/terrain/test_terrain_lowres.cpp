// test_terrain_lowres.cpp -- low-detail shading textures read back from Mesa, and their upkeep

#include "tests/terrain/terrain_gl_test.h"

#include <math.h>

using TerrainLowres = TerrainGl;

// Returns level 0 as packed RGB and hands the size back through w and h; callers need w to find a
// row, as texel (x, y) starts at byte (y * w + x) * 3.
static std::vector<uint8_t> read_texture(int id, int *w, int *h)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, h);
    std::vector<uint8_t> px((size_t)*w * *h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// Random shading bytes as "shadingx2.ppm".
static std::string random_shading(int samples, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s = "P6\n" + std::to_string(samples) + " " + std::to_string(samples) + "\n255\n";
    for (size_t k = 0; k < (size_t)samples * samples * 3; k++)
        s += (char)(rng() & 0xff);
    return s;
}

TEST_F(TerrainLowres, TexturesHoldTheShadingWithBordersAndEdgeRepeat)
{
    struct Case {
        int n, k, last_size;
    };
    // Textures advance by 384 samples and are 512 wide, which leaves a border of 64 on either
    // side. With n = 10 there are 2049 samples, so 6 textures a side; the last begins its own part
    // at sample 1920, and its 129 samples plus the left border fit in 256.
    for (Case c : {Case{6, 1, 256}, Case{8, 2, 256}, Case{10, 6, 256}}) {
        SCOPED_TRACE(c.n);
        int samples = (2 << c.n) + 1;
        write_track(c.n, std::vector<uint16_t>((size_t)samples * samples));
        write("shadingx2.ppm", random_shading(samples, (unsigned)c.n));
        ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
        TerrainField *t = g_terrain;
        ASSERT_EQ(t->lowres_per_side, c.k);
        EXPECT_FLOAT_EQ(t->lowres_texel_scale, 1.0f / (float)c.last_size);
        for (int r = 0; r < c.k; r++)
            for (int q = 0; q < c.k; q++) {
                int w, h;
                std::vector<uint8_t> px = read_texture(t->lowres_textures[r * c.k + q], &w, &h);
                EXPECT_EQ(w, q == c.k - 1 ? c.last_size : 512);
                EXPECT_EQ(h, r == c.k - 1 ? c.last_size : 512);
                int mismatches = 0;
                for (int y = 0; y < h; y += 3)
                    for (int x = 0; x < w; x += 3) {
                        // From texel to sample: texture 1 starts at 384 - 64 = 320. Indices
                        // outside the field clamp to the edge sample, so texels 0 to 63 of texture
                        // 0 repeat sample 0.
                        int i = std::min(std::max(384 * q - 64 + x, 0), samples - 1);
                        int j = std::min(std::max(384 * r - 64 + y, 0), samples - 1);
                        const uint8_t *want = &t->shading[((size_t)j * samples + i) * 3];
                        if (memcmp(&px[((size_t)y * w + x) * 3], want, 3) != 0) mismatches++;
                    }
                EXPECT_EQ(mismatches, 0) << "texture " << q << "," << r;
            }
        terrain_free(t);
    }
}

static void dynamic_light(TerrainLight *out)
{
    float r = 1.0f / sqrtf(3.0f);
    *out = TerrainLight{{r, r, r}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, 1};
}

TEST_F(TerrainLowres, NormalMapsPackTheNormalOfATiltedPlane)
{
    const int n = 6, samples = 129;
    const double a = 300, b = -120; // stored units per sample
    std::vector<uint16_t> v((size_t)samples * samples);
    // A plane has the same slope everywhere, so one expected colour serves all texels. The stored
    // values stay within 16 bits, from 20000 - 120 * 128 = 4640 up to 58400.
    for (int j = 0; j < samples; j++)
        for (int i = 0; i < samples; i++)
            v[(size_t)j * samples + i] = (uint16_t)(20000 + a * i + b * j);
    write_track(n, v);
    write("terrain.hf", inline_hf(n, 1.0f, 0.0f, 100.0f, v));
    write("shadows.pgm", pnm(samples, samples, 1, 255 - 40)); // shadow amount 40
    g_terrain_shaders = 1;
    g_terrain_hooks.light = dynamic_light;
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
    ASSERT_EQ(g_terrain->normal_maps, 1);
    // The slopes come to about 0.458 and -0.183 and the length to 1.115, so red is 128 - 52 = 76
    // and blue 128 + 20 = 148. Both parts are negated because the normal leans downhill.
    double gx = a * 100 / 65535, gz = b * 100 / 65535; // feet per foot
    double len = sqrt(gx * gx + 1 + gz * gz);
    int want_r = 128 + (int)(127 * (-gx / len)), want_b = 128 + (int)(127 * (-gz / len));
    int w, h;
    std::vector<uint8_t> px = read_texture(g_terrain->lowres_textures[0], &w, &h);
    // Texel 64 holds sample 0. Starting at 65 and stopping before sample 128 keeps to samples with
    // a neighbour on either side.
    for (int y = 65; y < 64 + samples - 1; y += 5)
        for (int x = 65; x < 64 + samples - 1; x += 5) {
            const uint8_t *p = &px[((size_t)y * w + x) * 3];
            ASSERT_NEAR(p[0], want_r, 1) << x << "," << y;
            ASSERT_EQ(p[1], 255 - 40);
            ASSERT_NEAR(p[2], want_b, 1) << x << "," << y;
        }
}

// One bit per texture, lowest bit first: bit 10 is bit 2 of byte 1.
static bool dirty(const TerrainField *t, int bit)
{
    return (t->lowres_dirty[bit >> 3] >> (bit & 7)) & 1;
}

TEST_F(TerrainLowres, RutBesideACellEdgeMarksBothTexturesAndUploadsOneAFrame)
{
    const int n = 8, samples = 513;
    write_track(n, std::vector<uint16_t>((size_t)samples * samples, 30000));
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 3), 1);
    TerrainField *t = g_terrain;
    ASSERT_EQ(t->lowres_per_side, 2);
    // The blocks start out clean, so a mark seen later comes from the rut.
    for (int k = 0; k < 4; k++)
        t->block_state[k] = 0;
    // Samples 377..383 lie in cell 0 and in texture 1's left border (from 320).
    terrain_deform(t, 380 * t->spacing, 100 * t->spacing, 2.5f * t->spacing, -1);
    EXPECT_TRUE(dirty(t, 0));
    EXPECT_TRUE(dirty(t, 1));
    EXPECT_FALSE(dirty(t, 2));
    EXPECT_EQ(t->block_state[0], 0) << "blocks wait for the shading upload";

    // A step uploads one marked texture, clears its bit and marks the blocks its cell reaches with
    // the current frame, so they are redrawn from shading that is already uploaded.
    t->frame_counter = 5;
    terrain_update_step(t);
    EXPECT_FALSE(dirty(t, 0));
    EXPECT_TRUE(dirty(t, 1)) << "one upload a step";
    EXPECT_EQ(t->block_state[0], 5);
    EXPECT_EQ(t->block_state[1], 5); // cell 0 (samples 0..384) reaches blocks 0 to 3
    t->block_state[7] = 0;           // row 1, column 3: cell 1 reaches it
    t->frame_counter = 9;
    terrain_update_step(t);
    EXPECT_FALSE(dirty(t, 1));
    EXPECT_EQ(t->block_state[0], 5);
    EXPECT_EQ(t->block_state[3], 5) << "the first stale frame is kept";
    EXPECT_EQ(t->block_state[7], 9);
    int w, h;
    std::vector<uint8_t> px = read_texture(t->lowres_textures[1], &w, &h);
    // Texture 1 starts at sample 320 across and -64 down, so sample (380, 100) is texel (60, 164).
    size_t at = ((size_t)(100 + 64) * w + (380 - 320)) * 3;
    EXPECT_EQ(memcmp(&px[at], &t->shading[((size_t)100 * samples + 380) * 3], 3), 0);
}

TEST_F(TerrainLowres, SoftwareModeHasNoShadingTexturesAndMarksTheGroundAtOnce)
{
    write_track(7, std::vector<uint16_t>(257 * 257, 30000));
    ASSERT_EQ(terrain_load(g_terrain, dir.c_str(), 1), 1);
    TerrainField *t = g_terrain;
    EXPECT_EQ(t->render_mode, 1);
    EXPECT_EQ(t->lowres_textures, nullptr);
    // Without shading textures there is no upload to wait for, so the deformation itself has to
    // write frame 3 into the block; clearing the mark first makes that visible.
    t->block_state[0] = 0;
    t->frame_counter = 3;
    terrain_deform(t, 50, 50, 3, -1);
    EXPECT_EQ(t->block_state[0], 3);
    terrain_update_step(t); // nothing to upload
    EXPECT_EQ(t->lowres_dirty, nullptr);
}
