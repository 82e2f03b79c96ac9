// editor_tools.cpp -- the editor tick and the height tools: brushes, Smudge, Snap, undo
//
// Every tool computes its targets from the stroke base (the heights at the last snapshot) and
// only moves a sample further from its base height than it already is, so one stroke raises a
// sample by at most the strength however long the button is held. Sample indices come from
// float positions that may lie far off the field (the mouse at low zoom): they are clamped to a
// band around the field before any conversion to int.
#include "editor/editor_local.h"

#include <math.h>
#include <string.h>

#include "world/terrain/terrain.h"

enum { BRUSH_PERIOD = 32, SNAP_PERIOD = 16, SMOOTH_DISC_MAX = 1024 };

// ---- stroke-base queries ----

static float base_at(const TerrainField *t, int i, int j)
{
    int n = t->samples_per_side;
    i = i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
    j = j < 0 ? 0 : (j > n - 1 ? n - 1 : j);
    const float *base = g_editor.stroke_base ? g_editor.stroke_base : t->heights;
    return base[(size_t)j * (size_t)n + (size_t)i];
}

// Sample coordinate kept within one sample of the field (and 0 for NaN).
static float sample_band(const TerrainField *t, float u)
{
    if (!(u == u)) return 0;
    float hi = (float)t->samples_per_side;
    return u < -1 ? -1 : (u > hi ? hi : u);
}

static int clamp_index(const TerrainField *t, int i)
{
    int n = t->samples_per_side;
    return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
}

// The stroke base as the level-of-detail mesh with cells of d samples shows it at sample
// position (u, w): the two triangles of the cell split by the field's parity rule applied to
// cell indices, as the height rule does at d = 1.
static float lod_height_at(const TerrainField *t, int d, float u, float w)
{
    u = sample_band(t, u);
    w = sample_band(t, w);
    int ci = (int)floorf(u / (float)d) * d, cj = (int)floorf(w / (float)d) * d;
    float fu = (u - (float)ci) / (float)d, fw = (w - (float)cj) / (float)d;
    int c0 = ci, c1 = ci + d;
    if ((((ci / d) ^ (cj / d)) & 1) == 0) {
        fu = 1.0f - fu;
        c0 = ci + d;
        c1 = ci;
    }
    float h0, h1, h2;
    if (fu + fw <= 1.0f) {
        h0 = base_at(t, c0, cj);
        h1 = base_at(t, c1, cj);
        h2 = base_at(t, c0, cj + d);
    } else {
        h0 = base_at(t, c1, cj + d);
        h1 = base_at(t, c0, cj + d);
        h2 = base_at(t, c1, cj);
        fu = 1.0f - fu;
        fw = 1.0f - fw;
    }
    return h0 + (h1 - h0) * fu + (h2 - h0) * fw;
}

static int cell_samples(const TerrainField *t, int level)
{
    int e = t->log2_tiles - level;
    e = e < 0 ? 0 : (e > t->log2_tiles ? t->log2_tiles : e);
    return 1 << e;
}

float editor_lod_height(const TerrainField *terrain, int level, int i, int j)
{
    return lod_height_at(terrain, cell_samples(terrain, level), (float)i, (float)j);
}

float editor_lod_height_world(const TerrainField *terrain, int level, float x, float z)
{
    return lod_height_at(terrain, cell_samples(terrain, level), x / terrain->spacing,
                         z / terrain->spacing);
}

// ---- gradient values ----

float editor_gradient_linear_value(float x, float z)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count == 0) return 0;
    float dx = g->x1 - g->x0, dz = g->z1 - g->z0, len = hypotf(dx, dz);
    if (!(len > 0)) return editor_profile_value(0); // a zero-length axis: t = 0
    float t = (x - g->x0) * (dx / len) + (z - g->z0) * (dz / len);
    return editor_profile_value(t);
}

