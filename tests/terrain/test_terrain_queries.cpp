// test_terrain_queries.cpp -- height rule, normals, deformation, error metric, shading

#include "tests/terrain/terrain_test.h"

#include <math.h>

namespace
{

// A field built in memory: n, spacing S, heights from a function of the sample.
struct Field {
    // The braces zero every pointer, so the terrain_free call at the top of the constructor meets
    // nulls instead of garbage. Pass a Field by reference: an implicit copy would share the arrays
    // that the destructor releases.
    TerrainField t{};
    // Calls height once per sample, row by row with i running fastest. A generator that draws
    // random numbers therefore gives the same field again when reseeded, which the budget test
    // relies on.
    template <typename F> Field(int n, float s, F height)
    {
        terrain_free(&t);
        // A tile is two cells wide and the last sample closes the edge: n = 2 gives 4 tiles, 8
        // cells and 9 samples per side.
        int samples = (2 << n) + 1;
        t.log2_tiles = n;
        t.samples_per_side = samples;
        t.spacing = s;
        t.tile_size = 2 * s;
        t.world_size = 2 * s * (float)(1 << n);
        t.lod_threshold = 0.125f;
        // Starts one ahead of metric_done, which is 0 here, so the first metric update has a pass
        // to run and ends with metric_done at 1.
        t.change_counter = 1;
        t.heights = (float *)malloc(sizeof(float) * samples * samples);
        t.shading = (uint8_t *)calloc((size_t)samples * samples, 3);
        t.shadows = (uint8_t *)calloc((size_t)samples * samples, 1);
        // The seeds lie outside the height range used by the tests, so the first sample replaces
        // both.
        t.min_height = 1e30f, t.max_height = -1e30f;
        for (int j = 0; j < samples; j++)
            for (int i = 0; i < samples; i++) {
                float h = height(i, j);
                t.heights[j * samples + i] = h;
                t.min_height = std::min(t.min_height, h);
                t.max_height = std::max(t.max_height, h);
            }
        // Node count of a full quadtree with levels 0 to n: n = 3 gives (256 - 1) / 3 = 85, which
        // is 1 + 4 + 16 + 64.
        size_t nodes = (((size_t)1 << (2 * (n + 1))) - 1) / 3;
        t.lod_error = (float *)calloc(nodes, sizeof(float));
        t.lod_error_next = (float *)calloc(nodes, sizeof(float));
    }
    ~Field() { terrain_free(&t); }
    float h(int i, int j) const { return t.heights[j * t.samples_per_side + i]; }
};

// Doubles keep the rounding of the reference arithmetic well below the tolerances applied to the
// float results.
struct Vec {
    double x, y, z;
};
Vec sub(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The three corners of the ground triangle holding (u, w) in sample units, found from the
// cell's diagonal and which side of it the point lies on.
void triangle_corners(const Field &f, double u, double w, Vec out[3])
{
    int i = (int)floor(u), j = (int)floor(w);
    double fu = u - i, fw = w - j;
    int ci[3], cj[3];
    // Diagonals alternate like a chessboard, so both ends of a diagonal have an even i + j. Cell
    // (0, 0) is cut from (0, 0) to (1, 1), and cell (1, 0) from (2, 0) to (1, 1).
    if ((i + j) % 2 == 0) {    // diagonal (i, j)-(i+1, j+1)
        bool lower = fw <= fu; // the side holding (i+1, j)
        int oi = lower ? i + 1 : i, oj = lower ? j : j + 1;
        // Corners 0 and 1 are the diagonal and corner 2 is the one off it. The winding thus
        // depends on the side, and a caller that needs an upward normal has to flip it.
        ci[0] = i, cj[0] = j, ci[1] = i + 1, cj[1] = j + 1, ci[2] = oi, cj[2] = oj;
    } else {                      // diagonal (i+1, j)-(i, j+1)
        bool near = fu + fw <= 1; // the side holding (i, j)
        int oi = near ? i : i + 1, oj = near ? j : j + 1;
        ci[0] = i + 1, cj[0] = j, ci[1] = i, cj[1] = j + 1, ci[2] = oi, cj[2] = oj;
    }
    // The grid indices become world x and z here, while the heights are already in world units.
    double s = f.t.spacing;
    for (int k = 0; k < 3; k++)
        out[k] = {ci[k] * s, f.h(ci[k], cj[k]), cj[k] * s};
}

} // namespace

TEST(TerrainQueries, HeightAndNormalMatchThePlaneThroughTheCorners)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> height(-20, 40);
    Field f(2, 3.0f, [&](int, int) { return height(rng); });
    // Keeps the points off the border: at x = 24 floor would give cell 8, whose far corner would
    // be sample 9 of a row that ends at 8.
    std::uniform_real_distribution<double> pos(0.001, 8 * 3.0 - 0.001);
    for (int k = 0; k < 2000; k++) {
        double x = pos(rng), z = pos(rng);
        Vec c[3];
        triangle_corners(f, x / 3.0, z / 3.0, c);
        Vec n = cross(sub(c[1], c[0]), sub(c[2], c[0]));
        // The corner order gives either winding, so the normal is turned upwards before it is
        // compared.
        if (n.y < 0) n = {-n.x, -n.y, -n.z};
        // Solves n . (p - c[0]) = 0 for the height of p. The division holds because the triangle's
        // ground projection has an area, so n.y is not 0.
        double expect = c[0].y - (n.x * (x - c[0].x) + n.z * (z - c[0].z)) / n.y;
        ASSERT_NEAR(terrain_height_at(&f.t, (float)x, (float)z), expect, 1e-3) << x << " " << z;
        float got[3];
        terrain_triangle_normal_at(&f.t, (float)x, (float)z, got);
        // The normal is not normalised: its y is the spacing squared, 3 * 3 = 9. The next two
        // checks therefore compare ratios to y, which do not depend on length.
        ASSERT_FLOAT_EQ(got[1], 9.0f);
        ASSERT_NEAR(got[0] / got[1], n.x / n.y, 1e-4);
        ASSERT_NEAR(got[2] / got[1], n.z / n.y, 1e-4);
    }
    // Finite differences of the query itself agree with the normal inside a triangle.
    float x = 4.4f, z = 2.2f, e = 0.01f, nrm[3];
    // The point is at (1.467, 0.733) in samples, where the fractions add up to 1.2. The 0.01 steps
    // below move it by about 0.003, so they never cross the diagonal at 1.
    terrain_triangle_normal_at(&f.t, x, z, nrm);
    float dhdx = (terrain_height_at(&f.t, x + e, z) - terrain_height_at(&f.t, x - e, z)) / (2 * e);
    float dhdz = (terrain_height_at(&f.t, x, z + e) - terrain_height_at(&f.t, x, z - e)) / (2 * e);
    // A plane with normal n rises by -n.x / n.y per unit of x, hence the minus sign.
    EXPECT_NEAR(dhdx, -nrm[0] / nrm[1], 2e-2);
    EXPECT_NEAR(dhdz, -nrm[2] / nrm[1], 2e-2);
}

