// terrain_shading.cpp -- per-sample normals and light, reshading, stale marks, shading writers
//
// The ground is lit once per height sample, not per frame. The shading array stores the light
// halved (128 = 1.0) so that over-bright light up to about 2.0 fits a byte. After the ground
// changes, the touched rectangle is reshaded and whatever was drawn from it is marked stale with
// the frame it first went stale, so the drawing can redo the oldest first.

#include "world/terrain/terrain_local.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/files/vfile.h"
#include "foundation/util.h"

enum { LOWRES_CELL = TERRAIN_LOWRES_CELL };

// The 8 neighbours of a sample, counter-clockwise seen from below so that (P[k+1] - P) x
// (P[k] - P) points up on flat ground.
static const int RING[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                               {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};

static void normalise(float v[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
        for (int k = 0; k < 3; k++)
            v[k] /= len;
}

void terrain_sample_normal(const TerrainField *t, int i, int j, float out[3])
{
    float s = t->spacing;
    float p[3] = {(float)i * s, terrain_sample_height(t, i, j), (float)j * s};
    float e[8][3];
    for (int k = 0; k < 8; k++) {
        int ni = i + RING[k][0], nj = j + RING[k][1];
        e[k][0] = (float)ni * s - p[0];
        e[k][1] = terrain_sample_height(t, ni, nj) - p[1];
        e[k][2] = (float)nj * s - p[2];
    }
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float *a = e[(k + 1) & 7], *b = e[k];
        float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                      a[0] * b[1] - a[1] * b[0]};
        normalise(c);
        for (int q = 0; q < 3; q++)
            sum[q] += c[q];
    }
    normalise(sum);
    for (int q = 0; q < 3; q++)
        out[q] = sum[q];
}

void terrain_current_light(TerrainLight *out)
{
    if (g_terrain_hooks.light) {
        g_terrain_hooks.light(out);
        return;
    }
    float r = 1.0f / sqrtf(3.0f);
    *out = TerrainLight{{r, r, r}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, 0};
}

void terrain_shade_sample_lit(const TerrainField *t, int i, int j, const TerrainLight *light,
                              uint8_t out[3])
{
    TerrainLight own;
    if (!light) {
        terrain_current_light(&own);
        light = &own;
    }
    int n = t->samples_per_side;
    i = terrain_clampi(i, 0, n - 1);
    j = terrain_clampi(j, 0, n - 1);
    float nv[3];
    terrain_sample_normal(t, i, j, nv);
    const float *sun = light->sun_vector;
    float l = terrain_clampf(nv[0] * sun[0] + nv[1] * sun[1] + nv[2] * sun[2], 0, 1);
    int shadow = t->shadows ? t->shadows[(size_t)j * n + i] : 0;
    l *= 1.0f - (float)shadow / 255.0f;
    for (int c = 0; c < 3; c++) {
        float v = (light->sun_color[c] * l + light->ambient[c]) * 0.5f * 255.0f;
        // Clamp before the conversion: a bright light must not overflow the integer.
        v = terrain_clampf(v, 0, 255);
        out[c] = (uint8_t)(int)v;
    }
}

void terrain_shade_sample(const TerrainField *t, int i, int j, uint8_t out[3])
{
    terrain_shade_sample_lit(t, i, j, nullptr, out);
}

static void shade_rect(TerrainField *t, int i0, int j0, int i1, int j1, const TerrainLight *light)
{
    int n = t->samples_per_side;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            terrain_shade_sample_lit(t, i, j, light, &t->shading[((size_t)j * n + i) * 3]);
}

void terrain_reshade_rect(TerrainField *t, int i0, int j0, int i1, int j1)
{
    if (!t->shading || !t->heights) return;
    int n = t->samples_per_side;
    i0 = terrain_clampi(i0, 0, n - 1);
    j0 = terrain_clampi(j0, 0, n - 1);
    i1 = terrain_clampi(i1, 0, n - 1);
    j1 = terrain_clampi(j1, 0, n - 1);
    TerrainLight light;
    terrain_current_light(&light);
    shade_rect(t, i0, j0, i1, j1, &light);
    terrain_invalidate_rect(t, i0, j0, i1, j1);
}

void terrain_compute_shading(TerrainField *t, const TerrainLight *light)
{
    int n = t->samples_per_side;
    if (!t->shading) t->shading = (uint8_t *)xmalloc((size_t)n * n * 3);
    TerrainLight own;
    if (!light) {
        terrain_current_light(&own);
        light = &own;
    }
    shade_rect(t, 0, 0, n - 1, n - 1, light);
}

// ---- stale marks ----

static void mark_stale(int *entry, int mark)
{
    if (*entry == 0) *entry = mark;
}

