// test_billboards.cpp -- sprite keys, the radix sort against std::stable_sort, the reordering
#include "foundation/util.h"
#include "present/billboards.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{

TEST(BillboardKeys, StepsOfAThousandthOfAFootOffsetAndClamped)
{
    struct Case {
        double depth;
        int key;
    } cases[] = {
        {0, 16777216},   {1.0, 16777216 + 1024}, {-1.0 / 1024, 16777215}, {-0.0001, 16777215},
        {1e12, INT_MAX}, {-1e12, INT_MIN},       {NAN, INT_MIN},          {INFINITY, INT_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(billboard_key(c.depth), c.key) << c.depth;
}

// Random keys, many equal: the radix order is std::stable_sort's, ties in their first order.
TEST(BillboardSort, RadixOrderEqualsStableSort)
{
    std::mt19937 rng(20121115);
    for (int round = 0; round < 20; round++) {
        int n = (int)(rng() % 3000);
        std::vector<int> keys(n), list(n), scratch(n + 1);
        for (int i = 0; i < n; i++) {
            keys[i] = round % 2 ? (int)(rng() % 64) + 16777000 : (int)rng();
            list[i] = n - 1 - i;
        }
        std::vector<int> expect = list;
        std::stable_sort(expect.begin(), expect.end(),
                         [&](int a, int b) { return (unsigned)keys[a] < (unsigned)keys[b]; });
        billboard_radix_sort(list.data(), scratch.data(), n, keys.data());
        ASSERT_EQ(list, expect) << "round " << round;
    }
}

class Reorder : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        grow_array_free(&g_billboards);
        grow_array_init(&g_billboards, (int)sizeof(TrackBillboard));
    }
    void TearDown() override { grow_array_free(&g_billboards); }
    void add(float x, float z, float size, int texture)
    {
        TrackBillboard b = {};
        b.x = x, b.z = z, b.size = size, b.width = 1, b.texture = texture, b.a = 255;
        grow_array_append(&g_billboards, &b);
    }
    const TrackBillboard *at(int i)
    {
        return (const TrackBillboard *)grow_array_at(&g_billboards, i);
    }
    static int binds(const std::vector<int> &order, const Reorder *t)
    {
        int n = 0, last = -1;
        for (int i : order) {
            if (i < 0) break;
            int tex = ((const TrackBillboard *)grow_array_at(&g_billboards, i))->texture;
            if (tex != last) n++, last = tex;
        }
        (void)t;
        return n;
    }
};

// Seeded scenes in front of a camera at the origin looking along -z: every pair whose order the
// reordering swapped is disjoint on screen (checked by brute force on the segments), and the
// texture binds never rise.
TEST_F(Reorder, SwapsOnlyDisjointSpritesAndNeverAddsBinds)
{
    std::mt19937 rng(7);
    const float camera[3] = {0, 0, 0}, right[3] = {1, 0, 0};
    int moved = 0;
    for (int scene = 0; scene < 50; scene++) {
        SetUp();
        int n = 20 + (int)(rng() % 60);
        for (int i = 0; i < n; i++)
            add((float)(rng() % 2000) / 10 - 100, -(float)(rng() % 3000) / 10 - 1,
                1 + (float)(rng() % 40) / 10, 1 + (int)(rng() % 3));
        std::vector<int> order(n + 1);
        for (int i = 0; i < n; i++)
            order[i] = i;
        order[n] = -1;
        std::vector<int> before = order;
        int window = 2 + scene % 10;
        billboard_reorder(order.data(), window, camera, right);
        ASSERT_LE(binds(order, this), binds(before, this));
        moved += order != before;
        std::vector<int> pos(n);
        for (int i = 0; i < n; i++)
            pos[order[i]] = i;
        for (int a = 0; a < n; a++)
            for (int b = a + 1; b < n; b++)
                if (pos[a] > pos[b]) { // a was drawn before b, now after
                    BillboardSegment sa = billboard_segment(at(a), camera, right),
                                     sb = billboard_segment(at(b), camera, right);
                    ASSERT_FALSE(billboard_overlap(&sa, &sb) || billboard_overlap(&sb, &sa))
                        << "scene " << scene << ": " << a << " and " << b << " overlap";
                }
    }
    EXPECT_GT(moved, 25) << "the scenes exercise the reordering";
}

TEST_F(Reorder, EdgeCasesOfTheWindow)
{
    const float camera[3] = {0, 0, 0}, right[3] = {1, 0, 0};
    // A B A far apart: the second A moves up; window 0 or 1 changes nothing.
    add(-50, -10, 1, 1), add(0, -10, 1, 2), add(50, -10, 1, 1);
    for (int window : {0, 1}) {
        std::vector<int> order = {0, 1, 2, -1};
        billboard_reorder(order.data(), window, camera, right);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1})) << window;
    }
    std::vector<int> order = {0, 1, 2, -1};
    billboard_reorder(order.data(), 8, camera, right);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, -1}));
    // the middle sprite's screen segment lies between the two same-texture ones: kept apart
    SetUp();
    add(-1, -30, 4, 1), add(0, -20, 4, 2), add(1, -10, 4, 1);
    order = {0, 1, 2, -1};
    billboard_reorder(order.data(), 8, camera, right);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, -1}));
}

TEST(FlareDepth, NormalisedDistanceOfDepthValues)
{
    double n = 0.25, f = 5000;
    EXPECT_DOUBLE_EQ(lens_flare_depth_distance(0, n, f), 0);
    EXPECT_NEAR(lens_flare_depth_distance(1, n, f), 1, 1e-12);
    // the window depth of a point at distance d under glFrustum: z = f (d - n) / (d (f - n))
    for (double d : {1.0, 10.0, 100.0, 2000.0}) {
        double z = f * (d - n) / (d * (f - n));
        EXPECT_NEAR(lens_flare_depth_distance(z, n, f), (d - n) / (f - n), 1e-9) << d;
    }
}

} // namespace