TEST(TerrainQueries, PointInTheFirstCellLiesOnTheSideOfCornerOneZero)
{
    const float s = 2.0f;
    Field raised(1, s, [](int i, int j) { return i == 1 && j == 0 ? 8.0f : 0.0f; });
    // In sample units the point is (0.5, 0.25). On the triangle (0, 0), (1, 1), (1, 0) the weight
    // of corner (1, 0) is 0.5 - 0.25 = 0.25, so a height of 8 gives 2.
    EXPECT_FLOAT_EQ(terrain_height_at(&raised.t, s / 2, s / 4), 8.0f * 0.25f);
    Field other(1, s, [](int i, int j) { return i == 0 && j == 1 ? 8.0f : 0.0f; });
    // Corner (0, 1) belongs to the other triangle of the cell, so raising it must not show here.
    EXPECT_FLOAT_EQ(terrain_height_at(&other.t, s / 2, s / 4), 0.0f);
}

TEST(TerrainQueries, OutsideAndNonFiniteCoordinatesContinueTheEdge)
{
    // With 5 samples per side the height spells out the sample that was used: 44 is column 4, row
    // 4, and 20 is column 0, row 2.
    Field f(1, 1.0f, [](int i, int j) { return (float)(i + 10 * j); });
    EXPECT_FLOAT_EQ(terrain_height_at(&f.t, -1e30f, 2.0f), 20.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(&f.t, 1e30f, 1e30f), 44.0f);
    EXPECT_FLOAT_EQ(terrain_height_at(&f.t, 7.0f, -50.0f), 4.0f);
    // Which edge a NaN falls on is left open; the result just has to be finite.
    EXPECT_TRUE(isfinite(terrain_height_at(&f.t, NAN, INFINITY)));
    float n[3];
    terrain_triangle_normal_at(&f.t, -INFINITY, NAN, n);
    EXPECT_FLOAT_EQ(n[1], 1.0f);
}

