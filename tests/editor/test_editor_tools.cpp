// test_editor_tools.cpp -- height brushes, Smudge, Snap, pacing, undo, against plain formulas

#include "tests/editor/editor_test.h"

#include <algorithm>

namespace
{

// Bumpy ground that no tool leaves unchanged by accident.
float bumps(float x, float z)
{
    return 3.0f * sinf(x * 0.21f) + 2.0f * cosf(z * 0.17f) + 0.05f * x;
}

struct BrushCase {
    const char *name;
    int mode;
    int submode;
    double focus;
    double strength;
    float cx, cz; // world point of the mouse
    bool deformation_off;
};

// The brush's new value at one sample by the tool's formulas, in double precision.
double reference_value(const BrushCase &c, const std::vector<float> &base, int side, double s,
                       double r, double f, double px, double pz, double cx, double cz, int i, int j)
{
    double b = base[j * side + i];
    double d = hypot(px - cx, pz - cz);
    if (d >= r) return b;
    double w = 1;
    if (d >= f) {
        double t = (d - f) / (r - f);
        w = 1 - 3 * t * t + 2 * t * t * t;
    }
    double target = b;
    if (c.mode == EDMODE_RAISE) target = b + s;
    if (c.mode == EDMODE_LOWER) target = b - s;
    if (c.mode == EDMODE_SMOOTH) {
        int m = std::clamp((int)s, 1, 1024);
        double sum = 0;
        int count = 0;
        for (int e = -(m - 1); e <= m - 1; e++) {
            int hw = (int)sqrt((double)(m * m - e * e));
            for (int col = i - hw; col <= i + hw; col++) {
                int ci = std::clamp(col, 0, side - 1), cj = std::clamp(j + e, 0, side - 1);
                sum += base[cj * side + ci];
                count++;
            }
        }
        target = sum / count;
    }
    if (c.mode == EDMODE_LINEAR_PAINT) target = 0; // no gradient selected
    double v = b + w * (target - b);
    if (c.submode == SUBMODE_RAISE_ONLY) v = std::max(v, b);
    if (c.submode == SUBMODE_LOWER_ONLY) v = std::min(v, b);
    return v;
}

const BrushCase BRUSH_CASES[] = {
    {"raise", EDMODE_RAISE, SUBMODE_ASSIGN, 0.5, 0, 30, 33, false},
    {"lower_focus0", EDMODE_LOWER, SUBMODE_ASSIGN, 0, 1, 30, 33, false},
    {"raise_focus1", EDMODE_RAISE, SUBMODE_ASSIGN, 1, 0.5, 30, 33, false},
    {"lower_raise_only", EDMODE_LOWER, SUBMODE_RAISE_ONLY, 0.5, 0, 30, 33, false},
    {"raise_lower_only", EDMODE_RAISE, SUBMODE_LOWER_ONLY, 0.5, 0, 30, 33, false},
    {"raise_at_edge", EDMODE_RAISE, SUBMODE_ASSIGN, 0.5, 1, 1, 62, false},
    {"smooth", EDMODE_SMOOTH, SUBMODE_ASSIGN, 0.5, 2, 30, 33, false},
    {"smooth_big_disc", EDMODE_SMOOTH, SUBMODE_ASSIGN, 0.25, 3, 10, 50, false},
    {"paint_without_gradient", EDMODE_LINEAR_PAINT, SUBMODE_ASSIGN, 0.5, 2, 30, 33, false},
    {"deformation_off", EDMODE_RAISE, SUBMODE_ASSIGN, 0.5, 0, 30, 33, true},
};

} // namespace

class EditorBrush : public EditorTest, public ::testing::WithParamInterface<BrushCase>
{
};

