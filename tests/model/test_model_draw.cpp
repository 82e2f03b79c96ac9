// test_model_draw.cpp -- drawing paths, skinning on the GPU and the CPU, the lit pass, the
// reflection coordinates and the POV-Ray export, all with real OpenGL pixels read back
#include "model_test.h"

#include "foundation/files/vfile.h"
#include "tests/common/pov_compare.h"

#include <math.h>
#include <stdlib.h>

#include <functional>

namespace
{

// The picture is 96 x 96 and the frustum set in SetUp is 0.5 wide at distance 1, so at depth d a
// unit spans 192 / d pixels around (48, 48). The pixel numbers in the tests below follow from
// this: 48 a unit at depth 4, 32 at depth 6.
const int W = 96, H = 96;
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float ORIGIN[3] = {0, 0, 0};

using Pixels = std::vector<unsigned char>;

// A UV sphere of radius r around the origin, faces counter-clockwise from outside.
QmBlock sphere(float r, int slices, int stacks, float code)
{
    QmBlock b;
    b.code = code;
    // Both loops run one past the count: the seam column is stored twice, with s = 0 and s = 1, so
    // a row holds slices + 1 vertices. 24 slices and 12 stacks give 25 * 13 = 325 vertices and 576
    // triangles.
    for (int j = 0; j <= stacks; j++)
        for (int i = 0; i <= slices; i++) {
            float th = (float)M_PI * j / stacks, ph = 2 * (float)M_PI * i / slices;
            float n[3] = {sinf(th) * cosf(ph), cosf(th), -sinf(th) * sinf(ph)};
            b.vertices.push_back({r * n[0], r * n[1], r * n[2], n[0], n[1], n[2], (float)i / slices,
                                  1 - (float)j / stacks});
        }
    for (int j = 0; j < stacks; j++)
        for (int i = 0; i < slices; i++) {
            // a is a vertex and c the one below it in the next row. At the poles one triangle of
            // the pair has no area, because a whole row shares one point there.
            int a = j * (slices + 1) + i, c = a + slices + 1;
            b.triangles.push_back({a, c, a + 1});
            b.triangles.push_back({a + 1, c, c + 1});
        }
    return b;
}

// A square bar along +x from 0 to 2, 0.3 thick, in 20 rings: bone 0 below x = 0.9, bone 1
// above 1.1, blended between.
QmBlock bar(void)
{
    QmBlock b;
    const float h = 0.15f;
    const float corner[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int ring = 0; ring <= 20; ring++) {
        float x = ring * 0.1f;
        // The rings are 0.1 apart, so ring 10 at x = 1.0 is the one truly blended: (1.0 - 0.9) /
        // 0.2 gives half of each bone.
        float w1 = x <= 0.9f ? 0 : x >= 1.1f ? 1 : (x - 0.9f) / 0.2f;
        for (int k = 0; k < 4; k++) {
            float y = corner[k][0], z = corner[k][1];
            // Eight floats of vertex, then the two bone weights, which sum to 1. The normal points
            // out through the corner and is not of unit length.
            b.vertices.push_back({x, y, z, 0, y / h, z / h, x / 2, k / 4.0f, 1 - w1, w1});
        }
    }
    for (int ring = 0; ring < 20; ring++)
        for (int k = 0; k < 4; k++) {
            // The (k + 1) % 4 closes the ring, joining corner 3 back to corner 0. The two ends of
            // the bar stay open.
            int a = ring * 4 + k, c = ring * 4 + (k + 1) % 4;
            b.triangles.push_back({a, a + 4, c + 4});
            b.triangles.push_back({a, c + 4, c});
        }
    return b;
}

class Draw : public ModelGl
{
  protected:
    GLuint white = 0;
    void SetUp() override
    {
        ModelGl::SetUp();
        // The skip in ModelGl::SetUp returns from that function alone, so without a context this
        // one has to stop by itself before its first GL call.
        if (!gl) return;
        const unsigned char texel[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        // The default minifying filter wants mipmaps; with one level and that filter the texture
        // would be incomplete and not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.25, 0.25, -0.25, 0.25, 1, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        float sun[4] = {0.3f, 0.5f, 0.8f, 0}, amb[4] = {0.3f, 0.3f, 0.3f, 1};
        float dif[4] = {0.7f, 0.7f, 0.7f, 1};
        // GL transforms a light's position by the modelview matrix current at this call, so the
        // identity must be loaded first. The last component 0 makes it a direction, not a point.
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        glFogf(GL_FOG_DENSITY, 0);
    }
    void TearDown() override
    {
        // gtest runs TearDown after a skipped SetUp too, where there is no context to clean.
        if (gl) {
            glDeleteTextures(1, &white);
            glDisable(GL_LIGHTING);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            glDisable(GL_TEXTURE_2D);
            // The context outlives the test, so the programs go here, and the next test that calls
            // shaders(1) builds its own.
            gl_delete_programs();
        }
        ModelGl::TearDown();
    }
    void shaders(int on)
    {
        // Builds the programs on the first use in a test. ASSERT leaves this function alone, so
        // after a failed build g_use_shaders keeps its old value.
        if (on && !gl_program_handle(1)) ASSERT_EQ(gl_build_shaders(), 1);
        g_use_shaders = on;
    }
    ModelMesh *load(const std::string &name, const std::string &text)
    {
        // put() also drops the file index, so the new file is found. Tests that need separate
        // meshes use separate names, even for the same text.
        put(name, text);
        return model_get(("@" + name).c_str());
    }
    Pixels frame(const std::function<void()> &draw)
    {
        // The black background is what covered() takes as empty, so whatever a test draws must
        // come out non-black.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The callback may move or replace the modelview matrix freely, as the pop restores it.
        // Program 0 afterwards keeps a program chosen inside from leaking into the next frame.
        glPushMatrix();
        draw();
        glPopMatrix();
        gl_use_program(0);
        return vltest::gl_read_pixels(W, H);
    }
    void save(const char *name, const Pixels &px) { vltest::gl_write_ppm(name, px, W, H); }
};

bool covered(const Pixels &p, int x, int y)
{
    // Alpha is left out, since the cleared background has alpha 1 as well.
    const unsigned char *c = &p[((size_t)y * W + x) * 4];
    return c[0] | c[1] | c[2];
}

// Pixels covered in one picture and not the other, leaving out those next to an edge of
// either picture.
int coverage_mismatch(const Pixels &a, const Pixels &b, int *covered_count = nullptr)
{
    int bad = 0, count = 0;
    // The outermost pixels are skipped so that the 3 x 3 neighbourhood stays inside the picture.
    for (int y = 1; y < H - 1; y++)
        for (int x = 1; x < W - 1; x++) {
            bool edge = false;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++)
                    edge |= covered(a, x + dx, y + dy) != covered(a, x, y) ||
                            covered(b, x + dx, y + dy) != covered(b, x, y);
            // Counts picture a alone, edges included, so passing one picture twice turns this into
            // a plain pixel count.
            count += covered(a, x, y);
            // A shift of an outline by one pixel is forgiven, a missing patch is not: a 3 x 3
            // block present in one picture alone still counts once, at its middle.
            if (!edge && covered(a, x, y) != covered(b, x, y)) bad++;
        }
    if (covered_count) *covered_count = count;
    return bad;
}

// A pose: bone 0 at rest, bone 1 turned 90 degrees about z around its pivot (1, 0, 0).
struct BarPose {
    float pivots[6] = {0, 0, 0, 1, 0, 0};
    // Equal to the pivots, so a bone turns in place. The first three floats of bone 1's rotation,
    // (0, 1, 0), are where its x axis goes: the bar's point at x = 1.72 ends up at (1, 0.72).
    float translations[6] = {0, 0, 0, 1, 0, 0};
    float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
};

TEST_F(Draw, BentBarCoversTheSamePixelsOnTheGpuAndTheCpu)
{
    // one copy each: a CPU pose overwrites the positions the program would pose again
    ModelMesh *cpu_bar = load("bar.qm", "QM2 2 bar\n" + bar().text());
    ModelMesh *gpu_bar = load("bar2.qm", "QM2 2 bar\n" + bar().text());
    ASSERT_TRUE(cpu_bar && gpu_bar);
    BarPose pose;
    // The slot is both the program number and the choice of mesh: 0 is fixed function with the
    // CPU's copy, 1 the skinning program with the other.
    auto draw = [&](int slot) {
        ModelMesh *m = slot ? gpu_bar : cpu_bar;
        glTranslatef(-0.5f, -0.8f, -6);
        gl_use_program(slot);
        model_draw_ex(m, ORIGIN, ORIGIN, IDENTITY, pose.pivots, pose.translations, pose.rotations,
                      2);
    };
    g_use_shaders = 0;
    Pixels cpu = frame([&] { draw(0); });
    shaders(1);
    Pixels gpu = frame([&] { draw(1); });
    save("model_bar_cpu.ppm", cpu);
    save("model_bar_gpu.ppm", gpu);
    int count = 0;
    EXPECT_EQ(coverage_mismatch(cpu, gpu, &count), 0);
    // Two empty pictures would match as well, so a minimum of covered pixels is asked for.
    EXPECT_GT(count, 300);
    // bent: the upper arm of the L is covered, the straight continuation is not
    EXPECT_TRUE(covered(cpu, 64, 45));
    // At 32 pixels a unit, pixel (88, 22) is about (1.77, 0) in the bar's own space, where the
    // unbent bar would be; (42, 22) is about (0.33, 0), on the resting half.
    EXPECT_FALSE(covered(cpu, 88, 22));
    EXPECT_TRUE(covered(cpu, 42, 22));
}

// A model loaded in one mode and drawn in the other (the shaders setting changed, or a second
// benchmark pass in the same process) is posed once: with the programs from its rest pose, not
// from the CPU's last pose; without them from the CPU's pose, not from a list of the rest pose.
TEST_F(Draw, SkinnedMeshPosedOnceWhicheverModeLoadedIt)
{
    BarPose pose;
    auto draw = [&](ModelMesh *m) {
        glTranslatef(-0.5f, -0.8f, -6);
        gl_use_program(g_use_shaders ? 1 : 0);
        model_draw_ex(m, ORIGIN, ORIGIN, IDENTITY, pose.pivots, pose.translations, pose.rotations,
                      2);
    };
    g_use_shaders = 0;
    ModelMesh *reference = load("bar.qm", "QM2 2 bar\n" + bar().text());
    ASSERT_NE(reference, nullptr);
    Pixels want = frame([&] { draw(reference); });
    struct Case {
        int load_with, first, then;
    } cases[] = {{0, 0, 1}, {1, 1, 0}, {1, 0, 1}};
    int n = 0;
    for (const Case &c : cases) {
        // The mode is set before loading, because what the loader prepares for the mesh may depend
        // on it.
        shaders(c.load_with);
        ModelMesh *m = load("bar" + std::to_string(++n) + ".qm", "QM2 2 bar\n" + bar().text());
        ASSERT_NE(m, nullptr);
        // The second drawing is the telling one: it meets whatever the first mode left in the
        // mesh.
        for (int mode : {c.first, c.then}) {
            shaders(mode);
            Pixels got = frame([&] { draw(m); });
            EXPECT_EQ(coverage_mismatch(want, got), 0)
                << "loaded " << c.load_with << ", drawn " << mode;
        }
    }
    g_use_shaders = 0;
}

TEST_F(Draw, RestPoseGivesTheFilesPositions)
{
    g_use_shaders = 0;
    ModelMesh *m = load("bar.qm", "QM2 2 bar\n" + bar().text());
    ASSERT_NE(m, nullptr);
    BarPose pose;
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 9; j++)
            pose.rotations[9 * k + j] = IDENTITY[j];
    // Pivots away from the origin (x = 0.37 and 0.74) with equal translations must cancel out
    // under identity rotations. With zero pivots a forgotten subtraction would go unnoticed.
    for (int k = 0; k < 6; k++)
        pose.translations[k] = pose.pivots[k] = (k % 3 == 0) ? 0.37f * (k / 3 + 1) : 0.11f;
    QmBlock file = bar();
    model_skin_mesh(m, pose.pivots, pose.translations, pose.rotations, 2);
    for (int i = 0; i < m->vertex_count; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(m->positions[3 * i + k], file.vertices[i][k], 1e-6) << i;
    // a count that is not the mesh's leaves the last pose
    pose.translations[0] = 5;
    // Were this pose applied, vertex 0, which hangs on bone 0 alone, would move by 5 - 0.37 =
    // 4.63.
    model_skin_mesh(m, pose.pivots, pose.translations, pose.rotations, 1);
    EXPECT_NEAR(m->positions[0], file.vertices[0][0], 1e-6);
}

TEST_F(Draw, ListArraysAndImmediateModeGiveIdenticalPixels)
{
    for (int on = 0; on <= 1; on++) {
        shaders(on);
        ModelMesh *m = load(on ? "s1.qm" : "s0.qm", "QM1\n" + sphere(1, 24, 12, 20).text());
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->display_list, 0u);
        auto draw = [&] {
            glTranslatef(0, 0, -5);
            gl_use_program(on);
            model_draw(m, ORIGIN, ORIGIN, IDENTITY);
        };
        Pixels list = frame(draw);
        unsigned keep = m->display_list;
        // Without a list the draw falls back to vertex arrays, and with g_no_vertex_arrays set to
        // immediate mode. Both are put back below, the list number so that the mesh still owns its
        // list when the cache is cleared.
        m->display_list = 0;
        Pixels arrays = frame(draw);
        g_no_vertex_arrays = 1;
        Pixels immediate = frame(draw);
        g_no_vertex_arrays = 0;
        m->display_list = keep;
        EXPECT_EQ(list, arrays) << "shaders " << on;
        EXPECT_EQ(list, immediate) << "shaders " << on;
        if (on) save("model_sphere_lit.ppm", list);
        int count = 0;
        coverage_mismatch(list, list, &count);
        // The sphere's outline has a radius of about 39 pixels at depth 5, some 4800 pixels in
        // all, so 1000 is a loose floor.
        EXPECT_GT(count, 1000);
    }
}

