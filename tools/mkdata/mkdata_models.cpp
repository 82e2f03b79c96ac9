// mkdata_models.cpp -- the bike parts, wheels, starting gate and track statues of "models.saf"
//
// Every part is built in the bike's rest frame (feet, ground at y = 0, facing -z, +x its right
// side) where its collision spheres are (mkdata_shapes.cpp), then moved into its body's frame.
// One geometry serves every make; the pictures "@<base>.png" give each make its colours on the
// shared layout. Two-strokes get an expansion chamber, four-strokes a header and silencer.
#include "tools/mkdata/mkdata_mesh.h"

#include <stdio.h>
#include <string.h>

// Body positions (the definitions' rest positions).
static const V3 FRAME_POS = {0, 1.98f, 3.6f};
// The part builders subtract these positions as their last step, so shapes can be laid out in bike
// coordinates. Changing one shifts the part within its body unless the definitions change too.
static const V3 FORK_UPPER_POS = {0, 2.9f, 2.16f};
static const V3 FORK_LOWER_POS = {0, 1.77f, 1.59f};
static const V3 SWINGARM_POS = {0, 1.34f, 4.99f};
// fork_point measures from here, so moving the front axle also moves the fork legs, clamps and
// handlebar mount.
static const V3 FRONT_AXLE = {0, 1.09f, 1.11f};
static const V3 REAR_AXLE = {0, 1.04f, 6.0f};
static const V3 PIVOT = {0, 1.58f, 4.17f};
static const V3 FORK_AXIS = {0, 0.891f, 0.4538f}; // up the fork legs, unit
static const float FORK_HALF_SPACING = 0.4167f;
static const V3 GRIP = {1.097f, 4.045f, 2.913f}; // right grip; the left one mirrors it

// The bike picture's layout: 4 x 4 cells of 64 texels, each one material.
static UvRect cell(int col, int row) // row 0 at the top of the picture
{
    // Four texels of 256. cell(1, 0) gives u from 0.2656 to 0.4844 and v from 0.7656 to 0.9844.
    // fill() adds the same margin back so that the colour reaches the cell's real edge; the two
    // must change together.
    const float m = 4.0f / 256; // keep filtering inside the cell
    float u0 = col * 0.25f + m, u1 = (col + 1) * 0.25f - m;
    float v1 = 1 - row * 0.25f - m, v0 = 1 - (row + 1) * 0.25f + m;
    return {u0, v0, u1, v1};
}
static const UvRect PLASTIC = cell(0, 0), GRAPHIC = cell(1, 0), FRAME = cell(2, 0);
static const UvRect SEAT = cell(3, 0), METAL = cell(0, 1), DARK = cell(1, 1);
static const UvRect FORK = cell(2, 1), PANEL = cell(3, 1), RUBBER = cell(0, 2);
static const UvRect RADIATOR = cell(1, 2), PIPE = cell(2, 2), SECOND = cell(3, 2);

// main, second and frame colour the cells of the bike picture; plate_bg also goes into the ".info"
// text with plate_fg, so the panels and the numbers' background agree.
struct Make {
    const char *name;
    uint8_t main[3], second[3], frame[3], plate_bg[3], plate_fg[3];
};
// The order counts: make_of returns entries 0 to 4 by index, and models_build takes entry 5 for
// the special edition's picture.
static const Make MAKES[] = {
    {"honda", {204, 24, 32}, {242, 242, 242}, {178, 22, 28}, {245, 245, 245}, {20, 20, 20}},
    {"kawasaki", {112, 196, 28}, {26, 26, 28}, {54, 98, 34}, {24, 24, 24}, {245, 245, 245}},
    {"suzuki", {246, 214, 24}, {28, 62, 160}, {182, 182, 188}, {246, 214, 24}, {18, 18, 18}},
    {"yamaha", {22, 62, 176}, {240, 240, 244}, {40, 42, 54}, {238, 238, 240}, {16, 46, 140}},
    {"ktm", {255, 112, 0}, {30, 30, 32}, {232, 100, 0}, {245, 245, 245}, {16, 16, 16}},
    {"special", {34, 34, 38}, {232, 232, 236}, {36, 36, 40}, {24, 24, 26}, {238, 238, 238}},
};

// Two extra paint schemes for the default bike, listed under "Bike Graphics" by the whole
// definition's name ("crf450(2011)-blue", "crf450(2011)-black"), each with its own plates.
static const Make CRF450_SKINS[] = {
    {"blue", {28, 84, 200}, {236, 236, 240}, {30, 60, 150}, {20, 50, 150}, {245, 245, 245}},
    {"black", {30, 30, 34}, {204, 24, 32}, {40, 40, 44}, {245, 220, 30}, {16, 16, 16}},
};

// Each name gives 24 archive members: four parts at five levels, two number plates, a picture and
// its ".info" text. A new name must also suit the prefix tests of four_stroke and make_of.
static const char *const BASES[] = {
    "crf450", "kx450f", "rmz450", "yz450f", "450sxf", "350sxf", "250sx", "cr250", "kx250", "rm250",
    "yz250",  "crf250", "kx250f", "rmz250", "yz250f", "125sx",  "cr125", "kx125", "rm125", "yz125",
};

static int four_stroke(const std::string &base)
{
    // "crf250" and "rmz250" pass by their prefix, "kx250f" and "350sxf" by the last letter;
    // "cr250", "rm250" and "250sx" fail all three tests. The name must not be empty, because
    // back() reads its last character.
    return base.compare(0, 3, "crf") == 0 || base.compare(0, 3, "rmz") == 0 || base.back() == 'f';
}

static const Make &make_of(const std::string &base)
{
    // Two letters are enough to cover both engine types: "cr" matches "cr250" and "crf250", "rm"
    // matches "rm125" and "rmz450". Names that start with a digit fall through to the fifth entry.
    if (base.compare(0, 2, "cr") == 0) return MAKES[0];
    if (base.compare(0, 2, "kx") == 0) return MAKES[1];
    if (base.compare(0, 2, "rm") == 0) return MAKES[2];
    if (base.compare(0, 2, "yz") == 0) return MAKES[3];
    return MAKES[4];
}

static V3 mirror(V3 p)
{
    return {-p.x, p.y, p.z};
}

static V3 fork_point(float x, float t)
{
    // FORK_AXIS has unit length, so t is in feet up the leg from the axle's height. t = 2.65 gives
    // y = 1.09 + 2.36 = 3.45 and z = 1.11 + 1.20 = 2.31; x only picks the left leg, the right one
    // or the middle.
    return V3{x, FRONT_AXLE.y, FRONT_AXLE.z} + FORK_AXIS * t;
}

static MkMesh lit_mesh(float shininess, float spec)
{
    MkMesh m;
    m.code = shininess;
    m.r = m.g = m.b = spec;
    return m;
}

// A pipe along the points with the radii, one tube per segment.
static void pipe(MkMesh *m, const std::vector<V3> &pts, const std::vector<float> &radii, int segs,
                 UvRect uv)
{
    // Segments are separate tubes that share no vertices. There must be at least one radius per
    // point; spare radii are ignored, which the shortened spar of the last frame level relies on.
    for (size_t k = 0; k + 1 < pts.size(); k++)
        // joints closed, except in the far levels where nobody sees inside
        mk_tube(m, pts[k], pts[k + 1], radii[k], radii[k + 1], segs, 1, uv, segs > 4);
}

