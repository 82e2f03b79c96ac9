// test_terrain_soft.cpp -- the software compositor: its numbers, decal coverage, SSE2 = portable

#include "tests/terrain/terrain_test.h"

#include <math.h>

#include "foundation/image/image.h"
#include "world/terrain/terrain_local.h"

// A random RGBA picture with its chain; alphas drawn from the ones that matter.
static std::vector<uint8_t> random_rgba(int w, int h, std::mt19937 &rng)
{
    // 0 and 255 with their neighbours 1 and 254 are where rounding, or a shortcut for clear and
    // opaque texels, would show.
    static const uint8_t ALPHAS[] = {0, 1, 128, 254, 255, 37};
    // The mip levels are filled with random bytes too, not with averages of the level above.
    std::vector<uint8_t> p(image_chain_bytes(w, h, 4));
    for (size_t k = 0; k + 4 <= p.size(); k += 4) {
        for (int c = 0; c < 3; c++)
            p[k + c] = (uint8_t)(rng() & 255);
        p[k + 3] = ALPHAS[rng() % 6];
    }
    return p;
}

TEST(TerrainSpans, Sse2GivesThePortableBytes)
{
    cpu_detect_mmx();
    if (!g_have_mmx) GTEST_SKIP() << "no SSE2 on this processor";
    std::mt19937 rng(2024);
    struct Size {
        int w, h;
    };
    for (Size sz : {Size{1, 64}, Size{64, 1}, Size{1, 1}, Size{256, 256}, Size{32, 8}}) {
        std::vector<uint8_t> image = random_rgba(sz.w, sz.h, rng);
        for (int trial = 0; trial < 300; trial++) {
            int count = 1 + (int)(rng() % 300);
            // Both versions blend onto the same random background, since the result depends on the
            // target bytes as well. Counts from 1 to 300 include lengths that are no multiple of a
            // vector's width.
            std::vector<uint8_t> a((size_t)count * 3), b;
            for (uint8_t &v : a)
                v = (uint8_t)(rng() & 255);
            b = a;
            // Texture coordinates are 16.16 fixed point. The start ranges from one texel before
            // the picture to just under one texel past its end, so coordinates outside it are
            // covered on both sides.
            int s = (int)(rng() % (unsigned)(sz.w * 65536 + 131072)) - 65536;
            int t = (int)(rng() % (unsigned)(sz.h * 65536 + 131072)) - 65536;
            // Steps go up to about 1.5 texels per pixel in either direction, so a span can run
            // backwards and cross the picture's edge repeatedly.
            int ds = (int)(rng() % 200000) - 100000, dt = (int)(rng() % 200000) - 100000;
            if (trial & 1) {
                span_blend_nearest(a.data(), count, image.data(), sz.w, sz.h, s, t, ds, dt);
                mmx_span_blend_nearest(b.data(), count, image.data(), sz.w, sz.h, s, t, ds, dt);
            } else {
                span_blend_bilinear(a.data(), count, image.data(), sz.w, sz.h, s, t, ds, dt);
                mmx_span_blend_bilinear(b.data(), count, image.data(), sz.w, sz.h, s, t, ds, dt);
            }
            ASSERT_TRUE(a == b) << sz.w << "x" << sz.h << " trial " << trial;
        }
    }
    // Modulation by random shading over a 65 x 65 sample field, steps finer and coarser
    // than a sample, up to the far corner.
    const int samples = 65;
    std::vector<uint8_t> shading((size_t)samples * samples * 3);
    for (uint8_t &v : shading)
        v = (uint8_t)(rng() & 255);
    for (int trial = 0; trial < 500; trial++) {
        int count = 1 + (int)(rng() % 256);
        std::vector<uint8_t> a((size_t)count * 3), b;
        for (uint8_t &v : a)
            v = (uint8_t)(rng() & 255);
        b = a;
        int step = (int)(rng() % 200000);
        // z can lie in row 64, the last one, which has no row after it to interpolate with. At up
        // to 3 samples per step, a long span also runs well past the last column.
        int x = (int)(rng() % (64u << 16)), z = (int)(rng() % (65u << 16));
        span_modulate_bilinear(a.data(), count, shading.data(), samples, x, z, step);
        mmx_span_modulate_bilinear(b.data(), count, shading.data(), samples, x, z, step);
        ASSERT_TRUE(a == b) << "trial " << trial;
    }
}

