// test_autopilot_analyze.cpp -- turn centres, compatibility, line costs and the best sequences
#include "robot/autopilot.h"

#include "foundation/util.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <functional>
#include <random>
#include <vector>

namespace
{

enum { NS = LINE_SLOTS_PER_SEGMENT };

// Slots for F first-lap and N normal-lap slot segments; the layout globals are the test's.
class Analysis : public ::testing::Test
{
  protected:
    void layout(int F, int N)
    {
        g_first_lap_timed = F;
        g_normal_lap_timed = N;
        autopilot_line_slots_alloc(F + N);
    }
    void TearDown() override
    {
        autopilot_line_slots_free();
        g_first_lap_timed = g_normal_lap_timed = 0;
    }
    static void set_points(LineSlot *s, const std::vector<LinePoint> &pts)
    {
        autopilot_line_slot_reset(s);
        s->points = (LinePoint *)malloc(sizeof(LinePoint) * pts.size());
        for (size_t j = 0; j < pts.size(); j++)
            s->points[j] = pts[j];
        s->point_count = (int)pts.size();
        s->line_id = ++g_line_serial;
    }
    // A line of three points on the circle of radius r around the origin, from angle a0 on,
    // 0.1 rad apart, at speed v; tested n times at `seg` ticks each.
    static void arc_line(LineSlot *s, float r, float a0, float v, int n, int seg, int u = 0)
    {
        std::vector<LinePoint> pts;
        for (int j = 0; j < 3; j++) {
            float a = a0 + 0.1f * j;
            pts.push_back({r * cosf(a), 0, r * sinf(a), v, 0});
        }
        set_points(s, pts);
        s->tested = n;
        s->mishaps = u;
        s->sum_seg_ticks = n * seg;
        s->sum_span_ticks = 2 * n * seg;
    }
};

TEST(TurnCentre, AgainstTheCircumcentreInDouble)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-300, 300);
    int checked = 0;
    for (int t = 0; t < 2000; t++) {
        double ax = coord(rng), az = coord(rng), bx = coord(rng), bz = coord(rng);
        double ex = coord(rng), ez = coord(rng);
        double d = 2 * (ax * (bz - ez) + bx * (ez - az) + ex * (az - bz));
        if (fabs(d) < 1000) continue; // nearly in a line: the float answer is not well defined
        double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz, e2 = ex * ex + ez * ez;
        double ux = (a2 * (bz - ez) + b2 * (ez - az) + e2 * (az - bz)) / d;
        double uz = (a2 * (ex - bx) + b2 * (ax - ex) + e2 * (bx - ax)) / d;
        float A[3] = {(float)ax, 5, (float)az}, B[3] = {(float)bx, 0, (float)bz},
              E[3] = {(float)ex, 0, (float)ez}, O[3];
        autopilot_turn_centre(O, A, B, E);
        double R = sqrt((ux - ax) * (ux - ax) + (uz - az) * (uz - az));
        EXPECT_NEAR(O[0], ux, 1e-3 * (R + 1)) << t;
        EXPECT_NEAR(O[2], uz, 1e-3 * (R + 1)) << t;
        EXPECT_EQ(O[1], 5);
        checked++;
    }
    EXPECT_GT(checked, 1000);
    // Three points in a line: 1000000 ft to the side of the first step's middle.
    float A[3] = {0, 0, 0}, B[3] = {0, 0, -2}, E[3] = {0, 0, -4}, O[3];
    autopilot_turn_centre(O, A, B, E);
    EXPECT_FLOAT_EQ(O[0], -2000000);
    EXPECT_FLOAT_EQ(O[2], -1);
}

TEST_F(Analysis, Compatibility)
{
    layout(1, 1);
    LineSlot *a = autopilot_segment_slots(0), *b = autopilot_segment_slots(1);
    arc_line(&a[0], 100, 0, 30, 0, 0); // ends at angle 0.2 on the 100 ft circle
    const struct {
        const char *what;
        float r1, a1, r2, a2, v;
        int ok;
    } rows[] = {
        {"on the circle, along it", 100, 0.22f, 100, 0.24f, 30, 1},
        {"2.5 ft outside", 102.49f, 0.22f, 102.49f, 0.24f, 30, 1},
        {"2.5 ft inside", 97.51f, 0.22f, 97.51f, 0.24f, 30, 1},
        {"too far out", 102.6f, 0.22f, 102.6f, 0.24f, 30, 0},
        {"first step across the circle", 100, 0.22f, 102.1f, 0.24f, 30, 0},
        {"15 ft/s slower", 100, 0.22f, 100, 0.24f, 15, 1},
        {"more than 15 ft/s slower", 100, 0.22f, 100, 0.24f, 14.9f, 0},
        {"airborne start by magnitude", 100, 0.22f, 100, 0.24f, -30, 1},
    };
    for (const auto &r : rows) {
        set_points(&b[0], {{r.r1 * cosf(r.a1), 0, r.r1 * sinf(r.a1), r.v, 0},
                           {r.r2 * cosf(r.a2), 0, r.r2 * sinf(r.a2), r.v, 0}});
        EXPECT_EQ(autopilot_lines_compatible(&a[0], &b[0]), r.ok) << r.what;
    }
    // Too few points.
    set_points(&b[1], {{100 * cosf(0.22f), 0, 100 * sinf(0.22f), 30, 0}});
    EXPECT_EQ(autopilot_lines_compatible(&a[0], &b[1]), 0);
    EXPECT_EQ(autopilot_lines_compatible(&b[0], &a[0]), 0);
    // A straight line's successor must start almost exactly ahead.
    set_points(&a[1], {{0, 0, 0, 30, 0}, {0, 0, -3, 30, 0}, {0, 0, -6, 30, 0}});
    set_points(&b[2], {{0, 0, -9, 30, 0}, {0, 0, -12, 30, 0}});
    EXPECT_EQ(autopilot_lines_compatible(&a[1], &b[2]), 1);
    set_points(&b[2], {{3, 0, -9, 30, 0}, {3, 0, -12, 30, 0}});
    EXPECT_EQ(autopilot_lines_compatible(&a[1], &b[2]), 0);
}