// ---- the frame ----
//
// Far away the small parts go first (pegs, radiators, the shock, the engine covers), then the
// subframe and cradle tubes; the tank, shrouds, seat and side panels stay to the last level.

static MkModel frame_model(const std::string &base, int lv)
{
    // Side counts go straight to mk_circle, so they must be 3 or 4 times a power of two; stacks
    // are doubled first, so 2 is allowed there. Shorter lists repeat their last value: at level 4
    // cover is 4 and exhaust is 3.
    int seg = mk_pick(lv, {6, 4, 3, 3, 3}), round = mk_pick(lv, {12, 8, 8, 6, 4});
    int stacks = mk_pick(lv, {6, 4, 3, 3, 2}), cover = mk_pick(lv, {12, 8, 6, 4});
    int exhaust = mk_pick(lv, {8, 4, 4, 3});
    MkModel model;
    MkMesh m = lit_mesh(24, 0.45f);
    // tank and shrouds
    mk_ellipsoid(&m, {0, 3.02f, 2.98f}, {0.33f, 0.27f, 0.56f}, round, stacks, PLASTIC);
    // s is the side, -1 left and +1 right. The boxes choose their x limits by it so that the first
    // corner stays the lower one on both sides.
    for (float s : {-1.0f, 1.0f}) {
        mk_ellipsoid(&m, {s * 0.41f, 2.76f, 2.86f}, {0.1f, 0.42f, 0.62f}, round, stacks, GRAPHIC);
        if (lv < 2) // behind the shrouds: not worth it far away
            mk_box(&m, {s > 0 ? 0.26f : -0.38f, 2.32f, 2.52f},
                   {s > 0 ? 0.38f : -0.26f, 3.0f, 2.95f}, RADIATOR);
        // side panel with its number panel, and the peg
        mk_box(&m, {s > 0 ? 0.25f : -0.35f, 2.55f, 4.4f}, {s > 0 ? 0.35f : -0.25f, 3.24f, 5.6f},
               PANEL);
        if (lv < 1)
            mk_bar(&m, {s * 0.42f, 1.423f, 4.184f}, {s * 0.76f, 1.423f, 4.184f}, 0.05f, 0.04f,
                   {0, 0, 1}, METAL);
    }
    // seat and rear fender
    mk_bar(&m, {0, 3.2f, 3.45f}, {0, 3.34f, 5.75f}, 0.22f, 0.11f, {1, 0, 0}, SEAT, lv < 4);
    mk_bar(&m, {0, 3.28f, 5.5f}, {0, 3.44f, 6.8f}, 0.24f, 0.06f, {1, 0, 0}, PLASTIC, lv < 3);
    if (lv < 3) mk_bar(&m, {0, 3.44f, 6.78f}, {0, 3.3f, 7.0f}, 0.2f, 0.05f, {1, 0, 0}, PLASTIC);
    // engine: cases, covers, cylinder and head, skid plate
    mk_box(&m, {-0.27f, 1.5f, 2.8f}, {0.27f, 2.3f, 3.95f}, METAL);
    // The two covers taper outward from the cases and differ in size and place, so they can't be
    // made in the mirrored loop above.
    if (lv < 2) {
        mk_tube(&m, {0.27f, 1.9f, 3.35f}, {0.35f, 1.9f, 3.35f}, 0.34f, 0.3f, cover, 1, METAL, true);
        mk_tube(&m, {-0.27f, 1.85f, 3.55f}, {-0.34f, 1.85f, 3.55f}, 0.26f, 0.22f, cover, 1, METAL,
                true);
    }
    // From level 3 on, both engine types share this box and one exhaust, so the frame no longer
    // depends on base at all.
    if (lv >= 3) {
        mk_box(&m, {-0.25f, 2.2f, 2.72f}, {0.25f, 2.86f, 3.2f}, DARK); // cylinder and head
    } else if (four_stroke(base)) {
        mk_tube(&m, {0, 2.2f, 3.1f}, {0, 2.62f, 2.95f}, 0.25f, 0.24f, seg, 1, DARK, false);
        mk_box(&m, {-0.25f, 2.6f, 2.72f}, {0.25f, 2.86f, 3.2f}, DARK);
    } else {
        // Three fins up close, at y = 2.32, 2.46 and 2.60, then a single one. Each sits 0.03 ft
        // further forward than the one below, following the cylinder's lean, and stands 0.07 ft
        // out from it.
        for (int k = 0; k < (lv ? 1 : 3); k++) { // fins
            float y = 2.32f + 0.14f * k;
            mk_tube(&m, {0, y, 3.08f - 0.03f * k}, {0, y + 0.06f, 3.06f - 0.03f * k}, 0.27f, 0.27f,
                    seg, 1, DARK, true);
        }
        mk_tube(&m, {0, 2.24f, 3.1f}, {0, 2.8f, 2.96f}, 0.2f, 0.2f, seg, 1, DARK, false);
    }
    if (lv < 3) mk_bar(&m, {0, 1.44f, 2.7f}, {0, 1.42f, 4.0f}, 0.3f, 0.04f, {1, 0, 0}, METAL);
    // frame: head tube, spars, down tubes, cradle, subframe
    V3 head_lo = fork_point(0, 2.65f), head_hi = fork_point(0, 2.98f);
    if (lv < 4) mk_tube(&m, head_lo, head_hi, 0.08f, 0.08f, seg, 1, FRAME, true);
    for (float s : {-1.0f, 1.0f}) {
        std::vector<V3> spar = {
            head_hi, {s * 0.25f, 3.05f, 3.1f}, {s * 0.3f, 2.55f, 3.95f}, {s * 0.28f, 1.62f, 4.12f}};
        // Leaves out the lower end, from y = 2.55 down to the swingarm pivot. The radius list
        // keeps four entries; pipe goes by the points.
        if (lv >= 4) spar.pop_back();
        pipe(&m, spar, {0.08f, 0.09f, 0.09f, 0.08f}, seg, FRAME);
        // The cradle leaves the lower end of the head tube, runs down and under the engine, and
        // comes up to the foot of the spar.
        if (lv < 3)
            pipe(&m,
                 {head_lo,
                  {s * 0.1f, 2.45f, 2.62f},
                  {s * 0.18f, 1.48f, 2.82f},
                  {s * 0.2f, 1.46f, 3.9f},
                  {s * 0.26f, 1.62f, 4.12f}},
                 {0.06f, 0.06f, 0.06f, 0.06f, 0.06f}, seg, FRAME);
        if (lv < 4)
            pipe(&m, {{s * 0.25f, 2.95f, 3.95f}, {s * 0.22f, 3.2f, 5.9f}}, {0.045f, 0.04f}, seg,
                 FRAME);
        if (lv < 2)
            pipe(&m, {{s * 0.29f, 2.4f, 4.2f}, {s * 0.22f, 3.1f, 5.6f}}, {0.04f, 0.035f}, seg,
                 FRAME);
    }
    // shock
    if (lv < 1) mk_tube(&m, {0, 3.05f, 4.35f}, {0, 1.78f, 4.6f}, 0.11f, 0.11f, seg, 1, FORK, true);
    // exhaust, on the right
    if (lv >= 3) {
        // All three exhaust routes end near (0.34, 2.3, 5.1), where the silencer below takes over.
        // An end moved in one branch would open a gap at that level or engine type only.
        pipe(&m, {{0.1f, 2.72f, 2.72f}, {0.3f, 2.05f, 2.9f}, {0.34f, 2.3f, 5.1f}},
             {0.07f, 0.07f, 0.08f}, exhaust, PIPE);
    } else if (four_stroke(base)) {
        // The four-stroke's header leaves the front of the head and widens slowly, from 0.06 to
        // 0.08 ft.
        pipe(&m,
             {{0.1f, 2.72f, 2.72f},
              {0.22f, 2.5f, 2.55f},
              {0.3f, 2.05f, 2.9f},
              {0.33f, 2.3f, 4.1f},
              {0.34f, 2.3f, 5.1f}},
             {0.06f, 0.065f, 0.07f, 0.075f, 0.08f}, exhaust, PIPE);
    } else {
        // The two-stroke's pipe starts lower, at the cylinder, swells to 0.17 ft under the engine
        // and narrows again to 0.06 ft.
        pipe(&m,
             {{0.05f, 2.3f, 2.78f},
              {0.12f, 1.98f, 2.45f},
              {0.26f, 1.62f, 2.78f},
              {0.34f, 1.75f, 3.6f},
              {0.36f, 2.0f, 4.3f},
              {0.35f, 2.3f, 5.1f}},
             {0.07f, 0.12f, 0.17f, 0.16f, 0.09f, 0.06f}, exhaust, PIPE);
    }
    // Starts 0.05 ft before the end of the pipe and is wider than it, which hides the joint.
    mk_tube(&m, {0.34f, 2.3f, 5.05f}, {0.34f, 2.95f, 6.55f}, 0.14f, 0.12f, cover, 1, METAL, lv < 4);
    model.meshes.push_back(m);
    // Must come after push_back: mk_translate moves the meshes held by the model, and the model
    // has its own copy of m.
    mk_translate(&model, FRAME_POS);
    return model;
}

