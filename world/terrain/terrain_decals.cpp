// terrain_decals.cpp -- decals: the "decals" file, pictures, the 8 x 8 cell index and its query
//
// Each cell of the 8 x 8 grid over the field keeps the ascending indices of the decals whose
// bounding box touches it; a rectangle query merges the lists of the cells it touches, so the
// result is ascending and repeat-free and the compositors draw decals in index order (overlaps
// blend alike in every mode). Removal does not renumber: after deleting decals from the list the
// caller rebuilds the index. A decal whose picture could not be had stays in the list (indexed,
// not drawn) so that the next save writes it back.

#include "world/terrain/terrain_local.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "foundation/files/vfile.h"
#include "foundation/util.h"

enum { DECAL_NAME_BYTES = 1024 };

// ---- boxes and cell ranges ----

void terrain_decal_box(const TerrainDecal *d, float box[4])
{
    float sp = d->size * d->aspect * 0.5f, st = d->size * 0.5f;
    float hx = fabsf(d->cos * sp) + fabsf(d->sin * st);
    float hz = fabsf(d->cos * st) + fabsf(d->sin * sp);
    box[0] = d->x - hx;
    box[1] = d->z - hz;
    box[2] = d->x + hx;
    box[3] = d->z + hz;
}

// Cell of a world coordinate along one axis, 0..7; non-finite counts as 0.
static int decal_cell_of(const TerrainField *t, float v)
{
    float c = v / t->world_size * TERRAIN_DECAL_CELLS;
    if (!(c == c)) c = 0;
    c = terrain_clampf(c, -1.0f, (float)TERRAIN_DECAL_CELLS);
    return terrain_clampi((int)floorf(c), 0, TERRAIN_DECAL_CELLS - 1);
}

struct CellRange {
    int c0, r0, c1, r1;
};

static CellRange cell_range(const TerrainField *t, float x0, float z0, float x1, float z1)
{
    return {decal_cell_of(t, x0), decal_cell_of(t, z0), decal_cell_of(t, x1), decal_cell_of(t, z1)};
}

static int *cell_data(GrowArray *a)
{
    return (int *)a->data;
}

// ---- the index ----

static void cell_insert(GrowArray *cell, int index)
{
    int at = 0;
    const int *v = cell_data(cell);
    while (at < cell->count && v[at] <= index)
        at++;
    if (grow_array_append(cell, &index) < 0) return;
    int *w = cell_data(cell);
    memmove(&w[at + 1], &w[at], sizeof(int) * (size_t)(cell->count - 1 - at));
    w[at] = index;
}

static void cell_remove(GrowArray *cell, int index)
{
    int *v = cell_data(cell);
    for (int k = 0; k < cell->count; k++) {
        if (v[k] != index) continue;
        memmove(&v[k], &v[k + 1], sizeof(int) * (size_t)(cell->count - 1 - k));
        cell->count--;
        return;
    }
}

static const TerrainDecal *decal_at(const TerrainField *t, int index)
{
    return (const TerrainDecal *)grow_array_at(&t->decals, index);
}

static CellRange decal_cells(const TerrainField *t, const TerrainDecal *d)
{
    float box[4];
    terrain_decal_box(d, box);
    return cell_range(t, box[0], box[1], box[2], box[3]);
}

// Invalidates the decal's drawing and applies change to every index cell its box covers.
static void index_change(TerrainField *t, int index, void (*change)(GrowArray *cell, int index))
{
    const TerrainDecal *d = decal_at(t, index);
    if (!d) return;
    terrain_decal_invalidate(t, index);
    CellRange r = decal_cells(t, d);
    for (int row = r.r0; row <= r.r1; row++)
        for (int c = r.c0; c <= r.c1; c++)
            change(&t->decal_cells[row * TERRAIN_DECAL_CELLS + c], index);
}

void terrain_decal_index_add(TerrainField *t, int index)
{
    index_change(t, index, cell_insert);
}

void terrain_decal_index_remove(TerrainField *t, int index)
{
    index_change(t, index, cell_remove);
}

void terrain_decal_index_rebuild(TerrainField *t)
{
    for (GrowArray &cell : t->decal_cells)
        grow_array_clear(&cell);
    for (int k = 0; k < t->decals.count; k++)
        terrain_decal_index_add(t, k);
}

// out = the union of the ascending lists a and b, each value once.
static void merge_lists(const GrowArray *a, const GrowArray *b, GrowArray *out)
{
    grow_array_clear(out);
    const int *x = (const int *)a->data, *y = (const int *)b->data;
    int i = 0, j = 0;
    while (i < a->count || j < b->count) {
        int v;
        if (j >= b->count || (i < a->count && x[i] < y[j]))
            v = x[i++];
        else if (i >= a->count || y[j] < x[i])
            v = y[j++];
        else {
            v = x[i++];
            j++;
        }
        grow_array_append(out, &v);
    }
}

