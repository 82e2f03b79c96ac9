// terrain_draw_test.cpp -- hollowmere's ground drawn on Mesa in every ground-texture mode
#include "tests/gamedata/gamedata_fixture.h"

#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "tests/common/gl_test_context.h"
#include "world/terrain/terrain.h"
#include "world/terrain/terrain_local.h"
#include "world/track/track.h"

#include <math.h>

#include <vector>

// hollowmere loaded with the drawing hooks installed, in a given "Terrain Rendering Method".
class HollowmereDrawn : public GameData
{
  protected:
    // Stays null when SetUp skips, and TearDown reads that as nothing loaded and nothing to free.
    vltest::GlContext *gl = nullptr;
    int loaded = 0;

    void SetUp() override
    {
        GameData::SetUp();
        gl = vltest::gl_test_context();
        // The skip leaves SetUp at once but TearDown still runs, so the lines below must not be
        // needed for its cleanup.
        if (!gl) GTEST_SKIP() << "no OpenGL context";
        // The static initialiser runs its comma list once per process, so later tests reuse the
        // detected caps and built shaders.
        static bool caps = (gl_detect_caps(), gl_build_shaders(), true);
        (void)caps;
        terrain_install();
        g_track_hooks.shape_instance_new = shape_instance_new;
    }
    void TearDown() override
    {
        if (gl) {
            // EveryMethodShowsTheCourseFromAbove has already freed its last track when it gets
            // here, so both calls must accept being made twice in a row.
            track_free();
            texture_cache_shutdown();
        }
        g_track_hooks.shape_instance_new = nullptr;
        g_terrain_hooks = TerrainHooks{}; // the other game-data tests load headless
        g_terrain_render_method = 0;
        g_terrain_shaders = 0;
        GameData::TearDown();
    }

    int load(int method, int shaders)
    {
        // The globals are set before track_load runs, so changing method means freeing the track
        // and loading it again. Returns track_load's result, 1 on success.
        g_terrain_render_method = method;
        g_terrain_shaders = shaders;
        g_track_folder = "hollowmere";
        return track_load();
    }

    // A perspective camera at eye looking at target; the terrain gets the same camera.
    static void look(const float eye[3], const float target[3], int w, int h)
    {
        // f is the unit forward vector, s = f x up points right and u = s x f points up. The eye
        // and target must differ in x or z: looking straight up or down makes s zero and the
        // division by sl meaningless.
        float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        float len = sqrtf(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (float &v : f)
            v /= len;
        float up[3] = {0, 1, 0};
        float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2],
                      f[0] * up[1] - f[1] * up[0]};
        float sl = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (float &v : s)
            v /= sl;
        float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                      s[0] * f[1] - s[1] * f[0]};
        // Column-major, with s, u and -f as the rows. It only rotates; the glTranslatef below
        // applies to points first and brings the eye to the origin.
        float m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0,
                       s[2], u[2], -f[2], 0, 0,    0,    0,     1};
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Half height over near is 0.7, a half angle of about 35 degrees, so the view is about 70
        // degrees high. The width scales by w / h to keep pixels square.
        float near = 0.5f, half = near * 0.7f;
        glFrustum(-half * w / h, half * w / h, -half, half, near, 4000);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m);
        glTranslatef(-eye[0], -eye[1], -eye[2]);
        memcpy(g_terrain->camera_pos, eye, sizeof(float) * 3);
        memcpy(g_terrain->view_dir, f, sizeof(float) * 3);
    }

    // The track's sun as light 0 (program 7 lights the normal-mapped ground with it), no fog.
    static void sun_light(void)
    {
        float pos[4] = {g_lighting.sun_vector[0], g_lighting.sun_vector[1],
                        g_lighting.sun_vector[2], 0};
        float diffuse[4] = {g_lighting.sun_color[0], g_lighting.sun_color[1],
                            g_lighting.sun_color[2], 1};
        float ambient[4] = {g_lighting.ambient[0], g_lighting.ambient[1], g_lighting.ambient[2], 1};
        float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
        // OpenGL transforms a light position by the modelview matrix current at this call, so
        // look() must have run first in the same frame. The zero w makes it a direction, without
        // distance.
        glLightfv(GL_LIGHT0, GL_POSITION, pos); // world direction through the view
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        // The default global ambient is 0.2 grey; zeroing it leaves light 0's ambient as the only
        // fill light.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glFogf(GL_FOG_DENSITY, 0);
    }

    // Frames until the ground textures are complete, then one drawn frame, read back.
    std::vector<unsigned char> frame(const float eye[3], const float target[3], int frames)
    {
        int w = gl->width, h = gl->height;
        // Each pass updates and draws with the same camera, so the textures can catch up over the
        // passes. Each clear wipes the previous picture, and only the last pass is read back.
        for (int k = 0; k < frames; k++) {
            look(eye, target, w, h);
            sun_light();
            terrain_update_ground_textures(g_terrain);
            terrain_update_step(g_terrain);
            glClearColor(0.55f, 0.7f, 0.9f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            terrain_draw(g_terrain);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_TEXTURE_2D);
        }
        return vltest::gl_read_pixels(w, h);
    }
};