// ---- steering: fork upper and fork lower ----

static MkModel fork_upper_model(int lv)
{
    int seg = mk_pick(lv, {12, 6, 4, 3});
    MkModel model;
    MkMesh m = lit_mesh(32, 0.5f);
    for (float s : {-1.0f, 1.0f}) {
        float x = s * FORK_HALF_SPACING;
        mk_tube(&m, fork_point(x, 2.09f), fork_point(x, 3.12f), 0.115f, 0.115f, seg, 1, FORK,
                lv < 4);
    }
    // triple clamps and stem
    for (float t : {2.72f, 3.02f}) {
        // Far away only the upper clamp, at t = 3.02, is kept.
        if (lv >= 3 && t < 3) continue;
        V3 c = fork_point(0, t);
        // With FORK_AXIS as the across direction the clamp is 0.1 ft thick along the legs and 0.26
        // ft deep at right angles to them.
        mk_bar(&m, c + V3{-0.56f, 0, 0}, c + V3{0.56f, 0, 0}, 0.05f, 0.13f, FORK_AXIS, METAL);
    }
    // handlebar from the clamp to the grips, with its pad
    V3 mount = fork_point(0, 3.1f) + V3{0, 0.08f, 0};
    for (float s : {-1.0f, 1.0f}) {
        // GRIP is the right hand's, so the left side uses its mirror image to keep both grips at
        // the same height and reach.
        V3 g = s > 0 ? GRIP : mirror(GRIP);
        if (lv >= 3) { // one bar out to the grip's end
            mk_tube(&m, mount + V3{s * 0.2f, 0, 0}, g + V3{s * 0.1f, 0, 0}, 0.06f, 0.06f, 3, 1,
                    METAL, false);
            continue;
        }
        // The bar ends at x = 0.86 and the rubber starts at 0.84, so the two overlap and no gap
        // shows at the grip.
        pipe(&m, {mount + V3{s * 0.2f, 0, 0}, {s * 0.55f, 3.98f, 2.8f}, {s * 0.86f, 4.02f, 2.88f}},
             {0.05f, 0.045f, 0.04f}, seg, METAL);
        mk_tube(&m, {s * 0.84f, 4.02f, 2.88f}, g + V3{s * 0.1f, 0, 0}, 0.07f, 0.07f, seg, 1, RUBBER,
                true);
        if (lv < 2)
            mk_bar(&m, {s * 0.82f, 4.03f, 2.82f}, {s * 1.12f, 3.99f, 2.62f}, 0.02f, 0.03f,
                   {0, 1, 0}, DARK);
    }
    // The two halves of the handlebar start 0.2 ft either side of the middle; the pad spans the
    // space between them.
    if (lv < 3)
        mk_bar(&m, mount + V3{-0.2f, 0.02f, 0}, mount + V3{0.2f, 0.02f, 0}, 0.07f, 0.07f, {0, 1, 0},
               RUBBER);
    // front number plate, facing forward along the fork's lean
    V3 c = V3{0, 3.36f, 1.97f};
    // The number quad of front_plate_model uses the same centre and stays 0.02 ft inside this
    // panel's edge all round. Move or resize both together, or the number no longer sits on its
    // panel.
    V3 a = c + FORK_AXIS * -0.38f, b = c + FORK_AXIS * 0.4f;
    mk_bar(&m, a, b, 0.42f, 0.025f, {1, 0, 0}, PANEL, lv < 4);
    model.meshes.push_back(m);
    mk_translate(&model, FORK_UPPER_POS);
    return model;
}

