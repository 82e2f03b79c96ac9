// terrain_load.cpp -- the terrain files of a track folder: loading in its fixed order, saving
//
// "terrain.hf" is a text header "n S min max" followed either by ':' and N*N little-endian
// 16-bit samples, or by nothing, the samples then coming from the 16-bit grey "terrain.png".
// A stored value v is the height min + v * (max - min) / 65535. Shading and shadows are N x N
// images beside it. Every size that comes from a file is checked before anything of that size
// is allocated. The save writes the heights before the header that describes them, each file
// by the file layer's safe save, so a failure never pairs a new header with old heights.

#include "world/terrain/terrain_local.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "foundation/files/vfile.h"
#include "foundation/image/image.h"
#include "foundation/ripemd160.h"
#include "foundation/util.h"
#include "platform/vokl.h"

enum {
    HEADER_TOKEN_BYTES = 16,
    SAMPLE_MAX = 65535,
};

static const float GROUND_DETAIL_DEFAULT = 0.125f / 70.0f;

// ---- helpers ----

static std::string file_path(const char *folder, const char *name)
{
    std::string path = folder;
    path += "/";
    path += name;
    return path;
}

VFile *terrain_open_file(const char *folder, const char *name, const char *mode, int report)
{
    std::string path = file_path(folder, name);
    VFile *f = vfile_open(path.c_str(), mode);
    if (!f && report) msg_print("Can't open '%.950s'", path.c_str());
    return f;
}

// "%lu bytes texture memory used <when>" at verbosity 1 or more.
static void log_texture_memory(const char *when)
{
    if (g_verbosity >= 1 && g_terrain_hooks.texture_memory)
        vokl_log("%lu bytes texture memory used %s\n", g_terrain_hooks.texture_memory(), when);
}

// ft between samples: finer makes every contact probe scan (reach / S)^2 cells (the game
// freezes), coarser breaks the sample normals and the shading
static const float SPACING_MIN = 1.0f / 16, SPACING_MAX = 64;

// Error-metric work units per slice while loading (a few tens of ms on the biggest field).
static const int LOAD_METRIC_SLICE = 1 << 24;

// A block for the field's data, or null after a message: a big track that does not fit fails
// its load, not the game.
static void *field_alloc(size_t bytes)
{
    void *p = malloc(bytes ? bytes : 1);
    if (!p) msg_print("Out of memory for the terrain (%zu bytes)", bytes);
    return p;
}

static void *field_calloc(size_t bytes)
{
    void *p = field_alloc(bytes);
    if (p) memset(p, 0, bytes);
    return p;
}

// The next number of an image header after white space and "#" comment lines; -1 when none.
static int header_number(VFile *f)
{
    char hash[2];
    while (vfile_scanf(f, " %1[#]%*[^\n]", hash) == 1) {
    }
    int v;
    return vfile_scanf(f, "%d", &v) == 1 ? v : -1;
}

// Width and height from the header of a PNM or Q image (consumes the file). 1 when both read.
static int image_header_size(VFile *f, int *w, int *h)
{
    char token[HEADER_TOKEN_BYTES];
    if (vfile_scanf(f, "%15s", token) != 1) return 0;
    *w = header_number(f);
    *h = header_number(f);
    return *w >= 0 && *h >= 0;
}

// ---- steps 2-4: header and heights ----

// n in range, a spacing the contact scans and the shading can work with, and a height range
// whose every stored height lo + v (hi - lo) / 65535 is a finite number (a span above about
// 5e33 overflows on the way).
static int header_ok(int n, float s, float lo, float hi)
{
    return n >= TERRAIN_LOG2_TILES_MIN && n <= TERRAIN_LOG2_TILES_MAX && s >= SPACING_MIN &&
           s <= SPACING_MAX && isfinite(lo) && isfinite(hi) && lo <= hi &&
           isfinite((hi - lo) * (float)SAMPLE_MAX);
}

