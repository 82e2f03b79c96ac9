// editor_gradient.cpp -- gradients: an axis on the ground with a height profile, and "edinfo"
//
// A profile is a list of (distance, height) points joined by straight (Line) or Hermite (Curve)
// segments; it is held flat before its first and after its last point. Distances strictly
// increase: every editing operation keeps that, and the "edinfo" reader drops points that would
// break it (a zero-length segment would divide by zero in every evaluation). On the map a
// profile is drawn and picked at (x0 + distance, z0 - height).
#include "editor/editor_local.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

// Editing and evaluation work on the gradient selected in g_editor. Its points and segment types
// sit in two parallel arrays: type i describes the segment from point i to point i + 1, so the
// helpers add and remove in both together. Creating, copying and sampling the ground fill these
// arrays; picking sets a drag state that the drag function of the same mode then acts on;
// evaluation turns a distance into a height. Saving writes a gradient line followed by its point
// lines, and loading depends on that order, because a point line joins the gradient selected at
// that moment.
enum { EDINFO_LINE_MAX = 1000 };

// Bounds of the profile points "edinfo" may hold, so that every profile evaluates to finite
// heights: distances and heights within 2^20 ft of 0 (twice the widest field; farther out a float
// foot is lost to rounding), and no segment rising more than 65536 ft per foot. Then a Hermite
// slope term stays within 2^37 ft and every sum of the curve is far inside a float. The editor's
// own tools make far gentler profiles: a segment spans at least a pixel and rises at most a view's
// height.
static const float EDINFO_LIMIT_FEET = 1048576;
static const float EDINFO_SLOPE_MAX = 65536;

// ---- records ----

EditorGradient *editor_selected_gradient(void)
{
    // The result points into the array, so fetch it again after editor_gradient_new, and test it
    // for null before use.
    return (EditorGradient *)grow_array_at(&g_editor.gradients, g_editor.sel_gradient);
}

static EditorProfilePoint *point_at(const EditorGradient *g, int i)
{
    return (EditorProfilePoint *)grow_array_at(&g->points, i);
}

static uint8_t *type_at(const EditorGradient *g, int i)
{
    return (uint8_t *)grow_array_at(&g->types, i);
}

// The type is that of the segment starting at this point. On the last point it describes no
// segment until another point follows.
static void append_point(EditorGradient *g, float distance, float height, uint8_t type)
{
    EditorProfilePoint p = {distance, height};
    grow_array_append(&g->points, &p);
    grow_array_append(&g->types, &type);
}

// Appends first so that both arrays have room, then shifts the old entries from index on by one
// place and overwrites the gap. The caller picks an index that keeps the distances increasing.
static void insert_point(EditorGradient *g, int index, float distance, float height, uint8_t type)
{
    append_point(g, distance, height, type);
    // The count already includes the appended entry. Inserting at 1 into three points gives 4 - 1
    // - 1 = 2 entries to shift.
    int tail = g->points.count - 1 - index;
    EditorProfilePoint *p = point_at(g, index);
    memmove(p + 1, p, (size_t)tail * sizeof *p);
    *p = {distance, height};
    uint8_t *t = type_at(g, index);
    memmove(t + 1, t, (size_t)tail);
    *t = type;
}

// Drops the point together with the type of the segment it started. The segment before it keeps
// its own type and now reaches to the following point.
static void remove_point(EditorGradient *g, int index)
{
    int tail = g->points.count - 1 - index;
    EditorProfilePoint *p = point_at(g, index);
    memmove(p, p + 1, (size_t)tail * sizeof *p);
    uint8_t *t = type_at(g, index);
    memmove(t, t + 1, (size_t)tail);
    g->points.count--;
    g->types.count--;
}

static float gradient_length(const EditorGradient *g)
{
    return hypotf(g->x1 - g->x0, g->z1 - g->z0);
}

void editor_gradients_free(void)
{
    // The point and type arrays are reachable only through the gradient records, so they go before
    // the array that holds those records.
    for (int i = 0; i < g_editor.gradients.count; i++) {
        EditorGradient *g = (EditorGradient *)grow_array_at(&g_editor.gradients, i);
        grow_array_free(&g->points);
        grow_array_free(&g->types);
    }
    grow_array_free(&g_editor.gradients);
    g_editor.sel_gradient = -1;
    g_editor.sel_point = -1;
}

