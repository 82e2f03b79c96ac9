// mkdata_rider.cpp -- the rider: skinned body (9 bones), first-person limbs, back plate, helmet
//
// The body is modelled in its rest pose, the skeleton of the bike definitions: arms straight
// out along x at shoulder height, legs straight down, facing -z. Bones: 0/1 left/right forearm,
// 2/3 upper arm, 4/5 shin, 6/7 thigh, 8 torso. A vertex is bound to one bone, or blended
// between the two that meet at a joint when it lies near that joint.
#include "tools/mkdata/mkdata_mesh.h"

#include <string.h>

enum { L_FOREARM, R_FOREARM, L_UPPER, R_UPPER, L_SHIN, R_SHIN, L_THIGH, R_THIGH, TORSO };

static const float SHOULDER_X = 0.556f, ELBOW_X = 1.456f, HAND_X = 2.606f, ARM_Y = 0.875f;
static const float HIP_X = 0.269f, HIP_Y = -0.88f, KNEE_Y = -2.208f, FOOT_Y = -3.909f;
static const float PIVOT_Z = 0.01f;

// The body picture's regions (v from the bottom).
static const UvRect TORSO_UV = {0.01f, 0.26f, 0.49f, 0.99f}, SLEEVE = {0.51f, 0.51f, 0.74f, 0.99f};
static const UvRect GLOVE = {0.76f, 0.76f, 0.99f, 0.99f}, PANTS = {0.51f, 0.26f, 0.74f, 0.49f};
static const UvRect BOOT = {0.76f, 0.26f, 0.99f, 0.74f}, PAD = {0.01f, 0.01f, 0.24f, 0.24f};
static const UvRect SOLE = {0.26f, 0.01f, 0.49f, 0.24f};

static float clamp01(float x)
{
    return x < 0 ? 0 : x > 1 ? 1 : x;
}

// Shoulder: torso to upper arm; elbow: upper arm to forearm.
static void arm_weights(V3 p, float w[MK_MAX_BONES])
{
    int left = p.x < 0;
    float a = left ? -p.x : p.x;
    float to_arm = clamp01((a - 0.45f) / 0.25f);
    float to_fore = clamp01((a - 1.36f) / 0.19f);
    w[TORSO] = 1 - to_arm;
    w[left ? L_UPPER : R_UPPER] = to_arm * (1 - to_fore);
    w[left ? L_FOREARM : R_FOREARM] = to_fore;
}

// Hip: torso to thigh; knee: thigh to shin.
static void leg_weights(V3 p, float w[MK_MAX_BONES])
{
    int left = p.x < 0;
    float to_thigh = clamp01((-0.78f - p.y) / 0.26f);
    float to_shin = clamp01((-2.1f - p.y) / 0.2f);
    w[TORSO] = 1 - to_thigh;
    w[left ? L_THIGH : R_THIGH] = to_thigh * (1 - to_shin);
    w[left ? L_SHIN : R_SHIN] = to_shin;
}

static void torso_weights(V3, float w[MK_MAX_BONES])
{
    w[TORSO] = 1;
}

static MkMesh cloth(void)
{
    MkMesh m;
    m.code = 6;
    m.r = m.g = m.b = 0.12f;
    return m;
}

// The torso from the seat of the pants to the neck: elliptic sections (y, half width, half
// depth), closed at both ends. The far levels skip the sections that only round the shape.
static void torso(MkMesh *m, int lv)
{
    static const float LEVELS[][3] = {
        {-1.08f, 0.36f, 0.26f}, {-0.9f, 0.5f, 0.33f},  {-0.5f, 0.47f, 0.3f},
        {0.0f, 0.52f, 0.33f},   {0.45f, 0.58f, 0.36f}, {0.78f, 0.6f, 0.33f},
        {0.96f, 0.44f, 0.27f},  {1.06f, 0.2f, 0.17f},  {1.32f, 0.16f, 0.15f},
    };
    static const int ALL[] = {0, 1, 2, 3, 4, 5, 6, 7, 8}, FEW[] = {0, 1, 3, 5, 6, 8};
    const int *rows_of = lv >= 3 ? FEW : ALL;
    const int rows = lv >= 3 ? 5 : 8;
    int segs = mk_pick(lv, {16, 12, 8, 6, 4});
    std::vector<float> c, s;
    mk_circle(segs, &c, &s);
    m->weigh = torso_weights;
    mk_grid(m, rows, segs, TORSO_UV, [&](int i, int j, V3 *p, V3 *n) {
        size_t k = (size_t)(i % segs);
        const float *l = LEVELS[rows_of[j]];
        // u = 0 at the back (+z), so the seam runs down the spine
        float cx = s[k], cz = c[k];
        *p = {l[1] * cx, l[0], PIVOT_Z + l[2] * cz};
        *n = {cx * l[2], 0, cz * l[1]};
    });
    for (int end = 0; end < 2; end++) {
        const float *l = LEVELS[end ? 8 : 0];
        V3 centre = {0, l[0], PIVOT_Z};
        V3 normal = {0, end ? 1.0f : -1.0f, 0};
        int mid = mk_vertex(m, centre, normal, 0.3f, end ? 0.98f : 0.27f);
        int first = (int)m->vertices.size();
        for (int k = 0; k < segs; k++)
            mk_vertex(m, {l[1] * s[(size_t)k], l[0], PIVOT_Z + l[2] * c[(size_t)k]}, normal, 0.3f,
                      end ? 0.98f : 0.27f);
        for (int k = 0; k < segs; k++)
            mk_triangle(m, mid, first + k, first + (k + 1) % segs);
    }
}

