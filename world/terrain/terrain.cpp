// terrain.cpp -- the height field: layout, queries, deformation, housekeeping, release
//
// Every height query of the game follows one rule (terrain_height_at): find the sample cell,
// pick the triangle of the cell's parity split, interpolate its plane. Indices are clamped
// before reading, so outside the field the edge samples continue flat; coordinates are clamped
// to one cell beyond the field first, which gives the same heights and keeps every float-to-int
// conversion defined.

#include "world/terrain/terrain_local.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/util.h"

static TerrainField s_field; // the run's one record

TerrainField *g_terrain = &s_field;
const char *g_track_folder;
TerrainHooks g_terrain_hooks;

float g_ground_detail = 0.125f / 70.0f;
int g_ground_texture_skip = 1;
int g_ground_texture_size = 64;
int g_ground_mipmaps = 1;
int g_terrain_shaders; // g_no_vertex_arrays is the drawing flag of foundation/gl

// The triangle under a point: right-angle corner (ci[0], cj[0]), its neighbour along x
// (ci[1], cj[1]) and along z (ci[2], cj[2]); fu, fw the point's position in the triangle.
struct GroundTriangle {
    int ci[3], cj[3];
    float fu, fw;
};

// Sample-unit coordinate of a world coordinate, clamped to one cell beyond the field.
static float sample_coordinate(const TerrainField *t, float x)
{
    float u = x / t->spacing;
    if (!(u == u)) return 0;
    return terrain_clampf(u, -1.0f, (float)t->samples_per_side);
}

static GroundTriangle ground_triangle(const TerrainField *t, float x, float z)
{
    float u = sample_coordinate(t, x), w = sample_coordinate(t, z);
    int i = (int)floorf(u), j = (int)floorf(w);
    float fu = u - (float)i, fw = w - (float)j;
    int c0 = i, c1 = i + 1;
    if (((i ^ j) & 1) == 0) {
        fu = 1.0f - fu;
        c0 = i + 1;
        c1 = i;
    }
    GroundTriangle tri;
    if (fu + fw <= 1.0f) {
        tri = {{c0, c1, c0}, {j, j, j + 1}, fu, fw};
    } else {
        tri = {{c1, c0, c1}, {j + 1, j + 1, j}, 1.0f - fu, 1.0f - fw};
    }
    return tri;
}

float terrain_height_at(const TerrainField *t, float x, float z)
{
    GroundTriangle tri = ground_triangle(t, x, z);
    float h0 = terrain_sample_height(t, tri.ci[0], tri.cj[0]);
    float h1 = terrain_sample_height(t, tri.ci[1], tri.cj[1]);
    float h2 = terrain_sample_height(t, tri.ci[2], tri.cj[2]);
    return h0 + (h1 - h0) * tri.fu + (h2 - h0) * tri.fw;
}

void terrain_triangle_normal_at(const TerrainField *t, float x, float z, float out[3])
{
    GroundTriangle tri = ground_triangle(t, x, z);
    float s = t->spacing;
    float h0 = terrain_sample_height(t, tri.ci[0], tri.cj[0]);
    float e1[3] = {(float)(tri.ci[1] - tri.ci[0]) * s,
                   terrain_sample_height(t, tri.ci[1], tri.cj[1]) - h0, 0};
    float e2[3] = {0, terrain_sample_height(t, tri.ci[2], tri.cj[2]) - h0,
                   (float)(tri.cj[2] - tri.cj[0]) * s};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                  e1[0] * e2[1] - e1[1] * e2[0]};
    float sign = n[1] < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 3; k++)
        out[k] = n[k] * sign;
}

int terrain_tile_at(const TerrainField *t, float x, float z)
{
    int w = terrain_tiles_per_side(t);
    float u = sample_coordinate(t, x) * 0.5f, v = sample_coordinate(t, z) * 0.5f;
    int a = terrain_clampi((int)floorf(u), 0, w - 1), b = terrain_clampi((int)floorf(v), 0, w - 1);
    return t->tile_map[(size_t)b * w + a];
}

// First point whose abscissa is 0 or above x (TERRAIN_CURVE_POINTS when none).
static int curve_point_after(const float *at, float x)
{
    int i = 0;
    while (i < TERRAIN_CURVE_POINTS && at[i] != 0 && !(at[i] > x))
        i++;
    return i;
}

float terrain_friction_eval(const TerrainField *t, int tile, float speed)
{
    const float *at = t->friction_at[tile], *f = t->friction[tile];
    int i = curve_point_after(at, speed);
    if (i == 0) return f[0];
    if (i == TERRAIN_CURVE_POINTS || at[i] == 0) return f[i - 1];
    float a0 = at[i - 1] * at[i - 1], a1 = at[i] * at[i];
    float u = terrain_clampf((speed * speed - a0) / (a1 - a0), 0, 1);
    return f[i - 1] + u * (f[i] - f[i - 1]);
}