// ---- creating, copying, flattening ----

void editor_gradient_new(void)
{
    EditorGradient g;
    editor_screen_to_world((float)(g_screen_size[0] / 2), (float)(g_screen_size[1] / 2), &g.x0,
                           &g.z0);
    g.x1 = g.x0 + 50;
    g.z1 = g.z0;
    grow_array_init(&g.points, sizeof(EditorProfilePoint));
    grow_array_init(&g.types, 1);
    g_editor.sel_gradient = grow_array_append(&g_editor.gradients, &g);
    editor_gradient_flatten();
}

// Resets the profile to height 0 with one straight segment as long as the axis. The selected point
// is dropped because its index may no longer exist.
void editor_gradient_flatten(void)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g) return;
    grow_array_clear(&g->points);
    grow_array_clear(&g->types);
    append_point(g, 0, 0, SEGMENT_LINE);
    append_point(g, gradient_length(g), 0, SEGMENT_LINE);
    g_editor.sel_point = -1;
}

void editor_gradient_copy(void)
{
    EditorGradient *old = editor_selected_gradient();
    if (!old) return;
    // The new gradient's append may move the array: keep what the copy needs first.
    float x0 = old->x0, z0 = old->z0, x1 = old->x1, z1 = old->z1;
    int count = old->points.count, old_index = g_editor.sel_gradient;
    float dx = x1 - x0, dz = z1 - z0, len = hypotf(dx, dz);
    float ox = 0, oz = 10; // a zero-length axis has no side: move the copy along z
    // (dz, -dx) / len is the unit vector at right angles to the axis, so the copy lies 10 to the
    // side. For an axis of (50, 0) the offset is (0, -10).
    if (len > 0) {
        ox = 10 * dz / len;
        oz = -10 * dx / len;
    }
    editor_gradient_new();
    EditorGradient *g = editor_selected_gradient();
    // The old gradient is looked up again by index, since its former pointer may be stale after
    // the append. From here on only the point arrays grow, so both pointers stay good.
    old = (EditorGradient *)grow_array_at(&g_editor.gradients, old_index);
    g->x0 = x0 + ox;
    g->z0 = z0 + oz;
    g->x1 = x1 + ox;
    g->z1 = z1 + oz;
    grow_array_clear(&g->points);
    grow_array_clear(&g->types);
    for (int i = 0; i < count; i++)
        append_point(g, point_at(old, i)->distance, point_at(old, i)->height, *type_at(old, i));
}

// Deviation of point k from the straight line through its neighbours.
static float deviation(const EditorGradient *g, int k)
{
    const EditorProfilePoint *a = point_at(g, k - 1), *p = point_at(g, k), *c = point_at(g, k + 1);
    float line = a->height + (p->distance - a->distance) * (c->height - a->height) /
                                 (c->distance - a->distance);
    return fabsf(p->height - line);
}

// Samples the ground along the axis at the terrain's spacing, then thins the points in two passes:
// nearly straight runs become lines, and the remaining curves lose points that hardly matter. Both
// end points always stay.
void editor_gradient_set_from_terrain(void)
{
    EditorGradient *g = editor_selected_gradient();
    TerrainField *t = g_editor.terrain;
    if (!g || !t) return;
    float dx = g->x1 - g->x0, dz = g->z1 - g->z0, len = hypotf(dx, dz);
    grow_array_clear(&g->points);
    grow_array_clear(&g->types);
    int level = t->log2_tiles;
    if (len > 0) {
        // d = k * S: summing S would stall once S falls below d's precision.
        for (int k = 0;; k++) {
            float d = (float)k * t->spacing;
            // Stopping strictly before len leaves the end to the append below without a duplicate
            // distance. Spacing 4 and length 10 give 0, 4, 8 and 10; length 8 gives 0, 4 and 8.
            if (!(d < len)) break;
            float h = editor_lod_height_world(t, level, g->x0 + dx * d / len, g->z0 + dz * d / len);
            append_point(g, d, h, SEGMENT_LINE);
        }
    }
    append_point(g, len > 0 ? len : 0, editor_lod_height_world(t, level, g->x1, g->z1),
                 SEGMENT_LINE);
    // Everything starts as a curve, so that a line type after the first pass marks a stretch where
    // a point was found to be redundant.
    for (int i = 0; i < g->types.count; i++)
        *type_at(g, i) = SEGMENT_CURVE;
    // Going backwards keeps the indexes still to be visited valid while points are removed.
    for (int k = g->points.count - 2; k >= 1; k--) {
        if (deviation(g, k) < 1.0f / 1024) {
            remove_point(g, k);
            *type_at(g, k - 1) = SEGMENT_LINE;
        }
    }
    // The looser limit applies only between two curves. A point touching a straight segment stays,
    // because removing it would shift where the line ends.
    for (int k = g->points.count - 2; k >= 1; k--) {
        if (*type_at(g, k - 1) == SEGMENT_CURVE && *type_at(g, k) == SEGMENT_CURVE &&
            deviation(g, k) < 1.0f / 16)
            remove_point(g, k);
    }
    g_editor.sel_point = -1;
}