float editor_gradient_radial_value(float x, float z)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count == 0) return 0;
    float ax = g->x1 - g->x0, az = g->z1 - g->z0, len = hypotf(ax, az);
    float qx = x - g->x0, qz = z - g->z0;
    float d;
    if (qx * ax + qz * az >= 0 || !(len > 0)) {
        d = hypotf(qx, qz);
    } else {
        float ux = ax / len, uz = az / len, along = qx * ux + qz * uz;
        d = hypotf(qx - ux * along, qz - uz * along);
    }
    return editor_profile_value(d);
}

// ---- storing ----

static void store_height(TerrainField *t, int i, int j, float h)
{
    if (t->deformation_off || !isfinite(h)) return;
    t->modified = 1;
    if (h > t->max_height) t->max_height = h;
    if (h < t->min_height) t->min_height = h;
    t->heights[(size_t)j * (size_t)t->samples_per_side + (size_t)i] = h;
}

static void after_application(TerrainField *t, int i0, int j0, int i1, int j1)
{
    g_editor.modified = 1;
    editor_set_status("Update needed!");
    terrain_reshade_rect(t, i0, j0, i1, j1);
    t->change_counter++;
}

// ---- brushes (modes 0-3, 5-8) ----

struct SmoothDisc {
    int m;                     // rows either side + 1
    int half[SMOOTH_DISC_MAX]; // half width of row |e|
    double sum;                // of the base over the disc at the current centre
    int count;
    int centre_i, centre_j; // where sum belongs; centre_i = INT_MIN-ish when none
};

static void smooth_disc_init(SmoothDisc *disc, float s)
{
    float m = truncf(s);
    disc->m = m < 1 ? 1 : (m > SMOOTH_DISC_MAX ? SMOOTH_DISC_MAX : (int)m);
    for (int e = 0; e < disc->m; e++)
        disc->half[e] = (int)sqrtf((float)(disc->m * disc->m - e * e));
    disc->centre_i = disc->centre_j = -0x40000000;
}

// Mean of the stroke base over the disc around (i, j); slides the previous sum one column
// along the row when the last centre was (i - 1, j).
static float smooth_disc_mean(const TerrainField *t, SmoothDisc *disc, int i, int j)
{
    int m = disc->m;
    if (disc->centre_i == i - 1 && disc->centre_j == j) {
        for (int e = -(m - 1); e <= m - 1; e++) {
            int hw = disc->half[e < 0 ? -e : e];
            disc->sum -= base_at(t, i - hw - 1, j + e);
            disc->sum += base_at(t, i + hw, j + e);
        }
    } else {
        disc->sum = 0;
        disc->count = 0;
        for (int e = -(m - 1); e <= m - 1; e++) {
            int hw = disc->half[e < 0 ? -e : e];
            for (int c = i - hw; c <= i + hw; c++)
                disc->sum += base_at(t, c, j + e);
            disc->count += 2 * hw + 1;
        }
    }
    disc->centre_i = i;
    disc->centre_j = j;
    return (float)(disc->sum / disc->count);
}

static float smudge_target(const TerrainField *t, float px, float pz, float ux, float uz, float s)
{
    float step = t->spacing * 0.5f, end = s * t->spacing;
    double sum = 0;
    int count = 0;
    for (int k = 0;; k++) {
        float d = (float)k * step;
        if (!(d < end)) break;
        sum += editor_lod_height_world(t, t->log2_tiles, px + ux * d, pz + uz * d);
        count++;
    }
    return count ? (float)(sum / count)
                 : base_at(t, (int)(px / t->spacing), (int)(pz / t->spacing));
}

