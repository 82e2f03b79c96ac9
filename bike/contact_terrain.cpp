// contact_terrain.cpp -- terrain triangle scans, wheel contact joints, tile friction and rolling
//
// Runs for both wheels of every simulated bike every tick: no allocation; the tile curves are
// read in place. The scan visits every sample cell the body's reach overlaps; each cell's two
// triangles get the torus or sphere test of penetrate.cpp and the deepest result is kept.
//
// Culling is exact: a scan or a triangle is skipped only where the penetration test could give
// nothing but a depth <= 0 (the probe's centre above every vertex involved, and the probe's
// reach clear of them by CULL_MARGIN plus a few float steps of the coordinates). A centre at or
// below a vertex is never culled: those are the sunk cases with their own answers.
//
// The deepest scans are pure functions of the probe and the field, so a scan pass may run them
// ahead on other threads (TerrainMemo) and the serial contact code takes the results in order.
#include "bike/contact_terrain.h"

#include "bike/fvec.h"
#include "bike/penetrate.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <string.h>

static const float MAX_CELL_INDEX = 1073741824.0f; // 2^30: beyond this no cell is scanned
static const float NORMAL_FLAT = 1.0f / 1024.0f;   // squared length of a usable direction
static const float SPHERE_SPRING = 2500, SPHERE_DAMPER = 250; // lbf/ft, lbf*s/ft
static const float CULL_MARGIN = 1.0f / 64;                   // ft of slack in every cull test
static const float CULL_ULPS = 1.0f / 262144;                 // 2^-18 of the largest coordinate

struct CellRange {
    int ix0, ix1, iz0, iz1; // inclusive
};

// What is pressed into the ground: a torus (wheel) or a sphere. Compared byte for byte as a
// memo key, so it has no padding and every field is always written.
struct Probe {
    int torus;
    float O[3], A[3]; // centre; unit axle (torus only)
    float R, r;       // ring and tube radius; a sphere uses r only
};
static_assert(sizeof(Probe) == 9 * sizeof(float), "Probe is a padding-free memo key");

struct MemoEntry {
    const TerrainField *field;
    Probe probe;
    int hit;
    float point[3], normal[3], depth;
};

struct TerrainMemo {
    MemoEntry entry[TERRAIN_MEMO_SCANS];
    int count; // entries recorded
    int next;  // the next entry a replay compares against
};

enum { MEMO_OFF, MEMO_RECORD, MEMO_REPLAY };

struct MemoUse {
    TerrainMemo *memo; // null: scans run plainly
    int mode;
};

static int s_culling = 1;           // 0 only for tests and benchmarks
static thread_local MemoUse t_memo; // this thread's record or replay

// The cells whose squares meet the body's reach around c; 0 for a position that is not
// finite or lies beyond any cell index (nothing there can be turned into an index).
static int cell_range(const TerrainField *t, const float c[3], float reach, CellRange *out)
{
    float S = t->spacing;
    float lo_x = (c[0] - reach) / S, hi_x = (c[0] + reach) / S;
    float lo_z = (c[2] - reach) / S, hi_z = (c[2] + reach) / S;
    const float v[4] = {lo_x, hi_x, lo_z, hi_z};
    for (float x : v)
        if (!(fabsf(x) < MAX_CELL_INDEX)) return 0;
    out->ix0 = (int)floorf(lo_x);
    out->ix1 = (int)ceilf(hi_x) - 1;
    out->iz0 = (int)floorf(lo_z);
    out->iz1 = (int)ceilf(hi_z) - 1;
    return out->ix0 <= out->ix1 && out->iz0 <= out->iz1;
}

static int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static void grid_vertex(const TerrainField *t, int ix, int iz, float out[3])
{
    int N = t->samples_per_side;
    out[0] = (float)ix * t->spacing;
    out[1] = t->heights[clamp_int(iz, 0, N - 1) * N + clamp_int(ix, 0, N - 1)];
    out[2] = (float)iz * t->spacing;
}