void terrain_roll_resist_eval(const TerrainField *t, int tile, float speed, float out[2])
{
    const float *at = t->roll_resist_at[tile];
    const float(*r)[2] = t->roll_resist[tile];
    int i = curve_point_after(at, speed);
    if (i == 0 || i == TERRAIN_CURVE_POINTS || at[i] == 0) {
        int k = i == 0 ? 0 : i - 1;
        out[0] = r[k][0];
        out[1] = r[k][1];
        return;
    }
    float u = terrain_clampf((speed - at[i - 1]) / (at[i] - at[i - 1]), 0, 1);
    for (int c = 0; c < 2; c++)
        out[c] = r[i - 1][c] + u * (r[i][c] - r[i - 1][c]);
}

// ---- deformation ----

// The samples from floor(u) - m + lo to floor(u) + m of one axis that lie in the field, m =
// ceil(r): worked out in double and clamped before any conversion, so a huge radius or a far
// point gives a short or empty range instead of an overflowing one. Empty when *first > *last.
static void square_range(const TerrainField *t, float u, float r, int lo, int *first, int *last)
{
    double base = floor((double)u), m = ceil((double)r), top = t->samples_per_side - 1;
    double a = base - m + lo, b = base + m;
    if (b < 0 || a > top) {
        *first = 1;
        *last = 0;
        return;
    }
    *first = (int)(a < 0 ? 0 : a);
    *last = (int)(b > top ? top : b);
}

// Adds d * smoothstep weight to the samples of the square around (u, w) that lie in the field.
static void deform_square(TerrainField *t, float u, float w, float big_r, float d)
{
    int n = t->samples_per_side, i0, i1, j0, j1;
    square_range(t, u, big_r, 1, &i0, &i1);
    square_range(t, w, big_r, 1, &j0, &j1);
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            float du = u - (float)i, dw = w - (float)j;
            float dist = sqrtf(du * du + dw * dw);
            float s = dist / big_r;
            float weight = dist > big_r ? 0 : 2 * s * s * s - 3 * s * s + 1;
            float &h = t->heights[(size_t)j * n + i];
            h += d * weight;
            t->modified = 1;
            if (h > t->max_height) t->max_height = h;
            if (h < t->min_height) t->min_height = h;
        }
    }
}

void terrain_deform(TerrainField *t, float x, float z, float r, float d)
{
    if (d == 0 || !t->heights) return;
    if (!isfinite(x) || !isfinite(z) || !isfinite(r) || !isfinite(d)) return;
    float u = x / t->spacing, w = z / t->spacing, big_r = r / t->spacing;
    if (!isfinite(u) || !isfinite(w) || !isfinite(big_r)) return;
    if (!t->deformation_off && big_r > 0) deform_square(t, u, w, big_r, d);
    int i0, i1, j0, j1;
    square_range(t, u, big_r, 0, &i0, &i1);
    square_range(t, w, big_r, 0, &j0, &j1);
    if (i0 <= i1 && j0 <= j1) terrain_reshade_rect(t, i0, j0, i1, j1);
    t->change_counter++;
}

// ---- housekeeping ----

void terrain_update_step(TerrainField *t)
{
    if (!t->heights) return;
    terrain_update_lod_metric(t, TERRAIN_METRIC_BUDGET_FRAME);
    if (g_terrain_hooks.upload_shading && (t->render_mode == 2 || t->render_mode == 3))
        g_terrain_hooks.upload_shading(t, 1);
}

void terrain_update_flush(TerrainField *t)
{
    if (!t->heights) return;
    while (!terrain_update_lod_metric(t, 0x7fffffff)) {
    }
    if (g_terrain_hooks.upload_shading && (t->render_mode == 2 || t->render_mode == 3))
        g_terrain_hooks.upload_shading(t, 1);
    t->camera_cell[0] = TERRAIN_CAMERA_CELL_NONE;
    t->camera_cell[1] = TERRAIN_CAMERA_CELL_NONE;
}

// ---- release ----

static void free_decal_lists(TerrainField *t)
{
    grow_array_free(&t->decals);
    for (GrowArray &cell : t->decal_cells)
        grow_array_free(&cell);
    grow_array_free(&t->decal_scratch_a);
    grow_array_free(&t->decal_scratch_b);
}

void terrain_free(TerrainField *t)
{
    if (g_terrain_hooks.release_textures && t->render_mode != 0)
        g_terrain_hooks.release_textures(t);
    void *owned[] = {t->heights,      t->lod_error,   t->lod_error_next, t->lowres_textures,
                     t->shading,      t->shadows,     t->tile_map,       t->split_bits,
                     t->lowres_dirty, t->block_state, t->block_colour,   t->scratch};
    for (void *p : owned)
        free(p);
    free_decal_lists(t);
    memset(t, 0, sizeof *t);
    t->texture_size = 128;
    t->camera_cell[0] = TERRAIN_CAMERA_CELL_NONE;
    t->camera_cell[1] = TERRAIN_CAMERA_CELL_NONE;
}