static float brush_target(const TerrainField *t, int mode, int i, int j, float b, SmoothDisc *disc,
                          float s, float ux, float uz)
{
    float px = (float)i * t->spacing, pz = (float)j * t->spacing;
    switch (mode) {
    case EDMODE_RAISE:
        return b + s;
    case EDMODE_LOWER:
        return b - s;
    case EDMODE_SMOOTH:
        return smooth_disc_mean(t, disc, i, j);
    case EDMODE_SMUDGE:
        return smudge_target(t, px, pz, ux, uz, s);
    case EDMODE_LINEAR_PAINT:
        return editor_gradient_linear_value(px, pz);
    case EDMODE_LINEAR_ADD:
        return b + editor_gradient_linear_value(px, pz);
    case EDMODE_RADIAL_PAINT:
        return editor_gradient_radial_value(px, pz);
    case EDMODE_RADIAL_ADD:
        return b + editor_gradient_radial_value(px, pz);
    default:
        return b;
    }
}

void editor_brush_apply(void)
{
    TerrainField *t = g_editor.terrain;
    if (!t || g_screen_size[1] < 1) return;
    int mode = g_editor.mode;
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    float ux = 0, uz = 0;
    if (mode == EDMODE_SMUDGE) {
        float vx = g_editor.smudge_point[0] - cx, vz = g_editor.smudge_point[1] - cz;
        float len2 = vx * vx + vz * vz;
        if (!(len2 >= 1)) return; // the trailing point stays until the cursor moves a foot
        float len = sqrtf(len2);
        g_editor.smudge_point[0] = cx + vx / len;
        g_editor.smudge_point[1] = cz + vz / len;
        ux = vx / len;
        uz = vz / len;
    }
    float r = editor_brush_radius(), f = editor_focus_radius(), s = editor_strength();
    float sp = t->spacing;
    int i0 = clamp_index(t, (int)floorf(sample_band(t, (cx - r) / sp)));
    int i1 = clamp_index(t, (int)ceilf(sample_band(t, (cx + r) / sp)));
    int j0 = clamp_index(t, (int)floorf(sample_band(t, (cz - r) / sp)));
    int j1 = clamp_index(t, (int)ceilf(sample_band(t, (cz + r) / sp)));
    SmoothDisc disc;
    if (mode == EDMODE_SMOOTH) smooth_disc_init(&disc, s);
    int gradient = mode >= EDMODE_LINEAR_PAINT && mode <= EDMODE_RADIAL_ADD;
    float q = fminf(s, 1.0f);
    int submode = g_editor_submode.current;
    int n = t->samples_per_side;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            float px = (float)i * sp, pz = (float)j * sp;
            float d = hypotf(px - cx, pz - cz);
            float b = g_editor.stroke_base[(size_t)j * n + i];
            // Smooth slides its disc sum along the row, so it visits every sample in order.
            float target = mode == EDMODE_SMOOTH ? smooth_disc_mean(t, &disc, i, j) : 0;
            if (!(d < r)) continue;
            float w = 1;
            if (!(d < f)) {
                float u = (d - f) / (r - f);
                w = 1 - 3 * u * u + 2 * u * u * u;
            }
            if (mode != EDMODE_SMOOTH) target = brush_target(t, mode, i, j, b, &disc, s, ux, uz);
            float nv = b + w * (target - b);
            float h = t->heights[(size_t)j * n + i];
            if (fabsf(nv - b) <= fabsf(h - b)) continue;
            float result = nv;
            if (gradient) {
                float step = q * (nv - b);
                result = step >= 0 ? fminf(nv, h + step) : fmaxf(nv, h + step);
            }
            if (submode == SUBMODE_RAISE_ONLY) result = fmaxf(result, b);
            if (submode == SUBMODE_LOWER_ONLY) result = fminf(result, b);
            store_height(t, i, j, result);
        }
    }
    after_application(t, i0, j0, i1, j1);
}

// ---- Snap (mode 4) ----