TEST(LineCost, Rules)
{
    LineSlot s{};
    autopilot_line_slot_reset(&s);
    const struct {
        int n, u, sum;
        int rule0, rule1, rule2, rule3;
    } rows[] = {
        {0, 0, 0, 1000000, 1000000, 1000000, 0},
        {4, 0, 4000, 1000000, 1000000, 1000, 7000}, // n + 4u = 4: 3 digits
        {3, 1, 3000, 1000000, 1000000, 1640, 7000}, // 7: 3 digits; rule 2: 640 * 4/4
        {1, 5, 100, 1000000, 1000000, 740, 100000}, // u > 4n, n + u = 6: shunned
        {5, 0, 5000, 1000, 1000, 1000, 7000},       // 5: 3 digits
        {7, 1, 7000, 1080, 1091, 1320, 8000},       // 640/8 = 80; * 8/7 = 91.4; * 4 = 320
        {10, 30, 10000, 1480, 1548, 1640, 12000},   // 0.75; 0.857; 3 clamped; 130: 8 digits
        {1, 4, 100, 1000000, 1000000, 740, 9000},   // n + u < 6: 17 has 5 digits
    };
    for (const auto &r : rows) {
        s.tested = r.n, s.mishaps = r.u, s.sum_seg_ticks = r.sum;
        EXPECT_EQ(autopilot_line_cost(&s, 0), r.rule0) << r.n << " " << r.u;
        EXPECT_EQ(autopilot_line_cost(&s, 1), r.rule1) << r.n << " " << r.u;
        EXPECT_EQ(autopilot_line_cost(&s, 2), r.rule2) << r.n << " " << r.u;
        EXPECT_EQ(autopilot_line_cost(&s, 3), r.rule3) << r.n << " " << r.u;
    }
}

// Every chain from line r of segment `first` through `count` steps to line c of the segment
// after, by enumeration.
static int brute_cost(int first, int count, int rule, int r, int c)
{
    int best = LINE_NO_CHAIN;
    std::vector<int> chain(count + 1);
    chain[0] = r;
    std::function<void(int, long long)> walk = [&](int depth, long long cost) {
        const LineSlot *here = autopilot_segment_slots(autopilot_slot_segment(first + depth));
        const LineSlot *next = autopilot_segment_slots(autopilot_slot_segment(first + depth + 1));
        long long with = cost + autopilot_line_cost(&here[chain[depth]], rule);
        if (depth == count - 1) {
            if (autopilot_lines_compatible(&here[chain[depth]], &next[c]) && with < best)
                best = (int)with;
            return;
        }
        for (int a = 0; a < NS; a++) {
            if (next[a].point_count == 0) continue;
            if (!autopilot_lines_compatible(&here[chain[depth]], &next[a])) continue;
            chain[depth + 1] = a;
            walk(depth + 1, with);
        }
    };
    walk(0, 0);
    return best;
}