TEST(TerrainDeform, SmoothstepBumpStaysInsideTheField)
{
    Field f(2, 2.0f, [](int, int) { return 0.0f; });
    // The centre is 1 from two borders and the radius is 5, so the circle hangs over a corner of
    // the 16 x 16 field and has to be cut there.
    const float x = 1.0f, z = 15.0f, r = 5.0f, d = 2.0f;
    terrain_deform(&f.t, x, z, r, d);
    EXPECT_EQ(f.t.change_counter, 2);
    EXPECT_EQ(f.t.modified, 1);
    float top = 0;
    for (int j = 0; j < 9; j++)
        for (int i = 0; i < 9; i++) {
            // Distance as a fraction of the radius, worked out in samples. For sample (0, 7) it is
            // 0.707 / 2.5 = 0.283, and the bump there is 2 * 0.805 = 1.61.
            double dist = hypot(x / 2.0 - i, z / 2.0 - j) / (r / 2.0);
            double want = dist > 1 ? 0 : d * (2 * dist * dist * dist - 3 * dist * dist + 1);
            ASSERT_NEAR(f.h(i, j), want, 1e-5) << i << " " << j;
            top = std::max(top, f.h(i, j));
        }
    // The maximum has to be the highest sample, which stays below the depth of 2 because the
    // centre falls between samples.
    EXPECT_EQ(f.t.max_height, top);
    EXPECT_EQ(f.t.min_height, 0.0f);
}

TEST(TerrainDeform, RefusedOrDegenerateDeformationsChangeNoHeight)
{
    Field f(2, 1.0f, [](int i, int j) { return (float)(i * j); });
    std::vector<float> before(f.t.heights, f.t.heights + 81);
    terrain_deform(&f.t, 4, 4, 3, 0); // depth 0: not even the counter
    EXPECT_EQ(f.t.change_counter, 1);
    f.t.deformation_off = 1;
    // With deformation switched off, a call that would otherwise be valid must not even set the
    // modified flag.
    terrain_deform(&f.t, 4, 4, 3, 1);
    EXPECT_EQ(f.t.modified, 0);
    f.t.deformation_off = 0;
    terrain_deform(&f.t, NAN, 4, 3, 1);
    terrain_deform(&f.t, 4, 4, INFINITY, 1);
    // The centre is about 1.41e30 away from the field, so even a radius of 1e30 does not reach it.
    terrain_deform(&f.t, 1e30f, -1e30f, 1e30f, 1);
    // 4e9 does not fit a 32-bit int, so this covers a centre that cannot be turned into a sample
    // index directly.
    terrain_deform(&f.t, 4e9f, 4, 3, 1);
    for (int k = 0; k < 81; k++)
        ASSERT_EQ(f.t.heights[k], before[k]);
    // A huge radius is a huge circle: the whole field rises by the depth, and the work stays
    // within the field's samples.
    terrain_deform(&f.t, 4, 4, 1e30f, 1);
    for (int k = 0; k < 81; k++)
        ASSERT_NEAR(f.t.heights[k], before[k] + 1, 1e-5) << k;
    // The centre lies far outside, but 1e6 / 1e12 is a millionth of the radius, so the bump is
    // practically flat over the field and adds the full depth once more.
    terrain_deform(&f.t, -1e6f, 5, 1e12f, 1);
    for (int k = 0; k < 81; k++)
        ASSERT_NEAR(f.t.heights[k], before[k] + 2, 1e-4) << k;
}

