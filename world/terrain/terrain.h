// terrain.h -- the ground of the loaded track: height field, tile types, queries, deformation
//
// One TerrainField lives for the whole run (g_terrain). Geometry: W = 2^n tiles per side, each
// tile 2 x 2 sample cells, N = 2W + 1 height samples per side, S feet between samples; the
// field covers x and z from 0 to 2SW. Sample (i, j) sits at (i*S, j*S) and is element j*N + i.
// Cell (i, j) is cut from (i, j) to (i+1, j+1) when i and j have the same parity, otherwise from
// (i+1, j) to (i, j+1), so the eight triangles of a tile fan around its centre sample.
//
// Loading is split in two: the data load (heights, shading, shadows, tile types, tile map) runs
// without a window; everything that needs OpenGL (ground-texture mode, textures, placeholders,
// decal pictures) goes through g_terrain_hooks, which the drawing code fills at start-up. With
// the hooks left null a field loads, is queried, deformed, reshaded and saved headless, and the
// tile types only record the picture names they would load.
#pragma once

#include <stdint.h>

#include "platform/vokl.h"

struct VFile;

enum {
    TERRAIN_MAX_TILES = 256,     // tile types
    TERRAIN_CURVE_POINTS = 8,    // points of a friction or rolling-resistance curve
    TERRAIN_ROOST_TYPES = 4,     // thrown-dirt kinds per tile type
    TERRAIN_ERODE_PARAMS = 8,    // erosion values per tile type (TerrainErode order)
    TERRAIN_LOG2_TILES_MIN = 1,  // accepted range of n in "terrain.hf"
    TERRAIN_LOG2_TILES_MAX = 12, // 4096 tiles, 8193^2 samples
    TERRAIN_RING_LEVELS = 6,     // ground-texture rings, levels 0..5
    TERRAIN_RING_SIDE = 4,       // each ring is a 4 x 4 window of textures
    TERRAIN_DECAL_CELLS = 8,     // the decal index is 8 x 8 cells
    TERRAIN_SCRATCH_BYTES = 4194304,
    TERRAIN_METRIC_BUDGET_FRAME = 8000, // error-metric work units per frame
    TERRAIN_CAMERA_CELL_NONE = -1000000,
};

// Index of each value in a tile type's erode[] row.
enum TerrainErode {
    ERODE_DEPTH,
    ERODE_LOWER,
    ERODE_UPPER,
    ERODE_DISPLACEMENT,
    ERODE_RADIUS,
    ERODE_MAX_SLOPE,
    ERODE_OFF_SPEED,
    ERODE_ON_SPEED,
};

// Kinds of thrown dirt. ROOST_NONE ends a tile type's list.
enum { ROOST_NONE = 0, ROOST_DIRT = 1, ROOST_SPLASH = 2 };

// One kind of thrown dirt of a tile type: 64 bytes of content, copied by value into every
// thrown-dirt particle. Angles in radians, speeds in ft/s, sizes in feet.
struct RoostType {
    int32_t kind;    // ROOST_NONE, ROOST_DIRT or ROOST_SPLASH
    int32_t texture; // texture id, 0 without a texture cache
    float count;     // particles per emission
    float dig;
    float slip_threshold;
    float slow_angle; // throw angle at slow_speed
    float fast_angle; // throw angle at fast_speed
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t r, g, b, a;                     // colour, default 255 each
    uint8_t fade_r, fade_g, fade_b, fade_a; // change per tick (two's complement), default 0,0,0,-2
};

// One tile type while "tileinfo" or "texturelist" is read: the reader fills it statement by
// statement and "addtile" commits it into the parallel tables of TerrainField.
struct TileType {
    float friction[TERRAIN_CURVE_POINTS];       // friction coefficient of each point
    float friction_at[TERRAIN_CURVE_POINTS];    // ft/s; 0 ends the curve
    float roll_resist[TERRAIN_CURVE_POINTS][2]; // (a, b) of each point, lbf
    float roll_resist_at[TERRAIN_CURVE_POINTS]; // ft/s; 0 ends the curve
    int friction_count;                         // points given by statements (0..8)
    int roll_resist_count;
    RoostType roost[TERRAIN_ROOST_TYPES];
    const char *roost_names[TERRAIN_ROOST_TYPES]; // texture names (interned), null for none
    int roost_count;                              // roost statements given (0..4)
    float erode[TERRAIN_ERODE_PARAMS];
    const char *picture; // the picture's name as given (interned), null for none
    int texture;         // texture id (modes 2, 3), 0 for none
    uint8_t *pixels;     // RGBA image (mode 1), owned by the image cache, null for none
    int width, height;   // of that image
};