// Triangle k (0 or 1) of cell (ix, iz), vertices in the order that makes its normal point up.
static void cell_triangle(const TerrainField *t, int ix, int iz, int k, float tri[3][3])
{
    static const int same[2][3][2] = {{{0, 0}, {0, 1}, {1, 1}}, {{1, 1}, {1, 0}, {0, 0}}};
    static const int mixed[2][3][2] = {{{0, 0}, {0, 1}, {1, 0}}, {{1, 1}, {1, 0}, {0, 1}}};
    const int(*corner)[2] = ((ix ^ iz) & 1) == 0 ? same[k] : mixed[k];
    for (int v = 0; v < 3; v++)
        grid_vertex(t, ix + corner[v][0], iz + corner[v][1], tri[v]);
}

static float probe_triangle(const Probe *p, float P[3], float n[3], const float tri[3][3],
                            int first_hit)
{
    if (!p->torus) return sphere_triangle_penetration(P, n, p->O, p->r, tri);
    if (first_hit) return torus_triangle_first_hit(P, n, p->O, p->A, p->R, p->r, tri);
    return torus_triangle_penetration(P, n, p->O, p->A, p->R, p->r, tri);
}

// A downward normal from an edge or vertex is laid flat, or made straight up when it has
// hardly any horizontal part; then it is made unit length.
static void normal_repair(float n[3])
{
    if (n[1] < 0) {
        if (n[0] * n[0] + n[2] * n[2] >= NORMAL_FLAT) {
            n[1] = 0;
        } else {
            n[0] = 0, n[1] = 1, n[2] = 0;
        }
    }
    float l = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(l > 0)) {
        n[0] = 0, n[1] = 1, n[2] = 0;
        return;
    }
    for (int k = 0; k < 3; k++)
        n[k] /= l;
}

// Plain comparisons (fmaxf is a library call here): with a NaN height the triangle's own test
// could only give NaN, never a kept depth, so whichever value a NaN leaves is as good.
static float max2(float a, float b)
{
    return a > b ? a : b;
}

static float min2(float a, float b)
{
    return a < b ? a : b;
}

// Slack for the cull tests at the probe's position: the penetration tests round at the scale of
// the coordinates, far from the origin more than CULL_MARGIN.
static float cull_slack(const Probe *p)
{
    float m = max2(fabsf(p->O[0]), max2(fabsf(p->O[1]), fabsf(p->O[2])));
    return CULL_MARGIN + m * CULL_ULPS;
}

// The highest vertex of the cells (edge heights continue beyond the field).
static float cells_top(const TerrainField *t, const CellRange *c)
{
    int N = t->samples_per_side;
    int x0 = clamp_int(c->ix0, 0, N - 1), x1 = clamp_int(c->ix1 + 1, 0, N - 1);
    int z0 = clamp_int(c->iz0, 0, N - 1), z1 = clamp_int(c->iz1 + 1, 0, N - 1);
    float top = -INFINITY;
    for (int iz = z0; iz <= z1; iz++) {
        const float *row = t->heights + (size_t)iz * N;
        for (int ix = x0; ix <= x1; ix++)
            top = max2(top, row[ix]);
    }
    return top;
}

// Squared distance from X to the box holding the triangle, across (x, z) only and in all three.
static void box_distance2(const float tri[3][3], const float X[3], float *across, float *all)
{
    float d2[3];
    for (int k = 0; k < 3; k++) {
        float lo = min2(tri[0][k], min2(tri[1][k], tri[2][k]));
        float hi = max2(tri[0][k], max2(tri[1][k], tri[2][k]));
        float d = X[k] < lo ? lo - X[k] : (X[k] > hi ? X[k] - hi : 0);
        d2[k] = d * d;
    }
    *across = d2[0] + d2[2];
    *all = *across + d2[1];
}