void editor_snap_apply(void)
{
    TerrainField *t = g_editor.terrain;
    if (!t || g_screen_size[1] < 1) return;
    float cx, cz;
    editor_mouse_world(&cx, &cz);
    float s = editor_strength(), sp = t->spacing;
    int e = 0;
    while (e < t->log2_tiles && ldexpf(sp, e) < s)
        e++;
    int level = t->log2_tiles - e, d = 1 << e;
    int i0 = (clamp_index(t, (int)floorf(sample_band(t, cx / sp))) >> e) << e;
    int j0 = (clamp_index(t, (int)floorf(sample_band(t, cz / sp))) >> e) << e;
    int i1 = clamp_index(t, i0 + d), j1 = clamp_index(t, j0 + d);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            store_height(t, i, j, editor_lod_height(t, level, i, j));
    after_application(t, i0 - 1, j0 - 1, i1 + 1, j1 + 1);
}

// ---- undo ----

void editor_undo(void)
{
    TerrainField *t = g_editor.terrain;
    editor_set_status("OK");
    editor_take_snapshot();
    if (!t || g_editor.undo_count < 2) {
        editor_set_status("No more undo levels!");
        return;
    }
    g_editor.undo_count--;
    g_editor.undo_next = (g_editor.undo_next + EDITOR_UNDO_SLOTS - 1) % EDITOR_UNDO_SLOTS;
    const EditorUndoSlot *slot =
        &g_editor.undo[(g_editor.undo_next + EDITOR_UNDO_SLOTS - 1) % EDITOR_UNDO_SLOTS];
    size_t n = (size_t)t->samples_per_side * (size_t)t->samples_per_side;
    g_editor.modified = 0;
    memcpy(g_editor.stroke_base, slot->heights, n * sizeof(float));
    memcpy(t->heights, slot->heights, n * sizeof(float));
    if (t->shading) memcpy(t->shading, slot->shading, n * 3);
    t->change_counter++;
    terrain_invalidate_rect(t, 0, 0, t->samples_per_side, t->samples_per_side);
    editor_set_status("Undo!");
}

// ---- the tick ----

static void map_press_tick(void)
{
    int mode = g_editor.mode;
    if ((mode >= EDMODE_RAISE && mode <= EDMODE_SMUDGE) ||
        (mode >= EDMODE_LINEAR_PAINT && mode <= EDMODE_RADIAL_ADD)) {
        if (g_editor.tick % BRUSH_PERIOD == 0) editor_brush_apply();
        g_editor.tick++;
    } else if (mode == EDMODE_SNAP) {
        if (g_editor.tick % SNAP_PERIOD == 0) editor_snap_apply();
        g_editor.tick++;
    } else if (mode == EDMODE_GRADIENT_PLACEMENT) {
        editor_gradient_drag();
    } else if (mode == EDMODE_GRADIENT_EDIT) {
        editor_profile_drag();
    } else if (mode == EDMODE_TILEMAP) {
        if (g_editor.tick % BRUSH_PERIOD == 0) editor_tile_apply();
        g_editor.tick++;
    } else {
        editor_objects_held(mode);
    }
}

void editor_update(void)
{
    if (!g_editor.terrain) return;
    if (g_mouse_x != g_editor_last_mouse[0] || g_mouse_y != g_editor_last_mouse[1]) {
        g_editor_last_mouse[0] = g_mouse_x;
        g_editor_last_mouse[1] = g_mouse_y;
        g_editor_hover = ui_hit_index(g_editor_panel_rects);
    }
    if (g_editor.view_drag) {
        float k = editor_pixel_size();
        g_editor.view[0] += (g_editor.drag_anchor[0] - (float)g_mouse_x) * k;
        g_editor.view[1] += (g_editor.drag_anchor[1] - (float)g_mouse_y) * k;
        g_editor.drag_anchor[0] = (float)g_mouse_x;
        g_editor.drag_anchor[1] = (float)g_mouse_y;
    }
    if (g_editor.press == 0) return;
    if (g_editor.press & EDITOR_PANEL_PRESS) {
        // A held slider follows the mouse while it stays over the widget pressed.
        if (g_editor.press - EDITOR_PANEL_PRESS == g_editor_hover) editor_panel_click(UI_KEY_DRAG);
        return;
    }
    map_press_tick();
}