// A picture laid flat on the ground. Angle in radians, positions and sizes in feet.
struct TerrainDecal {
    uint8_t *pixels; // RGBA with mip chain (mode 1 only), owned by the image cache
    int32_t width, height;
    int32_t texture;          // colour texture id (modes 2, 3), 0 in mode 1
    int32_t normal_texture;   // 0 when none
    int32_t specular_texture; // 0 when none
    float x, z;               // centre
    float angle;
    float size;   // length along the decal's t axis
    float aspect; // the s axis is size * aspect long
    float sin, cos;
    const char *name; // picture name (interned), for the writer
};

struct TerrainField {
    float *heights;        // N*N sample heights, feet (owned)
    float *lod_error;      // per quadtree node, read by the mesh (owned)
    float *lod_error_next; // per node, being refilled by the metric (owned)
    int *lowres_textures;  // K*K low-detail shading texture ids (owned)
    uint8_t *shading;      // N*N*3, RGB light per sample stored halved: 128 = 1.0 (owned)
    uint8_t *shadows;      // N*N shadow amount, 0 lit .. 255 fully shadowed (owned)
    uint8_t *tile_map;     // W*W tile types, row by row in z (owned)
    uint8_t *split_bits;   // one bit per quadtree node: active this frame (owned)
    uint8_t *lowres_dirty; // one bit per low-detail shading texture (owned)
    int *block_state;      // B*B: -1 never rendered, 0 current, else stale since that frame
    GrowArray decals;      // TerrainDecal
    GrowArray decal_cells[TERRAIN_DECAL_CELLS * TERRAIN_DECAL_CELLS]; // int, ascending
    GrowArray decal_scratch_a, decal_scratch_b;                       // int
    int ring_colour[TERRAIN_RING_LEVELS][TERRAIN_RING_SIDE][TERRAIN_RING_SIDE];
    int ring_normal[TERRAIN_RING_LEVELS][TERRAIN_RING_SIDE][TERRAIN_RING_SIDE];
    int ring_specular[TERRAIN_RING_LEVELS][TERRAIN_RING_SIDE][TERRAIN_RING_SIDE];
    int *block_colour; // B*B ids each; block_normal and block_specular follow in one allocation
    int *block_normal;
    int *block_specular;
    int ring_valid[TERRAIN_RING_LEVELS][TERRAIN_RING_SIDE][TERRAIN_RING_SIDE];
    int ring_dirty[TERRAIN_RING_LEVELS][TERRAIN_RING_SIDE][TERRAIN_RING_SIDE]; // 0 or stale frame
    int texture_size;     // pixels of a ground texture edge, 128 until loaded
    int render_mode;      // 1 software, 2 back-buffer copy, 3 framebuffer objects, 0 none
    unsigned framebuffer; // framebuffer object name in mode 3, else 0
    int normal_maps;      // normal and specular ground textures are built and used
    float world_size;     // 2SW, feet
    float spacing;        // S, feet
    float tile_size;      // 2S, feet
    float camera_pos[3];  // camera of the frame being drawn
    float view_dir[3];    // its view direction
    float lod_threshold;  // detail threshold (g_ground_detail at load), feet
    float max_height;     // highest sample, feet
    float min_height;     // lowest sample, feet
    float friction[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS];
    float friction_at[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS]; // ft/s, 0 ends the curve
    float roll_resist[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS][2];
    float roll_resist_at[TERRAIN_MAX_TILES][TERRAIN_CURVE_POINTS]; // ft/s, 0 ends the curve
    RoostType roost[TERRAIN_MAX_TILES][TERRAIN_ROOST_TYPES];
    float erode[TERRAIN_MAX_TILES][TERRAIN_ERODE_PARAMS];
    float lowres_texel_scale;             // 1 / edge of the last low-detail texture
    int log2_tiles;                       // n
    int samples_per_side;                 // N
    int camera_cell[2];                   // ring centre in samples, TERRAIN_CAMERA_CELL_NONE = none
    int tile_textures[TERRAIN_MAX_TILES]; // colour texture id per tile type (modes 2, 3)
    uint8_t *tile_pixels[TERRAIN_MAX_TILES]; // RGBA per tile type (mode 1), image cache's
    int tile_widths[TERRAIN_MAX_TILES];
    int tile_heights[TERRAIN_MAX_TILES];
    int tile_transitions[TERRAIN_MAX_TILES]; // a << 16 | b << 8 | corner mask
    int tile_count;                          // tile types read, 1..256 once loaded
    int fans_drawn;                          // fan ring vertices emitted this frame
    int texels_rendered; // tiles and decals drawn into ground textures this frame
    int view_octant;     // sign bits of the view direction (x 1, y 2, z 4)
    int lowres_per_side; // K
    int change_counter;  // 1 after loading, +1 per deformation
    // Resumable state of the error metric: metric_done is the change counter the values in
    // lod_error belong to, or minus the counter of the pass under way.
    float metric_max;
    int metric_done, metric_budget, metric_level, metric_column, metric_row, metric_phase,
        metric_step;
    uint8_t *scratch;    // TERRAIN_SCRATCH_BYTES for building textures, allocated by the drawing
    int upload_cursor;   // round-robin position of the low-detail re-upload
    int frame_counter;   // advanced by every terrain draw, never 0 after the first
    int modified;        // a deformation changed the heights since loading
    int deformation_off; // deformation is refused (server races)
    // Kept for the writers, the texture cache and the track digest:
    const char *tile_names[TERRAIN_MAX_TILES]; // picture name per tile type (interned) or null
    const char *roost_names[TERRAIN_MAX_TILES][TERRAIN_ROOST_TYPES]; // "texture=" names or null
    uint8_t height_digest[20]; // RIPEMD-160 of the samples as read (two bytes each, low first)
};