static int read_header(TerrainField *t, VFile *f)
{
    int n = 0;
    float s = 0, lo = 0, hi = 0;
    if (vfile_scanf(f, "%d %f %f %f ", &n, &s, &lo, &hi) != 4 || !header_ok(n, s, lo, hi)) {
        msg_print("Bad height field parameters");
        msg_print("Error reading heights");
        return 0;
    }
    int w = 1 << n;
    t->log2_tiles = n;
    t->samples_per_side = 2 * w + 1;
    t->spacing = s;
    t->tile_size = 2 * s;
    t->world_size = 2 * s * (float)w;
    t->lod_threshold =
        isfinite(g_ground_detail) && g_ground_detail > 0 ? g_ground_detail : GROUND_DETAIL_DEFAULT;
    t->change_counter = 1;
    t->min_height = lo;
    t->max_height = hi;
    return 1;
}

static float stored_height(const TerrainField *t, unsigned v)
{
    // The top code is the header's maximum exactly: an ulp below it would print a different
    // header at the next save and change the track's digest.
    if (v >= SAMPLE_MAX) return t->max_height;
    return t->min_height + (float)v * (t->max_height - t->min_height) / (float)SAMPLE_MAX;
}

static void digest_sample(Ripemd160Ctx *ctx, unsigned v)
{
    uint8_t b[2] = {(uint8_t)(v & 0xff), (uint8_t)(v >> 8)};
    ripemd160_update(ctx, b, 2);
}

static int read_inline_heights(TerrainField *t, VFile *f, Ripemd160Ctx *ctx)
{
    int n = t->samples_per_side;
    std::string row((size_t)n * 2, '\0');
    for (int j = 0; j < n; j++) {
        if (vokl_quit_signalled()) return 0; // the game is quitting: no message, no track
        if (vfile_read(f, &row[0], row.size()) != row.size()) {
            msg_print("Error reading heights");
            return 0;
        }
        ripemd160_update(ctx, row.data(), row.size());
        for (int i = 0; i < n; i++) {
            unsigned v = (uint8_t)row[2 * i] | (unsigned)(uint8_t)row[2 * i + 1] << 8;
            t->heights[(size_t)j * n + i] = stored_height(t, v);
        }
    }
    return 1;
}

// Heights from "terrain.png"; an unreadable picture leaves a flat field at the lowest height.
// 0 only when the game is quitting (the field is then not whole).
static int read_png_heights(TerrainField *t, const char *folder, Ripemd160Ctx *ctx)
{
    int n = t->samples_per_side;
    std::string path = file_path(folder, "terrain.png");
    uint16_t *px = nullptr;
    int w = 0, h = 0;
    if (!image_read_png_grey16(path.c_str(), &px, &w, &h)) {
        msg_print("Can't read heights from '%.900s': the ground is flat", path.c_str());
        px = nullptr;
    }
    int j = 0;
    for (; j < n && !vokl_quit_signalled(); j++)
        for (int i = 0; i < n; i++) {
            unsigned v = px ? px[(size_t)(j < h ? j : h - 1) * w + (i < w ? i : w - 1)] : 0;
            digest_sample(ctx, v);
            t->heights[(size_t)j * n + i] = stored_height(t, v);
        }
    free(px);
    return j == n;
}

static void log_digest(const uint8_t digest[20])
{
    if (g_verbosity < 2) return;
    char hex[41];
    for (int k = 0; k < 20; k++)
        snprintf(hex + 2 * k, 3, "%02x", digest[k]);
    vokl_log("%s\n", hex);
}

// 1 when the file opens (it is closed again).
static int file_present(const char *folder, const char *name)
{
    VFile *f = terrain_open_file(folder, name, "rb", 0);
    if (f) vfile_close(f);
    return f != nullptr;
}

// The files a load cannot do without after the heights (a missing "terrain.png" only makes the
// ground flat), checked before a large field is built for them.
static int needed_files_present(const char *folder)
{
    const char *missing = nullptr;
    if (!file_present(folder, "shadingx2.ppm") && !file_present(folder, "shading.ppm"))
        missing = "shading.ppm";
    else if (!file_present(folder, "tileinfo") && !file_present(folder, "texturelist"))
        missing = "tileinfo";
    else if (!file_present(folder, "tilemap"))
        missing = "tilemap";
    if (missing) msg_print("Can't open '%.900s/%s'", folder, missing);
    return missing == nullptr;
}