static MkModel fork_lower_model(int lv)
{
    int seg = mk_pick(lv, {12, 6, 4, 3});
    MkModel model;
    // Two meshes: m holds the lit material, and shine is a transparent white skin with code -1
    // that goes over the legs.
    MkMesh m = lit_mesh(32, 0.5f), shine;
    shine.code = -1;
    shine.alpha = 0.35f;
    shine.r = shine.g = shine.b = 1;
    for (float s : {-1.0f, 1.0f}) {
        float x = s * FORK_HALF_SPACING;
        if (lv >= 3) { // the leg with its foot in one tube
            mk_tube(&m, fork_point(x, 0.04f), fork_point(x, 2.01f), 0.09f, 0.085f, seg, 1, METAL,
                    lv < 4);
        } else {
            mk_tube(&m, fork_point(x, 0.3f), fork_point(x, 2.01f), 0.085f, 0.085f, seg, 1, METAL,
                    true);
            mk_bar(&m, fork_point(x, 0.04f), fork_point(x, 0.45f), 0.09f, 0.1f, {1, 0, 0}, DARK);
        }
        // The skin's radius is 0.003 ft more than the detailed leg's, with the same number of
        // sides, so it lies just outside it. At level 4 shine stays empty and mk_qm_text leaves it
        // out.
        if (lv < 4)
            mk_tube(&shine, fork_point(x, 0.45f), fork_point(x, 1.98f), 0.088f, 0.088f, seg, 1,
                    METAL, false);
    }
    if (lv < 2)
        mk_tube(&m, FRONT_AXLE + V3{-0.52f, 0, 0}, FRONT_AXLE + V3{0.52f, 0, 0}, 0.045f, 0.045f,
                seg, 1, METAL, true);
    // A block on the left leg. Both components of FORK_AXIS are positive, so the point further up
    // the leg is also the higher corner in y and z, as mk_box expects.
    if (lv < 1)
        mk_box(&m, fork_point(-0.52f, 0.2f) + V3{0, 0, 0.05f},
               fork_point(-0.36f, 0.5f) + V3{0, 0, 0.25f}, DARK);
    // front fender over the tyre: thin boxes along an arc from behind to in front (7.5 degree
    // steps up close, 60 degrees in one piece far away), so the sheet is closed at its edges
    std::vector<float> c, sn;
    // 48 steps of 7.5 degrees. This circle serves only as a table of angles, so its size doesn't
    // change with the level.
    mk_circle(48, &c, &sn);
    const float R = 1.285f;
    int pieces = mk_pick(lv, {8, 4, 2, 1}), step = 8 / pieces;
    for (int i = 0; i < pieces; i++) {
        // Adding 48 keeps the index from going negative. At level 1 there are four pieces with
        // step 2, and the first runs from index 44 to 46, which is -30 to -15 degrees.
        int k0 = (i * step - 4 + 48) % 48, k1 = ((i + 1) * step - 4 + 48) % 48; // -30 .. +30 deg
        // Angle 0 points straight up from the axle. Minus the sine makes positive angles lean
        // towards -z, the front.
        V3 d0 = {0, c[(size_t)k0], -sn[(size_t)k0]}, d1 = {0, c[(size_t)k1], -sn[(size_t)k1]};
        mk_bar(&m, FRONT_AXLE + d0 * R, FRONT_AXLE + d1 * R, 0.26f, 0.016f, {1, 0, 0}, PLASTIC,
               lv < 3);
    }
    model.meshes.push_back(m);
    // Reflective meshes come last in a model, so shine goes in after m.
    model.meshes.push_back(shine);
    mk_translate(&model, FORK_LOWER_POS);
    return model;
}

static MkModel swingarm_model(int lv)
{
    int seg = mk_pick(lv, {12, 4, 3});
    MkModel model;
    MkMesh m = lit_mesh(32, 0.5f);
    for (float s : {-1.0f, 1.0f}) {
        // The arms spread from 0.3 ft at the pivot to 0.37 ft at the rear and run 0.12 ft past the
        // axle.
        mk_bar(&m, {s * 0.3f, PIVOT.y, PIVOT.z},
               {s * 0.37f, REAR_AXLE.y + 0.02f, REAR_AXLE.z + 0.12f}, 0.055f, 0.11f, {1, 0, 0},
               METAL, lv < 4);
        if (lv < 2)
            mk_bar(&m, {s * 0.36f, REAR_AXLE.y - 0.05f, REAR_AXLE.z - 0.2f},
                   {s * 0.36f, REAR_AXLE.y + 0.08f, REAR_AXLE.z + 0.18f}, 0.065f, 0.1f, {1, 0, 0},
                   DARK);
    }
    // The cross pieces between the arms: a brace, the pivot tube and the axle. From level 3 on
    // only the two arms remain.
    if (lv < 3) {
        mk_bar(&m, {-0.3f, 1.5f, 4.45f}, {0.3f, 1.5f, 4.45f}, 0.1f, 0.08f, {0, 0, 1}, METAL);
        mk_tube(&m, {-0.36f, PIVOT.y, PIVOT.z}, {0.36f, PIVOT.y, PIVOT.z}, 0.07f, 0.07f, seg, 1,
                DARK, lv < 2);
        mk_tube(&m, REAR_AXLE + V3{-0.45f, 0, 0}, REAR_AXLE + V3{0.45f, 0, 0}, 0.045f, 0.045f, seg,
                1, METAL, lv < 2);
    }
    // chain slider along the left arm
    if (lv < 1)
        mk_bar(&m, {-0.36f, 1.66f, 4.3f}, {-0.38f, 1.4f, 5.2f}, 0.03f, 0.05f, {1, 0, 0}, RUBBER);
    model.meshes.push_back(m);
    mk_translate(&model, SWINGARM_POS);
    return model;
}

// ---- number plates: quads 0.02 ft off the panels, the number reading right from outside ----

static MkModel side_plates_model(void)
{
    MkModel model;
    MkMesh m = lit_mesh(8, 0.2f);
    const UvRect all = {0, 0, 1, 1};
    // The side panel of frame_model ends at x = 0.35, so the quad floats 0.02 ft outside it; its y
    // and z limits lie inside the panel's. A change to the panel has to be repeated here.
    float x = 0.37f, y0 = 2.62f, y1 = 3.16f, z0 = 4.54f, z1 = 5.46f;
    // right side, seen from +x: its right is -z
    mk_quad(&m, {x, y0, z1}, {x, y0, z0}, {x, y1, z0}, {x, y1, z1}, all);
    // left side, seen from -x: its right is +z
    mk_quad(&m, {-x, y0, z0}, {-x, y0, z1}, {-x, y1, z1}, {-x, y1, z0}, all);
    model.meshes.push_back(m);
    mk_translate(&model, FRAME_POS);
    return model;
}

static MkModel front_plate_model(void)
{
    MkModel model;
    MkMesh m = lit_mesh(8, 0.2f);
    // Crossing x with the fork's direction gives a vector to the rear and down; -1 turns it to (0,
    // 0.454, -0.891).
    V3 up = FORK_AXIS, out = pcross(V3{1, 0, 0}, up) * -1; // forward and a little up
    // The panel is 0.025 ft thick on this side of the same centre, so 0.045 ft leaves the plate
    // 0.02 ft in front of it.
    V3 c = V3{0, 3.36f, 1.97f} + out * 0.045f;
    V3 a = c + up * -0.36f, b = c + up * 0.38f;
    V3 w = {0.4f, 0, 0};
    // seen from the front the viewer's right is -x
    mk_quad(&m, a + w, a - w, b - w, b + w, {0, 0, 1, 1});
    model.meshes.push_back(m);
    mk_translate(&model, FORK_UPPER_POS);
    return model;
}

// ---- wheels ----

