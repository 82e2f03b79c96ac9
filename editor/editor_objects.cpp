// editor_objects.cpp -- the tools that leave the ground alone: gates, billboards, statues,
// decals and the tile map
//
// Each tool has a press action (from the key handler), a held action (every tick) and key
// actions. Picks use r = the pick radius and handles sit a = 8r from an object's centre along
// its heading. With the terrain's deformation switched off (a server race) the gate, statue
// and tile tools change nothing; billboards and decals are still edited. Random choices use
// rand() reduced to 0..32767, never the race's generator, so a race interleaved with editing
// keeps its sequence.
#include "editor/editor_local.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bike/shape.h"
#include "foundation/util.h"
#include "race/race_world.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// Turns mouse presses, held ticks and keys into edits of the gate, billboard, statue, decal and
// tile arrays. A press searches near the mouse and leaves a selection index and usually a drag
// code in g_editor; later held ticks read both to move, turn or lay copies, so a press has to come
// first. Selections are plain indices that can go stale, which is why held actions test them
// again. Statues and decals also have a lookup structure beside their array, and edits that move,
// add or remove an object must refresh it.
static const float PI = 3.14159265358979f;

// ---- common ----

static float handle_distance(void)
{
    // By the formula in the header the pick radius is at least 0.5 feet, so a handle sits at least
    // 4 feet out. At 8 radii the pick circles of an object's centre and its own handle cannot
    // overlap.
    return 8 * editor_pick_radius();
}

// Compares squares to avoid a root. The test is strict, so a radius of 0 matches nothing, not even
// the same point.
static int near_point(float ax, float az, float bx, float bz, float r)
{
    float dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz < r * r;
}

// Closes the gap and keeps the order, so later elements drop by one index: removing 2 of 5 moves 3
// and 4 to 2 and 3. The index must lie in 0..count-1. Memory owned by the element is not freed;
// the caller does that first.
static void array_remove(GrowArray *array, int index)
{
    char *base = (char *)array->data;
    size_t size = (size_t)array->element_size;
    memmove(base + (size_t)index * size, base + (size_t)(index + 1) * size,
            (size_t)(array->count - 1 - index) * size);
    array->count--;
}

static float random_angle(void)
{
    // The divisor is 32767, so the fraction runs from 0 to 1 inclusive and the angle from -PI to
    // PI.
    return (float)(rand() % 32768) / 32767.0f * 2 * PI - PI;
}

// Reads the terrain without a null test, so a track must be loaded. editor_handle_key returns
// early when none is.
static int editing_locked(void)
{
    return g_editor.terrain->deformation_off;
}

static void mark_modified(void)
{
    g_editor.terrain->modified = 1;
}

// ---- timing gates (mode 11) ----

static void gate_far_end(const TrackCheckpoint *c, float *x, float *z)
{
    // The direction need not have unit length, so it is scaled to the radius: dir (3, 0, 4) with
    // radius 10 has length 5 and factor 2, putting the far end at P + (6, 8).
    float len = hypotf(c->dir[0], c->dir[2]);
    // A gate with no horizontal direction (possible in a file) has its far end at P.
    float f = len > 0 ? c->radius / len : 0;
    *x = c->pos[0] + c->dir[0] * f;
    *z = c->pos[2] + c->dir[2] * f;
}

static void gate_press(float cx, float cz)
{
    float r = editor_pick_radius();
    // Both ends of one gate are tested before the next gate, so where pick circles overlap the
    // lower index wins, and within a gate P wins over the far end.
    for (int i = 0; i < g_checkpoint_count; i++) {
        const TrackCheckpoint *c = &g_checkpoints[i];
        float fx, fz;
        gate_far_end(c, &fx, &fz);
        if (near_point(cx, cz, c->pos[0], c->pos[2], r)) {
            g_editor.drag = 1;
            g_editor.sel_gate = i;
            return;
        }
        if (near_point(cx, cz, fx, fz, r)) {
            g_editor.drag = 2;
            g_editor.sel_gate = i;
            return;
        }
    }
    // With no end hit, a click inside the half disc on the side the direction points to still
    // selects the gate. drag stays 0, so holding the button moves nothing.
    g_editor.drag = 0;
    g_editor.sel_gate = -1;
    for (int i = 0; i < g_checkpoint_count; i++) {
        const TrackCheckpoint *c = &g_checkpoints[i];
        float dx = cx - c->pos[0], dz = cz - c->pos[2];
        if (hypotf(dx, dz) < c->radius && dx * c->dir[0] + dz * c->dir[2] > 0) {
            g_editor.sel_gate = i;
            return;
        }
    }
}

