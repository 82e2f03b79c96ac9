// models_test.cpp -- the generated bikes, wheels, rider and statues: they load silently, sit
// where their collision shapes are, keep to their triangle budgets, hide nothing from culling,
// and are drawn assembled (a posed rider on a bike) into screenshots from several sides
#include "tests/gamedata/gamedata_fixture.h"

#include "bike/bike.h"
#include "foundation/files/vfile.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "tests/common/gl_test_context.h"
#include "tests/common/bike_scene.h"
#include "tests/common/pov_compare.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace
{

// A Box starts inside out, lo at 1e9 and hi at -1e9, so the first point added sets both ends. One
// that got no points stays that way and lies far outside any tolerance when compared with a real
// part.
struct Box {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    // With r given the point counts as a sphere: centre 1 and r 0.5 stretch an axis to 0.5 .. 1.5.
    void add(const float p[3], float r = 0)
    {
        for (int k = 0; k < 3; k++)
            lo[k] = fminf(lo[k], p[k] - r), hi[k] = fmaxf(hi[k], p[k] + r);
    }
};

// Follows next, which links the meshes of one distance level. Coarser levels hang on next_level
// and are not measured, so pass the head of the level that is meant. A null model gives the
// untouched inside-out Box.
Box model_box(const ModelMesh *m)
{
    Box b;
    for (; m; m = m->next)
        for (int i = 0; i < m->vertex_count; i++)
            b.add(m->positions + 3 * i);
    return b;
}

// Sums along next like model_box, so the result is the total of the one level whose head is passed
// in.
int triangles(const ModelMesh *m)
{
    int n = 0;
    for (; m; m = m->next)
        n += m->triangle_count;
    return n;
}

class Models : public GameData
{
  protected:
    vltest::GlContext *gl = nullptr;
    // GTEST_SKIP returns from here with gl still null and before the attributes are pushed.
    // TearDown runs even then, and tests gl to know whether there is anything to undo.
    void SetUp() override
    {
        GameData::SetUp();
        gl = vltest::gl_test_context();
        if (!gl) GTEST_SKIP() << "no OpenGL context";
        // A function-local static runs its initialiser once per process, so the capabilities are
        // detected by the first test that has a context and not again.
        static bool caps = (gl_detect_caps(), true);
        (void)caps;
        // the lights, material and switches these tests set are theirs alone: the editor's
        // and the terrain's pictures later in the same process start from the plain state
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        g_use_shaders = 0;
        memset(&g_listener, 0, sizeof g_listener);
        g_lod_scale = 1;
        g_lod_bias = 0;
    }
    // Empties the model cache by hand. The count must go to zero along with the frees, or the
    // cache would still list freed meshes. Pointers a test got from model_get earlier are dead
    // after this call.
    static void free_models(void)
    {
        for (int i = 0; i < g_model_cache.count; i++)
            model_free(*(ModelMesh **)grow_array_at(&g_model_cache, i));
        g_model_cache.count = 0;
    }
    // Models and textures go first, then the attribute stack is popped to match the push in SetUp,
    // and the base fixture is taken down last.
    void TearDown() override
    {
        if (gl) {
            free_models();
            texture_cache_shutdown();
            g_use_shaders = 0;
            glPopAttrib();
        }
        GameData::TearDown();
    }
};

// Turns the names in the file list into the form model_get is asked for here: "rider_body.qm"
// becomes "@rider_body.qm". The length test keeps the suffix comparison from reading before the
// start of a short name.
std::vector<std::string> model_names(void)
{
    std::vector<std::string> out;
    for (char **n = files_list_names(); n && *n; n++) {
        size_t len = strlen(*n);
        if (len > 3 && strcmp(*n + len - 3, ".qm") == 0) out.push_back(std::string("@") + *n);
    }
    return out;
}

TEST_F(Models, EveryModelOfEveryBikeLoadsSilently)
{
    std::vector<std::string> names = model_names();
    // Checked before the bikes' own names are appended, so it counts listed files alone. It also
    // stops an empty list from passing the loop below with nothing loaded.
    EXPECT_GT(names.size(), 150u);
    for (const BikeDef *const *d = g_bike_defs; *d; d++)
        for (const char *name :
             {(*d)->frame_model, (*d)->fork_upper_model, (*d)->fork_lower_model,
              (*d)->swingarm_model, (*d)->front_wheel_model, (*d)->rear_wheel_model,
              (*d)->head_model, (*d)->rider_model, (*d)->rider_fp_model, (*d)->side_plates_model,
              (*d)->front_plate_model, (*d)->rider_plate_model})
            names.push_back(name);
    for (const char *extra : {"@startgate.qm", "@statues/haybale.qm", "@statues/tyrestack.qm"})
        names.push_back(extra);
    // Many names occur twice by now, once from the file list and again from the definitions. That
    // is harmless, and a definition naming a model absent from the list is still caught.
    for (const std::string &n : names)
        EXPECT_NE(model_get(n.c_str()), nullptr) << n;
    EXPECT_EQ(g_msg_ring.next, 0) << g_msg_ring.lines[0];
    // the pictures the definitions name are there too
    for (const BikeDef *const *d = g_bike_defs; *d; d++)
        for (const char *pic :
             {(*d)->bike_skin, (*d)->wheel_skin, (*d)->head_skin, (*d)->rider_skin}) {
            VFile *f = vfile_open(pic, "rb");
            EXPECT_NE(f, nullptr) << pic;
            vfile_close(f);
        }
}

// Every part a rider is drawn with thins out from 16 ft: levels at 16, 32, 64 and 128 ft, each
// with about half the triangles of the one before, for the whole bike and for every part.
TEST_F(Models, BudgetsAndDistanceLevels)
{
    static const float DISTANCES[] = {16, 32, 64, 128};
    enum { LEVELS = 5 };
    for (const BikeDef *const *d = g_bike_defs; *d; d++) {
        const char *parts[] = {(*d)->frame_model,       (*d)->fork_upper_model,
                               (*d)->fork_lower_model,  (*d)->swingarm_model,
                               (*d)->front_wheel_model, (*d)->rear_wheel_model,
                               (*d)->rider_model,       (*d)->head_model};
        // Triangles per level summed over the eight parts of one bike, for the whole-bike limits
        // after the loop.
        int whole[LEVELS] = {0, 0, 0, 0, 0};
        for (const char *name : parts) {
            ModelMesh *m = model_get(name);
            ASSERT_NE(m, nullptr) << name;
            // level numbers the mesh being looked at, 0 for the full one, and before holds the
            // triangle count of the level above it.
            int level = 0, before = 0;
            for (ModelMesh *l = m; l; l = l->next_level, level++) {
                // Must be fatal and come first: a sixth level would index past the end of whole
                // and DISTANCES.
                ASSERT_LT(level, LEVELS) << name;
                if (level > 0) EXPECT_FLOAT_EQ(l->level_distance, DISTANCES[level - 1]) << name;
                int n = triangles(l);
                whole[level] += n;
                if (level > 0) {
                    // The band for a single part is wide: after a level of 1000 triangles the next
                    // may have 350 to 750.
                    EXPECT_LE(n, before * 75 / 100) << name << " level " << level;
                    EXPECT_GE(n, before * 35 / 100) << name << " level " << level;
                }
                before = n;
            }
            // The loop leaves level at the number of levels found, so a part with too few fails
            // here.
            EXPECT_EQ(level, LEVELS) << name;
        }
        EXPECT_LE(whole[0], 6000) << (*d)->name;
        // The sum over the parts is held to a tighter band than each part: a bike of 4000
        // triangles must drop to between 1800 and 2480 at the next level.
        for (int k = 1; k < LEVELS; k++) {
            EXPECT_LE(whole[k], whole[k - 1] * 62 / 100) << (*d)->name << " level " << k;
            EXPECT_GE(whole[k], whole[k - 1] * 45 / 100) << (*d)->name << " level " << k;
        }
    }
    // what the drawing picks at each distance from the viewer, for one whole bike: the level
    // changes at the level distances and nowhere else
    struct Seen {
        // The pairs 15.9 and 16, 31.9 and 32 sit on either side of a change, which shows that a
        // level begins at its distance and not just after it.
        float feet;
        int level;
    } seen[] = {{0, 0},  {10, 0}, {15.9f, 0}, {16, 1},  {24, 1},  {31.9f, 1},
                {32, 2}, {50, 2}, {64, 3},    {100, 3}, {128, 4}, {1000, 4}};
    const BikeDef *d = g_bike_defs[0];
    const char *parts[] = {d->frame_model,    d->fork_upper_model,  d->fork_lower_model,
                           d->swingarm_model, d->front_wheel_model, d->rear_wheel_model,
                           d->rider_model,    d->head_model};
    for (const Seen &s : seen) {
        float at[3] = {s.feet, 0, 0};
        for (const char *name : parts) {
            // Stepping s.level times down next_level from the full mesh gives the expected one,
            // compared by address. Level 4 takes four steps and so needs all five levels.
            ModelMesh *m = model_get(name), *want = m;
            for (int k = 0; k < s.level; k++)
                want = want->next_level;
            EXPECT_EQ(model_choose_level(m, at), want) << name << " at " << s.feet << " ft";
        }
    }
    // Nine bones is also what the pose arrays in the POV-Ray test below are sized for; a change
    // here has to be carried over there.
    ModelMesh *rider = model_get("@rider_body.qm");
    EXPECT_EQ(rider->bone_count, 9);
    // near a joint a vertex has two bones, elsewhere one
    int two = 0, more = 0;
    for (int i = 0; i < rider->vertex_count; i++) {
        int used = 0;
        // Counts partial weights only. A vertex wholly on one bone has weight 1 and gives 0, while
        // one split 0.7 and 0.3 gives 2.
        for (int k = 0; k < 4; k++)
            used += rider->weights[4 * i + k] > 0.001f && rider->weights[4 * i + k] < 0.999f;
        two += used == 2;
        more += used > 2;
    }
    // At least some joints must blend, or the posed rider would crease there; a count of zero
    // would also satisfy the check on more.
    EXPECT_GT(two, 20);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(model_get("@rider_plate.qm")->bone_count, 9);
}

// The bounds of a ".shp" file's spheres.
Box shape_box(const char *name)
{
    Box b;
    VFile *f = vfile_open(name, "rb");
    if (!f) return b;
    // Stays 0 if the count cannot be read, and the Box is then returned empty.
    int n = 0;
    vfile_scanf(f, " %d", &n);
    for (int i = 0; i < n; i++) {
        float p[3], r, fr, st, dm;
        // A sphere is seven numbers. The first four, centre and radius, make the bounds; the last
        // three are read only to get past them. A short or malformed line ends the reading with
        // the spheres found so far.
        if (vfile_scanf(f, " %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &r, &fr, &st, &dm) != 7)
            break;
        b.add(p, r);
    }
    vfile_close(f);
    return b;
}

TEST_F(Models, PartsSitWhereTheyCollide)
{
    struct Case {
        const char *model, *shape;
        int skip_z; // the swingarm reaches from its pivot to the axle, past its two spheres
    } cases[] = {
        {"@crf450_frame.qm", "@generic_frame.shp", 0},
        {"@cr125_frame.qm", "@generic_frame.shp", 0},
        {"@crf450_fork_upper.qm", "@generic_fork_upper.shp", 0},
        {"@crf450_fork_lower.qm", "@generic_fork_lower.shp", 0},
        {"@crf450_swingarm.qm", "@generic_swingarm.shp", 1},
        {"@front_wheel.qm", "@front_wheel.shp", 0},
        {"@rear_wheel.qm", "@rear_wheel.shp", 0},
        {"@startgate.qm", "@startgate.shp", 0},
        {"@statues/haybale.qm", "@statues/haybale.shp", 0},
        {"@statues/tyrestack.qm", "@statues/tyrestack.shp", 0},
    };
    for (const Case &c : cases) {
        // Both boxes are compared as stored, with no offset, so a model and its shape must share
        // the same origin and axes.
        Box m = model_box(model_get(c.model)), s = shape_box(c.shape);
        for (int k = 0; k < 3; k++) {
            if (k == 2 && c.skip_z) continue;
            EXPECT_NEAR(m.lo[k], s.lo[k], 0.3f) << c.model << " axis " << k;
            EXPECT_NEAR(m.hi[k], s.hi[k], 0.3f) << c.model << " axis " << k;
        }
    }
    // the wheels are as big as the definitions make them
    const BikeDef *d = g_bike_defs[0];
    Box front = model_box(model_get(d->front_wheel_model));
    // The top of the wheel is its ring radius plus its tube radius only if the mesh is centred on
    // the axle, so this checks the centring along with the size.
    EXPECT_NEAR(front.hi[1], d->front_ring_radius + d->front_tube_radius, 0.05f);
    Box rear = model_box(model_get(d->rear_wheel_model));
    EXPECT_NEAR(rear.hi[1], d->rear_ring_radius + d->rear_tube_radius, 0.05f);
}

// ---- drawing ----

const int S = 256;

using Pixels = std::vector<unsigned char>;

// An orthographic view of a model down one of the six axes, white on black, unlit.
Pixels axis_view(ModelMesh *m, int axis, int sign, bool cull, float half)
{
    // The same call with cull on and off must give comparable pictures, so everything that affects
    // the image is set here and nothing is taken from an earlier view.
    glViewport(0, 0, S, S);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -50, 50);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    static const float TURN[6][4] = {{90, 0, 1, 0}, {-90, 0, 1, 0}, {-90, 1, 0, 0},
                                     {90, 1, 0, 0}, {0, 0, 1, 0},   {180, 0, 1, 0}};
    // Two rows per axis, the second for a negative sign: axis 1 with sign -1 picks row 3. The
    // caller asks for both signs, so both sides of each axis get looked at.
    const float *t = TURN[axis * 2 + (sign > 0 ? 0 : 1)];
    glRotatef(t[0], t[1], t[2], t[3]);
    // The translation is issued after the rotation and therefore acts on the vertices first: the
    // level's middle goes to the origin, then it is turned about that point.
    Box b = model_box(m);
    glTranslatef(-(b.lo[0] + b.hi[0]) / 2, -(b.lo[1] + b.hi[1]) / 2, -(b.lo[2] + b.hi[2]) / 2);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    if (cull)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    glColor3f(1, 1, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Meshes with material -1 are left out of both pictures, so they cannot count as holes.
    for (ModelMesh *k = m; k; k = k->next)
        if (k->material != -1) model_draw_arrays(k);
    glDisable(GL_CULL_FACE);
    return vltest::gl_read_pixels(S, S);
}

TEST_F(Models, CullingHidesNothingOfAClosedPart)
{
    for (const char *name :
         {"@crf450_frame.qm", "@yz125_frame.qm", "@crf450_fork_upper.qm", "@crf450_fork_lower.qm",
          "@crf450_swingarm.qm", "@front_wheel.qm", "@rear_wheel.qm", "@rider_body.qm",
          "@rider_head.qm", "@startgate.qm", "@statues/haybale.qm", "@statues/tyrestack.qm"}) {
        ModelMesh *model = model_get(name);
        ASSERT_NE(model, nullptr) << name;
        for (ModelMesh *m = model; m; m = m->next_level) {
            Box b = model_box(m);
            float half = 0;
            // Half the view is 0.55 of the longest side, a 5% margin at each edge: a part 4 ft
            // long gets half 2.2 and a view 4.4 ft wide.
            for (int k = 0; k < 3; k++)
                half = fmaxf(half, (b.hi[k] - b.lo[k]) * 0.55f);
            // at most 8 pixels of holes in the game's 1280 x 720 picture (110 degrees: 336 px
            // a foot at 1 ft) from the level's nearest distance on; here a foot is S / 2 half
            float game = m->level_distance > 0 ? 336 / m->level_distance : S / (2 * half);
            // Pixels per foot in this test's picture. For the full level, whose distance is 0,
            // game equals it and the limit stays at 8.
            float here = S / (2 * half);
            // Holes are areas, so the scale ratio is squared. With half 2.2, here is 58.2; at 16
            // ft game is 336 / 16 = 21, the ratio is 2.77, and 8 x 7.68 allows 61 pixels.
            int allowed = (int)(8 * (here / game) * (here / game));
            // A big part can be drawn smaller here than in the game, which would push the limit
            // below 8.
            if (allowed < 8) allowed = 8;
            for (int axis = 0; axis < 3; axis++)
                for (int sign : {-1, 1}) {
                    Pixels both = axis_view(m, axis, sign, false, half);
                    Pixels culled = axis_view(m, axis, sign, true, half);
                    int holes = 0;
                    // Four bytes a pixel; the first channel is enough because the pictures are
                    // white on black.
                    for (size_t i = 0; i < both.size(); i += 4)
                        holes += both[i] != culled[i];
                    EXPECT_LE(holes, allowed) << name << " level " << m->level_distance << " axis "
                                              << axis << " sign " << sign;
                    if (holes > allowed) {
                        vltest::gl_write_ppm("cull_both.ppm", both, S, S);
                        vltest::gl_write_ppm("cull_culled.ppm", culled, S, S);
                    }
                }
        }
    }
}

// ---- the assembled bike with its rider, as the bike drawing poses it ----

class Assembled : public Models
{
  protected:
    // Call this once the view matrix is loaded. GL transforms a light position by the modelview
    // matrix of that moment, and w = 0 makes the sun a direction, so it stays fixed to the world
    // and does not turn with the camera.
    void lights(void)
    {
        float sun[4] = {0.5f, 0.8f, 0.4f, 0}, amb[4] = {0.45f, 0.45f, 0.5f, 1};
        float dif[4] = {0.75f, 0.72f, 0.66f, 1}, spc[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
        glLightfv(GL_LIGHT0, GL_SPECULAR, spc);
        float white[4] = {1, 1, 1, 1}, global[4] = {0.2f, 0.2f, 0.22f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
        glFogf(GL_FOG_DENSITY, 0);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    // The number plate "23" in the skin's plate colours.
    unsigned plate_texture(const BikeDef *d)
    {
        static bool fonts = (fonts_load(), true);
        (void)fonts;
        // Black on white is what remains when the skin's info lacks a tag or the tag does not hold
        // three numbers.
        uint8_t bg[3] = {255, 255, 255}, fg[3] = {0, 0, 0};
        const char *info = texture_info_by_id(texture_load(d->bike_skin));
        const char *b = info ? strstr(info, "[numberbackground:") : nullptr;
        const char *f = info ? strstr(info, "[numberforeground:") : nullptr;
        int r, g, bl;
        // Requiring all 3 conversions keeps a half-read tag from mixing its colours with the
        // defaults. "[numberbackground:255,200,0]" gives the background 255, 200, 0.
        if (b && sscanf(b, "[numberbackground:%d,%d,%d]", &r, &g, &bl) == 3)
            bg[0] = (uint8_t)r, bg[1] = (uint8_t)g, bg[2] = (uint8_t)bl;
        if (f && sscanf(f, "[numberforeground:%d,%d,%d]", &r, &g, &bl) == 3)
            fg[0] = (uint8_t)r, fg[1] = (uint8_t)g, fg[2] = (uint8_t)bl;
        EXPECT_NE(info, nullptr) << d->bike_skin;
        return texture_from_text("23", 128, 128, bg, fg);
    }
    // A sky-blue S x S frame seen in perspective from eye looking at centre, lit by the sun;
    // cam gets the camera rotation, row-major with columns right, up, back.
    void sunlit_frame(vltest::Vec eye, vltest::Vec centre, float cam[9])
    {
        using namespace vltest;
        glViewport(0, 0, S, S);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // 0.25 to each side at distance 1 is a view of about 28 degrees; at 10 ft it takes in 5
        // ft.
        glFrustum(-0.25, 0.25, -0.25, 0.25, 1, 200);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Looking straight up or down makes the cross product with the up axis zero and leaves no
        // right vector. That is why the top view below puts its eye 0.01 ft off the vertical.
        Vec f = norm(centre - eye), r = norm(pcross(f, {0, 1, 0})), u = pcross(r, f);
        float m[16] = {r.x, u.x, -f.x, 0, r.y, u.y, -f.y, 0, r.z, u.z, -f.z, 0, 0, 0, 0, 1};
        // The same nine numbers as in m, but GL reads m column by column. So m turns world
        // directions into camera ones and cam turns them back.
        const float rotation[9] = {r.x, u.x, -f.x, r.y, u.y, -f.y, r.z, u.z, -f.z};
        memcpy(cam, rotation, sizeof rotation);
        glLoadMatrixf(m);
        glTranslatef(-eye.x, -eye.y, -eye.z);
        // In bytes this sky is red 140 and blue 217, the values the tests below compare pixels
        // with. Change it and they must change too.
        glClearColor(0.55f, 0.7f, 0.85f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        lights();
    }
    // One view: the camera at eye looking at the bike's middle, perspective; with the sky's
    // environment picture for the reflection pass.
    Pixels view(const BikeDef *d, vltest::Vec eye)
    {
        float cam[9];
        sunlit_frame(eye, {0, 2.6f, 3.6f}, cam);
        if (g_use_shaders) gl_set_envmat(cam);
        float origin[3] = {0, 0, 0}, e[3] = {eye.x, eye.y, eye.z};
        vltest::draw_bike_scene(d, origin, e, texture_load("@sky-env.ppm"), plate_texture(d));
        // Undoes part of what lights() switched on, so that the next drawing does not inherit it.
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        return vltest::gl_read_pixels(S, S);
    }
};

TEST_F(Assembled, ExportedRiderParsesInPovrayAndCoversGlsPixels)
{
    const BikeDef *d = g_bike_defs[0];
    ModelMesh *rider = model_get(d->rider_model);
    ASSERT_NE(rider, nullptr);
    // Nine bones: three floats each for pivot and translation, nine for a rotation, which gives
    // 27, 27 and 81.
    float piv[27], tr[27], rot[81];
    vltest::rider_rest_pose(d, piv, tr, rot);
    model_skin_mesh(rider, piv, tr, rot, 9);
    // from the front: the rider stands about 1.5 .. 5.7 ft up
    vltest::PovComparison c = vltest::pov_compare(rider, 0, 3.6f, 2.4f, home);
    ASSERT_TRUE(c.ran) << c.log;
    // Without this, two empty pictures would agree perfectly and pass the mismatch limit.
    EXPECT_GT(c.covered, 400);
    EXPECT_LE(c.mismatched, 2);
}

TEST_F(Assembled, BikeAndRiderFromSixSidesForTheScreenshots)
{
    struct Shot {
        const char *bike;
        vltest::Vec eye;
        const char *file;
    } shots[] = {
        {"crf450(2011)", {16, 3.5f, 3.6f}, "bike_crf450_right.ppm"},
        {"crf450(2011)", {-12, 5, -6}, "bike_crf450_front_left.ppm"},
        {"kx250f(2009)", {9, 6, 14}, "bike_kx250f_rear_right.ppm"},
        {"yz125", {-16, 3, 3.6f}, "bike_yz125_left.ppm"},
        {"rmz450(2011)", {0.01f, 18, 3.6f}, "bike_rmz450_top.ppm"},
        {"450sxf(2011)", {3, 3.5f, -14}, "bike_450sxf_front.ppm"},
        {"kx250f(2009)", {0.3f, 8.5f, 15}, "bike_kx250f_back.ppm"},
    };
    int drawn = 0;
    // The programs are built once for all the shots and deleted at the end of the test, after the
    // last picture.
    ASSERT_EQ(gl_build_shaders(), 1);
    for (const Shot &s : shots) {
        const BikeDef *d = bikedef_find(s.bike);
        ASSERT_NE(d, nullptr) << s.bike;
        g_use_shaders = 0;
        Pixels px = view(d, s.eye);
        vltest::gl_write_ppm(s.file, px, S, S);
        // models compile their lists for the mode they are loaded in
        free_models();
        g_use_shaders = 1;
        Pixels shaded = view(d, s.eye);
        // Freed a second time so that the next shot, which starts without shaders, loads its
        // models afresh.
        free_models();
        g_use_shaders = 0;
        vltest::gl_write_ppm(std::string("shaders_") + s.file, shaded, S, S);
        int bike = 0;
        // Counts pixels that are not sky, by how far red and blue together stray from it: 150 and
        // 210 differ by 17 and count, 145 and 215 differ by 7 and do not. Only the picture without
        // shaders is measured.
        for (size_t i = 0; i < px.size(); i += 4)
            bike += abs(px[i] - 140) + abs(px[i + 2] - 217) > 12;
        // A twentieth of the picture, 3276 of 65536 pixels, so an empty or nearly empty frame
        // fails.
        EXPECT_GT(bike, S * S / 20) << s.file;
        drawn++;
    }
    EXPECT_EQ(drawn, 7);
    // the far distance levels, seen close to check them by eye
    g_lod_scale = 100;
    // Drawn without shaders, since the loop leaves them off and the model cache empty. The scale
    // has to be put back to 1 right afterwards, or later drawing would use the coarse levels too.
    Pixels far = view(bikedef_find("crf450(2011)"), {-12, 5, -6});
    g_lod_scale = 1;
    vltest::gl_write_ppm("bike_crf450_far_levels.ppm", far, S, S);
    // GL keeps an error until it is asked for, so this one check covers the calls of the whole
    // test.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    gl_delete_programs();
}

} // namespace

namespace
{

using HollowmereStatues = LoadedHollowmere;

TEST_F(HollowmereStatues, HayBalesAndTyresStandBesideTheCourseWithShapes)
{
    ASSERT_EQ(loaded, 1);
    int count = 0;
    // Entries before g_statues_first_editable are not looked at, so they need not be bales or
    // tyres.
    for (int i = g_statues_first_editable; i < g_statues.count; i++) {
        const TrackStatue *s = (const TrackStatue *)grow_array_at(&g_statues, i);
        // Fatal because strstr below needs a real string.
        ASSERT_TRUE(s->model_name && s->shape_name);
        EXPECT_NE(s->shape, nullptr) << s->shape_name;
        EXPECT_TRUE(strstr(s->model_name, "haybale") || strstr(s->model_name, "tyrestack"));
        count++;
    }
    // Keeps the test from passing when the loop had no statues to look at.
    EXPECT_GE(count, 6);
}

} // namespace

namespace
{

using Objects = Assembled;

TEST_F(Objects, GateBalesAndTyresForTheScreenshot)
{
    float cam[9];
    // cam is filled because sunlit_frame needs somewhere to write it; with shaders off, as SetUp
    // leaves them, nothing here reads it.
    sunlit_frame({11, 8, 10}, {1.5f, 0.6f, -1.5f}, cam);
    struct Thing {
        const char *model, *texture;
        float at[3];
    } things[] = {{"@startgate.qm", "@startgate.ppm", {0, 0, 0}},
                  {"@statues/haybale.qm", "@statues/haybale.png", {-1, 0, -5}},
                  {"@statues/tyrestack.qm", "@statues/tyrestack.png", {4, 0, -3}}};
    float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The counter is global, so what was drawn earlier must be cleared before the total is checked
    // below.
    g_drawn_triangles = 0;
    for (const Thing &t : things) {
        ModelMesh *m = model_get(t.model);
        ASSERT_NE(m, nullptr) << t.model;
        glBindTexture(GL_TEXTURE_2D, texture_load(t.texture));
        // Each thing is moved from the shared camera matrix; without the push and pop the offsets
        // would add up from one to the next.
        glPushMatrix();
        glTranslatef(t.at[0], t.at[1], t.at[2]);
        model_draw(m, t.at, t.at, id);
        glPopMatrix();
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    Pixels px = vltest::gl_read_pixels(S, S);
    vltest::gl_write_ppm("objects_gate_bale_tyres.ppm", px, S, S);
    EXPECT_GT(g_drawn_triangles, 500);
    int drawn = 0;
    // The same sky test as for the bikes, against the colour sunlit_frame clears to.
    for (size_t i = 0; i < px.size(); i += 4)
        drawn += abs(px[i] - 140) + abs(px[i + 2] - 217) > 12;
    EXPECT_GT(drawn, S * S / 20);
}

} // namespace