TEST_F(HollowmereDrawn, EveryMethodShowsTheCourseFromAbove)
{
    static const char *const NAMES[5] = {"software", "copy", "fbo", "shaders_copy", "shaders_fbo"};
    for (int method = 0; method < 5; method++) {
        SCOPED_TRACE(NAMES[method]);
        ASSERT_EQ(load(method, method >= 3), 1);
        float mid = g_terrain->world_size * 0.5f;
        // The eye is about 266 away from the target horizontally and 260 above it, so the view
        // tilts down some 44 degrees.
        float eye[3] = {mid - 150, 260, mid - 220}, target[3] = {mid, 0, mid};
        std::vector<unsigned char> px = frame(eye, target, 140);
        std::string name = std::string(VL_BINARY_DIR "/hollowmere_") + NAMES[method] + ".ppm";
        vltest::gl_write_ppm(name, px, gl->width, gl->height);
        // the ground covers the lower half of the picture and is not one colour
        long sum = 0, sum2 = 0;
        int n = 0;
        // Row 0 is the bottom of the picture, and the + 1 below picks green out of four bytes per
        // pixel.
        for (int y = 0; y < gl->height / 2; y++)
            for (int x = 0; x < gl->width; x++) {
                int v = px[((size_t)y * gl->width + x) * 4 + 1];
                sum += v, sum2 += (long)v * v, n++;
            }
        // Variance is the mean of the squares less the square of the mean. Half the pixels at 40
        // and half at 60 give 2600 - 2500 = 100 and pass; a single colour gives 0.
        double mean = (double)sum / n, var = (double)sum2 / n - mean * mean;
        EXPECT_GT(mean, 30);
        EXPECT_GT(var, 50) << "flat picture";
        track_free();
        texture_cache_shutdown();
    }
}

// From rider height behind the gates (mode 3) the chalk start line is brighter than the dirt
// beside it.
TEST_F(HollowmereDrawn, StartLineShowsFromRiderHeight)
{
    ASSERT_EQ(load(2, 0), 1); // framebuffer objects
    const TerrainDecal *line = nullptr;
    for (int k = 0; k < g_terrain->decals.count; k++) {
        const TerrainDecal *d = (const TerrainDecal *)grow_array_at(&g_terrain->decals, k);
        // A part of the name is enough, and the last match wins. The pointer leads into the decal
        // array, so it holds only while this track stays loaded.
        if (strstr(d->name, "start_line")) line = d;
    }
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->texture, 0);
    float ground = terrain_height_at(g_terrain, line->x - 12, line->z);
    float eye[3] = {line->x - 12, ground + 5, line->z + 3};
    float target[3] = {line->x + 30, ground, line->z + 3};
    std::vector<unsigned char> px = frame(eye, target, 140);
    vltest::gl_write_ppm(VL_BINARY_DIR "/hollowmere_start_line.ppm", px, gl->width, gl->height);
    // Project the line's centre and a point of dirt 6 ft past it.
    GLdouble mv[16], pr[16];
    GLint vp[4];
    // The matrices are taken back from OpenGL after the last frame, so the points are projected by
    // the same camera that drew px.
    glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    glGetDoublev(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    auto project = [&](float x, float z, int *px_x, int *px_y) {
        // Takes a ground point through modelview and projection, divides by w and maps -1..1 onto
        // the viewport: 0 lands in the middle. The y counts from the bottom, matching the rows of
        // px.
        double p[4] = {x, terrain_height_at(g_terrain, x, z), z, 1}, e[4] = {0, 0, 0, 0},
               c[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 4; k++)
                e[r] += mv[k * 4 + r] * p[k];
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 4; k++)
                c[r] += pr[k * 4 + r] * e[k];
        *px_x = (int)((c[0] / c[3] * 0.5 + 0.5) * vp[2]);
        *px_y = (int)((c[1] / c[3] * 0.5 + 0.5) * vp[3]);
    };
    // Averages 3 x 3 pixels of three channels, hence the 27, so one odd pixel weighs little. The
    // point must project at least one pixel inside the picture.
    auto luma = [&](float x, float z) {
        int a, b;
        project(x, z, &a, &b);
        long sum = 0;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                const unsigned char *p = &px[((size_t)(b + dy) * gl->width + a + dx) * 4];
                sum += p[0] + p[1] + p[2];
            }
        return sum / 27.0;
    };
    // Both points lie straight ahead of the eye at the same z, 12 and 20 away.
    double on_line = luma(line->x, line->z + 3), beside = luma(line->x + 8, line->z + 3);
    EXPECT_GT(on_line, beside + 40) << on_line << " vs " << beside;
}

