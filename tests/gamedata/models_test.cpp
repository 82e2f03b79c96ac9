// models_test.cpp -- the generated bikes, wheels, rider and statues: they load silently, sit
// where their collision shapes are, keep to their triangle budgets, hide nothing from culling,
// and are drawn assembled (a posed rider on a bike) into screenshots from several sides
#include "tests/gamedata/gamedata_fixture.h"

#include "bike/bike.h"
#include "foundation/files/vfile.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "tests/common/gl_test_context.h"

#include <math.h>

#include <vector>

namespace
{

struct Box {
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    void add(const float p[3], float r = 0)
    {
        for (int k = 0; k < 3; k++)
            lo[k] = fminf(lo[k], p[k] - r), hi[k] = fmaxf(hi[k], p[k] + r);
    }
};

Box model_box(const ModelMesh *m)
{
    Box b;
    for (; m; m = m->next)
        for (int i = 0; i < m->vertex_count; i++)
            b.add(m->positions + 3 * i);
    return b;
}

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
    void SetUp() override
    {
        GameData::SetUp();
        gl = vltest::gl_test_context();
        if (!gl) GTEST_SKIP() << "no OpenGL context";
        static bool caps = (gl_detect_caps(), true);
        (void)caps;
        g_use_shaders = 0;
        memset(&g_listener, 0, sizeof g_listener);
        g_lod_scale = 1;
        g_lod_bias = 0;
    }
    void TearDown() override
    {
        if (gl) {
            for (int i = 0; i < g_model_cache.count; i++)
                model_free(*(ModelMesh **)grow_array_at(&g_model_cache, i));
            g_model_cache.count = 0;
            texture_cache_shutdown();
            g_use_shaders = 0;
        }
        GameData::TearDown();
    }
};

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

TEST_F(Models, BudgetsAndDistanceLevels)
{
    struct Case {
        const char *name;
        int budget;
    } cases[] = {{"@crf450_frame.qm", 2000},
                 {"@yz125_frame.qm", 2000},
                 {"@front_wheel.qm", 1000},
                 {"@rear_wheel.qm", 1000},
                 {"@rider_body.qm", 3000}};
    for (const Case &c : cases) {
        ModelMesh *m = model_get(c.name);
        ASSERT_NE(m, nullptr) << c.name;
        int full = triangles(m);
        EXPECT_LE(full, c.budget) << c.name;
        ASSERT_NE(m->next_level, nullptr) << c.name;
        EXPECT_FLOAT_EQ(m->next_level->level_distance, 64) << c.name;
        int far = triangles(m->next_level);
        EXPECT_LE(far, full * 35 / 100) << c.name;
        EXPECT_GE(far, full * 15 / 100) << c.name;
    }
    ModelMesh *rider = model_get("@rider_body.qm");
    EXPECT_EQ(rider->bone_count, 9);
    // near a joint a vertex has two bones, elsewhere one
    int two = 0, more = 0;
    for (int i = 0; i < rider->vertex_count; i++) {
        int used = 0;
        for (int k = 0; k < 4; k++)
            used += rider->weights[4 * i + k] > 0.001f && rider->weights[4 * i + k] < 0.999f;
        two += used == 2;
        more += used > 2;
    }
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
    int n = 0;
    vfile_scanf(f, " %d", &n);
    for (int i = 0; i < n; i++) {
        float p[3], r, fr, st, dm;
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
    glViewport(0, 0, S, S);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -50, 50);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    static const float TURN[6][4] = {{90, 0, 1, 0}, {-90, 0, 1, 0}, {-90, 1, 0, 0},
                                     {90, 1, 0, 0}, {0, 0, 1, 0},   {180, 0, 1, 0}};
    const float *t = TURN[axis * 2 + (sign > 0 ? 0 : 1)];
    glRotatef(t[0], t[1], t[2], t[3]);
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
        ModelMesh *m = model_get(name);
        ASSERT_NE(m, nullptr) << name;
        Box b = model_box(m);
        float half = 0;
        for (int k = 0; k < 3; k++)
            half = fmaxf(half, (b.hi[k] - b.lo[k]) * 0.55f);
        for (int axis = 0; axis < 3; axis++)
            for (int sign : {-1, 1}) {
                Pixels both = axis_view(m, axis, sign, false, half);
                Pixels culled = axis_view(m, axis, sign, true, half);
                int holes = 0;
                for (size_t i = 0; i < both.size(); i += 4)
                    holes += both[i] != culled[i];
                EXPECT_LE(holes, 8) << name << " axis " << axis << " sign " << sign;
                if (holes > 8) {
                    vltest::gl_write_ppm("cull_both.ppm", both, S, S);
                    vltest::gl_write_ppm("cull_culled.ppm", culled, S, S);
                }
            }
    }
}

// ---- the assembled bike with its rider, as the bike drawing poses it ----