// Blocks and ring slots whose area touches the sample rectangle x0..x1 x z0..z1 (fractions
// allowed, borders included) get the stale mark if they are current.
void terrain_mark_ground_stale(TerrainField *t, float x0, float z0, float x1, float z1)
{
    if (!(x0 <= x1) || !(z0 <= z1)) return;
    int mark = terrain_stale_mark(t);
    int blocks = terrain_blocks_per_side(t);
    if (t->block_state && blocks > 0) {
        float top = (float)blocks;
        int b0 = terrain_clampi((int)floorf(terrain_clampf(x0 / 128.0f, -1, top)), 0, blocks - 1);
        int b1 = terrain_clampi((int)floorf(terrain_clampf(x1 / 128.0f, -1, top)), 0, blocks - 1);
        int r0 = terrain_clampi((int)floorf(terrain_clampf(z0 / 128.0f, -1, top)), 0, blocks - 1);
        int r1 = terrain_clampi((int)floorf(terrain_clampf(z1 / 128.0f, -1, top)), 0, blocks - 1);
        for (int r = r0; r <= r1; r++)
            for (int b = b0; b <= b1; b++)
                mark_stale(&t->block_state[r * blocks + b], mark);
    }
    int first = g_ground_texture_skip < 0 ? 0 : g_ground_texture_skip;
    for (int k = first; k < TERRAIN_RING_LEVELS && k <= t->log2_tiles; k++) {
        float span = (float)(2 << k); // samples per texture
        int sx = terrain_ring_window_start(t, k, t->camera_cell[0]);
        int sz = terrain_ring_window_start(t, k, t->camera_cell[1]);
        for (int r = 0; r < TERRAIN_RING_SIDE; r++) {
            float rz = (float)(sz + r) * span;
            if (z1 < rz || z0 > rz + span) continue;
            for (int c = 0; c < TERRAIN_RING_SIDE; c++) {
                float cx = (float)(sx + c) * span;
                if (x1 >= cx && x0 <= cx + span) mark_stale(&t->ring_dirty[k][r][c], mark);
            }
        }
    }
}

// Every low-detail texture holding a pixel of samples i0..i1 x j0..j1, its border included:
// a sample near a cell edge is also in the neighbour's 64-sample border.
static void invalidate_lowres(TerrainField *t, int i0, int j0, int i1, int j1)
{
    int k = t->lowres_per_side;
    if (!t->lowres_dirty || k <= 0) return;
    for (int r = 0; r < k; r++) {
        int z0 = LOWRES_CELL * r - 64, z1 = z0 + terrain_lowres_size(t, r) - 1;
        if (j1 < z0 || j0 > z1) continue;
        for (int c = 0; c < k; c++) {
            int x0 = LOWRES_CELL * c - 64, x1 = x0 + terrain_lowres_size(t, c) - 1;
            if (i1 < x0 || i0 > x1) continue;
            int bit = r * k + c;
            t->lowres_dirty[bit >> 3] |= (uint8_t)(1 << (bit & 7));
        }
    }
}

void terrain_invalidate_rect(TerrainField *t, int i0, int j0, int i1, int j1)
{
    if (i1 < i0 || j1 < j0) return;
    if (t->render_mode == 1) {
        terrain_mark_ground_stale(t, (float)i0, (float)j0, (float)i1, (float)j1);
    } else if (t->render_mode == 2 || t->render_mode == 3) {
        invalidate_lowres(t, i0, j0, i1, j1);
    }
}

// ---- writers ----

// Writes a binary PNM image (header, then rows) through the safe save; 1 on success.
static int write_pnm(const char *name, const char *magic, int n, const uint8_t *rows,
                     size_t row_bytes, const char *what)
{
    VFile *f = vfile_open(name, "wb");
    if (!f) {
        msg_print("Can't open '%.950s'", name);
        return 0;
    }
    vfile_printf(f, "%s\n%d %d\n255\n", magic, n, n);
    vfile_write(f, rows, row_bytes * n);
    if (!vfile_close(f)) {
        msg_print("Error writing %s '%.900s'", what, name);
        return 0;
    }
    return 1;
}

int terrain_write_shading(const TerrainField *t, const char *name, int halved)
{
    int n = t->samples_per_side;
    size_t bytes = (size_t)n * n * 3;
    uint8_t *out = (uint8_t *)xmalloc(bytes);
    for (size_t k = 0; k < bytes; k++) {
        int v = t->shading[k];
        out[k] = (uint8_t)(halved ? v : (2 * v > 255 ? 255 : 2 * v));
    }
    int ok = write_pnm(name, "P6", n, out, (size_t)n * 3, "shading");
    free(out);
    return ok;
}

int terrain_write_shadows(const TerrainField *t, const char *name)
{
    int n = t->samples_per_side;
    size_t bytes = (size_t)n * n;
    uint8_t *out = (uint8_t *)xmalloc(bytes);
    for (size_t k = 0; k < bytes; k++)
        out[k] = (uint8_t)(255 - (t->shadows ? t->shadows[k] : 0));
    int ok = write_pnm(name, "P5", n, out, (size_t)n, "shadows");
    free(out);
    return ok;
}