// ---- evaluation ----

static float segment_slope(const EditorGradient *g, int j)
{
    const EditorProfilePoint *a = point_at(g, j), *b = point_at(g, j + 1);
    return (b->height - a->height) / (b->distance - a->distance);
}

// Slope at point k, used as the tangent of the curves meeting there. Beside a straight segment it
// takes that segment's slope, so curve and line join without a kink; between two curves it is the
// mean, so slopes 1 and 3 give 2. The end points use their only segment.
float editor_profile_slope(int k)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g) return 0;
    int n = g->points.count;
    if (n < 2) return 0; // one point has no segment: a flat profile
    if (k < 1) return segment_slope(g, 0);
    if (k >= n - 1) return segment_slope(g, n - 2);
    if (*type_at(g, k - 1) != SEGMENT_CURVE) return segment_slope(g, k - 1);
    if (*type_at(g, k) != SEGMENT_CURVE) return segment_slope(g, k);
    return (segment_slope(g, k - 1) + segment_slope(g, k)) / 2;
}

// Height on the curve from point i to the next, with f running from 0 to 1. The cubic gives the
// first height at f = 0 and the second at f = 1, with the slopes of editor_profile_slope at both
// ends.
float editor_profile_curve(int i, float f)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || i < 0 || i >= g->points.count) return 0;
    const EditorProfilePoint *p = point_at(g, i);
    if (i >= g->points.count - 1) return p->height;
    const EditorProfilePoint *q = point_at(g, i + 1);
    float d = q->distance - p->distance;
    // Slopes are per unit of distance while the cubic runs in f, so they are scaled by the
    // segment's length. With heights 0 and 4 and both slopes 0, f = 0.5 gives 12 * 0.25 - 8 *
    // 0.125 = 2.
    float a = editor_profile_slope(i) * d, b = editor_profile_slope(i + 1) * d;
    return p->height + a * f + (3 * (q->height - p->height) - 2 * a - b) * f * f +
           (a + b + 2 * (p->height - q->height)) * f * f * f;
}

float editor_profile_value(float t)
{
    const EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count == 0) return 0;
    int n = g->points.count;
    if (t < point_at(g, 0)->distance) return point_at(g, 0)->height;
    for (int i = 0; i + 1 < n; i++) {
        const EditorProfilePoint *p = point_at(g, i), *q = point_at(g, i + 1);
        // The range is half open, so an inner point belongs to the segment it starts. A distance
        // at or beyond the last point matches no segment and falls through to the last height.
        if (p->distance <= t && t < q->distance) {
            float f = (t - p->distance) / (q->distance - p->distance);
            if (*type_at(g, i) == SEGMENT_CURVE) return editor_profile_curve(i, f);
            return p->height +
                   (t - p->distance) * (q->height - p->height) / (q->distance - p->distance);
        }
    }
    return point_at(g, n - 1)->height;
}

// ---- Gradient Placement (mode 9) ----

int editor_gradient_untouched(const EditorGradient *g)
{
    if (g->points.count > 2) return 0;
    for (int i = 0; i < g->points.count; i++)
        if (point_at(g, i)->height != 0) return 0;
    return 1;
}

static int within(float ax, float az, float bx, float bz, float r)
{
    return hypotf(ax - bx, az - bz) <= r;
}

