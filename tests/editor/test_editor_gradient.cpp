// test_editor_gradient.cpp -- profiles, Set From Terrain, placement and edit drags, "edinfo"

#include "tests/editor/editor_test.h"

#include <string>

namespace
{

// Looks the gradient up afresh on every call, because editor_gradient_new, editor_gradient_copy
// and direct writes to sel_gradient change which one it is. points and types accept a null result;
// set_profile and set_axis dereference it, so a gradient must be selected before they run.
EditorGradient *selected()
{
    return editor_selected_gradient();
}

// Copies the profile out, so a test can hold the result while later drags or reloads change the
// gradient. With nothing selected the result is empty, which looks the same as a gradient without
// points.
std::vector<EditorProfilePoint> points()
{
    std::vector<EditorProfilePoint> out;
    const EditorGradient *g = selected();
    for (int i = 0; g && i < g->points.count; i++)
        out.push_back(*(const EditorProfilePoint *)grow_array_at(&g->points, i));
    return out;
}

// Widens the stored bytes to int, so the lists compare directly with the SEGMENT_ constants and
// print as numbers when a check fails.
std::vector<int> types()
{
    std::vector<int> out;
    const EditorGradient *g = selected();
    for (int i = 0; g && i < g->types.count; i++)
        out.push_back(*(const uint8_t *)grow_array_at(&g->types, i));
    return out;
}

// Replaces the whole profile of the selected gradient, keeping points and types the same length.
// kinds needs at least as many entries as pts. Entry i describes the segment that starts at point
// i, so the last entry has no segment of its own.
void set_profile(const std::vector<EditorProfilePoint> &pts, const std::vector<int> &kinds)
{
    EditorGradient *g = selected();
    grow_array_clear(&g->points);
    grow_array_clear(&g->types);
    for (size_t i = 0; i < pts.size(); i++) {
        grow_array_append(&g->points, &pts[i]);
        // The types array holds single bytes and the append takes an address, so the int is
        // narrowed into a byte of its own first.
        uint8_t t = (uint8_t)kinds[i];
        grow_array_append(&g->types, &t);
    }
}

// Moves only the two ends of the axis and leaves the profile alone, so a test that needs the axis
// length and the last point's distance to agree must set both.
void set_axis(float x0, float z0, float x1, float z1)
{
    EditorGradient *g = selected();
    g->x0 = x0;
    g->z0 = z0;
    g->x1 = x1;
    g->z1 = z1;
}

} // namespace

TEST_F(EditorTest, HermiteCurveMatchesTextbookBasis)
{
    start();
    editor_gradient_new();
    set_profile({{0, 0}, {10, 4}, {25, 1}, {40, 6}},
                {SEGMENT_CURVE, SEGMENT_CURVE, SEGMENT_CURVE, SEGMENT_LINE});
    const double d[] = {0, 10, 25, 40}, hh[] = {0, 4, 1, 6};
    // The straight-line slope of segment j: 0.4, -0.2 and 1/3 for these points.
    auto m = [&](int j) { return (hh[j + 1] - hh[j]) / (d[j + 1] - d[j]); };
    // An end point takes the slope of its one segment, an inner point the mean of its two
    // neighbours. Here that gives 0.4, 0.1, about 0.067 and 1/3.
    const double slope[] = {m(0), (m(0) + m(1)) / 2, (m(1) + m(2)) / 2, m(2)};
    // A step of 0.125 is exact in binary, so f reaches 1.0 without drift and both ends of each
    // segment are checked.
    for (int i = 0; i < 3; i++)
        for (double f = 0; f <= 1.0; f += 0.125) {
            // The basis functions work on a unit interval, so the slopes, given per foot, are
            // multiplied by the segment's length D.
            double D = d[i + 1] - d[i];
            double h00 = 2 * f * f * f - 3 * f * f + 1, h10 = f * f * f - 2 * f * f + f;
            double h01 = -2 * f * f * f + 3 * f * f, h11 = f * f * f - f * f;
            double want =
                h00 * hh[i] + h10 * D * slope[i] + h01 * hh[i + 1] + h11 * D * slope[i + 1];
            // editor_profile_curve takes a segment and a fraction of it, editor_profile_value a
            // distance along the whole profile; both must give the same height.
            EXPECT_NEAR(editor_profile_curve(i, (float)f), want, 1e-4) << i << " " << f;
            EXPECT_NEAR(editor_profile_value((float)(d[i] + f * D)), i == 2 && f == 1.0 ? 6 : want,
                        1e-4);
        }
    // Held flat outside.
    EXPECT_EQ(editor_profile_value(-5), 0);
    EXPECT_EQ(editor_profile_value(99), 6);
}