static MkModel wheel_model(float outer, float rim, float width, int front, int lv)
{
    // Built round the origin with the axle along x, so no translation follows. section is doubled
    // for mk_circle: 8, 6, 3 and 2 ask for 16, 12, 6 and 4 points.
    int around = mk_pick(lv, {24, 16, 12, 8, 6}), section = mk_pick(lv, {8, 6, 3, 2});
    int seg = mk_pick(lv, {12, 8, 6, 4}), rim_segs = mk_pick(lv, {12, 12, 12, 8, 6});
    int disc_segs = mk_pick(lv, {16, 12, 8, 6});
    // These rectangles follow the zones that wheel_pictures paints: the tyre above v = 0.5, then
    // rim, spoke and hub side by side, and the disc at the lower left. Each is inset by 0.01
    // against colour from its neighbours.
    const UvRect TYRE = {0.01f, 0.51f, 0.99f, 0.99f}, RIM = {0.01f, 0.26f, 0.49f, 0.49f};
    const UvRect SPOKE = {0.51f, 0.26f, 0.74f, 0.49f}, HUB = {0.76f, 0.26f, 0.99f, 0.49f};
    const UvRect DISC = {0.01f, 0.01f, 0.49f, 0.24f};
    MkModel model;
    MkMesh tyre = lit_mesh(6, 0.15f), metal = lit_mesh(48, 0.6f), shine;
    shine.code = -1;
    shine.alpha = 0.45f;
    shine.r = shine.g = shine.b = 1;
    // the tyre: from the bead at the rim round the outer half of an oval section and back to
    // the other bead; knobs raised on every other step of the tread
    std::vector<float> c, s;
    mk_circle(2 * section, &c, &s);
    // Centre radius and half axes of the oval: the front wheel gets mid = 1.021, hh = 0.146 and hw
    // = 0.14 from 1.1667, 0.875 and 0.28.
    float mid = (outer + rim) / 2, hh = (outer - rim) / 2, hw = width / 2;
    std::vector<MkProfile> prof = {{-0.8f * hw, rim, -1, 0}};
    for (int k = 0; k <= section; k++) {
        // With section = 8 the index runs 12 to 15 and then 0 to 4; k = 4 is the crown of the
        // tread.
        size_t a = (size_t)((3 * section / 2 + k) % (2 * section)); // -90 .. +90 degrees
        // The normal of an ellipse is (sin / hw, cos / hh); multiplied by hw * hh this is the pair
        // used here, which needs no division.
        prof.push_back({hw * s[a], mid + hh * c[a], s[a] * hh, c[a] * hw});
    }
    prof.push_back({0.8f * hw, rim, 1, 0});
    // knobs only where there are steps enough to show them; further out the tread is round at
    // the knobs' middle height, so the wheel keeps its size from level to level
    const float knob = lv == 0 ? 0.035f : 0;
    const float tread = lv == 0 ? 0 : 0.0175f;
    mk_lathe(&tyre, prof, around, TYRE, [&](int seg_i, int k) {
        // Row 0 is the first bead, so oval point k sits in row k + 1. The bead rows get no bump,
        // which keeps the tyre's edges on the rim.
        if (k == 0 || k > section) return 0.0f;
        // One less than the row, to match the index used when the profile was built; the two
        // formulas must stay in step.
        size_t a = (size_t)((3 * section / 2 + k - 1) % (2 * section));
        // A cosine above 0.35 means within about 70 degrees of the crown, so the sidewalls stay
        // smooth.
        if (c[a] <= 0.35f) return 0.0f;
        return lv == 0 ? (seg_i % 2 == 0 ? knob : 0.0f) : tread;
    });
    // rim (lit and its reflective skin), hub, spokes, brake disc
    std::vector<MkProfile> band = {{-0.11f, rim - 0.03f, 0, 1}, {0.11f, rim - 0.03f, 0, 1}};
    // The normals point to the axle, since this is the rim's inside. The four surfaces are
    // separate lathes so that each keeps its own flat normals and the edges stay sharp.
    std::vector<MkProfile> inner = {{0.11f, rim - 0.07f, 0, -1}, {-0.11f, rim - 0.07f, 0, -1}};
    std::vector<MkProfile> side_l = {{-0.11f, rim - 0.07f, -1, 0}, {-0.11f, rim - 0.03f, -1, 0}};
    std::vector<MkProfile> side_r = {{0.11f, rim - 0.03f, 1, 0}, {0.11f, rim - 0.07f, 1, 0}};
    // Levels 0 and 1 get all four surfaces, levels 2 and 3 lose the inside, and level 4 keeps only
    // the outer band.
    for (auto *p : {&band, &inner, &side_l, &side_r})
        if (lv < 2 || p == &band || (lv < 4 && p != &inner)) mk_lathe(&metal, *p, rim_segs, RIM);
    // Lies 0.005 ft above the band and is a little narrower. It uses the same rim_segs, so the two
    // polygons stay parallel and the band doesn't poke through.
    std::vector<MkProfile> glint = {{-0.1f, rim - 0.025f, 0, 1}, {0.1f, rim - 0.025f, 0, 1}};
    if (lv < 4) mk_lathe(&shine, glint, rim_segs, RIM);
    mk_tube(&metal, {-0.24f, 0, 0}, {0.24f, 0, 0}, 0.16f, 0.16f, seg, 1, HUB, true);
    int spokes = lv == 0 ? 12 : 0; // thinner than a pixel from 16 ft on
    std::vector<float> sc, ss;
    if (spokes) mk_circle(spokes, &sc, &ss);
    for (int k = 0; k < spokes; k++) {
        // Even spokes start at the left end of the hub, odd ones at the right.
        float side = k % 2 ? 0.2f : -0.2f;
        V3 hub = {side, 0.15f * sc[(size_t)k], 0.15f * ss[(size_t)k]};
        // The outer end is one step of 30 degrees further round than the inner one, so spokes
        // leave the hub at a slant.
        size_t j = (size_t)((k + 1) % spokes); // a tangential lacing
        // A fifth of the hub's offset: the spokes come in from 0.2 ft to 0.04 ft either side of
        // the middle at the rim.
        V3 at_rim = {side * 0.2f, (rim - 0.07f) * sc[j], (rim - 0.07f) * ss[j]};
        mk_bar(&metal, hub, at_rim, 0.012f, 0.012f, {1, 0, 0}, SPOKE);
    }
    // The front disc is on the left and larger, the rear one on the right, opposite the sprocket.
    float disc_x = front ? -0.2f : 0.2f, disc_r = front ? 0.45f : 0.38f;
    // Two flat rings 0.02 ft apart, one for each side, both facing away from the gap between them.
    std::vector<MkProfile> disc = {{disc_x - 0.01f, 0.14f, -1, 0}, {disc_x - 0.01f, disc_r, -1, 0}};
    std::vector<MkProfile> disc2 = {{disc_x + 0.01f, disc_r, 1, 0}, {disc_x + 0.01f, 0.14f, 1, 0}};
    if (lv < 4) {
        mk_lathe(&metal, disc, disc_segs, DISC);
        mk_lathe(&metal, disc2, disc_segs, DISC);
    }
    if (!front && lv < 3) { // sprocket on the left
        std::vector<MkProfile> sp = {{-0.24f, 0.14f, -1, 0}, {-0.24f, 0.34f, -1, 0}};
        std::vector<MkProfile> sp2 = {{-0.22f, 0.34f, 1, 0}, {-0.22f, 0.14f, 1, 0}};
        // Raises every other segment by 0.03 ft. Both faces use the same function, so their
        // outlines match.
        auto teeth = [](int i, int) { return i % 2 ? 0.0f : 0.03f; };
        mk_lathe(&metal, sp, disc_segs, DISC, teeth);
        mk_lathe(&metal, sp2, disc_segs, DISC, teeth);
    }
    model.meshes.push_back(tyre);
    model.meshes.push_back(metal);
    // At level 4 this mesh has no triangles and writes nothing.
    model.meshes.push_back(shine);
    return model;
}

// ---- the starting gate and the statues ----