// Deviation of the worst sample of a node's two triangles, by brute force.
static double node_deviation(const Field &f, int level, int a, int b)
{
    // e is half the node's width in samples. With n = 3, level 3 gives 16 >> 4 = 1, so the finest
    // node is 2 samples wide, one tile.
    int e = (2 << f.t.log2_tiles) >> (level + 1), s = 2 * e;
    int c0 = 2 * a * e, r0 = 2 * b * e;
    double worst = 0;
    for (int j = r0; j <= r0 + s; j++)
        for (int i = c0; i <= c0 + s; i++) {
            Vec c[3];
            double fu = (double)(i - c0) / s, fw = (double)(j - r0) / s;
            // Which of the two triangles, by the node's own diagonal.
            bool same = ((a + b) % 2) == 0;
            int corner_i, corner_j;
            // Nodes alternate their diagonals as cells do, but with the opposite start: node (0,
            // 0) is cut from its high-x corner to its high-z corner. A sample on the diagonal may
            // go to either triangle, since both planes contain it.
            if (same) {
                bool first = fu + fw <= 1;
                corner_i = first ? c0 : c0 + s, corner_j = first ? r0 : r0 + s;
                c[1] = {(double)c0 + s, f.h(c0 + s, r0), (double)r0};
                c[2] = {(double)c0, f.h(c0, r0 + s), (double)r0 + s};
            } else {
                bool first = fw <= fu;
                corner_i = first ? c0 + s : c0, corner_j = first ? r0 : r0 + s;
                c[1] = {(double)c0, f.h(c0, r0), (double)r0};
                c[2] = {(double)c0 + s, f.h(c0 + s, r0 + s), (double)r0 + s};
            }
            c[0] = {(double)corner_i, f.h(corner_i, corner_j), (double)corner_j};
            Vec n = cross(sub(c[1], c[0]), sub(c[2], c[0]));
            // x and z stay in sample units. Scaling both evenly does not change the plane's height
            // over a sample, so the spacing can be left out.
            double plane = c[0].y - (n.x * (i - c[0].x) + n.z * (j - c[0].z)) / n.y;
            worst = std::max(worst, fabs(f.h(i, j) - plane));
        }
    return worst;
}

TEST(TerrainMetric, FinestValuesAreTheDeviationInThresholdUnitsPlusHalfTheDiagonal)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> height(0, 5);
    Field f(3, 1.5f, [&](int, int) { return height(rng); });
    // The budget is large enough for the whole pass to finish in this one call.
    ASSERT_EQ(terrain_update_lod_metric(&f.t, 0x7fffffff), 1);
    EXPECT_EQ(f.t.metric_done, 1);
    for (int b = 0; b < 8; b++)
        for (int a = 0; a < 8; a++) {
            // 0.125 is the field's lod_threshold and world_size / 8 = 3 is the node's side, so
            // half its diagonal is 2.12. A deviation of 1 gives 8 + 2.12 = 10.12, and the stored
            // value is its square, about 102.4.
            double k = node_deviation(f, 3, a, b) / 0.125 + 0.70710678 * (f.t.world_size / 8);
            ASSERT_NEAR(f.t.lod_error[terrain_node_index(3, a, b)], k * k, 1e-3 * k * k);
        }
    // Coarser nodes never refine later than their children.
    for (int level = 0; level < 3; level++)
        for (int b = 0; b < (1 << level); b++)
            for (int a = 0; a < (1 << level); a++)
                for (int c = 0; c < 4; c++)
                    ASSERT_GE(
                        f.t.lod_error[terrain_node_index(level, a, b)],
                        f.t.lod_error[terrain_node_index(level + 1, 2 * a + c % 2, 2 * b + c / 2)]);
}

TEST(TerrainMetric, SmallBudgetsResumeToTheSameValues)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> height(-3, 3);
    Field whole(4, 1.0f, [&](int, int) { return height(rng); });
    // Reseeding makes the second field draw the same heights as the first.
    rng.seed(8);
    Field sliced(4, 1.0f, [&](int, int) { return height(rng); });
    ASSERT_EQ(terrain_update_lod_metric(&whole.t, 0x7fffffff), 1);
    int calls = 0;
    // A budget of 37 interrupts the pass many times, so the progress kept in the field between
    // calls is what gets tested.
    while (!terrain_update_lod_metric(&sliced.t, 37))
        calls++;
    EXPECT_GT(calls, 10);
    // Here n = 4, so the tree has (1024 - 1) / 3 = 341 nodes. They are compared exactly, because
    // slicing must not change even the rounding.
    size_t nodes = (((size_t)1 << 10) - 1) / 3;
    for (size_t k = 0; k < nodes; k++)
        ASSERT_EQ(sliced.t.lod_error[k], whole.t.lod_error[k]) << k;

    // A deformation during a pass: that pass ends for the old counter, then a new one runs.
    terrain_deform(&sliced.t, 10, 10, 3, 1);
    // This starts the pass for counter 2 and leaves it unfinished. The next deformation raises the
    // counter to 3, yet the loop below ends with metric_done at 2, and a further pass brings it to
    // 3.
    EXPECT_EQ(terrain_update_lod_metric(&sliced.t, 100), 0);
    terrain_deform(&sliced.t, 20, 20, 3, 1);
    while (!terrain_update_lod_metric(&sliced.t, 100)) {
    }
    EXPECT_EQ(sliced.t.metric_done, 2);
    EXPECT_EQ(terrain_update_lod_metric(&sliced.t, 0x7fffffff), 1);
    EXPECT_EQ(sliced.t.metric_done, 3);
    // With metric_done level with the counter no work is left, so the smallest budget already
    // reports completion.
    EXPECT_EQ(terrain_update_lod_metric(&sliced.t, 1), 1);
}