// Where a Curve meets a Line the curve takes the line's slope: finite differences agree.
TEST_F(EditorTest, CurveMeetingLineTakesItsSlope)
{
    start();
    editor_gradient_new();
    // The middle segment is flat. Averaging neighbouring slopes would give 0.25 at distance 10 and
    // -0.25 at 20, far outside the tolerance of 0.02, so only taking the Line's slope passes.
    set_profile({{0, 0}, {10, 5}, {20, 5}, {30, 0}},
                {SEGMENT_CURVE, SEGMENT_LINE, SEGMENT_CURVE, SEGMENT_LINE});
    // Wide enough that float rounding of heights near 5 stays small after the division, and narrow
    // enough that the curve's bend adds only about 0.001 to the slope.
    const float e = 1e-2f;
    float left = (editor_profile_value(10) - editor_profile_value(10 - e)) / e;
    EXPECT_NEAR(left, 0.0f, 2e-2f); // the Line from 10 to 20 is flat
    float right = (editor_profile_value(20 + e) - editor_profile_value(20)) / e;
    EXPECT_NEAR(right, 0.0f, 2e-2f);
    EXPECT_EQ(editor_profile_slope(1), 0);
    // The first point has only the segment to its right: a rise of 5 over 10 ft.
    EXPECT_EQ(editor_profile_slope(0), 0.5f);
    set_profile({{3, 7}}, {SEGMENT_LINE});
    EXPECT_EQ(editor_profile_slope(0), 0); // one point: flat
    EXPECT_EQ(editor_profile_value(100), 7);
}

// One row of the table: a ground shape, the x range of the axis laid over it, and the profile
// expected. Distances in want count from x0, not from the field's edge. height is a plain function
// pointer, so its lambdas cannot capture anything.
struct GroundCase {
    const char *name;
    float (*height)(float x, float z);
    float x0, x1;
    std::vector<EditorProfilePoint> want;
    std::vector<int> want_types;
};

class SetFromTerrain : public EditorTest, public ::testing::WithParamInterface<GroundCase>
{
};

TEST_P(SetFromTerrain, ThinsToTheShape)
{
    const GroundCase &c = GetParam();
    // Replaces the flat field from SetUp, and has to come before start, which hands the field to
    // the editor. It is 16 tiles of 4 ft, 64 ft a side, so the axis at z = 32 runs through the
    // middle.
    make_field(4, 2, [&](float x, float z) { return c.height(x, z); });
    start();
    editor_gradient_new();
    set_axis(c.x0, 32, c.x1, 32);
    editor_gradient_set_from_terrain();
    std::vector<EditorProfilePoint> got = points();
    // Stops here on a wrong count, because the loop indexes want by the size of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].distance, c.want[i].distance, 1e-4) << c.name << " " << i;
        EXPECT_NEAR(got[i].height, c.want[i].height, 1e-4) << c.name << " " << i;
    }
    EXPECT_EQ(types(), c.want_types) << c.name;
    EXPECT_EQ(g_editor.sel_point, -1);
}