// How far across (x, z) from a torus's centre the tyre reaches at heights up to top: ring points
// at least H = O.y - top - r below the centre lie within sqrt(R^2 - H^2) of its vertical line.
// The whole reach R + r when the centre is not that high.
static float torus_reach_across(const Probe *p, float top, float slack)
{
    float H = p->O[1] - top - p->r - slack;
    if (!(H > 0)) return p->R + p->r + slack;
    float w2 = p->R * p->R - H * H;
    return (w2 > 0 ? sqrtf(w2) : 0) + p->r + slack;
}

// 1 when all three vertices lie beyond half ft from the probe's centre along the unit u, on one
// side.
static int beside_slab(const Probe *p, const float tri[3][3], const float u[3], float half)
{
    int under = 0, over = 0;
    for (int v = 0; v < 3; v++) {
        float a = (tri[v][0] - p->O[0]) * u[0] + (tri[v][1] - p->O[1]) * u[1] +
                  (tri[v][2] - p->O[2]) * u[2];
        under += a < -half;
        over += a > half;
    }
    return under == 3 || over == 3;
}

// 1 when the tyre cannot reach the triangle through its plane. With h the centre's height over
// the plane (unit normal n) and s = |A x n|, the wheel's disc comes down to h - R s: above r
// there is a gap. Otherwise only disc points with phi within phi0 of the lowest ring point come
// within r of the plane (cos phi0 = (h - r) / (R s)), and those lie within R sin phi0 along the
// ring's tangent there: a triangle beyond that (plus r) on one side is out of reach.
static int torus_clear_of_plane(const Probe *p, const float tri[3][3], float slack)
{
    float e1[3], e2[3], N[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = tri[1][k] - tri[0][k];
        e2[k] = tri[2][k] - tri[0][k];
    }
    N[0] = e1[1] * e2[2] - e1[2] * e2[1];
    N[1] = e1[2] * e2[0] - e1[0] * e2[2];
    N[2] = e1[0] * e2[1] - e1[1] * e2[0];
    float NN = N[0] * N[0] + N[1] * N[1] + N[2] * N[2];
    if (!(NN > 0)) return 0;
    float inv = 1 / sqrtf(NN), n[3] = {N[0] * inv, N[1] * inv, N[2] * inv};
    float h =
        (p->O[0] - tri[0][0]) * n[0] + (p->O[1] - tri[0][1]) * n[1] + (p->O[2] - tri[0][2]) * n[2];
    float an = p->A[0] * n[0] + p->A[1] * n[1] + p->A[2] * n[2];
    float s2 = 1 - an * an, s = s2 > 0 ? sqrtf(s2) : 0;
    if (h - p->R * s - p->r > slack) return 1;
    if (!(s > 1.0f / 64)) return 0; // a wheel lying flat has no lowest point to speak of
    float c0 = (h - p->r - slack) / (p->R * s);
    float half = (c0 > 0 && c0 < 1 ? p->R * sqrtf(1 - c0 * c0) : p->R) + p->r + slack;
    // wu: in the wheel plane, straight down the plane; t = A x wu along the ring at the bottom
    float wu[3], t[3];
    for (int k = 0; k < 3; k++)
        wu[k] = (p->A[k] * an - n[k]) / s;
    t[0] = p->A[1] * wu[2] - p->A[2] * wu[1];
    t[1] = p->A[2] * wu[0] - p->A[0] * wu[2];
    t[2] = p->A[0] * wu[1] - p->A[1] * wu[0];
    return beside_slab(p, tri, t, half);
}

// 1 when the triangle cannot touch the probe: the centre lies above all three vertices and the
// triangle is beyond the reach (sphere: r; torus: R + r, and across only as far as the tyre
// reaches at the triangle's heights) or, for a torus, wholly on one side of the tyre's slab
// |(X - O).A| <= r. Then every penetration case measures a real gap > r.
static int triangle_culled(const Probe *p, const float tri[3][3], float slack)
{
    float top = max2(tri[0][1], max2(tri[1][1], tri[2][1]));
    if (!(p->O[1] > top + slack)) return 0;
    float across, all;
    box_distance2(tri, p->O, &across, &all);
    if (!p->torus) return all > (p->r + slack) * (p->r + slack);
    float reach = torus_reach_across(p, top, slack);
    if (across > reach * reach) return 1;
    if (beside_slab(p, tri, p->A, p->r + slack)) return 1;
    return torus_clear_of_plane(p, tri, slack);
}