// Steps 2-5: "terrain.hf", the samples, the error metric.
static int load_heights(TerrainField *t, const char *folder)
{
    VFile *f = terrain_open_file(folder, "terrain.hf", "rb", 1);
    if (!f) return 0;
    if (!read_header(t, f)) {
        vfile_close(f);
        return 0;
    }
    int inline_heights = vfile_peek(f) == ':';
    size_t n = (size_t)t->samples_per_side;
    if (!needed_files_present(folder) ||
        !(t->split_bits = (uint8_t *)field_calloc((terrain_node_count(t->log2_tiles) + 7) / 8)) ||
        !(t->heights = (float *)field_alloc(n * n * sizeof(float)))) {
        vfile_close(f);
        return 0;
    }
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    int ok = 1;
    vfile_getc(f); // the ':' or the first byte after the header
    if (inline_heights)
        ok = read_inline_heights(t, f, &ctx);
    else
        ok = read_png_heights(t, folder, &ctx);
    if (vfile_failed(f)) ok = 0; // a damaged stream: the heights are not the file's
    ripemd160_final(&ctx);
    memcpy(t->height_digest, ctx.digest, sizeof t->height_digest);
    if (ok) {
        log_digest(t->height_digest);
        size_t nodes = terrain_node_count(t->log2_tiles);
        t->lod_error = (float *)field_calloc(nodes * sizeof(float));
        t->lod_error_next = (float *)field_calloc(nodes * sizeof(float));
        ok = t->lod_error && t->lod_error_next;
        // in slices of a few tens of ms on the biggest field, so that a quit is heard
        while (ok && !terrain_update_lod_metric(t, LOAD_METRIC_SLICE))
            ok = !vokl_quit_signalled();
    }
    vfile_close(f);
    return ok;
}

// ---- steps 8-9: shading and shadows ----

// Opens name, checks that its header says N x N, and reopens it for the reader. Null after the
// message when the size is wrong or the header unreadable.
static VFile *open_sized_image(const TerrainField *t, const char *folder, const char *name,
                               VFile *f, const char *read_error, int shadows)
{
    int w = -1, h = -1, n = t->samples_per_side;
    int ok = image_header_size(f, &w, &h);
    vfile_close(f);
    if (!ok) {
        msg_print("%s", read_error);
        return nullptr;
    }
    if (w != n || h != n) {
        if (shadows)
            msg_print("Bad shadow dimensions (%dx%d)\n", w, h);
        else
            msg_print("Bad shading dimensions (%dx%d)", w, h);
        return nullptr;
    }
    f = terrain_open_file(folder, name, "rb", 0);
    if (!f) msg_print("%s", read_error);
    return f;
}

static int load_shading(TerrainField *t, const char *folder)
{
    const char *name = "shadingx2.ppm";
    VFile *f = terrain_open_file(folder, name, "rb", 0);
    int halve = 0;
    if (!f) {
        name = "shading.ppm";
        halve = 1;
        f = terrain_open_file(folder, name, "rb", 1);
        if (!f) return 0;
    }
    f = open_sized_image(t, folder, name, f, "Error reading shading", 0);
    if (!f) return 0;
    uint8_t *block = nullptr;
    int w = 0, h = 0, n = t->samples_per_side;
    int ok = image_read_pnm_or_q(f, &block, &w, &h);
    vfile_close(f);
    if (!ok || w != n || h != n) {
        free(block);
        msg_print("Error reading shading");
        return 0;
    }
    size_t bytes = (size_t)n * n * 3;
    t->shading = (uint8_t *)field_alloc(bytes);
    if (!t->shading) {
        free(block);
        return 0;
    }
    for (size_t k = 0; k < bytes; k++)
        t->shading[k] = halve ? (uint8_t)(block[k] >> 1) : block[k];
    free(block);
    return 1;
}

static int load_shadows(TerrainField *t, const char *folder)
{
    int n = t->samples_per_side;
    size_t bytes = (size_t)n * n;
    VFile *f = terrain_open_file(folder, "shadows.pgm", "rb", 0);
    if (!f) {
        t->shadows = (uint8_t *)field_calloc(bytes);
        return t->shadows != nullptr;
    }
    // The size message goes to the player too: without it a track just fails to load.
    f = open_sized_image(t, folder, "shadows.pgm", f, "Error reading shadows", 1);
    if (!f) return 0;
    uint8_t *grey = nullptr;
    int w = 0, h = 0;
    int ok = image_read_pgm(f, &grey, &w, &h);
    vfile_close(f);
    if (!ok || w != n || h != n) {
        free(grey);
        msg_print("Error reading shadows");
        return 0;
    }
    t->shadows = (uint8_t *)field_alloc(bytes);
    if (!t->shadows) {
        free(grey);
        return 0;
    }
    for (size_t k = 0; k < bytes; k++)
        t->shadows[k] = (uint8_t)(255 - grey[k]); // the file holds brightness
    free(grey);
    return 1;
}