// Straight ground must shrink to its two ends, and a kink must survive: the vee is lowest at x =
// 30, which is 20 ft along an axis starting at 10. With no length a single point is left, its
// height 0.1 * 20 = 2. The last type is a Curve in each row, though no segment starts there.
INSTANTIATE_TEST_SUITE_P(Table, SetFromTerrain,
                         ::testing::Values(GroundCase{"flat",
                                                      [](float, float) { return 3.0f; },
                                                      10,
                                                      40,
                                                      {{0, 3}, {30, 3}},
                                                      {SEGMENT_LINE, SEGMENT_CURVE}},
                                           GroundCase{"slope",
                                                      [](float x, float) { return 0.25f * x; },
                                                      10,
                                                      40,
                                                      {{0, 2.5f}, {30, 10}},
                                                      {SEGMENT_LINE, SEGMENT_CURVE}},
                                           GroundCase{
                                               "vee",
                                               [](float x, float) { return fabsf(x - 30) * 0.5f; },
                                               10,
                                               50,
                                               {{0, 10}, {20, 0}, {40, 10}},
                                               {SEGMENT_LINE, SEGMENT_LINE, SEGMENT_CURVE}},
                                           GroundCase{"zero_length",
                                                      [](float x, float) { return 0.1f * x; },
                                                      20,
                                                      20,
                                                      {{0, 2}},
                                                      {SEGMENT_CURVE}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorTest, PlacementDragOfFreshGradientRespansIt)
{
    start();
    g_editor.mode = EDMODE_GRADIENT_PLACEMENT;
    editor_gradient_new();
    set_axis(20, 20, 40, 20);
    // Makes the profile a flat one at the height of the level ground, the state in which dragging
    // an end is expected to stretch it.
    editor_gradient_flatten();
    mouse_at(40, 20);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    EXPECT_EQ(g_editor.drag, 2);
    mouse_at(50, 20);
    float mx, mz;
    // At Zoom 0 the 480 pixels of height show 64 ft, 7.5 pixels a foot, so the mouse may not sit
    // exactly on x = 50. The expected length is taken from the point it is really over.
    mouse_world(&mx, &mz);
    editor_update();
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    std::vector<EditorProfilePoint> got = points();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FLOAT_EQ(got[1].distance, hypotf(mx - 20, mz - 20));
    EXPECT_EQ(got[1].height, 0);

    // A shaped profile keeps its length: the end turns towards the mouse.
    set_profile({{0, 0}, {10, 3}, {30, 0}}, {0, 0, 0});
    // The first drag moved this end, so its position is read back instead of assuming (50, 20).
    mouse_at(selected()->x1, selected()->z1);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    mouse_at(20, 60);
    editor_update();
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    // The mouse is 40 ft from the fixed end at (20, 20), but the profile is 30 ft long and the
    // axis must stay that length.
    EXPECT_NEAR(hypotf(selected()->x1 - 20, selected()->z1 - 20), 30, 1e-3);
    EXPECT_EQ(points().size(), 3u);
}

TEST_F(EditorTest, ProfileEditInsertsMovesAndDeletes)
{
    start();
    g_editor.mode = EDMODE_GRADIENT_EDIT;
    g_editor_zoom.value = 2; // pick radius 0.5 ft: points 1 ft apart are told apart
    editor_gradient_new();
    set_axis(10, 40, 40, 40);
    set_profile({{0, 0}, {30, 0}}, {SEGMENT_CURVE, SEGMENT_LINE});
    // A click between the ends inserts a point with the split segment's type.
    mouse_at(22, 36);
    // The button stays down until the release at the end of the test, so the insertion and both
    // moves below belong to one drag of the same point.
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    ASSERT_EQ(points().size(), 3u);
    EXPECT_EQ(g_editor.sel_point, 1);
    EXPECT_EQ(types()[1], SEGMENT_CURVE);
    // Granularity rounds the dragged point.
    g_editor_granularity.value = 0.5;
    mouse_at(10 + 12.3f, 40 - 4.76f);
    editor_update();
    // In this mode the distance runs along the axis from x = 10 and the height is how far the
    // mouse is above z = 40 on screen. With steps of 0.5, 12.3 becomes 12.5 and 4.76 becomes 5.0.
    EXPECT_FLOAT_EQ(points()[1].distance, 12.5f);
    EXPECT_FLOAT_EQ(points()[1].height, 5.0f);
    // Dragged past a neighbour, it goes.
    mouse_at(10 + 35, 38);
    editor_update();
    editor_handle_key(TEST_LEFT_BUTTON, 0);
    EXPECT_EQ(points().size(), 2u);
    EXPECT_EQ(g_editor.sel_point, -1);
}

TEST_F(EditorTest, CopyOfZeroLengthGradientMovesAlongZ)
{
    start();
    editor_gradient_new();
    // An axis without length has no direction, so a sideways shift worked out from it would divide
    // by zero. The copy is expected 10 ft further along z instead, with no NaN in its profile.
    set_axis(5, 5, 5, 5);
    int old = g_editor.sel_gradient;
    editor_gradient_copy();
    EXPECT_NE(g_editor.sel_gradient, old);
    EXPECT_EQ(selected()->x0, 5);
    EXPECT_EQ(selected()->z0, 15);
    for (const EditorProfilePoint &p : points()) {
        EXPECT_TRUE(std::isfinite(p.distance));
        EXPECT_TRUE(std::isfinite(p.height));
    }
}

TEST_F(EditorTest, EdinfoRoundTripToPrintfPrecision)
{
    start();
    editor_gradient_new();
    // These numbers are exact in binary and need at most six decimals, so the text can be compared
    // literally and the values read back with plain equality.
    set_axis(1.25f, 2.5f, 61.125f, 7.75f);
    set_profile({{0, 1.5f}, {12.25f, 8}, {60, -2.125f}},
                {SEGMENT_CURVE, SEGMENT_LINE, SEGMENT_LINE});
    editor_gradient_new();
    set_axis(3, 4, 5, 6);
    // A gradient without points must survive the trip too, as a line with nothing after it.
    set_profile({}, {});
    ASSERT_EQ(editor_write_edinfo(), 1);
    std::string text = get("edinfo");
    EXPECT_EQ(text, "add_gradient 1.250000 2.500000 61.125000 7.750000\n"
                    "add_point 1 0.000000 1.500000\n"
                    "add_point 0 12.250000 8.000000\n"
                    "add_point 0 60.000000 -2.125000\n"
                    "add_gradient 3.000000 4.000000 5.000000 6.000000\n");
    // Closing and reopening the editor drops the gradients in memory, so what follows comes from
    // the file alone.
    editor_shutdown();
    start();
    ASSERT_EQ(g_editor.gradients.count, 2);
    g_editor.sel_gradient = 0;
    EXPECT_EQ(points().size(), 3u);
    EXPECT_EQ(types(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(points()[2].height, -2.125f);
    g_editor.sel_gradient = 1;
    EXPECT_TRUE(points().empty());
}

// Values that six decimals would merge or zero (a point 4e-7 ft after another, a tiny axis
// offset) come back from a save exactly, and the second save is the first one's bytes.
TEST_F(EditorTest, EdinfoKeepsValuesSixDecimalsWouldLose)
{
    start();
    editor_gradient_new();
    set_axis(1e-7f, 2.5f, 3e-9f, -7.75f);
    // With six decimals 4e-7 would be written as 0.000000, the same distance as the point before
    // it, and the reader drops a point that is not beyond its predecessor.
    const std::vector<EditorProfilePoint> made = {{0, 0}, {4e-7f, 1e-7f}, {12.5f, 3.000001f}};
    set_profile(made, {SEGMENT_LINE, SEGMENT_CURVE, SEGMENT_LINE});
    ASSERT_EQ(editor_write_edinfo(), 1);
    std::string first = get("edinfo");
    editor_shutdown();
    start();
    ASSERT_EQ(g_editor.gradients.count, 1);
    g_editor.sel_gradient = 0;
    EXPECT_EQ(selected()->x0, 1e-7f);
    EXPECT_EQ(selected()->x1, 3e-9f);
    std::vector<EditorProfilePoint> got = points();
    ASSERT_EQ(got.size(), made.size());
    for (size_t i = 0; i < made.size(); i++) {
        EXPECT_EQ(got[i].distance, made[i].distance) << i;
        EXPECT_EQ(got[i].height, made[i].height) << i;
    }
    EXPECT_EQ(types(), (std::vector<int>{0, 1, 0}));
    ASSERT_EQ(editor_write_edinfo(), 1);
    // Equal bytes show that neither reading nor writing shifts a value, so repeated saves do not
    // drift.
    EXPECT_EQ(get("edinfo"), first);
}

TEST_F(EditorTest, EdinfoLinesTable)
{
    put("edinfo", "add_point 1 0 0\n"         // before any gradient: ignored
                  "  add_gradient 0 0 10 0\n" // leading blanks are fine
                  "add_point 0 0 1\n"
                  "add_point 1 nan 2\n"       // not a number: ignored
                  "add_point 0 5 inf\n"       // not finite: ignored
                  "add_point 0 0 3\n"         // not beyond the previous distance
                  "add_point 7 4 2\n"         // any other integer is a Line
                  "add_gradientX 1 2 3 4\n"   // not the keyword
                  "add_gradient 1 2 3\n"      // too few numbers
                  "add_gradient 1e30 2 3 4\n" // finite: kept
                  "add_gradient 1 2 nan 4\n"  // non-finite: ignored
                  "junk\n");
    start();
    // Only "0 0 10 0" and the 1e30 line count. The square of 1e30 is too large for a float, yet
    // the length itself fits, so that gradient is kept.
    ASSERT_EQ(g_editor.gradients.count, 2);
    g_editor.sel_gradient = 0;
    std::vector<EditorProfilePoint> got = points();
    // A refused line does not end its gradient: the point at distance 4 still joins the one at 0
    // after three refused lines in between.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].height, 1);
    EXPECT_EQ(got[1].distance, 4);
    EXPECT_EQ(types(), (std::vector<int>{0, 0}));
    EXPECT_STREQ(g_editor.status, "OK");
}

// Profile numbers past 2^20 ft, segments rising more than 65536 ft per foot and an axis whose
// length is no float are refused by the reader; what it keeps, even at both bounds with curves,
// evaluates to finite heights, so the gradient modes can never paint a height that is no number.
TEST_F(EditorTest, EdinfoRefusesProfilesThatCannotBePainted)
{
    // Each row gives the file's text and how many gradients, and points in the first one, should
    // survive. A rise of 65536 over 1 ft is kept and 65537 is not. A refused point is not the
    // predecessor of the next: after the one at 1e-40 is dropped, the point at 2 is measured from
    // 0 and kept. The last row climbs 2097152 ft in 32 ft, exactly 65536 per foot.
    struct Case {
        const char *text;
        int gradients, points;
    } cases[] = {
        {"add_gradient -3e38 0 3e38 0\n", 0, 0}, // its length is no float
        {"add_gradient 0 0 1 nan\n", 0, 0},
        {"add_gradient 0 0 9 0\nadd_point 0 0 3e38\n", 1, 0},
        {"add_gradient 0 0 9 0\nadd_point 0 -2e6 0\n", 1, 0},
        {"add_gradient 0 0 9 0\nadd_point 1 0 0\nadd_point 1 1 65536\n", 1, 2},
        {"add_gradient 0 0 9 0\nadd_point 1 0 0\nadd_point 1 1 65537\n", 1, 1},
        {"add_gradient 0 0 9 0\nadd_point 1 0 0\nadd_point 1 1e-40 5\nadd_point 1 2 5\n", 1, 2},
        {"add_gradient 0 0 9 0\nadd_point 1 -1048576 -1048576\nadd_point 1 -1048544 1048576\n"
         "add_point 1 1048576 -1048576\n",
         1, 3},
    };
    for (const Case &c : cases) {
        put("edinfo", c.text);
        start();
        EXPECT_EQ(g_editor.gradients.count, c.gradients) << c.text;
        // Rows whose gradient is refused leave nothing to select, so the profile is evaluated only
        // when one was read.
        if (g_editor.gradients.count > 0) {
            g_editor.sel_gradient = 0;
            EXPECT_EQ((int)points().size(), c.points) << c.text;
            for (int k = -4; k <= 2052; k++) {
                float t = (float)k * 1024;
                ASSERT_TRUE(std::isfinite(editor_profile_value(t))) << c.text << " at " << t;
            }
        }
        // Closes the editor inside the loop, so the next row's start reads its own file into an
        // empty list.
        editor_shutdown();
    }
}

TEST_F(EditorTest, EdinfoUnwritableReports)
{
    // The editor opens before the folder exists, so only the save meets it.
    start();
    // A folder in the file's place: the save cannot put it there.
    std::filesystem::create_directories(track + "/edinfo/x");
    msg_ring_clear();
    EXPECT_EQ(editor_write_edinfo(), 0);
}