TEST_F(Draw, LitPassStopsAtTheFirstReflectiveMesh)
{
    g_use_shaders = 0;
    auto quad_at = [](float x, float code) {
        QmBlock q = qm_quad(code);
        for (auto &v : q.vertices)
            v[0] = v[0] * 0.5f + x, v[1] = v[1] * 0.5f - 0.25f;
        return q.text();
    };
    ModelMesh *m =
        load("three.qm", "QM1\n" + quad_at(-1, 8) + quad_at(-0.25f, -1) + quad_at(0.5f, 8));
    ModelMesh *first = load("first.qm", "QM1\n" + quad_at(-1, -1) + quad_at(0.5f, 8));
    ASSERT_TRUE(m && first);
    // The counter is a global that adds up over draws. One quad drawn makes 2.
    g_drawn_triangles = 0;
    Pixels p = frame([&] {
        glTranslatef(0, 0, -4);
        model_draw(m, ORIGIN, ORIGIN, IDENTITY);
    });
    EXPECT_EQ(g_drawn_triangles, 2);
    EXPECT_TRUE(covered(p, 12, 48));
    EXPECT_FALSE(covered(p, 48, 48));
    EXPECT_FALSE(covered(p, 84, 48));
    Pixels none = frame([&] {
        glTranslatef(0, 0, -4);
        model_draw(first, ORIGIN, ORIGIN, IDENTITY);
    });
    int count = 0;
    coverage_mismatch(none, none, &count);
    EXPECT_EQ(count, 0);
    // reflections off: no model has a reflective mesh to draw
    EXPECT_TRUE(model_has_reflective(m));
    g_reflections = 0;
    EXPECT_FALSE(model_has_reflective(m));
    // The fixture does not reset this setting, so it is put back here for later tests.
    g_reflections = 1;
}