static void gate_held(float cx, float cz)
{
    if (editing_locked() || g_editor.sel_gate < 0 || g_editor.sel_gate >= g_checkpoint_count)
        return;
    TrackCheckpoint *c = &g_checkpoints[g_editor.sel_gate];
    if (g_editor.drag == 1) {
        c->pos[0] = cx;
        c->pos[1] = 0;
        c->pos[2] = cz;
        mark_modified();
    } else if (g_editor.drag == 2) {
        // The raw offset is stored as direction and its length as radius. gate_far_end then scales
        // by 1 and the far end lands exactly under the mouse. The negated comparison also rejects
        // NaN.
        float dx = cx - c->pos[0], dz = cz - c->pos[2], len = hypotf(dx, dz);
        // Onto P the gate would get radius 0 (unpassable) and a far end never grabbed again.
        if (!(len >= 1.0f / 64)) return;
        c->dir[0] = dx;
        c->dir[1] = 0;
        c->dir[2] = dz;
        c->radius = len;
        mark_modified();
    }
}

// ---- billboards (mode 12) ----

static TrackBillboard *billboard(int i)
{
    return (TrackBillboard *)grow_array_at(&g_billboards, i);
}

// The first billboard within `radius` of (x, z), tested once each from after the selected one,
// wrapping; -1 when none.
static int billboard_near(float x, float z, float radius)
{
    int count = g_billboards.count;
    if (count == 0) return -1;
    // A stale or empty selection is clamped into the list first. Starting after it lets repeated
    // clicks step through overlapping billboards: with 4 billboards and 2 selected the order is 3,
    // 0, 1, 2, so the selected one comes last.
    int j = g_editor.sel_billboard;
    j = j < 0 ? 0 : (j > count - 1 ? count - 1 : j);
    for (int k = 1; k <= count; k++) {
        int i = (j + k) % count;
        if (near_point(x, z, billboard(i)->x, billboard(i)->z, radius)) return i;
    }
    return -1;
}

static void billboard_copy_at(float x, float z)
{
    const TrackBillboard *t = billboard(g_editor.sel_billboard);
    if (!t) return;
    TrackBillboard tmpl = *t; // billboard_add may move the list
    int i = billboard_add(x, tmpl.y_offset, z, tmpl.size, tmpl.width, tmpl.name);
    if (i < 0) return;
    TrackBillboard *b = billboard(i);
    b->r = tmpl.r;
    b->g = tmpl.g;
    b->b = tmpl.b;
    if (g_editor.terrain) b->y = editor_height_at(g_editor.terrain, x, z) + b->y_offset;
    // Only new_billboard moves on; sel_billboard remains the template for further copies while
    // billboard_held measures its spacing from the newest one.
    g_editor.new_billboard = i;
}

static void billboard_press(float cx, float cz)
{
    int hit = billboard_near(cx, cz, editor_pick_radius());
    if (hit >= 0) {
        g_editor.sel_billboard = hit;
        // Clearing new_billboard makes billboard_held return at once, so holding the button after
        // a hit lays no copies. A miss places one and thereby starts a trail.
        g_editor.new_billboard = -1;
        g_editor_height.value = billboard(hit)->y_offset;
        return;
    }
    billboard_copy_at(cx, cz);
}

