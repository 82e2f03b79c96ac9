// contact_terrain.cpp -- terrain triangle scans, wheel contact joints, tile friction and rolling
//
// Runs for both wheels of every simulated bike every tick: no allocation; the tile curves are
// read in place. The scan visits every sample cell the body's reach overlaps; each cell's two
// triangles get the torus or sphere test of penetrate.cpp and the deepest result is kept.
#include "bike/contact_terrain.h"

#include "bike/fvec_local.h"
#include "bike/penetrate.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <string.h>

static const float MAX_CELL_INDEX = 1073741824.0f; // 2^30: beyond this no cell is scanned
static const float NORMAL_FLAT = 1.0f / 1024.0f;   // squared length of a usable direction
static const float SPHERE_SPRING = 2500, SPHERE_DAMPER = 250; // lbf/ft, lbf*s/ft

struct CellRange {
    int ix0, ix1, iz0, iz1; // inclusive
};

// What is pressed into the ground: a torus (wheel) or a sphere.
struct Probe {
    int torus;
    float O[3], A[3]; // centre; unit axle (torus only)
    float R, r;       // ring and tube radius; a sphere uses r only
};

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

static int scan_deepest(const TerrainField *t, const Probe *p, float point[3], float normal[3],
                        float *depth)
{
    CellRange cells;
    if (!cell_range(t, p->O, p->torus ? p->R + p->r : p->r, &cells)) return 0;
    float kept = 0, kept_P[3] = {0, 0, 0}, kept_n[3] = {0, 1, 0};
    for (int iz = cells.iz0; iz <= cells.iz1; iz++)
        for (int ix = cells.ix0; ix <= cells.ix1; ix++)
            for (int k = 0; k < 2; k++) {
                float tri[3][3], P[3], n[3];
                cell_triangle(t, ix, iz, k, tri);
                float d = probe_triangle(p, P, n, tri, 0);
                if (d > kept) { // ties keep the first found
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

static void contact_fill(dContact *c, const float point[3], const float normal[3], float depth)
{
    memset(c, 0, sizeof *c);
    for (int k = 0; k < 3; k++) {
        c->geom.pos[k] = point[k];
        c->geom.normal[k] = normal[k];
    }
    c->geom.depth = depth;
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
    if (!collide_wheel_terrain(terrain, wheel, point, normal, &depth)) {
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
    if (!collide_sphere_terrain(terrain, centre, radius, point, normal, &depth)) return 0;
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