// Every triangle of the cells in order, the deepest kept (ties keep the first found).
static int scan_cells(const TerrainField *t, const Probe *p, const CellRange *cells, float point[3],
                      float normal[3], float *depth)
{
    float kept = 0, kept_P[3] = {0, 0, 0}, kept_n[3] = {0, 1, 0};
    float slack = cull_slack(p);
    for (int iz = cells->iz0; iz <= cells->iz1; iz++)
        for (int ix = cells->ix0; ix <= cells->ix1; ix++)
            for (int k = 0; k < 2; k++) {
                float tri[3][3], P[3], n[3];
                cell_triangle(t, ix, iz, k, tri);
                if (s_culling && triangle_culled(p, tri, slack)) continue;
                float d = probe_triangle(p, P, n, tri, 0);
                if (d > kept) {
                    kept = d;
                    memcpy(kept_P, P, sizeof P);
                    memcpy(kept_n, n, sizeof n);
                }
            }
    if (!(kept > 0)) return 0;
    normal_repair(kept_n);
    memcpy(point, kept_P, sizeof kept_P);
    memcpy(normal, kept_n, sizeof kept_n);
    *depth = kept;
    return 1;
}

// The cells of the probe's reach; with culling, none when the probe's bottom is above every
// vertex there, and for a torus only the cells as far across as the tyre reaches at the
// highest of those vertices (the others' triangles would all be culled).
static int probe_cells(const TerrainField *t, const Probe *p, CellRange *cells)
{
    float reach = p->torus ? p->R + p->r : p->r;
    if (!cell_range(t, p->O, reach, cells)) return 0;
    if (!s_culling) return 1;
    float slack = cull_slack(p), top = cells_top(t, cells);
    if (p->O[1] - reach > top + slack) return 0;
    if (!p->torus) return 1;
    float across = torus_reach_across(p, top, slack);
    CellRange inner;
    if (across >= reach || !cell_range(t, p->O, across, &inner)) return 1;
    *cells = inner;
    return 1;
}

static int scan_plain(const TerrainField *t, const Probe *p, float point[3], float normal[3],
                      float *depth)
{
    CellRange cells;
    if (!probe_cells(t, p, &cells)) return 0;
    return scan_cells(t, p, &cells, point, normal, depth);
}

// A replayed result when the next recorded scan had exactly this field and probe; otherwise -1
// (the caller scans itself, so a replay never changes a result).
static int memo_take(TerrainMemo *m, const TerrainField *t, const Probe *p, float point[3],
                     float normal[3], float *depth)
{
    if (m->next >= m->count) return -1;
    const MemoEntry *e = &m->entry[m->next];
    if (e->field != t || memcmp(&e->probe, p, sizeof *p) != 0) return -1;
    m->next++;
    if (!e->hit) return 0;
    memcpy(point, e->point, sizeof e->point);
    memcpy(normal, e->normal, sizeof e->normal);
    *depth = e->depth;
    return 1;
}

static void memo_put(TerrainMemo *m, const TerrainField *t, const Probe *p, int hit,
                     const float point[3], const float normal[3], float depth)
{
    if (m->count >= TERRAIN_MEMO_SCANS) return; // the rest are scanned again at replay
    MemoEntry *e = &m->entry[m->count++];
    e->field = t;
    e->probe = *p;
    e->hit = hit;
    memcpy(e->point, point, sizeof e->point);
    memcpy(e->normal, normal, sizeof e->normal);
    e->depth = depth;
}