struct Vec {
    float x, y, z;
};
Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(Vec a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
float dotv(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec crossv(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec norm(Vec a)
{
    return a * (1 / sqrtf(dotv(a, a)));
}
Vec V(const float *p)
{
    return {p[0], p[1], p[2]};
}

// The two-bone joint of the bike drawing.
Vec ik_joint(Vec root, float first, Vec target, float second, Vec pole)
{
    Vec D = target - root;
    float d = sqrtf(dotv(D, D));
    Vec u = D * (1 / d);
    d = fminf(d, 0.95f * (first + second));
    float a = (first * first + d * d - second * second) / (2 * d);
    Vec p = pole - root;
    p = norm(p - u * dotv(p, u));
    return root + u * a + p * sqrtf(fmaxf(first * first - a * a, 0));
}

void set_bone(float *rot, Vec c0, Vec c1, Vec c2)
{
    const float v[9] = {c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z};
    memcpy(rot, v, sizeof v);
}

// The rider at the bike's rest pose: bodies unturned at their rest positions, hands on the
// grips, feet on the pegs.
void rider_pose(const BikeDef *d, float piv[27], float tr[27], float rot[81])
{
    for (int b = 0; b < 9; b++)
        memcpy(piv + 3 * b, d->rest_skeleton[b], 12);
    Vec body = V(d->rider_rest), fork = V(d->fork_upper_pos), frame = V(d->frame_pos);
    Vec sh[2], hip[2], grip[2], foot[2];
    for (int s = 0; s < 2; s++) {
        sh[s] = body + V(d->shoulder[s]);
        hip[s] = body + V(d->hip[s]);
        grip[s] = fork + V(d->grip[s]);
        foot[s] = frame + V(d->peg[s]);
    }
    Vec spine = (sh[0] + sh[1]) * 0.5f - (hip[0] + hip[1]) * 0.5f;
    Vec g = grip[1] - grip[0], H = hip[1] - hip[0];
    float h = sh[1].y - sh[0].y;
    Vec pole_l = body +
                 Vec{d->shoulder[0][0] - 0.5f, d->shoulder[0][1] - (1.5f * fmaxf(0, h) + 1),
                     d->shoulder[0][2] + 2} -
                 g;
    Vec pole_r = body +
                 Vec{d->shoulder[1][0] + 0.5f, d->shoulder[1][1] - (1.5f * fmaxf(0, -h) + 0.9f),
                     d->shoulder[1][2] + 2} +
                 g;
    Vec el[2] = {ik_joint(sh[0], d->upper_arm, grip[0], d->forearm, pole_l),
                 ik_joint(sh[1], d->upper_arm, grip[1], d->forearm, pole_r)};
    for (int s = 0; s < 2; s++) {
        memcpy(tr + 3 * s, &el[s], 12);
        memcpy(tr + 3 * (2 + s), &sh[s], 12);
    }
    Vec c0 = norm(sh[0] - el[0]), c2 = norm(crossv(c0, spine));
    set_bone(rot + 9 * 2, c0, crossv(c2, c0), c2);
    c0 = norm(el[0] - grip[0]);
    Vec c1 = norm(crossv(g * -1, c0));
    set_bone(rot + 9 * 0, c0, c1, crossv(c0, c1));
    c0 = norm(el[1] - sh[1]), c2 = norm(crossv(c0, spine));
    set_bone(rot + 9 * 3, c0, crossv(c2, c0), c2);
    c0 = norm(grip[1] - el[1]), c1 = norm(crossv(g, c0));
    set_bone(rot + 9 * 1, c0, c1, crossv(c0, c1));
    for (int s = 0; s < 2; s++) {
        Vec pole = body + Vec{d->hip[s][0] + (s ? 0.5f : -0.5f), d->hip[s][1], d->hip[s][2] - 2};
        Vec knee = ik_joint(hip[s], d->thigh, foot[s], d->shin, pole);
        memcpy(tr + 3 * (6 + s), &hip[s], 12);
        memcpy(tr + 3 * (4 + s), &knee, 12);
        Vec t1 = norm(hip[s] - knee), t2 = norm(crossv(H, t1));
        set_bone(rot + 9 * (6 + s), crossv(t1, t2), t1, t2);
        Vec s1 = norm(knee - foot[s]), s2 = norm(crossv(H, s1));
        set_bone(rot + 9 * (4 + s), crossv(s1, s2), s1, s2);
    }
    Vec centre = (hip[0] + hip[1]) * 0.5f;
    memcpy(tr + 24, &centre, 12);
    Vec t1 = norm(spine);
    set_bone(rot + 72, {1, 0, 0}, t1, crossv({1, 0, 0}, t1));
}

class Assembled : public Models
{
  protected:
    void draw_part(const char *model, const char *texture, const float *at)
    {
        ModelMesh *m = model_get(model);
        ASSERT_NE(m, nullptr) << model;
        glBindTexture(GL_TEXTURE_2D, texture_load(texture));
        glPushMatrix();
        glTranslatef(at[0], at[1], at[2]);
        float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        model_draw(m, at, at, id);
        glPopMatrix();
    }
    void draw_bike(const BikeDef *d, int reflections)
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
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        draw_part(d->frame_model, d->bike_skin, d->frame_pos);
        draw_part(d->fork_upper_model, d->bike_skin, d->fork_upper_pos);
        draw_part(d->fork_lower_model, d->bike_skin, d->fork_lower_pos);
        draw_part(d->swingarm_model, d->bike_skin, d->swingarm_pos);
        draw_part(d->front_wheel_model, d->wheel_skin, d->front_wheel);
        draw_part(d->rear_wheel_model, d->wheel_skin, d->rear_wheel);
        // plates in a plain colour in place of the number texture
        glDisable(GL_TEXTURE_2D);
        draw_part(d->side_plates_model, d->bike_skin, d->frame_pos);
        draw_part(d->front_plate_model, d->bike_skin, d->fork_upper_pos);
        glEnable(GL_TEXTURE_2D);
        float piv[27], tr[27], rot[81];
        rider_pose(d, piv, tr, rot);
        float zero[3] = {0, 0, 0}, id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        glBindTexture(GL_TEXTURE_2D, texture_load(d->rider_skin));
        model_draw_ex(model_get(d->rider_model), zero, d->rider_rest, id, piv, tr, rot, 9);
        glDisable(GL_TEXTURE_2D);
        model_draw_ex(model_get(d->rider_plate_model), zero, d->rider_rest, id, piv, tr, rot, 9);
        glEnable(GL_TEXTURE_2D);
        float head[3] = {d->rider_rest[0] + d->head_point[0], d->rider_rest[1] + d->head_point[1],
                         d->rider_rest[2] + d->head_point[2]};
        draw_part(d->head_model, d->head_skin, head);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        (void)reflections;
    }
    // One view: the camera at eye looking at the bike's middle, perspective.
    Pixels view(const BikeDef *d, Vec eye)
    {
        glViewport(0, 0, S, S);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.25, 0.25, -0.25, 0.25, 1, 200);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        Vec centre = {0, 2.6f, 3.6f};
        Vec f = norm(centre - eye), r = norm(crossv(f, {0, 1, 0})), u = crossv(r, f);
        float m[16] = {r.x, u.x, -f.x, 0, r.y, u.y, -f.y, 0, r.z, u.z, -f.z, 0, 0, 0, 0, 1};
        glLoadMatrixf(m);
        glTranslatef(-eye.x, -eye.y, -eye.z);
        glClearColor(0.55f, 0.7f, 0.85f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_bike(d, 0);
        return vltest::gl_read_pixels(S, S);
    }
};

TEST_F(Assembled, BikeAndRiderFromSixSidesForTheScreenshots)
{
    struct Shot {
        const char *bike;
        Vec eye;
        const char *file;
    } shots[] = {
        {"crf450(2011)", {16, 3.5f, 3.6f}, "bike_crf450_right.ppm"},
        {"crf450(2011)", {-12, 5, -6}, "bike_crf450_front_left.ppm"},
        {"kx250f(2009)", {9, 6, 14}, "bike_kx250f_rear_right.ppm"},
        {"yz125", {-16, 3, 3.6f}, "bike_yz125_left.ppm"},
        {"rmz450(2011)", {0.01f, 18, 3.6f}, "bike_rmz450_top.ppm"},
        {"450sxf(2011)", {3, 3.5f, -14}, "bike_450sxf_front.ppm"},
    };
    int drawn = 0;
    for (const Shot &s : shots) {
        const BikeDef *d = bikedef_find(s.bike);
        if (!d) d = g_bike_defs[0];
        Pixels px = view(d, s.eye);
        vltest::gl_write_ppm(s.file, px, S, S);
        int bike = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            bike += abs(px[i] - 140) + abs(px[i + 2] - 217) > 12;
        EXPECT_GT(bike, S * S / 20) << s.file;
        drawn++;
    }
    EXPECT_EQ(drawn, 6);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

} // namespace

namespace
{

using HollowmereStatues = LoadedHollowmere;

TEST_F(HollowmereStatues, HayBalesAndTyresStandBesideTheCourseWithShapes)
{
    ASSERT_EQ(loaded, 1);
    int count = 0;
    for (int i = g_statues_first_editable; i < g_statues.count; i++) {
        const TrackStatue *s = (const TrackStatue *)grow_array_at(&g_statues, i);
        ASSERT_TRUE(s->model_name && s->shape_name);
        EXPECT_NE(s->shape, nullptr) << s->shape_name;
        EXPECT_TRUE(strstr(s->model_name, "haybale") || strstr(s->model_name, "tyrestack"));
        count++;
    }
    EXPECT_GE(count, 6);
}

} // namespace