static MkModel start_gate_model(void)
{
    MkModel model;
    MkMesh m = lit_mesh(20, 0.4f);
    // The rectangles match the zones of start_gate_picture: the plate above v = 0.25, the striped
    // lip at the lower left and plain grey for the hinge at the lower right.
    const UvRect PLATE = {0.02f, 0.27f, 0.98f, 0.98f}, EDGE = {0.02f, 0.02f, 0.48f, 0.23f};
    const UvRect HINGE = {0.52f, 0.02f, 0.98f, 0.23f};
    mk_box(&m, {-1.45f, 0, 0.05f}, {1.45f, 0.1f, 3.55f}, PLATE);
    mk_box(&m, {-1.45f, 0.1f, 3.3f}, {1.45f, 0.42f, 3.55f}, EDGE); // the lip the tyres rest on
    // x is the left edge of each rail, which is 0.15 ft wide: -1.45 to -1.3 and 1.3 to 1.45, flush
    // with the plate's sides.
    for (float x : {-1.45f, 1.3f})
        mk_box(&m, {x, 0.1f, 0.05f}, {x + 0.15f, 0.28f, 3.3f}, EDGE);
    mk_tube(&m, {-1.5f, 0.1f, 0.1f}, {1.5f, 0.1f, 0.1f}, 0.1f, 0.1f, 12, 1, HINGE, true);
    model.meshes.push_back(m);
    return model;
}

static MkModel hay_bale_model(void)
{
    MkModel model;
    MkMesh m = lit_mesh(2, 0.05f);
    // The bale stands on y = 0 with its long side along x; hay_bale_shape lays its spheres out
    // along the same axis.
    mk_box(&m, {-2, 0, -0.9f}, {2, 1.5f, 0.9f}, {0.02f, 0.02f, 0.98f, 0.98f});
    model.meshes.push_back(m);
    return model;
}

static MkModel tyre_stack_model(void)
{
    MkModel model;
    MkMesh m = lit_mesh(6, 0.15f);
    std::vector<float> c, s;
    mk_circle(8, &c, &s);
    for (int t = 0; t < 3; t++) {
        // Each tyre is 0.72 ft high and starts where the one below ends.
        float y0 = 0.72f * t;
        std::vector<MkProfile> prof = {{y0, 0.5f, -1, 0}};
        for (int k = 0; k <= 4; k++) { // half turn outward: bottom, outer wall, top
            // Index 6 of 8 is -90 degrees, so k = 0 is the bottom at radius 0.85, k = 2 the
            // outermost point at 1.15 and k = 4 the top at 0.85 again.
            size_t a = (size_t)((6 + k) % 8);
            prof.push_back({y0 + 0.36f + 0.36f * s[a], 0.85f + 0.3f * c[a], s[a], c[a]});
        }
        prof.push_back({y0 + 0.72f, 0.5f, 1, 0}); // the top, in to the hole, and its wall
        // Repeats the last point with another normal for a hard edge at the hole. The row between
        // the two has no area, so mk_triangle drops it.
        prof.push_back({y0 + 0.72f, 0.5f, 0, -1});
        prof.push_back({y0, 0.5f, 0, -1});
        // Each ring gets a mesh of its own because mk_swap_xy turns the whole mesh it is given;
        // used on m, it would turn the earlier tyres as well.
        MkMesh ring = lit_mesh(6, 0.15f);
        mk_lathe(&ring, prof, 16, {0.02f, 0.02f, 0.98f, 0.98f});
        mk_swap_xy(&ring);
        // Must be read before the ring's vertices are added. A ring has 9 profile points times 17
        // columns, 153 vertices, so the three bases are 0, 153 and 306.
        size_t base = m.vertices.size();
        for (MkVertex v : ring.vertices)
            m.vertices.push_back(v);
        for (int i : ring.triangles)
            m.triangles.push_back(i + (int)base);
    }
    model.meshes.push_back(m);
    return model;
}

static std::string shape_line(float x, float y, float z, float r)
{
    char b[128];
    // Centre and radius vary; the last three numbers are the same for every sphere of both
    // statues.
    snprintf(b, sizeof b, "%.4f %.4f %.4f %.4f 0.600 8000.0 400.0\n", x, y, z, r);
    return b;
}

static std::string hay_bale_shape(void)
{
    // The first line is the number of spheres, three places along the bale times two heights, and
    // must be changed with the loops.
    std::string t = "6\n";
    for (float x : {-1.25f, 0.0f, 1.25f})
        for (float y : {0.45f, 1.05f})
            t += shape_line(x, y, 0, 0.75f);
    return t;
}

static std::string tyre_stack_shape(void)
{
    // Three tyres with four spheres each, at heights 0.36, 1.08 and 1.80, the middles of the
    // tyres.
    std::string t = "12\n";
    for (int k = 0; k < 3; k++)
        for (int q = 0; q < 4; q++) {
            // q = 0 and 1 put the sphere at x = -0.6 and 0.6, q = 2 and 3 at z = -0.6 and 0.6.
            // With radius 0.5 they reach 1.1 ft out, just inside the drawn 1.15.
            float a = q < 2 ? (q ? 0.6f : -0.6f) : 0, b = q >= 2 ? (q == 3 ? 0.6f : -0.6f) : 0;
            t += shape_line(a, 0.36f + 0.72f * k, b, 0.5f);
        }
    return t;
}

// ---- pictures ----

static void fill(Picture *p, UvRect r, const std::function<void(float u, float v, uint8_t *px)> &f)
{
    // Widens the rectangle by the margin cell() took off, so GRAPHIC fills pixels 64 to 127 and
    // filtering at its edge finds the same material. v counts from the bottom and rows from the
    // top, hence 1 - v.
    int x0 = (int)((r.u0 - 4.0f / 256) * p->width), x1 = (int)((r.u1 + 4.0f / 256) * p->width);
    int y0 = (int)((1 - r.v1 - 4.0f / 256) * p->height),
        y1 = (int)((1 - r.v0 + 4.0f / 256) * p->height);
    // A rectangle near the picture's edge can reach past it once widened.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > p->width) x1 = p->width;
    if (y1 > p->height) y1 = p->height;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            float u = ((float)x + 0.5f) / p->width, v = 1 - ((float)y + 0.5f) / p->height;
            // Pixels in the margin fall a little outside 0..1, down to -0.0625 and up to 1.0625
            // for a cell of the bike picture, so the paint functions must accept such values.
            float lu = (u - r.u0) / (r.u1 - r.u0), lv = (v - r.v0) / (r.v1 - r.v0);
            f(lu, lv, &p->pixels[((size_t)y * p->width + x) * p->depth]);
        }
}

static uint8_t byte_of(float v)
{
    // Clamps first, then rounds to nearest: 24.6 becomes 25, and the largest value below 255 still
    // fits in a byte.
    return (uint8_t)(v <= 0 ? 0 : v >= 255 ? 255 : v + 0.5f);
}

static void shade(uint8_t *px, const uint8_t rgb[3], float k)
{
    for (int i = 0; i < 3; i++)
        px[i] = byte_of(rgb[i] * k);
}