// Only the ends of the gradient already selected can start a drag: 1 for the start, 2 for the end.
// Hitting another gradient just selects it, and dragging it takes a further pick.
void editor_gradient_pick(void)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g) return;
    float mx, mz, r = editor_pick_radius();
    editor_mouse_world(&mx, &mz);
    if (within(mx, mz, g->x0, g->z0, r)) {
        g_editor.drag = 1;
    } else if (within(mx, mz, g->x1, g->z1, r)) {
        g_editor.drag = 2;
    } else {
        g_editor.drag = 0;
        for (int i = 0; i < g_editor.gradients.count; i++) {
            const EditorGradient *o = (const EditorGradient *)grow_array_at(&g_editor.gradients, i);
            // The search doesn't stop at a hit, so where several ends lie within reach the last
            // gradient in the array wins.
            if (within(mx, mz, o->x0, o->z0, r) || within(mx, mz, o->x1, o->z1, r)) {
                g_editor.sel_gradient = i;
                g_editor.sel_point = -1;
            }
        }
    }
}

void editor_gradient_drag(void)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g || g_editor.drag == 0) return;
    float mx, mz;
    editor_mouse_world(&mx, &mz);
    int untouched = editor_gradient_untouched(g);
    if (g_editor.drag == 1) {
        if (untouched) {
            g->x0 = mx;
            g->z0 = mz;
        } else {
            // A shaped profile moves as a whole: both ends shift by the same amount, which keeps
            // the axis length and direction.
            float dx = mx - g->x0, dz = mz - g->z0;
            g->x0 += dx;
            g->z0 += dz;
            g->x1 += dx;
            g->z1 += dz;
        }
    } else if (untouched) {
        g->x1 = mx;
        g->z1 = mz;
    } else {
        // The end only turns around the start, at the distance of the last profile point. With the
        // start at (0, 0), the mouse at (30, 40) and a last distance of 100, the end goes to (60,
        // 80).
        float ux = mx - g->x0, uz = mz - g->z0, len = hypotf(ux, uz);
        if (!(len > 0)) return; // the mouse on the start: keep the end where it is
        // The profile isn't untouched here, so it has at least one point and this index is valid.
        float last = point_at(g, g->points.count - 1)->distance;
        g->x1 = g->x0 + ux / len * last;
        g->z1 = g->z0 + uz / len * last;
    }
}

// ---- Gradient Edit (mode 10) ----

void editor_profile_pick(void)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g) return;
    float mx, mz, r = editor_pick_radius();
    editor_mouse_world(&mx, &mz);
    int n = g->points.count;
    for (int i = 0; i < n; i++) {
        const EditorProfilePoint *p = point_at(g, i);
        if (within(mx, mz, g->x0 + p->distance, g->z0 - p->height, r)) {
            g_editor.sel_point = i;
            g_editor.drag = 1;
            g_editor_segment_type.current = *type_at(g, i);
            return;
        }
    }
    g_editor.drag = 0;
    for (int i = 1; n >= 2 && i < n; i++) {
        // Only x decides which segment is split, and both comparisons are strict so that the new
        // point lies between its neighbours. Left of the first point or right of the last, nothing
        // is inserted.
        if (g->x0 + point_at(g, i - 1)->distance < mx && mx < g->x0 + point_at(g, i)->distance) {
            uint8_t type = *type_at(g, i - 1);
            // The map position is turned back into profile terms: a mouse 20 right of x0 and 5
            // below z0 in z gives the point (20, 5). Both halves keep the type of the split
            // segment.
            insert_point(g, i, mx - g->x0, g->z0 - mz, type);
            g_editor.sel_point = i;
            g_editor.drag = 1;
            g_editor_segment_type.current = type;
            return;
        }
    }
}

static float round_to(float v, float granularity)
{
    // Rounds to the nearest multiple, with halves going up: with granularity 5, 7.4 becomes 5 and
    // 7.5 becomes 10. Zero turns rounding off and also avoids the division.
    return granularity != 0 ? floorf(v / granularity + 0.5f) * granularity : v;
}

void editor_profile_drag(void)
{
    EditorGradient *g = editor_selected_gradient();
    int p = g_editor.sel_point;
    if (!g || g_editor.drag != 1 || p < 0 || p >= g->points.count) return;
    float mx, mz, gran = (float)g_editor_granularity.value;
    editor_mouse_world(&mx, &mz);
    float d = round_to(mx - g->x0, gran), h = round_to(g->z0 - mz, gran);
    int n = g->points.count;
    EditorProfilePoint *pt = point_at(g, p);
    // The end points change height only, so the profile keeps its length.
    if (p == 0 || p == n - 1) {
        pt->height = h;
        return;
    }
    // Tested after rounding, so a point snapped onto a neighbour's distance counts as having
    // reached it. Such a point is deleted, and clearing the drag makes further calls do nothing
    // until the next pick.
    if (point_at(g, p - 1)->distance < d && d < point_at(g, p + 1)->distance) {
        pt->distance = d;
        pt->height = h;
    } else {
        remove_point(g, p);
        g_editor.drag = 0;
        g_editor.sel_point = -1;
    }
}