// Held for 100 ticks the brush acts four times, yet no sample passes what the first
// application gave (gradient modes step by min(s, 1) towards it and reach it too).
TEST_P(EditorBrush, MatchesFormulasAndNeverPilesUp)
{
    const BrushCase &c = GetParam();
    make_field(4, 2, bumps);
    start();
    g_editor.mode = c.mode;
    g_editor_submode.current = c.submode;
    g_editor_focus.value = c.focus;
    g_editor_strength.value = c.strength;
    field.deformation_off = c.deformation_off;
    mouse_at(c.cx, c.cz);
    float cx, cz;
    mouse_world(&cx, &cz);
    std::vector<float> base = heights();
    int counter = field.change_counter;
    stroke(100);
    EXPECT_EQ(field.change_counter, counter + 4);
    // The release of a height brush starts a new stroke; gradient strokes run on together.
    EXPECT_STREQ(g_editor.status, c.mode <= EDMODE_SNAP ? "OK" : "Update needed!");
    int side = field.samples_per_side, changed = 0;
    double s = exp2(c.strength), r = 64.0 * 64 / 480, f = r * c.focus;
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++) {
            double want = c.deformation_off ? base[j * side + i]
                                            : reference_value(c, base, side, s, r, f, i * 2.0,
                                                              j * 2.0, cx, cz, i, j);
            ASSERT_NEAR(h(i, j), want, 1e-4) << c.name << " at " << i << "," << j;
            if (h(i, j) != base[j * side + i]) changed++;
        }
    bool expect_change = !c.deformation_off && c.submode == SUBMODE_ASSIGN;
    EXPECT_EQ(changed > 0, expect_change) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, EditorBrush, ::testing::ValuesIn(BRUSH_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorTest, BrushPacingAndStatus)
{
    start();
    mouse_at(32, 32);
    int counter = field.change_counter;
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    std::vector<int> acted;
    for (int t = 0; t < 100; t++) {
        int before = field.change_counter;
        editor_update();
        if (field.change_counter != before) acted.push_back(t);
    }
    EXPECT_EQ(acted, (std::vector<int>{0, 32, 64, 96}));
    EXPECT_STREQ(g_editor.status, "Update needed!");
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    EXPECT_EQ(field.change_counter, counter + 4);

    g_editor.mode = EDMODE_SNAP;
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    acted.clear();
    for (int t = 0; t < 40; t++) {
        int before = field.change_counter;
        editor_update();
        if (field.change_counter != before) acted.push_back(t);
    }
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    EXPECT_EQ(acted, (std::vector<int>{0, 16, 32}));
}