static void billboard_held(float cx, float cz)
{
    const TrackBillboard *last = billboard(g_editor.new_billboard);
    if (!billboard(g_editor.sel_billboard) || !last) return;
    // The spacing scales with the billboard's footprint: slider 2, size 10 and width 1.5 give 30
    // feet. The distance to the last copy is a quick first test; after it, any billboard closer
    // than the spacing also blocks a copy.
    float spacing = (float)g_editor_billboard_spacing.value * last->size * last->width;
    // A zero footprint would lay a copy on the same spot every tick.
    if (!(spacing > 0)) return;
    if (near_point(cx, cz, last->x, last->z, spacing)) return;
    if (billboard_near(cx, cz, spacing) >= 0) return;
    billboard_copy_at(cx, cz);
}

static void billboard_delete(float cx, float cz)
{
    int hit = billboard_near(cx, cz, editor_pick_radius());
    // Billboards below the first editable index are kept. The second test covers a miss, -1, when
    // that index is 0.
    if (hit < g_billboards_first_editable || hit < 0) return;
    array_remove(&g_billboards, hit);
    // Two draw-order entries belong to each billboard; the drawing refills them every frame.
    g_billboard_order.count = g_billboard_order.count >= 2 ? g_billboard_order.count - 2 : 0;
}

// ---- statues (mode 13) ----

static TrackStatue *statue(int i)
{
    return (TrackStatue *)grow_array_at(&g_statues, i);
}

static void statue_press(float cx, float cz)
{
    float r = editor_pick_radius(), a = handle_distance();
    // Centres of the whole list are tested before any handle, so a centre wins over another
    // statue's handle, unlike in gate_press.
    for (int i = 0; i < g_statues.count; i++)
        if (near_point(cx, cz, statue(i)->x, statue(i)->z, r)) {
            g_editor.drag = 1;
            g_editor.sel_statue = i;
            return;
        }
    for (int i = 0; i < g_statues.count; i++) {
        const TrackStatue *s = statue(i);
        // Heading 0 puts the handle at (x, z - a). statue_held uses the inverse, atan2f of statue
        // minus mouse, so a grabbed handle keeps pointing at the mouse; change both together.
        if (near_point(cx, cz, s->x - sinf(s->heading) * a, s->z - cosf(s->heading) * a, r)) {
            g_editor.drag = 2;
            g_editor.sel_statue = i;
            return;
        }
    }
    g_editor.drag = 0;
    g_editor.sel_statue = -1;
}

static void statue_held(float cx, float cz)
{
    TrackStatue *s = statue(g_editor.sel_statue);
    if (editing_locked() || !s) return;
    if (g_editor.drag == 1) {
        s->x = cx;
        s->y = 0;
        s->z = cz;
        statue_reseat(s);
        mark_modified();
        statue_grid_rebuild();
    } else if (g_editor.drag == 2) {
        if (s->heading >= TRACK_UPRIGHT_HEADING) return; // upright statues keep their heading
        float heading = atan2f(s->x - cx, s->z - cz);
        // Headings at or below -2 PI form a separate range that has to survive turning. atan2f
        // gives -PI..PI, and subtracting 4 PI gives -5 PI..-3 PI, which still passes this test
        // next time.
        if (s->heading <= -2 * PI) heading -= 4 * PI;
        s->heading = heading;
        statue_reseat(s);
        mark_modified();
    }
}

void editor_statue_delete(void)
{
    if (editing_locked()) return;
    float cx, cz, r = editor_pick_radius();
    editor_mouse_world(&cx, &cz);
    for (int i = g_statues_first_editable; i < g_statues.count; i++) {
        TrackStatue *s = statue(i);
        if (!near_point(cx, cz, s->x, s->z, r)) continue;
        // The shape must be freed before the removal, because the shift overwrites the only
        // pointer to it held in this element.
        free(s->shape);
        array_remove(&g_statues, i);
        statue_grid_rebuild();
        mark_modified();
        return;
    }
}

void editor_statue_duplicate(void)
{
    const TrackStatue *s = statue(g_editor.sel_statue);
    if (editing_locked() || !s) return;
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    // Only the names go to statue_add, not the copied shape pointer, which would otherwise be
    // freed twice when both statues are deleted.
    TrackStatue copy = *s; // statue_add may move the list
    statue_add(cx, copy.y_offset, cz, copy.heading, copy.model_name, copy.texture_name,
               copy.shape_name);
    statue_grid_rebuild();
    mark_modified();
}