// ---- "edinfo" ----

static const char *track_file(char *path, size_t size, const char *name)
{
    snprintf(path, size, "@%s/%s", g_track_folder ? g_track_folder : "", name);
    return path;
}

int editor_write_edinfo(void)
{
    char path[600];
    VFile *f = vfile_open(track_file(path, sizeof path, "edinfo"), "wb");
    if (!f) {
        msg_print("Can't open 'edinfo'\n");
        return 0;
    }
    for (int i = 0; i < g_editor.gradients.count; i++) {
        const EditorGradient *g = (const EditorGradient *)grow_array_at(&g_editor.gradients, i);
        vfile_printf(f, "add_gradient %s %s %s %s\n", vfile_float_text(g->x0).text,
                     vfile_float_text(g->z0).text, vfile_float_text(g->x1).text,
                     vfile_float_text(g->z1).text);
        for (int k = 0; k < g->points.count; k++)
            vfile_printf(f, "add_point %d %s %s\n", *type_at(g, k),
                         vfile_float_text(point_at(g, k)->distance).text,
                         vfile_float_text(point_at(g, k)->height).text);
    }
    return vfile_close(f);
}

// The text after `word` and the blanks that follow it, when the line's first word is exactly
// `word`; null otherwise.
static const char *after_word(const char *line, const char *word)
{
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0) return nullptr;
    char c = line[n];
    // The word must end here, so "add_points" isn't taken for "add_point". The end of the line is
    // accepted too, and the caller's sscanf then finds no values.
    if (c != 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n') return nullptr;
    line += n;
    while (*line == ' ' || *line == '\t')
        line++;
    return line;
}

static void read_gradient_line(const char *args)
{
    float v[4];
    if (sscanf(args, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4) return;
    for (float x : v)
        if (!isfinite(x)) return;
    // the length becomes a profile distance (Flatten, placement): it must be a number too
    if (!isfinite(hypotf(v[2] - v[0], v[3] - v[1]))) return;
    editor_gradient_new();
    EditorGradient *g = editor_selected_gradient();
    g->x0 = v[0];
    g->z0 = v[1];
    g->x1 = v[2];
    g->z1 = v[3];
    grow_array_clear(&g->points);
    grow_array_clear(&g->types);
}

static void read_point_line(const char *args)
{
    int type;
    float d, h;
    EditorGradient *g = editor_selected_gradient();
    if (!g || sscanf(args, "%d %f %f", &type, &d, &h) != 3) return;
    if (!(fabsf(d) <= EDINFO_LIMIT_FEET) || !(fabsf(h) <= EDINFO_LIMIT_FEET)) return;
    if (g->points.count > 0) {
        const EditorProfilePoint *last = point_at(g, g->points.count - 1);
        if (!(d > last->distance)) return;
        // in double: the rise and run of two bounded floats are exact there
        if (fabs((double)h - last->height) > EDINFO_SLOPE_MAX * ((double)d - last->distance))
            return;
    }
    append_point(g, d, h, type == 1 ? SEGMENT_CURVE : SEGMENT_LINE);
}

void editor_read_edinfo(void)
{
    char path[600], line[EDINFO_LINE_MAX + 1];
    VFile *f = vfile_open(track_file(path, sizeof path, "edinfo"), "rb");
    if (!f) return; // no gradients yet
    while (vfile_gets(f, line, sizeof line)) {
        const char *s = line;
        while (*s == ' ' || *s == '\t')
            s++;
        // Lines that start with neither word are ignored, as are those whose values don't parse,
        // so one bad line doesn't stop the load.
        if (const char *args = after_word(s, "add_gradient"))
            read_gradient_line(args);
        else if (const char *args = after_word(s, "add_point"))
            read_point_line(args);
    }
    vfile_close(f);
    editor_set_status("OK");
}