// ---- steps 11-12: tile types and tile map ----

static int load_tile_types(TerrainField *t, const char *folder)
{
    log_texture_memory("before ground tiles loaded");
    VFile *f = terrain_open_file(folder, "tileinfo", "rb", 0);
    if (f) {
        terrain_read_tileinfo(t, f);
    } else {
        f = terrain_open_file(folder, "texturelist", "rb", 1);
        if (!f) return 0;
        terrain_read_texturelist(t, f);
    }
    int damaged = vfile_failed(f);
    vfile_close(f);
    if (damaged) {
        msg_print("Error reading tile types in '%.900s'", folder);
        return 0;
    }
    log_texture_memory("after ground tiles loaded");
    if (t->tile_count == 0) {
        // Every tile-map byte must name a type; with none there is nothing to clamp to.
        msg_print("No tile types in '%.900s'", folder);
        return 0;
    }
    return 1;
}

static int load_tile_map(TerrainField *t, const char *folder)
{
    VFile *f = terrain_open_file(folder, "tilemap", "rb", 1);
    if (!f) return 0;
    size_t w = (size_t)terrain_tiles_per_side(t);
    t->tile_map = (uint8_t *)field_alloc(w * w);
    if (!t->tile_map) {
        vfile_close(f);
        return 0;
    }
    size_t got = vfile_read(f, t->tile_map, w * w);
    if (vfile_failed(f)) got = 0; // a damaged stream: the bytes are not the file's
    vfile_close(f);
    if (got != w * w) {
        msg_print("Error reading tile map: %zu of %zu bytes", got, w * w);
        return 0;
    }
    int last = t->tile_count - 1;
    for (size_t k = 0; k < w * w; k++)
        if (t->tile_map[k] > last) t->tile_map[k] = (uint8_t)last;
    return 1;
}

// ---- step 15: decals ----

static void create_decal_lists(TerrainField *t)
{
    grow_array_init(&t->decals, (int)sizeof(TerrainDecal));
    grow_array_init(&t->decal_scratch_a, (int)sizeof(int));
    grow_array_init(&t->decal_scratch_b, (int)sizeof(int));
    for (GrowArray &cell : t->decal_cells)
        grow_array_init(&cell, (int)sizeof(int));
}

static void load_decals(TerrainField *t, const char *folder)
{
    create_decal_lists(t);
    VFile *f = terrain_open_file(folder, "decals", "rb", 0);
    if (!f) return;
    terrain_read_decals(t, f);
    vfile_close(f);
}

// ---- loading ----

// 0 after a message when a file is bad, and without one when the game is quitting (a quit
// is looked for between the steps, each well under a second on the biggest field).
static int load_data(TerrainField *t, const char *folder, int requested_mode)
{
    if (!load_heights(t, folder) || vokl_quit_signalled()) return 0;
    if (g_terrain_hooks.choose_mode && requested_mode)
        g_terrain_hooks.choose_mode(t, requested_mode);
    if (!load_shading(t, folder) || vokl_quit_signalled() || !load_shadows(t, folder)) return 0;
    if (!load_tile_types(t, folder) || !load_tile_map(t, folder)) return 0;
    return !vokl_quit_signalled();
}

int terrain_load_data(TerrainField *t, const char *folder)
{
    terrain_free(t);
    if (!load_data(t, folder, 0)) {
        terrain_free(t);
        return 0;
    }
    load_decals(t, folder);
    return 1;
}

// The steps in their fixed order; the OpenGL ones go through the hooks.
int terrain_load(TerrainField *t, const char *folder, int mode)
{
    terrain_free(t);
    if (!load_data(t, folder, mode)) {
        terrain_free(t);
        return 0;
    }
    if (g_terrain_hooks.create_textures && t->render_mode != 0) {
        if (!g_terrain_hooks.create_textures(t) || vokl_quit_signalled()) {
            terrain_free(t);
            return 0;
        }
    }
    load_decals(t, folder);
    return 1;
}