// The first-person body (no torso) starts its sleeves past mid upper arm: the rider's eye sits
// between the shoulders, where the whole sleeve would fill the sides of the view. The farthest
// level makes each arm one tube whose middle ring sits at the elbow.
static void arms(MkMesh *m, int lv, int with_torso)
{
    int segs = mk_pick(lv, {8, 6, 4, 3}), rings = mk_pick(lv, {6, 3, 2, 1});
    m->weigh = arm_weights;
    for (float s : {-1.0f, 1.0f}) {
        V3 shoulder = {s * (with_torso ? 0.42f : 1.05f), ARM_Y, PIVOT_Z},
           elbow = {s * ELBOW_X, ARM_Y, PIVOT_Z};
        V3 wrist = {s * (HAND_X - 0.14f), ARM_Y, PIVOT_Z};
        V3 glove = {s * (HAND_X + 0.02f), ARM_Y - 0.02f, PIVOT_Z};
        if (lv >= 4) {
            mk_tube(m, shoulder, wrist, 0.2f, 0.13f, 3, 2, SLEEVE, false, {0, 0, 1});
            mk_ellipsoid(m, glove, {0.18f, 0.13f, 0.14f}, 3, 2, GLOVE);
            continue;
        }
        mk_tube(m, shoulder, elbow, 0.21f, 0.16f, segs, rings, SLEEVE, true, {0, 0, 1});
        mk_tube(m, elbow, wrist, 0.16f, 0.125f, segs, rings, SLEEVE, false, {0, 0, 1});
        mk_ellipsoid(m, glove, {0.18f, 0.13f, 0.14f}, segs, mk_pick(lv, {6, 4, 3, 2}), GLOVE);
        if (lv < 3)
            mk_tube(m, wrist - V3{s * 0.04f, 0, 0}, wrist + V3{s * 0.1f, 0, 0}, 0.15f, 0.15f, segs,
                    1, GLOVE, false, {0, 0, 1});
    }
}

static void legs(MkMesh *m, int lv)
{
    int segs = mk_pick(lv, {8, 6, 4, 3}), rings = mk_pick(lv, {6, 3, 2, 1});
    m->weigh = leg_weights;
    for (float s : {-1.0f, 1.0f}) {
        float x = s * HIP_X;
        if (lv >= 4) { // one tube, its middle ring at the knee, and the boot
            mk_tube(m, {x, -0.7f, PIVOT_Z}, {x, FOOT_Y + 0.1f, PIVOT_Z}, 0.26f, 0.19f, 3, 2, PANTS,
                    false, {0, 0, -1});
            mk_box(m, {x - 0.17f, FOOT_Y - 0.09f, -0.72f}, {x + 0.17f, FOOT_Y + 0.42f, 0.24f},
                   BOOT);
            continue;
        }
        mk_tube(m, {x, -0.7f, PIVOT_Z}, {x, KNEE_Y, PIVOT_Z}, 0.28f, 0.2f, segs, rings, PANTS,
                false, {0, 0, -1});
        mk_tube(m, {x, KNEE_Y + 0.15f, PIVOT_Z}, {x, FOOT_Y + 0.1f, PIVOT_Z}, 0.215f, 0.19f, segs,
                rings, BOOT, true, {0, 0, -1});
        if (lv < 3)
            mk_ellipsoid(m, {x, KNEE_Y - 0.05f, PIVOT_Z - 0.13f}, {0.17f, 0.24f, 0.12f}, segs,
                         mk_pick(lv, {6, 4, 3}), PAD);
        if (lv < 3) {
            mk_box(m, {x - 0.17f, FOOT_Y - 0.09f, -0.72f}, {x + 0.17f, FOOT_Y + 0.2f, 0.24f}, SOLE);
            mk_box(m, {x - 0.16f, FOOT_Y + 0.2f, -0.55f}, {x + 0.16f, FOOT_Y + 0.42f, 0.1f}, BOOT);
        } else {
            mk_box(m, {x - 0.17f, FOOT_Y - 0.09f, -0.72f}, {x + 0.17f, FOOT_Y + 0.42f, 0.24f},
                   BOOT);
        }
    }
}