void editor_statue_interpolate(void)
{
    int first = g_editor.sel_statue, count = g_statues.count;
    // The run goes from the selected statue to the last in the list and needs at least one between
    // them, hence count - 3. The model and texture check covers the whole run before anything
    // moves, so a mismatch changes nothing.
    if (editing_locked() || first < 0 || first > count - 3) return;
    const TrackStatue *s = statue(first);
    for (int i = first + 1; i < count; i++)
        if (statue(i)->model != s->model || statue(i)->texture != s->texture) {
            editor_set_status("Bad match for interpolate!");
            return;
        }
    const TrackStatue *last = statue(count - 1);
    for (int i = first + 1; i <= count - 2; i++) {
        // Statues are spread evenly by index: with 2 selected and 7 in the list, statue 3 gets 1/4
        // and statue 5 gets 3/4 of the way to statue 6. The ends stay put and headings are kept.
        float f = (float)(i - first) / (float)(count - 1 - first);
        TrackStatue *m = statue(i);
        m->x = s->x + f * (last->x - s->x);
        m->z = s->z + f * (last->z - s->z);
        m->y = 0;
        statue_reseat(m);
        mark_modified();
    }
    statue_grid_rebuild();
}

// ---- decals (mode 15) ----

static TerrainDecal *decal(int i)
{
    return (TerrainDecal *)grow_array_at(&g_editor.terrain->decals, i);
}

static int have_decals(void)
{
    return g_editor.terrain->decals.data != nullptr;
}

// Names are compared as pointers, not text. Copies made by editor_decal_place carry the same
// pointers and therefore match their source.
static int same_kind(const TerrainDecal *a, const TerrainDecal *b)
{
    return a && b && a->texture == b->texture && a->pixels == b->pixels && a->name == b->name;
}

// Passes the "Hide different" filter against the reference decal.
static int shown(const TerrainDecal *d, const TerrainDecal *reference)
{
    return g_editor_hide_different.current != 1 || !reference || same_kind(d, reference);
}

// The angle is stored with its sine and cosine, which picking and placing read directly. Changing
// the angle alone would leave the handle in the old direction.
static void decal_set_angle(TerrainDecal *d, float angle)
{
    d->angle = angle;
    d->sin = sinf(angle);
    d->cos = cosf(angle);
}

void editor_decal_place(int along)
{
    if (!have_decals()) return;
    const TerrainDecal *sel = decal(g_editor.sel_decal);
    if (!sel) return;
    TerrainDecal copy = *sel;
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    float step = (float)g_editor_decal_spacing.value * sel->size;
    float px = sel->x, pz = sel->z;
    if (along) {
        float dx = cx - sel->x, dz = cz - sel->z, len = hypotf(dx, dz);
        if (len > 0) {
            px = sel->x + dx / len * step;
            pz = sel->z + dz / len * step;
        }
    } else {
        px = cx;
        pz = cz;
    }
    copy.x = px;
    copy.z = pz;
    switch (g_editor_orientation.current) {
    case 0:
        break; // "Copy"
    case 1:
        decal_set_angle(&copy, random_angle());
        break;
    case 2:
        // Both differences are negated because a decal's handle lies along (-sin, -cos). The
        // copy's handle side then faces the mouse.
        decal_set_angle(&copy, atan2f(-(cx - sel->x), -(cz - sel->z)));
        break;
    case 3: {
        // Joins decals end to end. b is the selected decal's front end, half a step along its
        // heading. With the decal at (0, 0), angle 0, step 10 and the mouse at (0, -20), b is (0,
        // -5). Placing along puts the copy at (0, -10), touching b; otherwise it goes to (0, -15),
        // so its front end meets the mouse.
        float bx = sel->x - step / 2 * sel->sin, bz = sel->z - step / 2 * sel->cos;
        decal_set_angle(&copy, atan2f(-(cx - bx), -(cz - bz)));
        if (along) {
            copy.x = bx - step / 2 * copy.sin;
            copy.z = bz - step / 2 * copy.cos;
        } else {
            copy.x = cx + step / 2 * copy.sin;
            copy.z = cz + step / 2 * copy.cos;
        }
        break;
    }
    case 4: {
        float n[3];
        terrain_triangle_normal_at(g_editor.terrain, copy.x, copy.z, n);
        float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float nx = n[0] / len, nz = n[2] / len;
        // Takes the heading from the horizontal part of the ground's normal. Below a length of
        // 1/32 the ground is nearly level and gives no usable direction, so a random angle is
        // used.
        decal_set_angle(&copy, nx * nx + nz * nz >= 1.0f / 1024 ? atan2f(nx, nz) : random_angle());
        break;
    }
    default:
        break;
    }
    int index = grow_array_append(&g_editor.terrain->decals, &copy);
    // Selecting the copy makes it the source for the next one, which is how decal_held lays a
    // trail.
    g_editor.sel_decal = index;
    terrain_decal_index_add(g_editor.terrain, index);
}