static int scan_deepest(const TerrainField *t, const Probe *p, float point[3], float normal[3],
                        float *depth)
{
    MemoUse use = t_memo;
    if (use.memo && use.mode == MEMO_REPLAY) {
        int r = memo_take(use.memo, t, p, point, normal, depth);
        if (r >= 0) return r;
    }
    if (!use.memo || use.mode != MEMO_RECORD) return scan_plain(t, p, point, normal, depth);
    float P[3] = {0, 0, 0}, n[3] = {0, 1, 0}, d = 0;
    int hit = scan_plain(t, p, P, n, &d);
    memo_put(use.memo, t, p, hit, P, n, d);
    if (hit) {
        memcpy(point, P, sizeof P);
        memcpy(normal, n, sizeof n);
        *depth = d;
    }
    return hit;
}

// The k-th of m offsets visited from the middle outward: h, h+1, h-1, h+2, ... (h = (m-1)/2).
static int middle_out(int k, int m)
{
    int h = (m - 1) / 2;
    return (k & 1) ? h + (k + 1) / 2 : h - k / 2;
}

static int scan_first(const TerrainField *t, const Probe *p, float point[3], float normal[3],
                      float *depth)
{
    CellRange cells;
    if (!cell_range(t, p->O, p->R + p->r, &cells)) return 0;
    int rows = cells.iz1 - cells.iz0 + 1, cols = cells.ix1 - cells.ix0 + 1;
    for (int a = 0; a < rows; a++)
        for (int b = 0; b < cols; b++)
            for (int k = 0; k < 2; k++) {
                float tri[3][3], P[3], n[3];
                cell_triangle(t, cells.ix0 + middle_out(b, cols), cells.iz0 + middle_out(a, rows),
                              k, tri);
                float d = probe_triangle(p, P, n, tri, 1);
                if (d > 0) {
                    normal_repair(n);
                    memcpy(point, P, sizeof P);
                    memcpy(normal, n, sizeof n);
                    *depth = d;
                    return 1;
                }
            }
    return 0;
}

static void wheel_axle_world(const WheelContact *wheel, float out[3])
{
    dVector3 a;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], a);
    float l = (float)sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int k = 0; k < 3; k++)
        out[k] = (float)a[k] / l;
}

static Probe wheel_probe(const WheelContact *wheel)
{
    Probe p;
    p.torus = 1;
    const dReal *pos = dBodyGetPosition(wheel->body);
    for (int k = 0; k < 3; k++)
        p.O[k] = (float)pos[k];
    wheel_axle_world(wheel, p.A);
    p.R = wheel->ring_radius;
    p.r = wheel->tube_radius;
    return p;
}

static Probe sphere_probe(const float centre[3], float radius)
{
    Probe p;
    p.torus = 0;
    for (int k = 0; k < 3; k++) {
        p.O[k] = centre[k];
        p.A[k] = 0;
    }
    p.R = 0;
    p.r = radius;
    return p;
}

// Tile index along one axis for a world coordinate; clamped, so points beyond the field (or
// not finite) take the edge tile.
static int tile_index(const TerrainField *t, float x)
{
    float u = x / t->tile_size;
    float last = (float)((1 << t->log2_tiles) - 1);
    if (!(u >= 0)) u = 0;
    if (u > last) u = last;
    return (int)u;
}

static int tile_under(const TerrainField *t, const float point[3])
{
    int W = 1 << t->log2_tiles;
    return t->tile_map[tile_index(t, point[2]) * W + tile_index(t, point[0])];
}

static float clamp01(float u)
{
    return u < 0 ? 0 : (u > 1 ? 1 : u);
}

// Friction of a tile curve at squared speed s2 (ft^2/s^2), interpolated in the square of the
// speed. A speed of 0 ends the curve.
static float friction_curve(const float value[8], const float speed[8], float s2)
{
    int i = 0;
    while (i < 8 && speed[i] != 0 && !(s2 < speed[i] * speed[i]))
        i++;
    if (i == 0) return value[0];
    if (i == 8 || speed[i] == 0) return value[i - 1];
    float lo = speed[i - 1] * speed[i - 1], hi = speed[i] * speed[i];
    float u = clamp01((s2 - lo) / (hi - lo));
    return value[i - 1] + u * (value[i] - value[i - 1]);
}