struct SpanCase {
    const char *what;
    uint8_t target, source, alpha, want;
};

TEST(TerrainSpans, ThePartsNumbers)
{
    // alpha blends, nearest texel at the span's one pixel
    for (SpanCase c : {SpanCase{"half", 100, 200, 128, 150}, SpanCase{"opaque", 100, 200, 255, 200},
                       SpanCase{"clear", 100, 200, 0, 100}}) {
        // 128 gives 100 + 100 * 128 / 255 = 150. An alpha of 255 must reach the source exactly: a
        // plain 255 / 256 weight would stop at 199.
        uint8_t texel[4] = {c.source, c.source, c.source, c.alpha};
        for (int sse = 0; sse < 2; sse++) {
            uint8_t px[3] = {c.target, c.target, c.target};
            (sse ? mmx_span_blend_nearest : span_blend_nearest)(px, 1, texel, 1, 1, 0, 0, 0, 0);
            EXPECT_EQ(px[0], c.want) << c.what;
        }
    }
    // stored shading 128 keeps a pixel, 64 halves it, 255 doubles it up to 255
    struct Shade {
        uint8_t shade, pixel, want;
    };
    // The factor is shade / 128: 90 * 255 / 128 = 179.3 gives 179, and 200 * 255 / 128 = 398
    // clamps to 255.
    for (Shade c :
         {Shade{128, 90, 90}, Shade{64, 90, 45}, Shade{255, 90, 179}, Shade{255, 200, 255}}) {
        // All nine samples are equal, so the bilinear weights cannot affect the result. The start,
        // 1 << 16 in both directions, is the middle sample.
        std::vector<uint8_t> shading(9 * 3, c.shade);
        for (int sse = 0; sse < 2; sse++) {
            uint8_t px[3] = {c.pixel, c.pixel, c.pixel};
            (sse ? mmx_span_modulate_bilinear : span_modulate_bilinear)(px, 1, shading.data(), 3,
                                                                        1 << 16, 1 << 16, 0);
            EXPECT_EQ(px[0], c.want) << (int)c.shade;
        }
    }
}

// A field whose tile pictures are 64 x 64 with every mip level its own flat colour.
class SoftField : public TerrainFolder
{
  protected:
    std::vector<uint8_t> chain, decal;

    void SetUp() override
    {
        TerrainFolder::SetUp();
        write_track(4, std::vector<uint16_t>(33 * 33, 100), 1);
        // 128 is the neutral shading value, so composed pixels keep the flat colours of the tile
        // picture.
        write("shadingx2.ppm", pnm(33, 33, 3, 128));
        ASSERT_EQ(terrain_load_data(g_terrain, dir.c_str()), 1);
        TerrainField *t = g_terrain;
        chain.assign(image_chain_bytes(64, 64, 4), 0);
        size_t at = 0;
        // Levels follow each other without gaps, from 64 x 64 down to 1 x 1. Level 6 is the last,
        // so red reaches 240 and blue falls to 80, and both fit a byte.
        for (int level = 0, s = 64;; level++, s /= 2) {
            for (int k = 0; k < s * s; k++) {
                uint8_t *p = &chain[at + (size_t)k * 4];
                p[0] = (uint8_t)(level * 40), p[1] = 10, p[2] = (uint8_t)(200 - level * 20),
                p[3] = 255;
            }
            at += (size_t)s * s * 4;
            if (s == 1) break;
        }
        // The field borrows the vector's memory, so chain must not be resized while the field
        // points to it.
        t->tile_pixels[0] = chain.data();
        t->tile_widths[0] = t->tile_heights[0] = 64;
        t->render_mode = 1;
        t->scratch = (uint8_t *)malloc(TERRAIN_SCRATCH_BYTES);
        // Selects the portable spans; a test that wants the others sets the flag itself.
        g_have_mmx = 0;
    }
    void TearDown() override
    {
        // The picture belongs to the chain vector, so the field has to let go of it before the
        // base class tears the field down.
        g_terrain->tile_pixels[0] = nullptr;
        TerrainFolder::TearDown();
        g_have_mmx = 0;
    }
};