void editor_decal_pick(void)
{
    if (!have_decals()) return;
    float cx, cz, r = editor_pick_radius(), a = handle_distance();
    editor_mouse_world(&cx, &cz);
    const TerrainDecal *ref = decal(g_editor.sel_decal);
    TerrainDecal reference = ref ? *ref : TerrainDecal{};
    const TerrainDecal *kind = ref ? &reference : nullptr;
    int count = g_editor.terrain->decals.count;
    for (int i = 0; i < count; i++)
        if (shown(decal(i), kind) && near_point(cx, cz, decal(i)->x, decal(i)->z, r)) {
            g_editor.drag = 1;
            g_editor.sel_decal = i;
            return;
        }
    for (int i = 0; i < count; i++) {
        const TerrainDecal *d = decal(i);
        if (shown(d, kind) && near_point(cx, cz, d->x - d->sin * a, d->z - d->cos * a, r)) {
            g_editor.drag = 2;
            g_editor.sel_decal = i;
            return;
        }
    }
    // With drag 0 and the new decal selected, holding the button continues the trail from here.
    // Decals hidden by the filter cannot be hit, so a click on one also places a copy.
    g_editor.drag = 0;
    editor_decal_place(0);
}

static void decal_held(float cx, float cz)
{
    if (!have_decals()) return;
    TerrainDecal *d = decal(g_editor.sel_decal);
    if (!d) return;
    int index = g_editor.sel_decal;
    if (g_editor.drag == 1) {
        if (fabsf(cx - d->x) < 0.001f && fabsf(cz - d->z) < 0.001f) return;
        // The decal leaves the index while it still has its old position and returns with the new
        // one; keep the three steps in this order. The turn below does the same with its angle.
        terrain_decal_index_remove(g_editor.terrain, index);
        d->x = cx;
        d->z = cz;
        terrain_decal_index_add(g_editor.terrain, index);
    } else if (g_editor.drag == 2) {
        float angle = atan2f(d->x - cx, d->z - cz);
        if (!(fabsf(d->angle - angle) >= 0.001f)) return;
        terrain_decal_index_remove(g_editor.terrain, index);
        decal_set_angle(d, angle);
        terrain_decal_index_add(g_editor.terrain, index);
    } else {
        float step = (float)g_editor_decal_spacing.value * d->size;
        float dist = hypotf(cx - d->x, cz - d->z);
        if (g_editor_orientation.current == 3) {
            float bx = d->x - step / 2 * d->sin, bz = d->z - step / 2 * d->cos;
            // For joined decals the mouse must be more than a step from both the centre and the
            // front end. With step 10 and straight ahead, that means beyond 15 from the centre,
            // just where a copy ending at the mouse fits without overlap.
            dist = fminf(dist, hypotf(cx - bx, cz - bz));
        }
        if (dist > step) editor_decal_place(0);
    }
}