TEST(TerrainShading, SampleNormalOfAPlane)
{
    const float gx = 0.3f, gz = -0.6f, s = 2.0f;
    Field f(2, s, [&](int i, int j) { return gx * i * s + gz * j * s; });
    float n[3];
    terrain_sample_normal(&f.t, 4, 3, n);
    // The upward normal of this plane is (-gx, 1, -gz) before scaling, with length sqrt(1.45),
    // about 1.204.
    double len = sqrt(gx * gx + 1 + gz * gz);
    EXPECT_NEAR(n[0], -gx / len, 1e-5);
    EXPECT_NEAR(n[1], 1 / len, 1e-5);
    EXPECT_NEAR(n[2], -gz / len, 1e-5);
}

// The light hook receives just an output pointer, so tests pass it their light through this
// variable and must set it before shading.
static TerrainLight s_light;
static void test_light(TerrainLight *out)
{
    *out = s_light;
}

TEST(TerrainShading, FlatGroundUnderDifferentSuns)
{
    struct Case {
        float sun[3];
        uint8_t shadow;
        uint8_t want;
    };
    // Fractions are cut off, not rounded: 191.25 becomes 191, 63.75 becomes 63 and 165.75 becomes
    // 165.
    const Case cases[] = {
        {{0, 1, 0}, 0, 191},       // overhead: (1 + 0.5) / 2 * 255
        {{0, -1, 0}, 0, 63},       // below the horizon: ambient only
        {{0, 1, 0}, 255, 63},      // fully shadowed: ambient only
        {{0.6f, 0.8f, 0}, 0, 165}, // (0.8 + 0.5) / 2 * 255 = 165.75
    };
    Field f(1, 1.0f, [](int, int) { return 0.0f; });
    g_terrain_hooks = TerrainHooks{};
    g_terrain_hooks.light = test_light;
    for (const Case &c : cases) {
        s_light = TerrainLight{{c.sun[0], c.sun[1], c.sun[2]}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, 0};
        // Sample (2, 2) of a field with 5 samples per row is 2 * 5 + 2 = 12.
        f.t.shadows[12] = c.shadow;
        uint8_t rgb[3];
        terrain_shade_sample(&f.t, 2, 2, rgb);
        EXPECT_EQ(rgb[0], c.want);
        EXPECT_EQ(rgb[2], c.want);
    }
    // Very bright light clamps at 255 instead of wrapping.
    s_light = TerrainLight{{0, 1, 0}, {50, 50, 50}, {9, 9, 9}, 0};
    uint8_t rgb[3];
    terrain_shade_sample(&f.t, 2, 2, rgb);
    // The unclamped value is (50 + 9) / 2 * 255 = 7522; keeping its low byte would give 98.
    EXPECT_EQ(rgb[1], 255);
    // The hooks are global, so they are cleared for the tests that follow.
    g_terrain_hooks = TerrainHooks{};
}