static MkModel body(int lv, int with_torso)
{
    MkModel model;
    model.bones = 9;
    MkMesh m = cloth();
    if (with_torso) torso(&m, lv);
    arms(&m, lv, with_torso);
    legs(&m, lv);
    model.meshes.push_back(m);
    return model;
}

// The number on the rider's back: the plate texture, reading right seen from behind.
static MkModel rider_plate(void)
{
    MkModel model;
    model.bones = 9;
    MkMesh m = cloth();
    m.weigh = torso_weights;
    float z = 0.4f, y0 = -0.05f, y1 = 0.55f, x = 0.26f;
    mk_quad(&m, {-x, y0, z}, {x, y0, z}, {x, y1, z}, {-x, y1, z}, {0, 0, 1, 1});
    model.meshes.push_back(m);
    return model;
}

// The helmet above the head point, facing -z, with its peak, chin bar and goggles.
static MkModel helmet(int lv)
{
    const UvRect SHELL = {0.01f, 0.26f, 0.99f, 0.99f}, CHIN = {0.01f, 0.01f, 0.32f, 0.24f};
    const UvRect PEAK = {0.34f, 0.01f, 0.65f, 0.24f}, GOGGLE = {0.67f, 0.01f, 0.99f, 0.24f};
    MkModel model;
    MkMesh m;
    m.code = 40;
    m.r = m.g = m.b = 0.6f;
    int slices = mk_pick(lv, {16, 12, 8, 6, 4}), stacks = mk_pick(lv, {8, 6, 4, 3, 2});
    mk_ellipsoid(&m, {0, 0.38f, 0.03f}, {0.4f, 0.43f, 0.47f}, slices, stacks, SHELL);
    if (lv < 4)
        mk_ellipsoid(&m, {0, 0.12f, -0.34f}, {0.27f, 0.15f, 0.17f}, mk_pick(lv, {8, 6, 4, 3}),
                     mk_pick(lv, {4, 3, 2}), CHIN);
    mk_bar(&m, {0, 0.7f, -0.3f}, {0, 0.6f, -0.74f}, 0.3f, 0.02f, {1, 0, 0}, PEAK, lv < 2);
    mk_box(&m, {-0.3f, 0.32f, -0.49f}, {0.3f, 0.52f, -0.36f}, GOGGLE);
    MkMesh lens;
    lens.code = -1;
    lens.alpha = 0.7f;
    lens.r = 1, lens.g = 0.8f, lens.b = 0.45f;
    mk_quad(&lens, {0.26f, 0.35f, -0.5f}, {-0.26f, 0.35f, -0.5f}, {-0.26f, 0.49f, -0.5f},
            {0.26f, 0.49f, -0.5f}, GOGGLE);
    model.meshes.push_back(m);
    model.meshes.push_back(lens);
    return model;
}

// ---- pictures ----

static uint8_t px_byte(float v)
{
    return (uint8_t)(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5f);
}

static void put_rgb(Picture *p, int x, int y, float r, float g, float b)
{
    uint8_t *c = &p->pixels[((size_t)y * p->width + x) * 3];
    c[0] = px_byte(r), c[1] = px_byte(g), c[2] = px_byte(b);
}

static bool inside(UvRect r, float u, float v)
{
    return u >= r.u0 - 0.01f && u <= r.u1 + 0.01f && v >= r.v0 - 0.01f && v <= r.v1 + 0.01f;
}