void editor_decal_delete(float radius)
{
    if (!have_decals()) return;
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    float r = radius > 0 ? radius : editor_pick_radius();
    const TerrainDecal *ref = decal(g_editor.sel_decal);
    // The reference is copied because removals shift the list under the pointer and may delete the
    // reference itself, while the filter must keep comparing with the original kind.
    TerrainDecal reference = ref ? *ref : TerrainDecal{};
    const TerrainDecal *kind = ref ? &reference : nullptr;
    GrowArray *list = &g_editor.terrain->decals;
    for (int i = 0; i < list->count;) {
        TerrainDecal *d = decal(i);
        if (!shown(d, kind) || !near_point(cx, cz, d->x, d->z, r)) {
            i++;
            continue;
        }
        // After a removal the next decal slides into i, so i does not advance. A selection above i
        // is lowered by one to stay on the same decal.
        terrain_decal_index_remove(g_editor.terrain, i);
        array_remove(list, i);
        if (i < g_editor.sel_decal)
            g_editor.sel_decal--;
        else if (i == g_editor.sel_decal)
            g_editor.sel_decal = -1;
    }
    // When the selected decal is gone, the last remaining one of its kind takes over, so the tool
    // keeps its pattern. Failing that it is the last decal, or 0 for an empty list.
    if (g_editor.sel_decal < 0) {
        g_editor.sel_decal = list->count > 0 ? list->count - 1 : 0;
        for (int i = list->count - 1; kind && i >= 0; i--)
            if (same_kind(decal(i), kind)) {
                g_editor.sel_decal = i;
                break;
            }
    }
    // Removals renumbered the later decals, so the index is built anew from their present
    // positions in the list.
    terrain_decal_index_rebuild(g_editor.terrain);
}

// ---- tile map (mode 14) ----

// Material of corner bit `k` (0..3) of a transition code.
static int corner_material(int code, int k)
{
    // A set bit picks the material in bits 8..15, a clear bit the one in bits 16..23. Code
    // 0x020305 has low bits 0101, so corners 0 and 2 are material 3 and corners 1 and 3 are
    // material 2.
    return (code >> k & 1) ? (code >> 8 & 0xff) : (code >> 16 & 0xff);
}

void editor_tilemap_set_corner(TerrainField *t, int x, int z, int material, int mask)
{
    int w = 1 << t->log2_tiles;
    // The clamped position is only for reading the present corners; the write further down tests
    // the unclamped one, so a tile outside the map is never changed.
    int cxl = x < 0 ? 0 : (x > w - 1 ? w - 1 : x), czl = z < 0 ? 0 : (z > w - 1 ? w - 1 : z);
    int code = t->tile_transitions[t->tile_map[czl * w + cxl]];
    int want[4], all = 1;
    for (int k = 0; k < 4; k++) {
        int current = corner_material(code, k);
        if ((mask >> k & 1) && current != material) all = 0;
        // Corners outside the mask keep their material. With corners 3, 2, 3, 2, material 7 and
        // mask 3 the wanted set is 7, 7, 3, 2.
        want[k] = (mask >> k & 1) ? material : current;
    }
    if (all) return;
    for (int type = 0; type < t->tile_count; type++) {
        int c = t->tile_transitions[type];
        if (c < 0) continue;
        int match = 1;
        // Resolved corners are compared, not codes, since different codes can describe the same
        // four materials. The first matching type wins; without a match the tile stays as it is.
        for (int k = 0; k < 4 && match; k++)
            match = corner_material(c, k) == want[k];
        if (!match) continue;
        if (x >= 0 && x < w && z >= 0 && z < w && !t->deformation_off) {
            t->tile_map[z * w + x] = (uint8_t)type;
            t->modified = 1;
        }
        return;
    }
}

static int paint_tile_type(const TerrainField *t, int tile)
{
    int code = t->tile_transitions[tile], candidates = 0;
    for (int type = 0; type < t->tile_count; type++)
        if (t->tile_transitions[type] == code) candidates++;
    if (candidates <= 1) return tile;
    int pick = (int)((unsigned)rand() % (unsigned)candidates);
    // pick counts down only on types with the same code. If types 2, 5 and 9 match and pick is 1,
    // type 2 lowers it to 0 and type 5 is returned.
    for (int type = 0; type < t->tile_count; type++)
        if (t->tile_transitions[type] == code && pick-- == 0) return type;
    return tile;
}

