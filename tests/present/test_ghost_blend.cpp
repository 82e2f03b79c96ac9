// test_ghost_blend.cpp -- a ghost rider near the player is drawn faded over the world: read
// back, its pixels are the fade's mix of the ghost and what lies behind it
#include "tests/present/present_world.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

using presenttest::DrawnRace;

namespace
{

const int W = 640, H = 480;

class GhostBlend : public ::testing::Test
{
  protected:
    DrawnRace w;
    double saved_fade = 0;
    int saved_flares = -1;
    void SetUp() override
    {
        if (!vltest::gl_test_context()) GTEST_SKIP() << "no OpenGL context";
        saved_fade = g_render_settings.ghost_fade->value;
    }
    void TearDown() override
    {
        g_render_settings.ghost_fade->value = saved_fade;
        if (saved_flares >= 0) g_lens_flares.count = saved_flares;
    }
    void fades_over_the_world(int shaders);
};

} // namespace

// The ghost drawn by the fixed pipeline or the lit programs (one per test: the model cache
// keeps each pipeline's form of the rider's skinned vertices).
void GhostBlend::fades_over_the_world(int shaders)
{
    ASSERT_TRUE(w.start_up(W, H, 2, shaders));
    // the player at gate 0 and, at the next gate, a rider replayed as a ghost
    w.race(7, {LINEUP_LOCAL, LINEUP_ROBOT}, 1);
    ASSERT_TRUE(g_bikes[0] && g_bikes[1]);
    ASSERT_EQ(g_bike_kinds[0], RIDER_LOCAL);
    g_bike_kinds[1] = RIDER_REMOTE;
    Bike *ghost = g_bikes[1];
    double d = plen(pframe_of_body(bike_get_frame_body(ghost)).pos -
                    pframe_of_body(bike_get_frame_body(g_bikes[0])).pos);
    ASSERT_GT(d, 1);
    // the ghost from its right (the player waits on its left); the picture settles (ground
    // textures) first
    PFrame gf = pframe_of_body(bike_get_frame_body(ghost));
    float eye[3], at[3], rot[9];
    pstore(gf.pos + gf.axis[0] * 12 + pv(0, 1.2, 0), eye);
    pstore(gf.pos + pv(0, 1.2, 0), at);
    presenttest::look_at(eye, at, rot);
    g_render_settings.ghost_fade->value = 0; // opaque while settling
    for (int k = 0; k < 30; k++)
        w.frame(eye, rot, -1, -1);
    saved_flares = g_lens_flares.count; // a flare reads the picture: keep it out of the sums
    g_lens_flares.count = 0;
    // One world frame, no ground update between them, with the ghost at fade f (through
    // its distance from the player: f = (d - F/2) / (F/2), so F = 2d / (1 + f)), or
    // without the ghost at all (f < 0).
    auto picture = [&](double f) {
        if (f < 0) g_bikes[1] = nullptr;
        g_render_settings.ghost_fade->value = 2 * d / (1 + f);
        render_set_projection(W, H, (float)g_render_settings.fov->value);
        render_world(eye, rot, (float)g_render_settings.fov->value, -1);
        g_bikes[1] = ghost;
        return w.pixels();
    };
    auto depths = [&]() {
        std::vector<float> z((size_t)W * H);
        glReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, z.data());
        return z;
    };
    std::vector<unsigned char> world = picture(-1);
    // settled: four frames alike once every ground texture (one is rendered a frame) is made,
    // but for the finest ring levels, which are never rendered
    auto ground_made = []() {
        const TerrainField *t = g_terrain;
        int B = (1 << t->log2_tiles) / 64;
        for (int b = 0; b < B * B; b++)
            if (t->block_state[b] != 0) return false;
        for (int k = g_ground_texture_skip; k < 6; k++)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    if (!t->ring_valid[k][r][c] || t->ring_dirty[k][r][c]) return false;
        return true;
    };
    int frames = 0, same = 0;
    for (; frames < 600 && (same < 4 || !ground_made()); frames++) {
        std::vector<unsigned char> again = picture(-1);
        same = again == world ? same + 1 : 0;
        world = again;
    }
    ASSERT_TRUE(same >= 4 && ground_made()) << "the picture settles";
    std::vector<float> world_z = depths();
    std::vector<unsigned char> full = picture(0.998); // the fading pass at (almost) 1
    std::vector<float> full_z = depths();             // nearer where the ghost is in front
    // at fade 0 nothing of the ghost is left, its additive chrome reflections included
    std::vector<unsigned char> zero = picture(0);
    int trace = 0;
    for (size_t i = 0; i < zero.size(); i += 4)
        for (int c = 0; c < 3; c++)
            trace = std::max(trace, abs(zero[i + c] - world[i + c]));
    EXPECT_LE(trace, 2) << "a ghost faded away leaves no trace";
    vltest::gl_write_ppm(std::string(VL_BINARY_DIR "/present_ghost_full.ppm"), full, W, H);
    // The alpha the fade gives the lit layer: the material's alpha in the fixed pipeline;
    // the lit programs take the ambient's, material x light plus material x light model,
    // twice the fade, held at 1.
    auto alpha = [&](double f) { return shaders ? std::min(2 * f, 1.0) : f; };
    // A pixel seen through one layer of the ghost is a x ghost + (1 - a) x what is behind.
    auto one_layer = [&](const std::vector<unsigned char> &px, size_t i, double a) {
        int worst = 0;
        for (int c = 0; c < 3; c++)
            worst =
                std::max(worst, (int)fabs(px[i + c] - (a * full[i + c] + (1 - a) * zero[i + c])));
        return worst;
    };
    const double fades[3] = {0.25, 0.5, 0.75};
    std::vector<unsigned char> px[3];
    for (int k = 0; k < 3; k++)
        px[k] = picture(fades[k]);
    vltest::gl_write_ppm(std::string(VL_BINARY_DIR "/present_ghost_half.ppm"), px[1], W, H);
    // where the ghost is not in front, fading it changes nothing
    int ghost_px = 0;
    for (size_t i = 0; i < full.size(); i += 4) {
        if (full_z[i / 4] < world_z[i / 4]) {
            ghost_px++;
            continue;
        }
        for (int k = 0; k < 3; k++)
            for (int c = 0; c < 3; c++)
                ASSERT_LE(abs(px[k][i + c] - zero[i + c]), 2) << "pixel " << i / 4;
    }
    ASSERT_GT(ghost_px, W * H / 80) << "the ghost fills part of the picture";
    // Where the ghost stands out from what is behind it: the pixels the quarter fade shows
    // as one layer must show one layer at the other fades too. Elsewhere the ghost's own
    // parts overlap and are seen through each other.
    int single = 0, contrasted = 0, held[3] = {0, 0, 0};
    for (size_t i = 0; i < full.size(); i += 4) {
        if (!(full_z[i / 4] < world_z[i / 4])) continue;
        int contrast = 0;
        for (int c = 0; c < 3; c++)
            contrast = std::max(contrast, abs(full[i + c] - zero[i + c]));
        if (contrast < 24) continue; // too faint to tell mixes apart
        contrasted++;
        if (one_layer(px[0], i, alpha(fades[0])) > 2) continue;
        single++;
        for (int k = 0; k < 3; k++)
            held[k] += one_layer(px[k], i, alpha(fades[k])) <= 3;
    }
    EXPECT_GT(single, contrasted / 2) << single << " of " << contrasted;
    for (int k = 0; k < 3; k++)
        EXPECT_GE(held[k], single * 0.97) << "fade " << fades[k];
    w.shut_down();
}

TEST_F(GhostBlend, FixedPipelineFadesTheGhostOverTheWorldBehind)
{
    fades_over_the_world(0);
}

TEST_F(GhostBlend, LitProgramsFadeTheGhostOverTheWorldBehind)
{
    fades_over_the_world(1);
}