// Rolling-resistance pair (a light wheel, a wheel pressed in to its tube radius; lbf) at speed
// q (ft/s), interpolated linearly.
static void roll_curve(const float value[8][2], const float speed[8], float q, float out[2])
{
    int j = 0;
    while (j < 8 && speed[j] != 0 && !(q < speed[j]))
        j++;
    if (j == 0 || j == 8 || speed[j] == 0) {
        int k = j == 0 ? 0 : j - 1;
        out[0] = value[k][0];
        out[1] = value[k][1];
        return;
    }
    float u = clamp01((q - speed[j - 1]) / (speed[j] - speed[j - 1]));
    for (int k = 0; k < 2; k++)
        out[k] = value[j - 1][k] + u * (value[j][k] - value[j - 1][k]);
}

// The contact's first friction direction: across the point's motion, or across the axle when
// the point hardly moves sideways or along. 0 when neither gives a direction.
static int friction_direction(const WheelContact *wheel, FVec n, FVec v, float out[3])
{
    FVec f = cross(n, v);
    if (len2(f) < NORMAL_FLAT) {
        float a[3];
        wheel_axle_world(wheel, a);
        f = cross(n, fv(a));
    }
    if (!(len2(f) > 0)) return 0;
    fv_store(out, f / len(f));
    return 1;
}

static void rolling_resistance(const TerrainField *t, const WheelContact *wheel, int tile, FVec n,
                               float m)
{
    const dReal *lv = dBodyGetLinearVel(wheel->body);
    FVec w = {(float)lv[0], (float)lv[1], (float)lv[2]};
    FVec g = w - n * dot(w, n);
    float q = len(g);
    float ab[2];
    roll_curve(t->roll_resist[tile], t->roll_resist_at[tile], q, ab);
    if (q > 1) // below 1 ft/s the force fades with the speed
        g = g / q;
    FVec force = g * -(ab[0] + (ab[1] - ab[0]) * m);
    dBodyAddForce(wheel->body, force.x, force.y, force.z);
}

// A contact the solver can take: point, normal and depth all finite. A body whose height has
// gone non-finite still finds the ground in its column, at a NaN or infinite point; that
// contact is dropped, never made a joint.
static int contact_finite(const float point[3], const float normal[3], float depth)
{
    for (int k = 0; k < 3; k++)
        if (!isfinite(point[k]) || !isfinite(normal[k])) return 0;
    return isfinite(depth);
}

static void contact_fill(dContact *c, const float point[3], const float normal[3], float depth)
{
    memset(c, 0, sizeof *c);
    for (int k = 0; k < 3; k++) {
        c->geom.pos[k] = point[k];
        c->geom.normal[k] = normal[k];
    }
    c->geom.depth = depth;
}

int terrain_ball_clear(const TerrainField *terrain, const float centre[3], float radius)
{
    if (!s_culling) return 0;
    Probe p = sphere_probe(centre, radius);
    CellRange cells;
    if (!cell_range(terrain, p.O, p.r, &cells)) return 1; // such a scan finds nothing either
    return p.O[1] - p.r > cells_top(terrain, &cells) + cull_slack(&p);
}

size_t terrain_memo_size(void)
{
    return sizeof(TerrainMemo);
}

void terrain_memo_record(TerrainMemo *memo)
{
    if (memo) memo->count = memo->next = 0;
    t_memo.memo = memo;
    t_memo.mode = MEMO_RECORD;
}

void terrain_memo_replay(TerrainMemo *memo)
{
    if (memo) memo->next = 0;
    t_memo.memo = memo;
    t_memo.mode = MEMO_REPLAY;
}

void terrain_memo_stop(void)
{
    t_memo.memo = nullptr;
    t_memo.mode = MEMO_OFF;
}

void contact_terrain_set_culling(int enabled)
{
    s_culling = enabled != 0;
}