void editor_tile_apply(void)
{
    TerrainField *t = g_editor.terrain;
    if (!t || !t->tile_map || g_screen_size[1] < 1) return;
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    float r = editor_brush_radius(), sp = t->spacing;
    int n = t->samples_per_side, w = 1 << t->log2_tiles;
    auto index = [&](float v, bool up) {
        float u = v / sp;
        // NaN becomes 0 and the range is limited while still a float, because converting an
        // out-of-range float to int is undefined. The integer clamp then keeps the sample in
        // 0..n-2.
        u = !(u == u) ? 0 : (u < -1 ? -1 : (u > (float)n ? (float)n : u));
        int i = (int)(up ? ceilf(u) : floorf(u));
        return i < 0 ? 0 : (i > n - 2 ? n - 2 : i);
    };
    int i0 = index(cx - r, false), i1 = index(cx + r, true);
    int j0 = index(cz - r, false), j1 = index(cz + r, true);
    terrain_reshade_rect(t, i0, j0, i1, j1);
    int tile = (int)g_editor_tile.value;
    if (tile < 0 || tile >= t->tile_count) return;
    // Offsets in x and z, then the mask of the neighbour's corners that touch the painted tile.
    // The neighbour at (-1, 0) touches with corners 0 and 2, mask 5; a diagonal one touches with a
    // single corner.
    static const int NEIGHBOURS[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                         {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    // A tile spans two sample steps, so its centre is an odd sample: sample 5 is the middle of
    // tile 2, which covers 4 to 6. OR with 1 gives the first odd sample at or after the start.
    for (int j = j0 | 1; j < j1; j += 2)
        for (int i = i0 | 1; i < i1; i += 2) {
            if (hypotf((float)i * sp - cx, (float)j * sp - cz) > r) continue;
            int tx = i / 2, tz = j / 2;
            if (tx < w && tz < w && !t->deformation_off) {
                t->tile_map[tz * w + tx] = (uint8_t)paint_tile_type(t, tile);
                t->modified = 1;
            }
            // The tile number also serves as the material the neighbours' touching corners must
            // take, so the border blends where a fitting transition type exists.
            for (const int *nb : NEIGHBOURS)
                editor_tilemap_set_corner(t, tx + nb[0], tz + nb[1], tile, nb[2]);
        }
}

// ---- dispatch ----

void editor_objects_press(int mode)
{
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    switch (mode) {
    case EDMODE_TIMING_GATE:
        gate_press(cx, cz);
        break;
    case EDMODE_BILLBOARDS:
        billboard_press(cx, cz);
        break;
    case EDMODE_STATUES:
        statue_press(cx, cz);
        break;
    case EDMODE_DECALS:
        editor_decal_pick();
        break;
    default:
        break;
    }
}

void editor_objects_held(int mode)
{
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    switch (mode) {
    case EDMODE_TIMING_GATE:
        gate_held(cx, cz);
        break;
    case EDMODE_BILLBOARDS:
        billboard_held(cx, cz);
        break;
    case EDMODE_STATUES:
        statue_held(cx, cz);
        break;
    case EDMODE_DECALS:
        decal_held(cx, cz);
        break;
    // Tile painting is not dispatched here; editor_tile_apply runs it on its own slower tick.
    default:
        break;
    }
}

int editor_objects_key(int mode, int code)
{
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    // A key that belongs to the mode returns 1 even when the action finds nothing under the mouse
    // or editing is locked.
    int del = code == UI_KEY_DELETE || code == 'x';
    if (mode == EDMODE_BILLBOARDS && del) return billboard_delete(cx, cz), 1;
    if (mode == EDMODE_STATUES) {
        if (del) return editor_statue_delete(), 1;
        if (code == 'd') return editor_statue_duplicate(), 1;
        if (code == 'i') return editor_statue_interpolate(), 1;
    }
    if (mode == EDMODE_DECALS) {
        if (del) return editor_decal_delete(0), 1;
        // Clears a radius of 50 feet around the mouse, while 0 above stands for the zoom-dependent
        // pick radius. Both respect the filter.
        if (code == 'X') return editor_decal_delete(50), 1;
        if (code == 'd') return editor_decal_place(1), 1;
    }
    return 0;
}