const GrowArray *terrain_decals_in_rect(TerrainField *t, float x0, float z0, float x1, float z1)
{
    if (t->decal_scratch_a.element_size == 0) return nullptr;
    CellRange r = cell_range(t, x0, z0, x1, z1);
    if (r.c0 == r.c1 && r.r0 == r.r1) return &t->decal_cells[r.r0 * TERRAIN_DECAL_CELLS + r.c0];
    GrowArray *cur = &t->decal_scratch_a, *other = &t->decal_scratch_b;
    grow_array_clear(cur);
    for (int row = r.r0; row <= r.r1; row++)
        for (int c = r.c0; c <= r.c1; c++) {
            merge_lists(cur, &t->decal_cells[row * TERRAIN_DECAL_CELLS + c], other);
            GrowArray *swap = cur;
            cur = other;
            other = swap;
        }
    return cur;
}

void terrain_decal_invalidate(TerrainField *t, int index)
{
    const TerrainDecal *d = decal_at(t, index);
    if (!d || !(t->spacing > 0)) return;
    float box[4];
    terrain_decal_box(d, box);
    float s = t->spacing;
    terrain_mark_ground_stale(t, box[0] / s, box[1] / s, box[2] / s, box[3] / s);
}

// ---- pictures ----

std::string terrain_companion_name(const char *picture, const char *suffix)
{
    const char *slash = strrchr(picture, '/');
    const char *dot = strrchr(slash ? slash : picture, '.');
    if (!dot) return std::string();
    return std::string(picture, (size_t)(dot - picture)) + suffix;
}

int terrain_load_companion_texture(const char *picture, const char *kind)
{
    if (!g_terrain_hooks.texture_load) return 0;
    for (const char *ext : {".png", ".ppm"}) {
        std::string name = terrain_companion_name(picture, (std::string("_") + kind + ext).c_str());
        if (name.empty()) return 0;
        // Optional maps: look before asking the cache, so a missing one is no warning.
        VFile *probe = vfile_open(name.c_str(), "rb");
        if (!probe) continue;
        vfile_close(probe);
        int id = g_terrain_hooks.texture_load(name.c_str());
        if (id) return id;
    }
    return 0;
}

// Loads the picture of d for the record's mode; with no mode (headless) only the name is kept.
static void decal_load_picture(const TerrainField *t, TerrainDecal *d)
{
    if (t->render_mode == 1) {
        if (g_terrain_hooks.image_load &&
            !g_terrain_hooks.image_load(d->name, &d->pixels, &d->width, &d->height)) {
            d->pixels = nullptr;
            d->width = d->height = 0;
        }
    } else if (t->render_mode == 2 || t->render_mode == 3) {
        if (g_terrain_hooks.texture_load) d->texture = g_terrain_hooks.texture_load(d->name);
        if (t->normal_maps && d->texture) {
            d->normal_texture = terrain_load_companion_texture(d->name, "tnorm");
            d->specular_texture = terrain_load_companion_texture(d->name, "tspec");
        }
    }
    if (t->render_mode != 0 && !d->pixels && !d->texture)
        msg_print("Decal picture '%.900s' missing: the decal is kept but not drawn", d->name);
}

// ---- the file ----

static int decal_numbers_ok(const float v[5])
{
    for (int k = 0; k < 5; k++)
        if (!isfinite(v[k])) return 0;
    return v[3] > 0 && v[4] > 0;
}

void terrain_read_decals(TerrainField *t, VFile *f)
{
    char name[DECAL_NAME_BYTES];
    float v[5];
    int record = 0;
    while (vfile_scanf(f, "[ %f %f ] %f %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) ==
           6) {
        record++;
        if (!decal_numbers_ok(v)) {
            msg_print("decals: record %d dropped: bad position, angle, size or aspect", record);
            continue;
        }
        if (!vfile_data_name_ok(name[0] == '@' ? name + 1 : name)) {
            msg_print("decals: record %d dropped: bad picture name '%.200s'", record, name);
            continue;
        }
        TerrainDecal d = {};
        d.x = v[0];
        d.z = v[1];
        d.angle = v[2];
        d.size = v[3];
        d.aspect = v[4];
        d.sin = sinf(d.angle);
        d.cos = cosf(d.angle);
        d.name = string_intern(name);
        decal_load_picture(t, &d);
        grow_array_append(&t->decals, &d);
    }
    for (int k = 0; k < t->decals.count; k++)
        terrain_decal_index_add(t, k);
}

int terrain_write_decals(const TerrainField *t, const char *folder)
{
    if (t->decals.element_size == 0) return 1;
    VFile *f = terrain_open_file(folder, "decals", "wb", 0);
    if (!f) {
        msg_print("Can't open 'decals'");
        return 0;
    }
    for (int k = 0; k < t->decals.count; k++) {
        const TerrainDecal *d = decal_at(t, k);
        if (!d->name) continue;
        vfile_printf(f, "[%s %s] %s %s %s %s\n", vfile_float_text(d->x).text,
                     vfile_float_text(d->z).text, vfile_float_text(d->angle).text,
                     vfile_float_text(d->size).text, vfile_float_text(d->aspect).text, d->name);
    }
    if (!vfile_close(f)) {
        msg_print("Error writing 'decals'");
        return 0;
    }
    return 1;
}