TEST_F(Draw, SelfLitMeshPutsTheTrackAmbientsBack)
{
    g_use_shaders = 0;
    ModelMesh *m = load("glow.qm", "QM1\n" + qm_quad(-2).text());
    ASSERT_NE(m, nullptr);
    // These differ from the 0.3 ambient of SetUp, so reading them back shows that the draw itself
    // set them.
    g_model_ambients = {{0.4f, 0.3f, 0.2f}, {0.1f, 0.15f, 0.05f}};
    frame([&] {
        glTranslatef(0, 0, -4);
        model_draw(m, ORIGIN, ORIGIN, IDENTITY);
    });
    float a[4], g[4], d[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, a);
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, g);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, d);
    EXPECT_FLOAT_EQ(a[0], 0.4f);
    EXPECT_FLOAT_EQ(a[3], 1);
    EXPECT_FLOAT_EQ(g[1], 0.15f);
    EXPECT_FLOAT_EQ(d[0], 1);
    // shininess over what GL takes is clamped, not refused
    ModelMesh *shiny = load("shiny.qm", "QM1\n" + qm_quad(500).text());
    // GL accepts a shininess of 0 to 128 and answers more with an error, leaving the old value;
    // hence the checks of both the value and glGetError.
    frame([&] { model_draw(shiny, ORIGIN, ORIGIN, IDENTITY); });
    float s = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &s);
    EXPECT_FLOAT_EQ(s, 128);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---- reflections ----

