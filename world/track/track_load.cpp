// track_load.cpp -- loading and releasing a whole track, its digest and its long name
//
// track_load builds the track in a fixed order (lighting, terrain, timing gates, the dynamic
// billboards, flaggers, billboards, statues, map, statue grid, editor) and digests, in a fixed
// order, the files that decide how a race runs there: the terrain files, "timing_gates",
// "statues" and the statues' shape files. Drawing-only files ("lighting", "billboards",
// "flaggers", decals) are not digested, so two tracks that differ only in looks race alike.

#include "world/track/track_local.h"

#include <assert.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "foundation/files/vfile.h"
#include "foundation/ripemd160.h"
#include "foundation/util.h"
#include "platform/vokl.h"
#include "world/terrain/terrain.h"

enum { DIGEST_BLOCK = 1024 };

// Ground-texture mode of terrain_load for each "Terrain Rendering Method".
static const int TERRAIN_LOAD_MODES[5] = {1, 2, 3, 2, 3};

// Files digested before the terrain loads, in this order.
static const char *const TERRAIN_DIGEST_FILES[] = {"terrain.hf", "terrain.png", "texturelist",
                                                   "tilemap", "tileinfo"};

// ---- the ground under the objects ----

// The light the terrain is shaded with is the track's.
static void terrain_light(TerrainLight *out)
{
    memcpy(out->sun_vector, g_lighting.sun_vector, sizeof out->sun_vector);
    memcpy(out->sun_color, g_lighting.sun_color, sizeof out->sun_color);
    memcpy(out->ambient, g_lighting.ambient, sizeof out->ambient);
    out->dynamic_lighting = g_lighting.dynamic_lighting;
}

float track_ground_height(float x, float z)
{
    if (!g_terrain || !g_terrain->heights) return 0;
    return terrain_height_at(g_terrain, x, z);
}

// ---- lists ----

static void statue_shapes_free(void)
{
    for (int i = 0; i < g_statues.count; i++) {
        TrackStatue *s = (TrackStatue *)grow_array_at(&g_statues, i);
        free(s->shape);
        s->shape = nullptr;
    }
}

void track_timing_gates_release(void)
{
    free(g_checkpoints);
    free(g_lap_gates);
    g_checkpoints = nullptr;
    g_lap_gates = nullptr;
    g_checkpoint_count = 0;
    g_first_lap_gates = g_normal_lap_gates = g_first_lap_timed = g_normal_lap_timed = 0;
    g_start_gates.count = 0;
    if (g_track_hooks.line_slots_free) g_track_hooks.line_slots_free();
}

// Everything of a track but the terrain: gates, lists (capacity 0), shapes, flares, grid.
static void track_objects_release(void)
{
    track_timing_gates_release();
    statue_shapes_free();
    for (GrowArray &cell : g_statue_grid)
        grow_array_free(&cell);
    grow_array_free(&g_lens_flares);
    grow_array_free(&g_statues);
    grow_array_free(&g_billboards);
    grow_array_free(&g_billboard_order);
    grow_array_free(&g_flaggers);
    g_statues_first_editable = 0;
    g_billboards_first_editable = 0;
}

static void track_lists_create(void)
{
    grow_array_init(&g_billboard_order, (int)sizeof(int));
    grow_array_init(&g_billboards, (int)sizeof(TrackBillboard));
    grow_array_init(&g_statues, (int)sizeof(TrackStatue));
    grow_array_init(&g_flaggers, (int)sizeof(TrackFlagger));
    for (GrowArray &cell : g_statue_grid)
        grow_array_init(&cell, (int)sizeof(int));
}

// ---- digest ----

// Feeds the whole file into the digest; a file that does not open is skipped.
static void digest_file(Ripemd160Ctx *ctx, const char *name)
{
    VFile *f = vfile_open(name, "rb");
    if (!f) return;
    unsigned char block[DIGEST_BLOCK];
    size_t n;
    while (!vokl_quit_signalled() && (n = vfile_read(f, block, sizeof block)) > 0)
        ripemd160_update(ctx, block, n);
    vfile_close(f);
}