// The field of the run; points at one static record from program start.
extern TerrainField *g_terrain;

// The track folder being raced or edited (set by the race set-up), null when none. The editor's
// terrain_save writes into it.
extern const char *g_track_folder;

// ---- render settings, read at load (set by the front end's settings) ----

extern float g_ground_detail;      // lod threshold, feet (0.125 / "Ground Geometric Detail")
extern int g_ground_texture_skip;  // ring levels below this are never rendered, 0..10
extern int g_ground_texture_size;  // requested ground texture edge, pixels
extern int g_ground_mipmaps;       // build mip levels for ground textures
extern int g_terrain_shaders;      // terrain shader programs are in use
extern int g_no_vertex_arrays;     // draw terrain fans in immediate mode (foundation/gl)
extern int g_have_mmx;             // the software compositor may use its SSE2 spans
extern int g_ati_x1270_workaround; // big decals drawn as sub-quads (renderer checked once)

// ---- light the ground is shaded with ----

struct TerrainLight {
    float sun_vector[3]; // towards the sun (unit length)
    float sun_color[3];
    float ambient[3];
    int dynamic_lighting; // 0 or 1
};

// ---- hooks into the drawing code (every one may be null) ----

struct TerrainHooks {
    // The light of the loaded track. Null: the default light (sun (1,1,1) normalised, sun colour
    // 1, ambient 0.5, no dynamic lighting).
    void (*light)(TerrainLight *out);
    // Texture cache: id of the named texture, loading it; 0 when it cannot be loaded.
    int (*texture_load)(const char *name);
    // Image cache: the named picture as RGBA with mip chain (owned by the cache); 1 on success.
    int (*image_load)(const char *name, uint8_t **pixels, int *w, int *h);
    // Bytes of texture memory in use (for the log only).
    unsigned long (*texture_memory)(void);
    // Chooses render_mode, texture_size, framebuffer and normal_maps for the requested mode
    // (1, 2 or 3) and shows which mode was chosen. Called before the tile types are read.
    void (*choose_mode)(TerrainField *terrain, int requested_mode);
    // Creates the low-detail shading textures and the placeholder ground textures once the data
    // are in. 1 on success.
    int (*create_textures)(TerrainField *terrain);
    // Re-uploads at most n stale low-detail shading textures (n = 0: all).
    void (*upload_shading)(TerrainField *terrain, int n);
    // Deletes every texture id and the framebuffer object the record holds.
    void (*release_textures)(TerrainField *terrain);
};
extern TerrainHooks g_terrain_hooks;

// ---- loading, saving, releasing ----

// Builds the record from the track folder ("@" + folder name) with the requested ground-texture
// mode 1, 2 or 3. 1 on success; 0 after a message, the record then released (terrain_free).
int terrain_load(TerrainField *terrain, const char *folder, int mode);

// The data part of terrain_load alone (heights, metric, shading, shadows, tile types, tile map,
// decals) with no OpenGL hook called: render_mode stays 0 and tile pictures are only named.
// Same result rules.
int terrain_load_data(TerrainField *terrain, const char *folder);