// ---- saving ----

static void recompute_range(TerrainField *t)
{
    size_t count = (size_t)t->samples_per_side * t->samples_per_side;
    float lo = t->heights[0], hi = t->heights[0];
    for (size_t k = 1; k < count; k++) {
        float h = t->heights[k];
        if (h < lo) lo = h;
        if (h > hi) hi = h;
    }
    t->min_height = lo;
    t->max_height = hi;
}

// The header line; lo and hi come back as the loader will read them.
static void header_text(const TerrainField *t, char *out, size_t size, float *lo, float *hi)
{
    snprintf(out, size, "%d %s %s %s\n", t->log2_tiles, vfile_float_text(t->spacing).text,
             vfile_float_text(t->min_height).text, vfile_float_text(t->max_height).text);
    int n;
    float s;
    if (sscanf(out, "%d %f %f %f", &n, &s, lo, hi) != 4 || !(*lo <= *hi)) {
        *lo = t->min_height;
        *hi = t->max_height;
    }
}

static int save_heights_png(const TerrainField *t, const char *folder, float lo, float hi)
{
    size_t n = (size_t)t->samples_per_side;
    uint16_t *px = (uint16_t *)xmalloc(n * n * sizeof(uint16_t));
    float range = hi - lo;
    for (size_t k = 0; k < n * n; k++) {
        float v = range > 0 ? (t->heights[k] - lo) * (float)SAMPLE_MAX / range + 0.5f : 0;
        px[k] = (uint16_t)(int)terrain_clampf(v, 0, (float)SAMPLE_MAX);
    }
    std::string path = file_path(folder, "terrain.png");
    int ok = image_write_png_grey16(path.c_str(), px, (int)n, (int)n);
    free(px);
    if (!ok) msg_print("Can't write 'terrain.png'");
    return ok;
}

// Writes bytes as the whole file name of the folder; 1 on success, else 0 after a message.
static int save_file(const char *folder, const char *name, const char *header, const void *data,
                     size_t bytes)
{
    VFile *f = terrain_open_file(folder, name, "wb", 0);
    if (!f) {
        msg_print("Can't open '%s'", name);
        return 0;
    }
    if (header) vfile_puts(f, header);
    if (bytes) vfile_write(f, data, bytes);
    if (!vfile_close(f)) {
        msg_print("Error writing '%s'", name);
        return 0;
    }
    return 1;
}

static int save_shading(const TerrainField *t, const char *folder)
{
    size_t n = (size_t)t->samples_per_side, bytes = n * n * 3;
    char header[64];
    snprintf(header, sizeof header, "P6\n%d %d\n255\n", (int)n, (int)n);
    std::string doubled(bytes, '\0');
    for (size_t k = 0; k < bytes; k++) {
        int v = 2 * t->shading[k];
        doubled[k] = (char)(v > 255 ? 255 : v);
    }
    return save_file(folder, "shading.ppm", header, doubled.data(), bytes) &&
           save_file(folder, "shadingx2.ppm", header, t->shading, bytes);
}

int terrain_save_to(TerrainField *t, const char *folder)
{
    if (!t->heights || !t->shading || !t->tile_map) {
        msg_print("No terrain to save");
        return 0;
    }
    recompute_range(t);
    char header[160];
    float lo, hi;
    header_text(t, header, sizeof header, &lo, &hi);
    // The samples of "terrain.png" only mean something with the range of "terrain.hf": the
    // files go in place together or not at all.
    vfile_defer_saves();
    size_t w = (size_t)terrain_tiles_per_side(t);
    int ok = save_heights_png(t, folder, lo, hi) &&
             save_file(folder, "terrain.hf", header, nullptr, 0) && save_shading(t, folder) &&
             save_file(folder, "tilemap", nullptr, t->tile_map, w * w) &&
             terrain_write_decals(t, folder);
    return vfile_commit_saves(ok);
}

int terrain_save(TerrainField *t)
{
    if (!g_track_folder) {
        msg_print("No track folder to save the terrain into");
        return 0;
    }
    std::string folder = "@";
    folder += g_track_folder;
    return terrain_save_to(t, folder.c_str());
}
