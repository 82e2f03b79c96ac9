// terrain_local.h -- helpers shared by the terrain's own files
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/vokl.h"
#include "world/terrain/terrain.h"

inline int terrain_clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

inline float terrain_clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// W, tiles per side.
inline int terrain_tiles_per_side(const TerrainField *t)
{
    return 1 << t->log2_tiles;
}

enum {
    TERRAIN_LOWRES_CELL = 384,  // samples of a low-detail shading texture without its border
    TERRAIN_LOWRES_BORDER = 64, // samples of the neighbours' cells on each side
    TERRAIN_LOWRES_MAX = 512,   // largest low-detail texture edge
    TERRAIN_BLOCK_TILES = 64,   // tiles per side of a level-6 block texture
    TERRAIN_BLOCK_LEVEL = 6,    // the texture level of the blocks
};

// B, level-6 blocks per side: at least 1, a small field's one block reaching past its edge.
inline int terrain_blocks_per_side(const TerrainField *t)
{
    int b = terrain_tiles_per_side(t) / TERRAIN_BLOCK_TILES;
    return b < 1 ? 1 : b;
}

// K, low-detail shading textures per side, at least 1.
inline int terrain_lowres_count(const TerrainField *t)
{
    int k = (((2 << t->log2_tiles) >> 7) + 2) / 3;
    return k < 1 ? 1 : k;
}

// Edge in pixels of low-detail texture column (or row) c: the smallest power of two holding its
// cell and borders, at most 512.
inline int terrain_lowres_size(const TerrainField *t, int c)
{
    int need = (2 << t->log2_tiles) - TERRAIN_LOWRES_CELL * c + 2 * TERRAIN_LOWRES_BORDER, s = 1;
    while (s < need && s < TERRAIN_LOWRES_MAX)
        s <<= 1;
    return s;
}

// Sample cell of a camera coordinate: x / S clamped to a band one field wide around the field
// (non-finite as 0) so the floor always converts.
inline int terrain_camera_cell_of(const TerrainField *t, float x)
{
    float u = x / t->spacing;
    if (!(u == u)) u = 0;
    float span = (float)(t->samples_per_side - 1);
    u = u < -span ? -span : u > 2 * span ? 2 * span : u;
    return (int)floorf(u);
}

// Window start, in textures, of ring level k around a camera cell (one axis).
inline int terrain_ring_window_start(const TerrainField *t, int k, int cell)
{
    if (k > t->log2_tiles) return 0; // coarser than the field: one texture, never used
    int hi = (1 << (t->log2_tiles - k)) - 4;
    int start = ((cell - (1 << k)) >> (k + 1)) - 1;
    return terrain_clampi(start, 0, hi < 0 ? 0 : hi);
}

// Textures per side at ring level k (2^(n-k)); window slots at or past it lie outside the field.
inline int terrain_ring_textures(const TerrainField *t, int k)
{
    return k > t->log2_tiles ? 1 : 1 << (t->log2_tiles - k);
}

// Quadtree nodes of all levels 0..n: (4^(n+1) - 1) / 3.
inline size_t terrain_node_count(int log2_tiles)
{
    return (((size_t)1 << (2 * (log2_tiles + 1))) - 1) / 3;
}

// The height of sample (i, j) with both indices clamped to the field.
inline float terrain_sample_height(const TerrainField *t, int i, int j)
{
    int n = t->samples_per_side;
    return t->heights[(size_t)terrain_clampi(j, 0, n - 1) * n + terrain_clampi(i, 0, n - 1)];
}

// Stale mark to write now: the frame counter, never 0 (0 means current).
inline int terrain_stale_mark(const TerrainField *t)
{
    return t->frame_counter != 0 ? t->frame_counter : 1;
}

// Resets a tile type to the "tileinfo" defaults (no picture, default curves, no dirt kinds).
void terrain_tile_type_defaults(TileType *type);

// A default thrown-dirt kind of the given kind.
void terrain_roost_defaults(RoostType *roost, int kind);

// Stores type as tile type terrain->tile_count and counts it (the caller checks the limit).
void terrain_tile_commit(TerrainField *terrain, const TileType *type);

// Loads a tile picture by the hooks for the record's render mode, or only records the name.
void terrain_tile_load_picture(const TerrainField *terrain, TileType *type, const char *name);

// Sets tile_transitions for every tile type from the recorded picture names.
void terrain_compute_transitions(TerrainField *terrain);

// Blocks and ring slots whose area touches the sample rectangle x0..x1 x z0..z1 (fractions
// allowed, borders included) get the stale mark if they are current. Every mode.
void terrain_mark_ground_stale(TerrainField *t, float x0, float z0, float x1, float z1);

// The decal's axis-aligned box in world feet: x0, z0, x1, z1.
void terrain_decal_box(const TerrainDecal *decal, float box[4]);

// The picture name with its extension (the last '.' after the last '/') replaced by suffix;
// empty when the name has none.
std::string terrain_companion_name(const char *picture, const char *suffix);

// Reads an open "decals" file into terrain->decals (pictures for the record's mode through the
// hooks) and indexes every decal.
void terrain_read_decals(TerrainField *terrain, VFile *file);

// ---- the software compositor's spans (terrain_soft.cpp portable, terrain_spans.cpp SSE2) ----
// Blend spans: `count` RGB pixels at dst take decal texels of the RGBA image (w x h) at 16.16
// positions (s, t) stepping by (ds, dt): nearest texel, or bilinear with half a texel taken
// off; alpha blends (s * a + d * (255 - a)) / 255. The modulate span multiplies `count` RGB
// pixels by the halved shading (samples per side) bilinear at 16.16 sample positions x + k *
// step, z: min(255, pixel * sum >> 23). Each pair gives the same bytes.
void span_blend_nearest(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s, int t,
                        int ds, int dt);
void span_blend_bilinear(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s, int t,
                         int ds, int dt);
void span_modulate_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples, int x,
                            int z, int step);
void mmx_span_blend_nearest(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s,
                            int t, int ds, int dt);
void mmx_span_blend_bilinear(uint8_t *dst, int count, const uint8_t *image, int w, int h, int s,
                             int t, int ds, int dt);
void mmx_span_modulate_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples, int x,
                                int z, int step);

// Fills the convex quadrilateral corners (top, one side, bottom, other side; size x size RGB
// target, pixel units) with the decal image: texel position (pixel centre - origin) . gradient.
void terrain_raster_decal_triangle(uint8_t *target, int size, const uint8_t *image, int width,
                                   int height, const float corners[4][2], const float origin[2],
                                   const float sgrad[2], const float tgrad[2]);

// Mode 1's composition of tiles tx.., tz.. (tiles a side) into the scratch buffer, no upload.
void terrain_compose_region(TerrainField *terrain, int tx, int tz, int tiles);