// Releases every array and texture the record owns and returns it to the reset state. Safe on a
// record never loaded or already freed.
void terrain_free(TerrainField *terrain);

// Writes the terrain files of g_track_folder: "terrain.png", "terrain.hf", "shading.ppm",
// "shadingx2.ppm", "tilemap", "decals", each by the file layer's safe save, and puts them in
// place together: 1 when all are; 0 after a message naming the file that failed, every old
// file then whole. min_height and max_height are recomputed first.
int terrain_save(TerrainField *terrain);

// Same, into any folder given as a data name or path prefix ("@tracks/x" or "/tmp/x").
int terrain_save_to(TerrainField *terrain, const char *folder);

// Opens folder + "/" + name with the fopen-style mode; on failure with report set shows
// "Can't open '%.950s'" with the full path. The caller closes the file.
VFile *terrain_open_file(const char *folder, const char *name, const char *mode, int report);

// ---- queries ----

// Feet: the ground height at (x, z) by the one height rule; outside the field the edge samples
// continue flat. Non-finite coordinates are treated as 0.
float terrain_height_at(const TerrainField *terrain, float x, float z);
// Feet: the weighted mean of the samples within radius of (x, z) (full weight), fading out over
// one more cell; keeps cameras off the ground. Samples are clamped into the field.
float terrain_smoothed_height(const TerrainField *terrain, float x, float z, float radius);

// The upward normal of the ground triangle at (x, z), not normalised: its y is always S^2.
void terrain_triangle_normal_at(const TerrainField *terrain, float x, float z, float out[3]);

// The tile type under (x, z), clamped to the field's edge tiles.
int terrain_tile_at(const TerrainField *terrain, float x, float z);

// Friction coefficient of tile type `tile` at speed (ft/s), interpolated in the square of it.
float terrain_friction_eval(const TerrainField *terrain, int tile, float speed);

// Rolling-resistance pair (a, b) in lbf of tile type `tile` at speed (ft/s), linear in it.
void terrain_roll_resist_eval(const TerrainField *terrain, int tile, float speed, float out[2]);

// ---- deformation and housekeeping ----

// Adds depth feet to the ground inside a circle of the radius (feet) around (x, z), weighted by
// a smoothstep from 1 at the centre to 0 at the rim; reshades and invalidates the touched square
// and bumps change_counter. Nothing for depth 0 or non-finite values; any radius works, the
// touched square being cut to the field.
void terrain_deform(TerrainField *terrain, float x, float z, float radius, float depth);

// Per frame: the error metric by TERRAIN_METRIC_BUDGET_FRAME units, then at most one low-detail
// shading texture re-uploaded.
void terrain_update_step(TerrainField *terrain);

// Finishes the error metric, re-uploads at most one shading texture, and makes the next ground
// texture update re-centre every ring.
void terrain_update_flush(TerrainField *terrain);

// Advances the error metric by at most budget work units. 1 when the values are complete for
// the current change_counter, 0 when the budget ran out (the next call resumes).
int terrain_update_lod_metric(TerrainField *terrain, int budget);

// Index of quadtree node (L, a, b) in lod_error and split_bits.
inline int terrain_node_index(int level, int a, int b)
{
    return ((1 << (2 * level)) - 1) / 3 + b * (1 << level) + a;
}

// ---- shading ----

// The unit normal at sample (i, j) from its 8 neighbours (indices clamped to the field).
void terrain_sample_normal(const TerrainField *terrain, int i, int j, float out[3]);

// The halved RGB shading of sample (i, j) under the given light (null: the hook's light).
void terrain_shade_sample_lit(const TerrainField *terrain, int i, int j, const TerrainLight *light,
                              uint8_t out[3]);
// The same under the track's light (g_terrain_hooks.light).
void terrain_shade_sample(const TerrainField *terrain, int i, int j, uint8_t out[3]);

// The light terrain_shade_sample uses now.
void terrain_current_light(TerrainLight *out);

// Recomputes the shading of samples i0..i1 x j0..j1 (inclusive, clamped), then invalidates them.
void terrain_reshade_rect(TerrainField *terrain, int i0, int j0, int i1, int j1);

// Recomputes every sample's shading under the light (null: the hook's light) into
// terrain->shading (allocated when null). For the game-data generator and the editor.
void terrain_compute_shading(TerrainField *terrain, const TerrainLight *light);

// Writes terrain->shading as the shading file the loader reads: "shadingx2.ppm" form (halved
// bytes) when halved is 1, "shading.ppm" form (min(2v, 255)) when 0. name is a data name or path.
// 1 on success (safe save); 0 after a message.
int terrain_write_shading(const TerrainField *terrain, const char *name, int halved);