// Each distinct shape file of the statues once, in the order of first use.
static void digest_statue_shapes(Ripemd160Ctx *ctx)
{
    std::vector<const char *> seen;
    for (int i = 0; i < g_statues.count; i++) {
        const TrackStatue *s = (const TrackStatue *)grow_array_at(&g_statues, i);
        if (!s->shape || !s->shape_name) continue;
        int known = 0;
        for (const char *name : seen)
            known |= strcmp(name, s->shape_name) == 0;
        if (known) continue;
        seen.push_back(s->shape_name);
        digest_file(ctx, s->shape_name);
    }
}

// ---- long name ----

int track_desc_read(const char *folder, char *out, int size)
{
    out[0] = '\0';
    VFile *f = vfile_open(track_file_path(folder, "desc").c_str(), "rb");
    if (!f) return 0;
    int limit = size - 1 < TRACK_DESC_MAX ? size - 1 : TRACK_DESC_MAX;
    int n = 0, c;
    while (n < limit && (c = vfile_getc(f)) > 0 && c != '\r' && c != '\n')
        out[n++] = (char)c;
    out[n] = '\0';
    vfile_close(f);
    return 1;
}

static const char *long_name_of(const char *folder)
{
    for (int i = 0; i < g_track_count; i++)
        if (g_track_folders[i] && strcmp(g_track_folders[i], folder) == 0)
            return string_intern(g_track_long_names[i]);
    return string_intern(folder);
}

// ---- load and free ----

// The steps of loading a track, in their fixed order.
int track_load(void)
{
    assert(g_track_folder && g_terrain);
    std::string folder = "@";
    folder += g_track_folder;
    auto path = [&](const char *name) { return track_file_path(g_track_folder, name); };

    // 1-2: name, digest, empty lists (a track left loaded is released first)
    g_track_long_name = long_name_of(g_track_folder);
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    track_objects_release();
    track_lists_create();
    // 3: loading screen
    if (g_track_hooks.loading_screen) g_track_hooks.loading_screen("Loading track...");
    // 4-5: the terrain files' digest
    for (const char *name : TERRAIN_DIGEST_FILES)
        digest_file(&ctx, path(name).c_str());
    if (vokl_quit_signalled()) { // the game is quitting: no track, no message
        track_objects_release();
        g_track_folder = nullptr;
        g_track_long_name = nullptr;
        return 0;
    }
    if (track_verbosity() >= 1) vokl_log("Loading '%s'\n", folder.c_str());
    // 6-8: lighting, terrain
    lighting_read(path("lighting").c_str());
    g_terrain_hooks.light = terrain_light;
    int method = g_terrain_render_method;
    int mode = TERRAIN_LOAD_MODES[method >= 0 && method < 5 ? method : 0];
    if (!terrain_load(g_terrain, folder.c_str(), mode)) {
        track_objects_release();
        g_track_folder = nullptr;
        g_track_long_name = nullptr;
        return 0;
    }
    track_log_texture_memory("hf");
    // 9-14: gates, dynamic billboards, flaggers, billboards, statues
    digest_file(&ctx, path("timing_gates").c_str());
    timing_gates_read(path("timing_gates").c_str());
    for (int i = 0; i < TRACK_DYNAMIC_BILLBOARDS; i++)
        billboard_add(0, 0, 0, 1, 1, nullptr);
    flaggers_read(path("flaggers").c_str());
    track_log_texture_memory("flagger");
    g_statues_first_editable = g_statues.count;
    g_billboards_first_editable = g_billboards.count;
    billboards_read(path("billboards").c_str());
    track_log_texture_memory("billboard");
    digest_file(&ctx, path("statues").c_str());
    statues_read(path("statues").c_str());
    track_log_texture_memory("statue");
    // 15-17: map, statue grid, editor
    g_track_map_texture = track_texture_load(path("map.png").c_str());
    for (GrowArray &cell : g_statue_grid)
        grow_array_clear(&cell);
    if (g_track_hooks.statue_grid_rebuild) g_track_hooks.statue_grid_rebuild();
    if (g_track_hooks.editor_track_init) g_track_hooks.editor_track_init();
    // 18-19: shape files, digest done
    digest_statue_shapes(&ctx);
    ripemd160_final(&ctx);
    memcpy(g_track_hash, ctx.digest, sizeof g_track_hash);
    return 1;
}

void track_free(void)
{
    vokl_log("Deallocating track\n");
    if (g_track_hooks.editor_track_shutdown) g_track_hooks.editor_track_shutdown();
    track_objects_release();
    g_track_map_texture = 0;
    if (g_terrain) terrain_free(g_terrain);
    vokl_log("Finished deallocating track\n");
}