int collide_wheel_terrain(const TerrainField *terrain, const WheelContact *wheel, float point[3],
                          float normal[3], float *depth)
{
    Probe p = wheel_probe(wheel);
    return scan_deepest(terrain, &p, point, normal, depth);
}

int collide_wheel_terrain_first(const TerrainField *terrain, const WheelContact *wheel,
                                float point[3], float normal[3], float *depth)
{
    Probe p = wheel_probe(wheel);
    return scan_first(terrain, &p, point, normal, depth);
}

int collide_sphere_terrain(const TerrainField *terrain, const float centre[3], float radius,
                           float point[3], float normal[3], float *depth)
{
    Probe p = sphere_probe(centre, radius);
    return scan_deepest(terrain, &p, point, normal, depth);
}

// In the order of the contact's steps: scan, record, tile friction, softness, friction
// direction, joint, rolling resistance.
int contact_wheel_terrain(const TerrainField *terrain, WheelContact *wheel, float friction_scale)
{
    ContactRecord *rec = &wheel->contact;
    float point[3], normal[3], depth;
    if (!collide_wheel_terrain(terrain, wheel, point, normal, &depth) ||
        !contact_finite(point, normal, depth)) {
        rec->depth = 0;
        return 0;
    }
    dVector3 pv;
    dBodyGetPointVel(wheel->body, point[0], point[1], point[2], pv);
    for (int k = 0; k < 3; k++) {
        rec->point[k] = point[k];
        rec->point_vel[k] = (float)pv[k];
        rec->normal[k] = normal[k];
    }
    rec->depth = depth;
    FVec n = fv(normal), v = fv(rec->point_vel);

    int tile = tile_under(terrain, point);
    float mu = friction_curve(terrain->friction[tile], terrain->friction_at[tile], len2(v)) *
               friction_scale;

    float m = depth / wheel->tube_radius;
    m = m < 1 ? m : 1;
    float m3 = m * m * m;
    float k = 1000 + 24000 * m3, c = 200 + 2300 * m3; // lbf/ft, lbf*s/ft
    float h = (float)g_timestep;
    float cfm = 1 / (h * k + c), erp = h * k * cfm;

    dContact contact;
    contact_fill(&contact, point, normal, depth);
    contact.surface.mode =
        dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;
    float fdir[3];
    if (friction_direction(wheel, n, v, fdir)) {
        contact.surface.mode |= dContactFDir1;
        for (int j = 0; j < 3; j++)
            contact.fdir1[j] = fdir[j];
    }
    contact.surface.mu = mu;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    dJointID joint = dJointCreateContact(g_ode_world, g_contact_group, &contact);
    dJointAttach(joint, wheel->body, 0);
    dJointSetFeedback(joint, &rec->feedback);

    rolling_resistance(terrain, wheel, tile, n, m);
    return 1;
}

int contact_sphere_terrain(const TerrainField *terrain, const float centre[3], float radius,
                           float friction, float friction2, const float direction[3], dBodyID body)
{
    float point[3], normal[3], depth;
    if (!collide_sphere_terrain(terrain, centre, radius, point, normal, &depth) ||
        !contact_finite(point, normal, depth))
        return 0;
    if (!body) return 1;
    float h = (float)g_timestep;
    float cfm = 1 / (h * SPHERE_SPRING + SPHERE_DAMPER), erp = h * SPHERE_SPRING * cfm;
    dContact contact;
    contact_fill(&contact, point, normal, depth);
    contact.surface.mode =
        dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = friction;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    FVec f = cross(fv(normal), fv(direction));
    if (len(f) > 0) {
        contact.surface.mode |= dContactMu2 | dContactFDir1;
        contact.surface.mu2 = friction2;
        f = f / len(f);
        contact.fdir1[0] = f.x;
        contact.fdir1[1] = f.y;
        contact.fdir1[2] = f.z;
    }
    dJointID joint = dJointCreateContact(g_ode_world, g_contact_group, &contact);
    dJointAttach(joint, body, 0);
    return 1;
}