TEST_F(Analysis, CostTablesAgainstEnumeration)
{
    std::mt19937 rng(1234);
    static int D[NS][NS];
    int chains = 0, none = 0; // both must occur for the comparison to mean something
    for (int trial = 0; trial < 24; trial++) {
        int F = 1 + (int)(rng() % 3), N = 1 + (int)(rng() % 3) + (trial % 2); // 2..6 segments
        layout(F, N);
        std::vector<int> lines(F + N);
        for (int S = 0; S < F + N; S++) {
            lines[S] = 1 + (int)(rng() % 6);
            for (int i = 0; i < lines[S]; i++) {
                // All on circles near 100 ft: about half of the pairs are compatible.
                float r = 100 + (float)(rng() % 9) - 4, a0 = 0.1f * (float)(rng() % 5);
                arc_line(&autopilot_segment_slots(S)[i], r, a0, 20 + (float)(rng() % 20),
                         (int)(rng() % 9), 300 + (int)(rng() % 400), (int)(rng() % 3));
            }
        }
        for (int rule = 0; rule < 4; rule++) {
            for (auto run :
                 {std::make_pair(0, F + N), std::make_pair(F, N), std::make_pair(0, F)}) {
                unsigned char *choices = autopilot_choice_tables_new(run.second);
                autopilot_transition_costs(choices, D, run.first, run.second, rule);
                int L0 = lines[autopilot_slot_segment(run.first)];
                int L1 = lines[autopilot_slot_segment(run.first + run.second)];
                for (int r = 0; r < L0; r++)
                    for (int c = 0; c < L1; c++, (D[r][c] < LINE_NO_CHAIN ? chains : none)++)
                        ASSERT_EQ(D[r][c], brute_cost(run.first, run.second, rule, r, c))
                            << trial << " rule " << rule << " run " << run.first << "+"
                            << run.second << " (" << r << ", " << c << ")";
                free(choices);
            }
        }
        autopilot_analyze_lines(); // the whole analysis on the same tables (sanitizers)
        autopilot_line_slots_free();
    }
    EXPECT_GT(chains, 200);
    EXPECT_GT(none, 200);
}

TEST_F(Analysis, BestSequenceCycleAndPath)
{
    // Two first-lap segments, two normal-lap ones; each has a slow and a fast line on one
    // circle, all compatible: the fast lines win everywhere.
    layout(2, 2);
    for (int S = 0; S < 4; S++) {
        arc_line(&autopilot_segment_slots(S)[0], 100, 0, 30, 6, 500);
        arc_line(&autopilot_segment_slots(S)[1], 100, 0, 30, 6, 400);
    }
    g_verbosity = 0;
    autopilot_analyze_lines();
    int *seq = g_best_line_sequences;
    for (int S = 0; S < 4; S++)
        EXPECT_EQ(seq[S], autopilot_segment_slots(S)[1].line_id) << S;
    // Under 5 tests a line never enters the sequences, even on the cheapest chain.
    autopilot_segment_slots(3)[1].tested = 4;
    autopilot_segment_slots(3)[1].sum_seg_ticks = 4;
    autopilot_analyze_lines();
    EXPECT_EQ(seq[3], autopilot_segment_slots(3)[0].line_id) << "rule 0 now avoids it";
    int *seq2 = g_best_line_sequences + 2 * 4;
    EXPECT_EQ(seq2[3], 0) << "rule 2 still rides it (4 tests), but it is not named";
    EXPECT_EQ(seq2[2], autopilot_segment_slots(2)[1].line_id);
}

TEST_F(Analysis, NoCompatibleSuccessor)
{
    layout(1, 2);
    arc_line(&autopilot_segment_slots(0)[0], 100, 0, 30, 6, 500);
    arc_line(&autopilot_segment_slots(1)[0], 100, 0, 30, 6, 500);
    arc_line(&autopilot_segment_slots(2)[0], 110, 0, 30, 6, 500); // on another circle
    static int D[NS][NS];
    unsigned char *choices = autopilot_choice_tables_new(2);
    autopilot_transition_costs(choices, D, 1, 2, 0);
    for (int r = 0; r < NS; r++)
        for (int c = 0; c < NS; c++)
            ASSERT_EQ(D[r][c], LINE_NO_CHAIN);
    free(choices);
    autopilot_analyze_lines();
    // No normal-lap cycle: its entries are 0 (the first lap still has its path).
    for (int m = 0; m < 3; m++)
        for (int S = 1; S < 3; S++)
            EXPECT_EQ(g_best_line_sequences[m * 3 + S], 0) << m << " " << S;
}

// The robots' pick runs 8 steps; on a track of one first-lap and one normal-lap segment the run
// wraps round the normal lap 7 times (run under the sanitizers).
TEST_F(Analysis, EightStepRunOnATwoGateTrack)
{
    layout(1, 1);
    for (int i = 0; i < NS; i++) {
        arc_line(&autopilot_segment_slots(0)[i], 100 + 0.05f * i, 0, 30, 5 + i % 3, 500 + i);
        arc_line(&autopilot_segment_slots(1)[i], 100 - 0.05f * i, 0.2f, 30, 5, 600 - i);
    }
    static int D[NS][NS];
    unsigned char *choices = autopilot_choice_tables_new(AUTOPILOT_PICK_SEGMENTS);
    autopilot_transition_costs(choices, D, 0, AUTOPILOT_PICK_SEGMENTS, 0);
    free(choices);
    // Segment 0 then seven turns of the normal lap's one segment.
    for (int r = 0; r < NS; r += 11)
        for (int c = 0; c < NS; c += 11)
            EXPECT_LT(D[r][c], LINE_NO_CHAIN);
}

} // namespace