static Picture bike_picture(const Make &mk, uint32_t seed)
{
    Picture p = picture_new(256, 256, 3);
    auto grain = [&](float u, float v, float amount) {
        // Noise of 0..1 becomes a brightness around 1: amount 0.06 gives 0.97 to 1.03, so the
        // average colour stays as listed.
        return 1 + amount * (mk_noise_periodic(u, v, 16, seed) - 0.5f);
    };
    static const uint8_t METAL_RGB[3] = {196, 198, 204}, DARK_RGB[3] = {58, 58, 62};
    static const uint8_t BLACK[3] = {22, 22, 24}, FORK_RGB[3] = {214, 170, 60};
    static const uint8_t PIPE_RGB[3] = {170, 160, 150};
    fill(&p, PLASTIC,
         [&](float u, float v, uint8_t *px) { shade(px, mk.main, grain(u, v, 0.06f)); });
    fill(&p, GRAPHIC, [&](float u, float v, uint8_t *px) {
        // a diagonal band of the second colour and a thin main-colour pinstripe
        float d = u + 0.6f * v;
        // At v = 0 the band covers u from 0.55 to 0.85, and at v = 1 it has moved left to 0.25 and
        // below. The pinstripe takes the frame colour.
        bool band = d > 0.55f && d<0.85f, pin = d> 0.9f && d < 0.95f;
        shade(px, band ? mk.second : pin ? mk.frame : mk.main, grain(u, v, 0.05f));
    });
    fill(&p, FRAME,
         [&](float u, float v, uint8_t *px) { shade(px, mk.frame, grain(u, v, 0.08f)); });
    fill(&p, SEAT, [&](float u, float v, uint8_t *px) {
        // Stitches along both long edges: the outer 8 percent of the width, in every other eighth
        // of the length.
        bool seam = (int)(v * 8) % 2 == 0 && (u < 0.08f || u > 0.92f);
        shade(px, BLACK, (seam ? 0.6f : 1.0f) * grain(u, v, 0.25f));
    });
    // Noise that runs eight times faster along u than along v leaves streaks, like brushed metal.
    fill(&p, METAL,
         [&](float u, float v, uint8_t *px) { shade(px, METAL_RGB, grain(u * 8, v, 0.1f)); });
    fill(&p, DARK, [&](float u, float v, uint8_t *px) {
        shade(px, DARK_RGB, ((int)(v * 10) % 2 ? 0.85f : 1.05f) * grain(u, v, 0.1f));
    });
    fill(&p, FORK,
         [&](float u, float v, uint8_t *px) { shade(px, FORK_RGB, grain(u, v * 4, 0.08f)); });
    fill(&p, PANEL,
         [&](float u, float v, uint8_t *px) { shade(px, mk.plate_bg, grain(u, v, 0.03f)); });
    fill(&p, RUBBER,
         [&](float, float v, uint8_t *px) { shade(px, BLACK, (int)(v * 12) % 2 ? 0.8f : 1.1f); });
    fill(&p, RADIATOR, [&](float u, float, uint8_t *px) {
        shade(px, DARK_RGB, ((int)(u * 24) % 2) ? 0.6f : 1.25f);
    });
    fill(&p, PIPE, [&](float u, float v, uint8_t *px) {
        // At v = 0 the colour is (85, 80, 165), at v = 1 it is (170, 160, 105). v = 0 belongs to
        // the end a tube starts from.
        float heat = 0.5f + 0.5f * v; // blued near the engine
        uint8_t c[3] = {byte_of(PIPE_RGB[0] * heat), byte_of(PIPE_RGB[1] * heat),
                        byte_of(PIPE_RGB[2] * (0.7f + 0.4f * (1 - v)))};
        shade(px, c, grain(u, v, 0.1f));
    });
    fill(&p, SECOND,
         [&](float u, float v, uint8_t *px) { shade(px, mk.second, grain(u, v, 0.05f)); });
    return p;
}

static std::string plate_info(const Make &mk)
{
    char b[128];
    // Uses the same plate_bg that bike_picture paints on the PANEL cell.
    snprintf(b, sizeof b, "[numberbackground:%d,%d,%d][numberforeground:%d,%d,%d]\n",
             mk.plate_bg[0], mk.plate_bg[1], mk.plate_bg[2], mk.plate_fg[0], mk.plate_fg[1],
             mk.plate_fg[2]);
    return b;
}

// The wheel picture (tread with knobs, rim, spokes, hub, disc), its normal and specular maps.
static void wheel_pictures(std::vector<ModelFile> *out)
{
    Picture col = picture_new(256, 256, 3), nor = picture_new(256, 256, 3);
    Picture spec = picture_new(256, 256, 4);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            uint8_t *c = &col.pixels[((size_t)y * 256 + x) * 3],
                    *n = &nor.pixels[((size_t)y * 256 + x) * 3];
            uint8_t *s = &spec.pixels[((size_t)y * 256 + x) * 4];
            // The flat normal, pointing straight out; only the knob edges change it.
            n[0] = 128, n[1] = 128, n[2] = 255;
            float v = 1 - (y + 0.5f) / 256, u = (x + 0.5f) / 256;
            if (v > 0.5f) { // tyre: u around, v across (0.5 .. 1)
                float across = (v - 0.5f) * 2;
                int knob_u = x % 8, row = (int)(across * 6);
                // Odd rows are shifted by half of the 8 pixel period, which staggers the knobs. At
                // x = 4 in row 1, (4 + 4) % 8 = 0 is a knob's left edge, although the same x in
                // row 0 is a groove.
                bool knob = across > 0.15f && across < 0.85f && ((knob_u + (row % 2) * 4) % 8) < 4;
                float k = knob ? 1.0f : 0.55f;
                // Knobs come out between 36 and 44, grooves between 20 and 24.
                float g = 40 * k * (0.9f + 0.2f * mk_noise_periodic(u, v, 32, 77));
                c[0] = c[1] = c[2] = byte_of(g);
                // Red below 128 leans the normal to the left, above it to the right, so the flat
                // knobs catch light like raised blocks.
                if (knob && ((knob_u + (row % 2) * 4) % 8) == 0) n[0] = 40; // knob edges
                if (knob && ((knob_u + (row % 2) * 4) % 8) == 3) n[0] = 216;
                // The specular picture has four channels; the fourth is set separately for each
                // material.
                s[0] = s[1] = s[2] = 30, s[3] = 8;
            } else if (v > 0.25f) {
                if (u < 0.5f)
                    c[0] = 30, c[1] = 30, c[2] = 34, s[3] = 90; // anodised black rims
                else if (u < 0.75f)
                    c[0] = 200, c[1] = 202, c[2] = 208, s[3] = 120;
                else
                    c[0] = 150, c[1] = 152, c[2] = 160, s[3] = 100;
                s[0] = s[1] = s[2] = 200;
            } else {
                // Squares of 6 pixels, of which each third one along a row or column is dark, read
                // as drilled holes.
                bool hole = u < 0.5f && ((x / 6) + (y / 6)) % 3 == 0;
                uint8_t g = hole ? 60 : 170;
                c[0] = c[1] = c[2] = g;
                s[0] = s[1] = s[2] = 180, s[3] = 110;
            }
        }
    out->push_back({"wheels.png", picture_png_bytes(col)});
    out->push_back({"wheels_norm.png", picture_png_bytes(nor)});
    out->push_back({"wheels_spec.png", picture_png_bytes(spec)});
}