// Writes terrain->shadows as "shadows.pgm" (P5, brightness = 255 - shadow amount). 1 on
// success (safe save); 0 after a message.
int terrain_write_shadows(const TerrainField *terrain, const char *name);

// Marks stale what depends on samples i0..i1 x j0..j1: ground-texture blocks and ring slots in
// mode 1, low-detail shading textures in modes 2 and 3. A stale mark keeps the first frame.
void terrain_invalidate_rect(TerrainField *terrain, int i0, int j0, int i1, int j1);

// ---- tile types ----

// Reads an open "tileinfo" file into the tile tables (tile_count types). Always 1.
int terrain_read_tileinfo(TerrainField *terrain, VFile *file);

// Reads an open "texturelist" file into the tile tables. Always 1.
int terrain_read_texturelist(TerrainField *terrain, VFile *file);

// The transition code of one picture base name among the base names of all count tile types:
// a << 16 | b << 8 | mask; -1 when the name does not begin with a known material, -256 when its
// second material is unknown.
int terrain_tile_transition_code(const char *name, const char *const *names, int count);

// The base name of a picture: without a leading "@" and any folders. Points into name.
const char *terrain_picture_base_name(const char *name);

// ---- decals and the decal index ----

// Marks the ground textures under decal `index` stale and inserts it, ascending, into the list
// of every cell its box touches.
void terrain_decal_index_add(TerrainField *terrain, int index);
// Marks them stale and removes the first occurrence of `index` from every cell its box touches;
// call while the decal still holds the place it was indexed with.
void terrain_decal_index_remove(TerrainField *terrain, int index);
// Empties the 64 cell lists and adds every decal in index order.
void terrain_decal_index_rebuild(TerrainField *terrain);
// The ascending, repeat-free indices of the decals listed in the cells the world rectangle
// touches. Owned by the terrain, valid until the next query; null before the lists exist.
const GrowArray *terrain_decals_in_rect(TerrainField *terrain, float x0, float z0, float x1,
                                        float z1);
// Marks stale every block and ring slot whose area touches the decal's box, in every mode.
void terrain_decal_invalidate(TerrainField *terrain, int index);
// Texture id of the optional map of a picture: its extension replaced by "_" + kind + ".png",
// else ".ppm" ("tnorm", "tspec"); 0 when none exists or the name has no extension.
int terrain_load_companion_texture(const char *picture, const char *kind);
// Writes "decals" into folder ("@" + track folder, or a path): one "[x z] angle size aspect
// name" line per decal, by the safe save. 1 on success (also when no decal list exists), 0 after
// "Can't open 'decals'" or a write error.
int terrain_write_decals(const TerrainField *terrain, const char *folder);

// ---- drawing (OpenGL; terrain_gl.cpp, terrain_mesh.cpp, terrain_ground.cpp) ----

// Fills g_terrain_hooks: mode choice, texture creation, uploads and release from this folder,
// texture_load, image_load and texture_memory from the texture cache. Start-up calls it once
// the GL capabilities are known, in its wiring block (and so does the drawing tests' fixture).
void terrain_install(void);

// RGB pixels of the low-detail shading (or, with normal maps, packed normal and light) of the
// width x height samples from (i0, j0), indices clamped to the field.
void terrain_fill_shading_block(const TerrainField *terrain, uint8_t *buffer, int i0, int j0,
                                int width, int height);
// Re-uploads at most n stale low-detail shading textures (0: all), round robin; nothing in
// mode 1.
void terrain_upload_shading_textures(TerrainField *terrain, int n);
// A texture_size checkerboard: squares of `period` pixels, white ones scaled by brightness/255.
int terrain_make_placeholder_texture(TerrainField *terrain, int period, int brightness);

// Draws the terrain for camera_pos / view_dir after terrain_update_ground_textures.
void terrain_draw(TerrainField *terrain);
// Brings the ground textures up to date for camera_pos: at most one rendered per frame (after
// the first frame's blocks). Restores every GL state it changes.
void terrain_update_ground_textures(TerrainField *terrain);

// Test seam: when set, every fan terrain_draw emits is also passed here (world positions of the
// centre and ring vertices, `count` + 1 of them, 3 floats each).
extern void (*g_terrain_fan_observer)(const float *vertices, int count);

// Sets g_have_mmx when the processor has the instructions the spans use (SSE2).
void cpu_detect_mmx(void);