TEST(TerrainShading, DeformationReshadesItsSquareOnly)
{
    Field f(3, 1.0f, [](int, int) { return 0.0f; });
    terrain_compute_shading(&f.t, nullptr);
    std::vector<uint8_t> flat(f.t.shading, f.t.shading + 17 * 17 * 3);
    terrain_deform(&f.t, 8, 8, 2, 3);
    for (int j = 0; j < 17; j++)
        for (int i = 0; i < 17; i++) {
            uint8_t want[3];
            terrain_shade_sample(&f.t, i, j, want);
            // The bump is 0 at distance 2, so heights change at most one sample from the centre in
            // x or z. The outer ring of the square keeps its heights but has neighbours that
            // moved.
            bool inside = abs(i - 8) <= 2 && abs(j - 8) <= 2;
            const uint8_t *got = &f.t.shading[(j * 17 + i) * 3];
            if (inside)
                ASSERT_EQ(memcmp(got, want, 3), 0) << i << " " << j;
            else
                ASSERT_EQ(memcmp(got, &flat[(j * 17 + i) * 3], 3), 0) << i << " " << j;
        }
}

TEST(TerrainShading, StaleMarksKeepTheFirstFrame)
{
    Field f(7, 1.0f, [](int, int) { return 0.0f; }); // 128 tiles: 2 x 2 blocks
    f.t.render_mode = 1;
    f.t.block_state = (int *)calloc(4, sizeof(int));
    f.t.camera_cell[0] = f.t.camera_cell[1] = 0;
    g_ground_texture_skip = 1;
    // The marks store the frame number and 0 means unmarked, so the counter must not be 0 here.
    f.t.frame_counter = 5;
    terrain_invalidate_rect(&f.t, 120, 10, 130, 20);
    f.t.frame_counter = 9;
    // Repeats the first rectangle at a later frame; blocks 0 and 1 must still say 5 afterwards.
    terrain_invalidate_rect(&f.t, 120, 10, 130, 20);
    terrain_invalidate_rect(&f.t, 0, 200, 0, 200);
    EXPECT_EQ(f.t.block_state[0], 5);
    EXPECT_EQ(f.t.block_state[1], 5);
    EXPECT_EQ(f.t.block_state[2], 9);
    EXPECT_EQ(f.t.block_state[3], 0);
    // Ring level 5 around the origin: textures of 64 samples, column c holds 64c..64c+64.
    EXPECT_EQ(f.t.ring_dirty[5][0][0], 0);
    // The indices are level, row, column. Samples 120 to 130 touch columns 1 (64..128) and 2
    // (128..192) but not column 0.
    EXPECT_EQ(f.t.ring_dirty[5][0][1], 5);
    EXPECT_EQ(f.t.ring_dirty[5][0][2], 5);
    // Row 3 holds z from 192 to 256, which includes the single sample at z = 200 marked in frame
    // 9.
    EXPECT_EQ(f.t.ring_dirty[5][3][0], 9);
}

// With GPU ground textures a change marks the low-detail shading textures over it instead:
// one per 384-sample cell, the last cell taking everything beyond.
TEST(TerrainShading, GpuModesMarkLowDetailTextures)
{
    Field f(9, 1.0f, [](int, int) { return 0.0f; }); // 512 tiles: 3 x 3 low-detail textures
    f.t.render_mode = 2;
    f.t.lowres_per_side = 3;
    // One bit per texture: 9 bits need 2 bytes.
    f.t.lowres_dirty = (uint8_t *)calloc(2, 1);
    f.t.block_state = (int *)calloc(64, sizeof(int));
    terrain_invalidate_rect(&f.t, 380, 10, 390, 20);
    terrain_invalidate_rect(&f.t, 1000, 1000, 5000, 5000);
    // A rectangle left of the field still marks column 0, here in rows 1 and 2, which are bits 3
    // and 6.
    terrain_invalidate_rect(&f.t, -50, 800, -10, 800);
    std::vector<int> dirty;
    // The bit number is row * 3 + column, so bit 8 is the last texture, marked by the rectangle
    // that runs past the field's 1025 samples.
    for (int bit = 0; bit < 9; bit++)
        if (f.t.lowres_dirty[bit >> 3] & (1 << (bit & 7))) dirty.push_back(bit);
    // A texture holds its cell and a 64-sample border of its neighbours' cells: samples 380..390
    // are in textures 0 and 1, z = 800 in rows 1 (320..831) and 2 (704..1215).
    EXPECT_EQ(dirty, (std::vector<int>{0, 1, 3, 6, 8}));
    // The block and ring marks of the other mode must stay clear.
    for (int b = 0; b < 64; b++)
        ASSERT_EQ(f.t.block_state[b], 0) << b;
    EXPECT_EQ(f.t.ring_dirty[5][0][0], 0);
}