TEST_F(EditorTest, NoWindowHeightNoChange)
{
    make_field(4, 2, bumps);
    start();
    mouse_at(30, 30);
    std::vector<float> before = heights();
    g_screen_size[1] = 0; // minimised with the button held
    stroke(40);
    EXPECT_EQ(heights(), before);
    for (float v : heights())
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(EditorTest, SmudgeWaitsForAFootOfMovement)
{
    make_field(4, 2, bumps);
    start();
    g_editor.mode = EDMODE_SMUDGE;
    g_editor_strength.value = 2;
    mouse_at(30, 30);
    std::vector<float> before = heights();
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    editor_update(); // tick 0: the cursor has not moved
    EXPECT_EQ(heights(), before);
    for (int t = 1; t < 32; t++)
        editor_update();
    mouse_at(36, 30); // six feet to the right: the trail is one foot behind, to the left
    float cx, cz;
    mouse_world(&cx, &cz);
    editor_update(); // tick 32 acts
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    // A sample near the cursor took the mean of the ground behind it along -x.
    int i = (int)lroundf(cx / 2), j = (int)lroundf(cz / 2);
    double px = i * 2.0, pz = j * 2.0, d = hypot(px - cx, pz - cz);
    double r = 64.0 * 64 / 480, f = r * 0.5;
    ASSERT_LT(d, f);
    // The reference reads the ground at the press (the stroke base), sampled every S/2.
    TerrainField base = field;
    std::vector<float> copy = before;
    base.heights = copy.data();
    double sum = 0;
    int count = 0;
    for (int k = 0; k * 1.0 < 4 * 2.0; k++) {
        sum += terrain_height_at(&base, (float)(px - k * 1.0), (float)pz);
        count++;
    }
    EXPECT_NEAR(h(i, j), sum / count, 1e-3);
}

// Snap flattens the cell under the mouse onto the coarse mesh: each sample is the barycentric
// interpolation of the coarse cell's corners on the triangle that contains it.
TEST_F(EditorTest, SnapMatchesCoarseTriangles)
{
    make_field(4, 2, bumps);
    start();
    g_editor.mode = EDMODE_SNAP;
    g_editor_strength.value = 3; // s = 8 at S = 2: cells of 4 samples
    mouse_at(21, 37);
    float cx, cz;
    mouse_world(&cx, &cz);
    std::vector<float> base = heights();
    stroke(1);
    int side = field.samples_per_side, d = 4;
    int i0 = ((int)floorf(cx / 2) / d) * d, j0 = ((int)floorf(cz / 2) / d) * d;
    auto b = [&](int i, int j) { return (double)base[j * side + i]; };
    bool same = (((i0 / d) ^ (j0 / d)) & 1) == 0;
    for (int j = j0; j <= j0 + d; j++)
        for (int i = i0; i <= i0 + d; i++) {
            double a = (double)(i - i0) / d, g = (double)(j - j0) / d, want;
            // Corners A=(0,0) B=(1,0) C=(0,1) D=(1,1) of the coarse cell.
            double A = b(i0, j0), B = b(i0 + d, j0), C = b(i0, j0 + d), D = b(i0 + d, j0 + d);
            if (same) { // cut A-D
                want = g <= a ? A + a * (B - A) + g * (D - B) : A + g * (C - A) + a * (D - C);
            } else { // cut B-C
                want = a + g <= 1 ? A + a * (B - A) + g * (C - A)
                                  : D + (1 - a) * (C - D) + (1 - g) * (B - D);
            }
            EXPECT_NEAR(h(i, j), want, 1e-4) << i << "," << j;
        }
    // Outside the cell nothing moved.
    EXPECT_EQ(h(i0 + d + 1, j0), base[j0 * side + i0 + d + 1]);
}

TEST_F(EditorTest, FullDetailLodHeightIsTheHeightRule)
{
    make_field(5, 1.5f, bumps);
    start();
    uint32_t state = 12345;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return (float)(state >> 8) / (float)(1 << 24);
    };
    for (int k = 0; k < 2000; k++) {
        float x = next() * field.world_size, z = next() * field.world_size;
        ASSERT_EQ(editor_lod_height_world(&field, field.log2_tiles, x, z),
                  terrain_height_at(&field, x, z))
            << x << "," << z;
    }
}

TEST_F(EditorTest, UndoRingKeepsSevenSteps)
{
    make_field(4, 2, bumps);
    start();
    std::vector<std::vector<float>> grounds = {heights()};
    std::vector<std::vector<uint8_t>> shadings;
    size_t n = (size_t)field.samples_per_side * field.samples_per_side;
    shadings.emplace_back(field.shading, field.shading + n * 3);
    for (int k = 0; k < 9; k++) {
        mouse_at(10.0f + 5 * k, 30);
        stroke(1);
        grounds.push_back(heights());
        shadings.emplace_back(field.shading, field.shading + n * 3);
    }
    for (int k = 0; k < 7; k++) {
        editor_handle_key(UI_KEY_BACKSPACE, 1);
        EXPECT_STREQ(g_editor.status, "Undo!");
        EXPECT_EQ(heights(), grounds[8 - k]) << "undo " << k;
        EXPECT_EQ(0, memcmp(field.shading, shadings[8 - k].data(), n * 3)) << "undo " << k;
    }
    editor_handle_key(UI_KEY_BACKSPACE, 1);
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
    EXPECT_EQ(heights(), grounds[2]);
}

// Gradient strokes take no snapshot of their own: all since the last one undo together.
TEST_F(EditorTest, GradientStrokesUndoAsOne)
{
    make_field(4, 2, bumps);
    start();
    mouse_at(20, 20);
    stroke(1); // a Raise stroke: snapshot at release
    std::vector<float> after_raise = heights();
    g_editor.mode = EDMODE_LINEAR_PAINT;
    for (int k = 0; k < 3; k++) {
        mouse_at(30.0f + 6 * k, 40);
        stroke(1);
    }
    EXPECT_NE(heights(), after_raise);
    editor_handle_key(UI_KEY_BACKSPACE, 1);
    EXPECT_EQ(heights(), after_raise);
}