const int ENV = 64; // texels a side of the test environment map

// An environment texture whose red and green give the texel's s and t.
GLuint coordinate_texture(void)
{
    std::vector<unsigned char> t(ENV * ENV * 4);
    for (int y = 0; y < ENV; y++)
        for (int x = 0; x < ENV; x++) {
            unsigned char *c = &t[((size_t)y * ENV + x) * 4];
            // A texel is 4 colour levels wide: texel 32 gives 130, texel 63 gives 254. The
            // constant blue keeps even texel (0, 0) non-black for covered().
            c[0] = (unsigned char)(x * 4 + 2), c[1] = (unsigned char)(y * 4 + 2), c[2] = 128;
            c[3] = 255;
        }
    GLuint id;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Nearest filtering both ways keeps a pixel at one texel's exact value, from which its
    // coordinates can be read. The texture stays bound for the caller, who deletes it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, ENV, ENV, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
    return id;
}

TEST_F(Draw, EnvProgramAndCpuCoordinatesAgreeOnAFineSphere)
{
    GLuint env = coordinate_texture();
    // Lighting would scale the colours, and they could no longer be read as coordinates.
    glDisable(GL_LIGHTING);
    ModelMesh *m = load("ball.qm", "QM1\n" + sphere(1, 96, 48, -1).text());
    ASSERT_NE(m, nullptr);
    // the camera turned a little, so the envmat matters
    float c = cosf(0.4f), s = sinf(0.4f);
    const float R[9] = {c, 0, s, 0, 1, 0, -s, 0, c}; // row-major, columns right, up, back
    const float cam[3] = {0.5f, 0.3f, 0};
    // Five units along the view direction, which is minus the third column of R, so the ball sits
    // at (0, 0, -5) for the eye.
    const float pos[3] = {cam[0] - 5 * R[2], cam[1] - 5 * R[5], cam[2] - 5 * R[8]};
    auto place = [&] {
        float mv[16] = {R[0], R[1], R[2], 0, R[3], R[4], R[5], 0, R[6], R[7], R[8], 0, 0, 0, 0, 1};
        glLoadMatrixf(mv); // column-major load of R^T
        glTranslatef(-cam[0], -cam[1], -cam[2]);
        glTranslatef(pos[0], pos[1], pos[2]);
    };
    g_use_shaders = 0;
    Pixels cpu = frame([&] {
        place();
        model_draw_reflective(m, cam, pos, IDENTITY);
    });
    shaders(1);
    // The program gets the camera's axes here, the same R that place() loads transposed into the
    // modelview.
    gl_set_envmat(R);
    Pixels gpu = frame([&] {
        place();
        gl_use_program(2);
        model_draw_reflective(m, cam, pos, IDENTITY);
    });
    glLoadIdentity();
    save("model_env_cpu.ppm", cpu);
    save("model_env_gpu.ppm", gpu);
    int inner = 0, close = 0;
    for (int y = 2; y < H - 2; y++)
        for (int x = 2; x < W - 2; x++) {
            bool edge = false;
            // Leaves out pixels within two of the outline, looking along the row and the column.
            for (int d = -2; d <= 2; d++)
                edge |= !covered(cpu, x + d, y) || !covered(cpu, x, y + d);
            if (edge) continue;
            inner++;
            const unsigned char *a = &cpu[((size_t)y * W + x) * 4],
                                *b = &gpu[((size_t)y * W + x) * 4];
            if (abs(a[0] - b[0]) <= 8 && abs(a[1] - b[1]) <= 8) close++; // two texels
        }
    EXPECT_GT(inner, 1500);
    // Integer arithmetic: 4000 inner pixels would need 3920 close ones.
    EXPECT_GE(close, inner * 98 / 100) << close << " of " << inner;
    glDeleteTextures(1, &env);
}