static Picture body_picture(void)
{
    Picture p = picture_new(256, 256, 3);
    const float NAVY[3] = {28, 38, 92}, GOLD[3] = {242, 182, 24}, WHITE[3] = {236, 236, 236};
    const float GREY[3] = {70, 72, 80}, BLACK[3] = {24, 24, 26};
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            float u = (x + 0.5f) / 256, v = 1 - (y + 0.5f) / 256;
            float n = 0.94f + 0.12f * mk_noise_periodic(u, v, 32, 311);
            const float *c = GREY;
            if (inside(TORSO_UV, u, v)) {
                float lu = (u - TORSO_UV.u0) / (TORSO_UV.u1 - TORSO_UV.u0);
                float lv = (v - TORSO_UV.v0) / (TORSO_UV.v1 - TORSO_UV.v0);
                // lv 0 the seat (y -1.08), 1 the neck (y 1.32); the belt near y -0.6
                float yy = -1.08f + 2.4f * lv;
                bool front = lu > 0.25f && lu < 0.75f; // u 0.5 is the chest (-z)
                if (yy < -0.62f)
                    c = GREY;
                else if (yy < -0.52f)
                    c = BLACK; // belt
                else if (yy > 1.0f)
                    c = BLACK; // neck brace
                else if (front && yy > 0.15f && yy < 0.45f)
                    c = GOLD;
                else if (!front && (lu < 0.06f || lu > 0.94f))
                    c = WHITE; // spine stripe
                else if (front && (lu - 0.5f) * (lu - 0.5f) < 0.004f && yy < 0.15f)
                    c = WHITE;
                else
                    c = NAVY;
            } else if (inside(SLEEVE, u, v)) {
                float lv = (v - SLEEVE.v0) / (SLEEVE.v1 - SLEEVE.v0);
                float lu = (u - SLEEVE.u0) / (SLEEVE.u1 - SLEEVE.u0);
                c = (lv > 0.35f && lv < 0.5f) ? GOLD : (lu > 0.45f && lu < 0.55f) ? WHITE : NAVY;
            } else if (inside(GLOVE, u, v)) {
                c = ((int)(u * 64) % 4 == 0) ? GOLD : BLACK;
            } else if (inside(PANTS, u, v)) {
                float lv = (v - PANTS.v0) / (PANTS.v1 - PANTS.v0);
                c = (lv > 0.15f && lv < 0.25f) ? NAVY : GREY;
            } else if (inside(BOOT, u, v)) {
                float lv = (v - BOOT.v0) / (BOOT.v1 - BOOT.v0);
                int band = (int)(lv * 8);
                c = (band == 2 || band == 4 || band == 6) ? BLACK : WHITE;
            } else if (inside(PAD, u, v)) {
                c = WHITE;
            } else if (inside(SOLE, u, v)) {
                c = BLACK;
            }
            put_rgb(&p, x, y, c[0] * n, c[1] * n, c[2] * n);
        }
    return p;
}

static Picture head_picture(void)
{
    Picture p = picture_new(256, 256, 3);
    const float WHITE[3] = {238, 238, 240}, NAVY[3] = {28, 38, 92}, GOLD[3] = {242, 182, 24};
    const float BLACK[3] = {20, 20, 22};
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            float u = (x + 0.5f) / 256, v = 1 - (y + 0.5f) / 256;
            const float *c = WHITE;
            if (v > 0.25f) {
                // the shell: u around from the back, v from the bottom; a navy crown stripe
                // over the top and gold flashes on the sides
                float lv = (v - 0.26f) / 0.73f;
                float d = u - 0.5f;
                if (lv > 0.78f && d * d < 0.01f)
                    c = NAVY;
                else if (lv > 0.35f && lv < 0.5f &&
                         ((u > 0.15f && u < 0.35f) || (u > 0.65f && u < 0.85f)))
                    c = GOLD;
                else if (lv < 0.12f)
                    c = BLACK; // the rim of the shell
            } else if (u < 0.33f) {
                c = ((int)(u * 48) % 3 == 0) ? BLACK : NAVY; // chin bar with vents
            } else if (u < 0.66f) {
                c = NAVY; // peak
            } else {
                c = BLACK; // goggle frame
            }
            float n = 0.96f + 0.06f * mk_noise_periodic(u, v, 16, 411);
            put_rgb(&p, x, y, c[0] * n, c[1] * n, c[2] * n);
        }
    return p;
}

void rider_files(std::vector<ModelFile> *out)
{
    mk_add_levels(out, "rider_body", ".qm", [](int lv) { return body(lv, 1); });
    // the first-person body is seen only from its own saddle: no levels
    out->push_back({"rider_body_fp.qm", mk_qm_text(body(0, 0))});
    out->push_back({"rider_plate.qm", mk_qm_text(rider_plate())});
    mk_add_levels(out, "rider_head", ".qm", helmet);
    out->push_back({"rider_body.png", picture_png_bytes(body_picture())});
    out->push_back({"rider_head.png", picture_png_bytes(head_picture())});
}