TEST_F(SoftField, TileOfSixteenPixelsComesFromTheSixteenLevel)
{
    g_terrain->texture_size = 64;
    terrain_compose_region(g_terrain, 0, 0, 4); // 4 x 4 tiles, 16 pixels each
    // Pixel (20, 20) lies in tile (1, 1), away from the tile borders at 16 and 32.
    const uint8_t *p = g_terrain->scratch + (20 * 64 + 20) * 3;
    EXPECT_EQ(p[0], 2 * 40); // level 2 is 16 x 16
    EXPECT_EQ(p[2], 200 - 2 * 20);
    EXPECT_EQ(g_terrain->texels_rendered, 16);
}

// Coverage of a rasterised decal against pixel centres tested one by one.
TEST_F(SoftField, DecalCoversExactlyThePixelCentresInsideIt)
{
    TerrainField *t = g_terrain;
    int ts = 64;
    t->texture_size = ts;
    std::vector<uint8_t> white(image_chain_bytes(4, 4, 4), 255);
    struct Case {
        float x, z, angle, size, aspect;
    };
    // Region: tiles 0..7 (16 ft), 4 pixels per foot. The first case has its edges through
    // pixel centres: x from 2.625 to 4.625 ft (pixels 10.5 .. 18.5), z 1.125 .. 2.125.
    for (Case c : {Case{3.625f, 1.625f, 0, 1, 2}, Case{8, 8, 0.3f, 6, 1.7f},
                   Case{5, 11, -2.0f, 3, 0.6f}, Case{8, 8, 0.78539816f, 30, 1}}) {
        // The decal is opaque white on a cleared buffer, so a byte of 255 later means that the
        // pixel was drawn.
        memset(t->scratch, 0, (size_t)ts * ts * 3);
        TerrainDecal d = {};
        d.x = c.x, d.z = c.z, d.angle = c.angle, d.size = c.size, d.aspect = c.aspect;
        d.sin = sinf(c.angle), d.cos = cosf(c.angle);
        d.pixels = white.data(), d.width = d.height = 4;
        float k = 4; // pixels per foot
        float q[2] = {d.x * k, d.z * k};
        // u and v run from the centre to the middle of two sides, in pixels. In the first case
        // they are (4, 0) and (0, 2) around (14.5, 6.5).
        float u[2] = {d.cos * d.size * d.aspect * k / 2, -d.sin * d.size * d.aspect * k / 2};
        float v[2] = {d.sin * d.size * k / 2, d.cos * d.size * k / 2};
        float corners[4][2] = {{q[0] - u[0] - v[0], q[1] - u[1] - v[1]},
                               {q[0] + u[0] - v[0], q[1] + u[1] - v[1]},
                               {q[0] + u[0] + v[0], q[1] + u[1] + v[1]},
                               {q[0] - u[0] + v[0], q[1] - u[1] + v[1]}};
        int top = 0;
        // The rasteriser is given the corners starting with the topmost. Rotating the list instead
        // of sorting it keeps the order around the outline.
        for (int e = 1; e < 4; e++)
            if (corners[e][1] < corners[top][1]) top = e;
        float sorted[4][2];
        for (int e = 0; e < 4; e++)
            memcpy(sorted[e], corners[(top + e) & 3], sizeof sorted[e]);
        // Texels per pixel step in x and in z. The first case is 8 pixels wide for a picture of 4
        // texels, so s advances by 0.5 per pixel.
        float sg[2] = {4 * d.cos / (d.size * d.aspect * k), -4 * d.sin / (d.size * d.aspect * k)};
        float tg[2] = {4 * d.sin / (d.size * k), 4 * d.cos / (d.size * k)};
        // corners[0] is passed apart from the rotated list because it is where the texture
        // coordinates start, whichever corner is topmost.
        terrain_raster_decal_triangle(t->scratch, ts, white.data(), 4, 4, sorted, corners[0], sg,
                                      tg);
        int wrong = 0, covered = 0;
        for (int r = 0; r < ts; r++)
            for (int col = 0; col < ts; col++) {
                // the centre in the decal's own axes; inside when within both half lengths,
                // a centre on a low-x or low-z edge outside, on a high one inside
                float px = col + 0.5f - q[0], pz = r + 0.5f - q[1];
                float lu = sqrtf(u[0] * u[0] + u[1] * u[1]), lv = sqrtf(v[0] * v[0] + v[1] * v[1]);
                float a = (px * u[0] + pz * u[1]) / lu, b = (px * v[0] + pz * v[1]) / lv;
                bool near_edge = fabsf(fabsf(a) - lu) < 1e-3f || fabsf(fabsf(b) - lv) < 1e-3f;
                bool inside = fabsf(a) < lu && fabsf(b) < lv;
                // With angle 0 the edges are exact, so ties can be checked: columns 11 to 18 and
                // rows 5 to 8 are drawn, and column 10 with its centre on the low edge is not. For
                // turned decals rounding decides such pixels, so they are skipped.
                if (c.angle == 0 && near_edge)
                    inside = a > -lu && a <= lu && b > -lv && b <= lv;
                else if (near_edge)
                    continue;
                bool drawn = t->scratch[((size_t)r * ts + col) * 3] == 255;
                covered += drawn;
                if (drawn != inside) wrong++;
            }
        EXPECT_EQ(wrong, 0) << c.x << "," << c.z << " angle " << c.angle;
        // Without this a case that tested no drawn pixel could pass.
        EXPECT_GT(covered, 0);
    }
}