// Every ring and block region of hollowmere composed with and without the SSE2 spans: the same
// bytes; and the software textures close to the framebuffer ones on average.
TEST_F(HollowmereDrawn, SoftwareTexturesMatchSse2AndTheCard)
{
    ASSERT_EQ(load(0, 0), 1);
    TerrainField *t = g_terrain;
    // just past the middle of the gate row, looking down the start straight
    const float *gate = g_start_gates.pos[g_start_gates.count / 2];
    float eye[3] = {gate[0] + 50, 30, gate[2] - 10}, target[3] = {gate[0] + 150, 0, gate[2] - 10};
    frame(eye, target, 120);
    cpu_detect_mmx();
    ASSERT_EQ(g_have_mmx, 1);
    std::vector<std::vector<uint8_t>> soft;
    for (int k = 0; k < 6; k++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++) {
                // Finds the first of four regions around the camera, in steps of 1 << k. For
                // camera_cell 300 and k 2, (300 - 4) >> 3 is 37, so sx is 36 and the regions start
                // at 144, 148, 152 and 156. The clamp to 0..hi keeps all four on the field: with
                // log2_tiles 9, hi is 124 of 128.
                int sx = ((t->camera_cell[0] - (1 << k)) >> (k + 1)) - 1;
                int sz = ((t->camera_cell[1] - (1 << k)) >> (k + 1)) - 1;
                int hi = (1 << (t->log2_tiles - k)) - 4;
                sx = sx < 0 ? 0 : sx > hi ? hi : sx;
                sz = sz < 0 ? 0 : sz > hi ? hi : sz;
                std::vector<uint8_t> out[2];
                for (int sse = 0; sse < 2; sse++) {
                    g_have_mmx = sse;
                    terrain_compose_region(t, (sx + c) << k, (sz + r) << k, 1 << k);
                    size_t bytes = (size_t)t->texture_size * t->texture_size * 3;
                    // Both passes compose into the same scratch buffer, so the bytes are copied
                    // out before the next pass overwrites them.
                    out[sse].assign(t->scratch, t->scratch + bytes);
                }
                ASSERT_TRUE(out[0] == out[1]) << k << " " << r << " " << c;
                soft.push_back(out[1]);
            }
    g_have_mmx = 1;
    // Nothing taken from the first load is used past here: soft, eye and target are copies, and
    // the code below goes through g_terrain again.
    track_free();
    texture_cache_shutdown();
    ASSERT_EQ(load(2, 0), 1);
    // The same camera as before, so that ring_colour[k][r][c] covers the region stored in soft[q].
    frame(eye, target, 120);
    double diff = 0;
    size_t n = 0;
    int q = 0;
    for (int k = 0; k < 6; k++)
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++, q++) {
                std::vector<uint8_t> card(soft[q].size());
                glBindTexture(GL_TEXTURE_2D, (GLuint)g_terrain->ring_colour[k][r][c]);
                // Rows come back without padding, laid out like the software bytes.
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, card.data());
                // q still advances, since the loop header counts it, so later rings stay paired
                // with their software regions.
                if (k < g_ground_texture_skip) continue; // never rendered on the card
                for (size_t b = 0; b < card.size(); b++)
                    diff += fabs((double)card[b] - soft[q][b]);
                n += card.size();
            }
    glBindTexture(GL_TEXTURE_2D, 0);
    // The mean forgives a few texels that are far off: 2 percent of the bytes off by 100 gives
    // 2.0. Were every ring skipped, 0 / 0 would be NaN and the check would fail.
    EXPECT_LT(diff / (double)n, 3.0) << "mean difference per channel";
}