static Picture start_gate_picture(void)
{
    Picture p = picture_new(128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            uint8_t *c = &p.pixels[((size_t)y * 128 + x) * 3];
            float v = 1 - (y + 0.5f) / 128;
            // Between 150 and 180, so the holes at 0.45 times that stay well below the plate.
            float g = 150 + 30 * mk_noise_periodic(x / 128.0f, v, 8, 55);
            if (v > 0.25f) { // the plate: grey with a punched-hole grid
                // A 3 by 3 pixel hole in each 8 by 8 block.
                bool hole = x % 8 < 3 && y % 8 < 3;
                c[0] = c[1] = c[2] = byte_of(hole ? g * 0.45f : g);
            } else if (x < 64) { // lip: yellow and black warning stripes
                // x + y is constant along a diagonal, which makes slanted stripes 8 pixels wide.
                bool yellow = ((x + y) / 8) % 2 == 0;
                c[0] = yellow ? 230 : 25, c[1] = yellow ? 190 : 25, c[2] = yellow ? 20 : 25;
            } else {
                c[0] = c[1] = c[2] = 90;
            }
        }
    return p;
}

static Picture hay_picture(void)
{
    Picture p = picture_new(128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            uint8_t *c = &p.pixels[((size_t)y * 128 + x) * 3];
            float u = x / 128.0f, v = y / 128.0f;
            float n = mk_noise_periodic(u * 4, v, 32, 91), f = mk_noise_periodic(u, v, 64, 93);
            // k runs from 0.75 to 1.25. The brightest straw would be 214 * 1.25 = 267, which
            // byte_of cuts to 255.
            float k = 0.75f + 0.35f * n + 0.15f * f;
            // Two strings three pixels wide, at x = 31 to 33 and 95 to 97.
            bool twine = (x > 30 && x < 34) || (x > 94 && x < 98);
            c[0] = byte_of((twine ? 150 : 214) * k);
            c[1] = byte_of((twine ? 110 : 180) * k);
            c[2] = byte_of((twine ? 70 : 96) * k);
        }
    return p;
}

static Picture tyre_picture(void)
{
    Picture p = picture_new(64, 64, 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint8_t *c = &p.pixels[((size_t)y * 64 + x) * 3];
            bool tread = (x / 4 + y / 8) % 2 == 0;
            c[0] = c[1] = c[2] = tread ? 44 : 30;
        }
    return p;
}

// ---- the archive's members ----

std::vector<ModelFile> models_build(void)
{
    std::vector<ModelFile> out;
    for (const char *b : BASES) {
        std::string base = b;
        // The lambda holds base by reference, which is fine because mk_add_levels calls it before
        // returning.
        mk_add_levels(&out, base + "_frame", ".qm", [&](int lv) { return frame_model(base, lv); });
        mk_add_levels(&out, base + "_fork_upper", ".qm", fork_upper_model);
        mk_add_levels(&out, base + "_fork_lower", ".qm", fork_lower_model);
        mk_add_levels(&out, base + "_swingarm", ".qm", swingarm_model);
        // The plates are single quads and have no distance levels.
        out.push_back({base + "_side_plates.qm", mk_qm_text(side_plates_model())});
        out.push_back({base + "_front_plate.qm", mk_qm_text(front_plate_model())});
        const Make &mk = make_of(base);
        // A fixed seed gives every bike the same grain, so the pictures differ only in their
        // colours.
        out.push_back({base + ".png", picture_png_bytes(bike_picture(mk, mk_hash(1, 2, 3)))});
        out.push_back({base + ".png.info", plate_info(mk)});
    }
    // A picture and its text only, with no models under this name.
    out.push_back({"yz250f_se.png", picture_png_bytes(bike_picture(MAKES[5], mk_hash(1, 2, 3)))});
    out.push_back({"yz250f_se.png.info", plate_info(MAKES[5])});
    for (const Make &skin : CRF450_SKINS) {
        // Gives "crf450(2011)-blue" and "crf450(2011)-black".
        std::string name = std::string("crf450(2011)-") + skin.name;
        out.push_back({name + ".png", picture_png_bytes(bike_picture(skin, mk_hash(1, 2, 3)))});
        out.push_back({name + ".png.info", plate_info(skin)});
    }
    // One pair of wheels serves all the bikes. The numbers are outer radius, rim radius and width
    // in feet, then 1 for the front.
    mk_add_levels(&out, "front_wheel", ".qm",
                  [](int lv) { return wheel_model(1.1667f, 0.875f, 0.28f, 1, lv); });
    mk_add_levels(&out, "rear_wheel", ".qm",
                  [](int lv) { return wheel_model(1.0833f, 0.79f, 0.36f, 0, lv); });
    wheel_pictures(&out);
    rider_files(&out);
    out.push_back({"startgate.qm", mk_qm_text(start_gate_model())});
    out.push_back({"startgate.ppm", picture_pnm_bytes(start_gate_picture())});
    // statues_place refers to the statue files by these names with "@" in front, so a name changed
    // here must be changed there too.
    out.push_back({"statues/haybale.qm", mk_qm_text(hay_bale_model())});
    out.push_back({"statues/haybale.png", picture_png_bytes(hay_picture())});
    out.push_back({"statues/haybale.shp", hay_bale_shape()});
    out.push_back({"statues/tyrestack.qm", mk_qm_text(tyre_stack_model())});
    out.push_back({"statues/tyrestack.png", picture_png_bytes(tyre_picture())});
    out.push_back({"statues/tyrestack.shp", tyre_stack_shape()});
    return out;
}

// Statues along the course's edges: points of a 40 ft lattice whose nearest riding surface is
// 10 to 16 ft away, every third of them, alternately hay bales and tyre stacks.
std::vector<StatuePlace> statues_place(const Course &course)
{
    std::vector<StatuePlace> out;
    // The search moves by one height sample at a time, so each sample of the square is looked at
    // once.
    const float reach = 16, step = course.spacing;
    float size = course.spacing * (float)(course.samples - 1);
    int found = 0;
    // The border of 60 ft is wider than reach, so the sample indices below stay inside the field.
    // A field of 120 ft or less gets no statues.
    for (float z = 60; z < size - 60; z += 40)
        for (float x = 60; x < size - 60; x += 40) {
            // Starts just above the limit, so a point with no riding surface in reach fails the
            // test below.
            float nearest = reach * reach + 1;
            for (float dz = -reach; dz <= reach; dz += step)
                for (float dx = -reach; dx <= reach; dx += step) {
                    // Indices come from truncation, and rows run along z, so j is multiplied by
                    // samples.
                    int i = (int)((x + dx) / course.spacing), j = (int)((z + dz) / course.spacing);
                    if (course.dirt[(size_t)j * course.samples + i] && dx * dx + dz * dz < nearest)
                        nearest = dx * dx + dz * dz;
                }
            // Squared distances: 100 is 10 ft. Nearer points would stand in the riders' way.
            if (nearest < 100 || nearest > reach * reach) continue;
            // Counts only points that passed the distance test and keeps the first, fourth,
            // seventh and so on.
            if (found++ % 3 != 0) continue;
            bool hay = out.size() % 2 == 0;
            // A hash of the place gives 0 to 3.13, so statues are turned differently but the same
            // way on each run.
            float heading = (float)(mk_hash((uint32_t)x, (uint32_t)z, 5) % 314) / 100;
            out.push_back({x, z, heading, hay ? "@statues/haybale.qm" : "@statues/tyrestack.qm",
                           hay ? "@statues/haybale.png" : "@statues/tyrestack.png",
                           hay ? "@statues/haybale.shp" : "@statues/tyrestack.shp"});
        }
    return out;
}
