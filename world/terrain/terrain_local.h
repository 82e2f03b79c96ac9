// terrain_local.h -- helpers shared by the terrain's own files
#pragma once

#include <stddef.h>
#include <stdint.h>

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
