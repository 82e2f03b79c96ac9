// test_render.cpp -- projection, cameras and the sky on Mesa: pixels against pinhole arithmetic
#include "tests/common/gl_test_context.h"

#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "foundation/ui/ui.h"
#include "foundation/util.h"
#include "present/present_local.h"
#include "present/render.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

namespace
{

class Render : public vltest::GlTest
{
  protected:
    TrackLighting saved_lighting;
    TerrainField *saved_terrain = nullptr; // the run's one field, put back after the test
    void SetUp() override
    {
        vltest::GlTest::SetUp();
        if (!gl) return;
        saved_lighting = g_lighting;
        g_lighting.near_plane = 0.25f, g_lighting.far_plane = 5000;
        g_screen_size[0] = gl->width, g_screen_size[1] = gl->height;
        saved_terrain = g_terrain;
        g_terrain = nullptr; // no ground: the sprites and the sky alone
        grow_array_free(&g_billboards);
        grow_array_init(&g_billboards, (int)sizeof(TrackBillboard));
        grow_array_free(&g_billboard_order);
        grow_array_init(&g_billboard_order, (int)sizeof(int));
        grow_array_free(&g_lens_flares);
        grow_array_init(&g_lens_flares, (int)sizeof(LensFlare));
        memset(g_sky_textures, 0, sizeof g_sky_textures);
        g_fog_density = 0;
    }
    void TearDown() override
    {
        if (!gl) return;
        grow_array_free(&g_billboards);
        grow_array_free(&g_billboard_order);
        g_flat_shading = 0;
        g_lighting = saved_lighting;
        g_terrain = saved_terrain;
        texture_cache_shutdown();
    }
};

TEST_F(Render, HalfExtentsKeepTheVerticalOfFourThirdsOnWideScreens)
{
    struct Case {
        float w, h, fov, hw, hh;
    } cases[] = {
        {800, 600, 90, 1, 0.75f},               // 4:3
        {1280, 720, 90, 0.75f * 16 / 9, 0.75f}, // 16:9 keeps the height of 4:3
        {1280, 1024, 90, 1, 0.8f},              // 5:4 keeps the width, shows more height
        {1024, 768, 60, 0.57735027f, 0.4330127f},
    };
    for (const Case &c : cases) {
        render_set_projection(c.w, c.h, c.fov);
        EXPECT_NEAR(g_view_half_extent[0], c.hw, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(g_view_half_extent[1], c.hh, 1e-5) << c.w << "x" << c.h;
        float m[16];
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        EXPECT_NEAR(m[0], 1 / c.hw, 1e-4); // 2n / (r - l)
        EXPECT_NEAR(m[5], 1 / c.hh, 1e-4);
    }
    // a far plane at the near one (which the lighting file allows) still gives a finite frustum
    g_lighting.far_plane = g_lighting.near_plane;
    render_set_projection(800, 600, 90);
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    for (float v : m)
        EXPECT_TRUE(isfinite(v));
    render_set_projection((float)gl->width, (float)gl->height, 90);
}

// Rotation columns are right, up and back; the camera looks along minus back.
static PVec column(const float r[9], int c)
{
    return pv(r[c], r[3 + c], r[6 + c]);
}

TEST_F(Render, CameraFromAnglesLooksWhereThePitchAndHeadingSay)
{
    for (float p : {-1.2f, -0.3f, 0.0f, 0.7f})
        for (float h : {-2.5f, 0.0f, 1.0f, 3.0f}) {
            float r[9];
            render_camera_from_angles(r, p, h);
            PVec look = column(r, 2) * -1;
            EXPECT_NEAR(look.x, sin(h) * cos(p), 1e-6);
            EXPECT_NEAR(look.y, sin(p), 1e-6);
            EXPECT_NEAR(look.z, cos(h) * cos(p), 1e-6);
            PVec x = column(r, 0), y = column(r, 1), z = column(r, 2);
            EXPECT_NEAR(plen(pcross(x, y) - z), 0, 1e-6) << "right-handed, orthonormal";
            EXPECT_NEAR(pdot(x, y), 0, 1e-6);
        }
}

// The matrix turns v as q v q* does (quaternion products written out here).
TEST_F(Render, QuaternionMatrixTurnsAsTheQuaternionProduct)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int k = 0; k < 50; k++) {
        double q[4] = {u(rng), u(rng), u(rng), u(rng)}; // w x y z
        double n = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (double &c : q)
            c /= n;
        float r[9];
        render_matrix_from_quaternion(r, (float)q[0], (float)q[1], (float)q[2], (float)q[3]);
        double v[3] = {u(rng), u(rng), u(rng)};
        auto mul = [](const double a[4], const double b[4], double o[4]) {
            o[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
            o[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
            o[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
            o[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
        };
        double pv4[4] = {0, v[0], v[1], v[2]}, conj[4] = {q[0], -q[1], -q[2], -q[3]}, t[4], o[4];
        mul(q, pv4, t);
        mul(t, conj, o);
        for (int i = 0; i < 3; i++) {
            double m = r[3 * i] * v[0] + r[3 * i + 1] * v[1] + r[3 * i + 2] * v[2];
            EXPECT_NEAR(m, o[1 + i], 1e-5);
        }
    }
}

// A white 1 ft sprite on black lands where a pinhole camera puts its centre (to a pixel) for
// cameras from angles, from a quaternion and the pitched rider's eye on a physics body.
TEST_F(Render, OneColourSpriteLandsOnThePinholePixel)
{
    static const uint8_t WHITE[4 * 4 * 4] = {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    unsigned tex = texture_upload_single(WHITE, 4, 4, 4);
    g_flat_shading = 1;
    glClearColor(0, 0, 0, 1);
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    struct Cam {
        const char *name;
        float pos[3], rot[9];
    } cams[3];
    cams[0] = {"angles", {3, 4, -2}, {}};
    render_camera_from_angles(cams[0].rot, 0.15f, 0.6f);
    cams[1] = {"quaternion", {-5, 2, 7}, {}};
    render_matrix_from_quaternion(cams[1].rot, 0.9f, 0.1f, -0.4f, 0.05f);
    float qn = sqrtf(0.81f + 0.01f + 0.16f + 0.0025f);
    render_matrix_from_quaternion(cams[1].rot, 0.9f / qn, 0.1f / qn, -0.4f / qn, 0.05f / qn);
    {
        dQuaternion q = {0.95, 0.1, 0.3, -0.02};
        dNormalize4(q);
        dBodySetQuaternion(body, q);
        dBodySetPosition(body, 1, 3, 2);
        g_render_settings.first_person_angle->value = 20;
        g_render_settings.first_person_height->value = 0.5;
        cams[2] = {"rider's eye", {}, {}};
        render_first_person_camera(body, cams[2].pos, cams[2].rot);
    }
    int w = gl->width, h = gl->height;
    for (const Cam &c : cams) {
        SCOPED_TRACE(c.name);
        // a point 25 ft ahead, a little right and up of the view centre
        PVec at = pv(c.pos) + column(c.rot, 2) * -25 + column(c.rot, 0) * 3 + column(c.rot, 1) * 2;
        grow_array_clear(&g_billboards);
        grow_array_clear(&g_billboard_order);
        TrackBillboard b = {};
        b.x = (float)at.x, b.y = (float)at.y - 0.5f, b.z = (float)at.z;
        b.size = 1, b.width = 1, b.texture = (int)tex, b.r = b.g = b.b = 255, b.a = 255;
        grow_array_append(&g_billboards, &b);
        int zero = 0;
        grow_array_append(&g_billboard_order, &zero);
        grow_array_append(&g_billboard_order, &zero);
        render_world(c.pos, c.rot, 90, -1);
        std::vector<unsigned char> px = vltest::gl_read_pixels(w, h);
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (px[((size_t)y * w + x) * 4] > 128) sx += x + 0.5, sy += y + 0.5, n++;
        ASSERT_GT(n, 4) << "the sprite shows";
        PVec d = at - pv(c.pos);
        double ex = pdot(d, column(c.rot, 0)), ey = pdot(d, column(c.rot, 1)),
               ez = pdot(d, column(c.rot, 2));
        double hw = g_view_half_extent[0], hh = g_view_half_extent[1];
        double px_x = (-ex / ez / hw * 0.5 + 0.5) * w, px_y = (-ey / ez / hh * 0.5 + 0.5) * h;
        EXPECT_NEAR(sx / n, px_x, 1.0);
        EXPECT_NEAR(sy / n, px_y, 1.0);
    }
    g_render_settings.first_person_angle->value = 0;
    g_render_settings.first_person_height->value = 0;
    dBodyDestroy(body);
    dWorldDestroy(world);
}

// Each sky face shows a picture whose red and green are its s and t: the centre pixel and an
// off-centre one show the texel the ray through them meets on the cube.
TEST_F(Render, SkyFacesShowThePredictedTexels)
{
    enum { S = 128 };
    static const float CORNERS[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
    };
    for (int f = 0; f < 5; f++) {
        std::vector<uint8_t> pic(S * S * 3);
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++) {
                uint8_t *p = &pic[((size_t)y * S + x) * 3];
                p[0] = (uint8_t)(x * 2 + 1), p[1] = (uint8_t)(y * 2 + 1), p[2] = (uint8_t)(40 * f);
            }
        g_sky_textures[f] = (int)texture_upload_single(pic.data(), S, S, 3);
    }
    // cameras looking at each face's middle (up for face 4), slightly turned
    struct View {
        int face;
        float pitch, heading;
    } views[] = {{0, 0.1f, 3.14159f + 0.2f},
                 {1, -0.1f, 1.5708f - 0.1f},
                 {2, 0.05f, 0.15f},
                 {3, 0, -1.5708f + 0.2f},
                 {4, 1.45f, 0.3f}};
    int w = gl->width, h = gl->height;
    for (const View &v : views) {
        SCOPED_TRACE(v.face);
        float rot[9], pos[3] = {10, 20, 30};
        render_camera_from_angles(rot, v.pitch, v.heading);
        render_world(pos, rot, 90, -1);
        std::vector<unsigned char> px = vltest::gl_read_pixels(w, h);
        double hw = g_view_half_extent[0], hh = g_view_half_extent[1];
        for (int k = 0; k < 2; k++) {
            int x = k ? w / 2 + 37 : w / 2, y = k ? h / 2 - 23 : h / 2;
            PVec e = pv(((x + 0.5) / w * 2 - 1) * hw, ((y + 0.5) / h * 2 - 1) * hh, -1);
            PVec d = column(rot, 0) * e.x + column(rot, 1) * e.y + column(rot, 2) * e.z;
            double m = fmax(fabs(d.x), fmax(fabs(d.y), fabs(d.z)));
            PVec p = d * (1 / m);
            const float(*K)[3] = CORNERS[v.face];
            PVec k0 = pv(K[0]), a_edge = pv(K[3]) - k0, b_edge = pv(K[1]) - k0;
            double a = pdot(p - k0, a_edge) / 4, b = pdot(p - k0, b_edge) / 4;
            ASSERT_TRUE(a >= 0 && a <= 1 && b >= 0 && b <= 1) << "the ray meets this face";
            double s = (1 + a * 126) / 128, t = (1 + b * 126) / 128; // texture coordinates
            const unsigned char *q = &px[((size_t)y * w + x) * 4];
            EXPECT_NEAR(q[0], s * 256 - 0.0, 3) << "s at pixel " << x << "," << y;
            EXPECT_NEAR(q[1], t * 256 - 0.0, 3) << "t at pixel " << x << "," << y;
            EXPECT_EQ(q[2], 40 * v.face);
        }
    }
}

} // namespace

namespace
{

// A direction flare (or a point one) with one element, its intensity after a frame.
float flare_after_frame(const float dir[3], int is_direction, const float pos[3],
                        const float rot[9])
{
    grow_array_clear(&g_lens_flares);
    LensFlare f = {};
    memcpy(f.point, dir, sizeof f.point);
    f.is_direction = is_direction;
    f.element_count = 1;
    f.offsets[0][1] = 1;
    f.colours[0][0] = 1;
    f.sizes[0] = 0.05f;
    grow_array_append(&g_lens_flares, &f);
    render_world(pos, rot, 90, -1);
    float I;
    memcpy(&I, &((LensFlare *)grow_array_at(&g_lens_flares, 0))->draw_state2, sizeof I);
    return I;
}

// The sun seen against a bright sky shows; a sprite in front, the sun behind the camera or a
// flare at the camera do not; near the edge the flare fades.
TEST_F(Render, LensFlareShowsOnlyWhereTheBrightSkyIsSeen)
{
    static uint8_t white[4 * 4 * 3];
    memset(white, 255, sizeof white);
    for (int f = 0; f < 5; f++)
        g_sky_textures[f] = (int)texture_upload_single(white, 4, 4, 3);
    float rot[9], pos[3] = {0, 5, 0};
    render_camera_from_angles(rot, 0, (float)M_PI); // looking along -z
    PVec right = column(rot, 0), back = column(rot, 2);
    float ahead[3] = {0, 0, -1}, behind[3] = {0, 0, 1};
    EXPECT_FLOAT_EQ(flare_after_frame(ahead, 1, pos, rot), 1);
    EXPECT_EQ(flare_after_frame(behind, 1, pos, rot), 0);
    EXPECT_EQ(flare_after_frame(pos, 0, pos, rot), 0) << "a point flare at the camera";
    // half of the last 1/32 of the half extent from the right edge: half intensity
    double hw = g_view_half_extent[0];
    float edge[3];
    pstore(right * (hw * (1 - 1.0 / 64)) - back, edge);
    EXPECT_NEAR(flare_after_frame(edge, 1, pos, rot), 0.5, 0.02);
    // a dark sprite 10 ft ahead hides it
    g_flat_shading = 0;
    unsigned tex = texture_upload_single(white, 4, 4, 3);
    TrackBillboard b = {};
    b.x = 0, b.y = 3, b.z = -10, b.size = 4, b.width = 1, b.texture = (int)tex, b.a = 255;
    grow_array_append(&g_billboards, &b);
    int zero = 0;
    grow_array_append(&g_billboard_order, &zero);
    grow_array_append(&g_billboard_order, &zero);
    EXPECT_EQ(flare_after_frame(ahead, 1, pos, rot), 0);
    grow_array_free(&g_lens_flares);
    grow_array_init(&g_lens_flares, (int)sizeof(LensFlare));
}

} // namespace

namespace
{

// Two half-transparent sprites, one behind the other, added near one first: the picture is
// the far one blended first, then the near one over it.
TEST_F(Render, TranslucentSpritesBlendFarToNear)
{
    static uint8_t white[4 * 4 * 4];
    memset(white, 255, sizeof white);
    unsigned tex = texture_upload_single(white, 4, 4, 4);
    g_flat_shading = 1;
    glClearColor(0, 0, 0, 1);
    float rot[9], pos[3] = {0, 0, 0};
    render_camera_from_angles(rot, 0, (float)M_PI); // looking along -z
    struct Sprite {
        float z;
        uint8_t r, g, b;
    } sprites[2] = {{-10, 0, 0, 255}, {-20, 255, 0, 0}}; // near blue first, far red second
    for (int k = 0; k < 2; k++) {
        TrackBillboard b = {};
        b.x = 0, b.y = -2, b.z = sprites[k].z, b.size = 4, b.width = 2, b.texture = (int)tex;
        b.r = sprites[k].r, b.g = sprites[k].g, b.b = sprites[k].b, b.a = 128;
        grow_array_append(&g_billboards, &b);
        int zero = 0;
        grow_array_append(&g_billboard_order, &zero);
        grow_array_append(&g_billboard_order, &zero);
    }
    render_world(pos, rot, 90, -1);
    std::vector<unsigned char> px = vltest::gl_read_pixels(gl->width, gl->height);
    const unsigned char *c = &px[((size_t)(gl->height / 2) * gl->width + gl->width / 2) * 4];
    double a = 128 / 255.0;
    EXPECT_NEAR(c[0], 255 * a * (1 - a), 3) << "red under the blue";
    EXPECT_NEAR(c[2], 255 * a, 3) << "blue on top";
    EXPECT_EQ(g_stat_billboards, 2);
}

} // namespace
