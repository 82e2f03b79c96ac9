// terrain_metric.cpp -- the level-of-detail error metric, computed in budgeted slices
//
// Every quadtree node gets a value (a squared distance in feet): the mesh refines a node while
// the camera is horizontally closer than its square root. The value is the node's deviation from
// its two-triangle approximation in threshold units plus half its diagonal, raised so that no
// node refines later than its children or the finer neighbours of its children (the mesh stays
// restricted and crack-free). A pass fills lod_error_next from the finest level up and swaps it
// into lod_error when complete, so the mesh always reads a whole set of values. The position in
// the pass is kept in the record so that a frame's budget can stop it after any scan line.

#include "world/terrain/terrain_local.h"

#include <math.h>
#include <stdint.h>

enum { TRIANGLE_START_COST = 10 };

// Offsets, in finer nodes, of the 8 nodes that border a node's 2 x 2 children block.
static const int CHILD_NEIGHBOURS[8][2] = {{0, -1}, {1, -1}, {2, 0},  {2, 1},
                                           {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};

// Right-angle corner of one of a node's two triangles and the steps (+-1) to its other corners.
struct MetricTriangle {
    int ci, cj, di, dj;
};

static MetricTriangle metric_triangle(int a, int b, int c0, int c1, int r0, int r1, int phase)
{
    // Same parity: the diagonal joins (c1, r0) and (c0, r1), leaving the right angles at
    // (c0, r0) and (c1, r1); otherwise at (c1, r0) and (c0, r1).
    if (((a ^ b) & 1) == 0)
        return phase == 0 ? MetricTriangle{c0, r0, 1, 1} : MetricTriangle{c1, r1, -1, -1};
    return phase == 0 ? MetricTriangle{c1, r0, -1, 1} : MetricTriangle{c0, r1, 1, -1};
}

// Largest |height - plane| over line m (samples k = 0 .. s - m) of a triangle of side s.
static float scan_line(const TerrainField *t, const MetricTriangle &tri, int s, int m)
{
    int n = t->samples_per_side;
    const float *h = t->heights;
    float h0 = h[(size_t)tri.cj * n + tri.ci];
    float h1 = h[(size_t)tri.cj * n + tri.ci + s * tri.di];
    float h2 = h[(size_t)(tri.cj + s * tri.dj) * n + tri.ci];
    float gu = (h1 - h0) / (float)s, gw = (h2 - h0) / (float)s;
    int j = tri.cj + m * tri.dj;
    float row_base = h0 + gw * (float)m;
    float worst = 0;
    for (int k = 0; k <= s - m; k++) {
        float plane = row_base + gu * (float)k;
        float d = fabsf(h[(size_t)j * n + tri.ci + k * tri.di] - plane);
        if (d > worst) worst = d;
    }
    return worst;
}

// The value of node (L, a, b) once its deviation is known (its finer level is complete).
static float node_value(const TerrainField *t, int level, int a, int b, float deviation)
{
    float ws = t->world_size;
    float k = deviation / t->lod_threshold + 0.70710678f * (ws / (float)(1 << level));
    k *= k;
    if (level == t->log2_tiles) return k;
    const float *next = t->lod_error_next;
    int side = 1 << (level + 1);
    float o = 0;
    for (const int *off : CHILD_NEIGHBOURS) {
        int ca = 2 * a + off[0], cb = 2 * b + off[1];
        if (ca < 0 || cb < 0 || ca >= side || cb >= side) continue;
        float v = next[terrain_node_index(level + 1, ca, cb)];
        if (v > o) o = v;
    }
    float p = sqrtf(o) + (ws / (float)side) * 3.1622777f * 0.5004883f;
    float m = p * p;
    for (int dz = 0; dz < 2; dz++)
        for (int dx = 0; dx < 2; dx++) {
            float v = next[terrain_node_index(level + 1, 2 * a + dx, 2 * b + dz)];
            if (v > m) m = v;
        }
    return k > m ? k : m;
}

// Saves where the pass stands; the next call resumes at line `step`.
static void metric_save(TerrainField *t, int level, int row, int column, int phase, int step,
                        float worst, long long budget)
{
    t->metric_level = level;
    t->metric_row = row;
    t->metric_column = column;
    t->metric_phase = phase;
    t->metric_step = step;
    t->metric_max = worst;
    t->metric_budget = (int)budget;
}

static void metric_finish(TerrainField *t)
{
    t->metric_done = -t->metric_done;
    metric_save(t, t->log2_tiles, 0, 0, 0, 0, 0, 0);
    float *swap = t->lod_error;
    t->lod_error = t->lod_error_next;
    t->lod_error_next = swap;
}

int terrain_update_lod_metric(TerrainField *t, int budget)
{
    if (!t->lod_error || !t->lod_error_next) return 1;
    if (t->metric_done >= 0) {
        if (t->metric_done == t->change_counter) return 1;
        t->metric_done = -t->change_counter;
        metric_save(t, t->log2_tiles, 0, 0, 0, 0, 0, budget);
    }
    long long left = budget;
    int n = t->log2_tiles, wide = 2 << n; // 2W
    int level = t->metric_level, row = t->metric_row, column = t->metric_column;
    int phase = t->metric_phase, step = t->metric_step;
    float worst = t->metric_max;
    for (; level >= 0; level--, row = 0) {
        int f = wide >> (level + 1), s = 2 * f, side = 1 << level;
        for (; row < side; row++, column = 0) {
            for (; column < side; column++, phase = 0, worst = 0) {
                int c0 = 2 * column * f, r0 = 2 * row * f;
                for (; phase < 2; phase++, step = 0) {
                    MetricTriangle tri =
                        metric_triangle(column, row, c0, c0 + s, r0, r0 + s, phase);
                    if (step == 0) left -= TRIANGLE_START_COST;
                    for (; step <= s; step++) {
                        float d = scan_line(t, tri, s, step);
                        if (d > worst) worst = d;
                        left -= s - step - 1;
                        if (left < 0) {
                            metric_save(t, level, row, column, phase, step + 1, worst, left);
                            return 0;
                        }
                    }
                }
                t->lod_error_next[terrain_node_index(level, column, row)] =
                    node_value(t, level, column, row, worst);
            }
        }
    }
    metric_finish(t);
    return 1;
}