TEST_F(Draw, TopViewOfALevelMirrorShowsTheMapsCentre)
{
    GLuint env = coordinate_texture();
    glDisable(GL_LIGHTING);
    // a level 3 x 3 grid, its middle vertex straight below the camera
    QmBlock q;
    q.code = -1;
    // Vertex 4 is the middle one at the origin. Its reflection goes straight up, where the
    // horizontal part has no direction to divide out, hence the isnan checks below.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            q.vertices.push_back({i - 1.0f, 0, j - 1.0f, 0, 1, 0, 0, 0});
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            int a = j * 3 + i;
            // Wound counter-clockwise seen from above, so culling keeps the faces for a camera
            // looking down.
            q.triangles.push_back({a, a + 3, a + 1});
            q.triangles.push_back({a + 1, a + 3, a + 4});
        }
    ModelMesh *m = load("mirror.qm", "QM1\n" + q.text());
    ASSERT_NE(m, nullptr);
    const float R[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0}; // looking straight down
    const float cam[3] = {0, 5, 0};
    auto place = [&] {
        // The same view as R: the world's up becomes the eye's backward axis.
        glRotatef(90, 1, 0, 0);
        glTranslatef(0, -5, 0);
    };
    for (int on = 0; on <= 1; on++) {
        if (on) shaders(1), gl_set_envmat(R);
        g_use_shaders = on;
        Pixels p = frame([&] {
            place();
            if (on) gl_use_program(2);
            model_draw_reflective(m, cam, ORIGIN, IDENTITY);
        });
        for (int k = 0; k < 9; k++)
            EXPECT_FALSE(isnan(m->texcoords[k])) << k;
        const unsigned char *mid = &p[((size_t)(H / 2) * W + W / 2) * 4];
        // s = 0.5 falls on texel 32 of 64, which holds 32 * 4 + 2 = 130; the tolerance is two
        // texels.
        EXPECT_NEAR(mid[0], 130, 8) << "shaders " << on; // s = 0.5
        EXPECT_NEAR(mid[1], 130, 8) << "shaders " << on; // t = 0.5
    }
    // The distance from the map's centre grows from 0 for up through 0.25 for level to 0.5 for
    // down. Lengths 2 and 3 show that the vector need not be normalised.
    float up[3] = {0, 1, 0}, down[3] = {0, -2, 0}, side[3] = {0, 0, 3}, st[2];
    model_env_coordinate(up, st);
    EXPECT_FLOAT_EQ(st[0], 0.5f);
    EXPECT_FLOAT_EQ(st[1], 0.5f);
    model_env_coordinate(down, st);
    EXPECT_FLOAT_EQ(st[0], 1);
    EXPECT_FLOAT_EQ(st[1], 0.5f);
    model_env_coordinate(side, st);
    EXPECT_FLOAT_EQ(st[0], 0.5f);
    EXPECT_FLOAT_EQ(st[1], 0.75f);
    glDeleteTextures(1, &env);
}

// ---- POV-Ray ----

TEST_F(Draw, ExportedMeshRendersLikeGlInPovray)
{
    g_use_shaders = 0;
    ModelMesh *m = load("bar.qm", "QM2 2 bar\n" + bar().text());
    ASSERT_NE(m, nullptr);
    BarPose pose;
    // pov_compare is handed the mesh without a pose, so the bend has to be in m->positions
    // beforehand.
    model_skin_mesh(m, pose.pivots, pose.translations, pose.rotations, 2);
    vltest::PovComparison c = vltest::pov_compare(m, 1, 0.8f, 1.5f, test_home.root.path);
    ASSERT_TRUE(c.ran) << c.log;
    EXPECT_GT(c.covered, 100);
    EXPECT_EQ(c.mismatched, 0);
}

} // namespace