// Whole textures with tiles, overlapping decals of both samplings and shading: the SSE2 spans
// give the portable bytes.
TEST_F(SoftField, ComposedTexturesAreTheSameWithAndWithoutSse2)
{
    cpu_detect_mmx();
    if (!g_have_mmx) GTEST_SKIP() << "no SSE2 on this processor";
    TerrainField *t = g_terrain;
    std::mt19937 rng(7);
    // Values from 60 to 249 darken as well as brighten, since 128 is neutral.
    for (int k = 0; k < 33 * 33 * 3; k++)
        t->shading[k] = (uint8_t)(60 + rng() % 190);
    std::vector<uint8_t> pic = random_rgba(32, 32, rng);
    for (int k = 0; k < 12; k++) {
        TerrainDecal d = {};
        d.x = (float)(rng() % 64), d.z = (float)(rng() % 64);
        d.angle = (float)(rng() % 628) / 100.0f;
        d.size = 0.5f + (float)(rng() % 400) / 10.0f;
        d.aspect = 0.3f + (float)(rng() % 30) / 10.0f;
        d.sin = sinf(d.angle), d.cos = cosf(d.angle);
        d.pixels = pic.data(), d.width = d.height = 32;
        grow_array_append(&t->decals, &d);
        // k is the decal's position in the array, so it is indexed after it has been appended.
        terrain_decal_index_add(t, k);
    }
    // The combinations range from 2 pixels per tile (32 over 16) to 256 (256 over 1), so the
    // 64-pixel picture is both reduced and enlarged.
    for (int ts : {32, 128, 256})
        for (int tiles : {1, 4, 16}) {
            t->texture_size = ts;
            std::vector<uint8_t> out[2];
            for (int sse = 0; sse < 2; sse++) {
                g_have_mmx = sse;
                // The field is 16 tiles wide, so the largest region fits only at the origin; the
                // smaller ones start at tile (3, 5).
                terrain_compose_region(t, tiles == 16 ? 0 : 3, tiles == 16 ? 0 : 5, tiles);
                out[sse].assign(t->scratch, t->scratch + (size_t)ts * ts * 3);
            }
            EXPECT_TRUE(out[0] == out[1]) << ts << " px, " << tiles << " tiles";
        }
}
