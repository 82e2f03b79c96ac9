// billboards.cpp -- sprite keys, radix sort, texture-batching reorder, drawing; lens flares
#include "present/billboards.h"

#include "foundation/gl/gl.h"
#include "foundation/util.h"
#include "foundation/ui/ui.h"
#include "present/render.h"
#include "world/track/track.h"

#include <limits.h>
#include <math.h>
#include <string.h>

// Draws the world's transparent sprites and the lens flares with immediate-mode OpenGL. For
// sprites, billboards_draw collects the visible indices with their depth keys, sorts them far to
// near, ends the list with -1, lets nearby sprites of one texture move together, and draws the
// result in batches. The index list and the sort's scratch space share g_billboard_order, while
// the keys are indexed by billboard, not by list position. Flares take two passes: the first
// measures how visible each source is from the finished picture and stores that in the flare, and
// the second draws from the stored values.
int g_billboard_lookahead = 8;

static const double KEY_STEPS = 1024;      // key units per foot
// The sort reads keys as unsigned, so they must not be negative: that holds down to a depth of
// -16384 ft, as 16384 x 1024 is 2^24.
static const double KEY_OFFSET = 16777216; // 2^24: sprites in front stay positive

// A depth of -2.5 ft gives -2560 + 16777216 = 16774656. Clamping comes before the cast because
// converting an out-of-range double to int is undefined.
int billboard_key(double depth)
{
    double k = floor(depth * KEY_STEPS + KEY_OFFSET);
    if (!(k >= INT_MIN)) return INT_MIN; // NaN and far below
    if (k > INT_MAX) return INT_MAX;
    return (int)k;
}

void billboard_radix_sort(int *list, int *scratch, int n, const int *keys)
{
    int *from = list, *to = scratch;
    for (int pass = 0; pass < 4; pass++) {
        int shift = pass * 8, count[257];
        memset(count, 0, sizeof count);
        for (int i = 0; i < n; i++)
            count[(((uint32_t)keys[from[i]]) >> shift & 255) + 1]++;
        // Counts were stored one place up, so after this sum count[b] is the first output place of
        // digit b. Digits 3, 1, 3 give digit 1 place 0 and digit 3 place 1.
        for (int b = 0; b < 256; b++)
            count[b + 1] += count[b];
        for (int i = 0; i < n; i++)
            to[count[((uint32_t)keys[from[i]]) >> shift & 255]++] = from[i];
        int *t = from;
        from = to;
        to = t;
    }
    // four passes end back in list
}

// End 1 is the left end and end 2 the right, seen from the camera; billboard_overlap relies on
// that order.
BillboardSegment billboard_segment(const TrackBillboard *b, const float c[3], const float r[3])
{
    float h = b->width * b->size * 0.5f;
    return BillboardSegment{b->x - r[0] * h - c[0], b->z - r[2] * h - c[2], b->x + r[0] * h - c[0],
                            b->z + r[2] * h - c[2]};
}

static float cross2(float ax, float az, float bx, float bz)
{
    return ax * bz - az * bx;
}

// Each cross product is negative when one sprite's left end lies left of the other's right end, as
// seen from the camera. Segments that just touch give 0 and don't count as overlapping. Height is
// ignored, so a sprite straight above another still counts as overlapping.
int billboard_overlap(const BillboardSegment *q, const BillboardSegment *j)
{
    return cross2(j->x2, j->z2, q->x1, q->z1) < 0 && cross2(q->x2, q->z2, j->x1, j->z1) < 0;
}

static const TrackBillboard *sprite(int index)
{
    return (const TrackBillboard *)grow_array_at(&g_billboards, index);
}

// Moving a sprite forward draws it before nearer-sorted ones, which changes the blended picture
// only where they overlap. With textures A B C A, the last A moves to second place if it overlaps
// neither B nor C, giving A A B C. The next step starts from the moved sprite, so a run can keep
// growing.
void billboard_reorder(int *list, int window, const float camera[3], const float right[3])
{
    if (window < 2) return;
    for (int p = 0; list[p] >= 0; p++) {
        int texture = sprite(list[p])->texture, k = 0;
        for (int d = 1; d < window && list[p + d - 1] >= 0 && list[p + d] >= 0; d++)
            if (sprite(list[p + d])->texture == texture) {
                k = d;
                break;
            }
        // 0 means no match in the window, 1 means the match is already next.
        if (k < 2) continue;
        BillboardSegment q = billboard_segment(sprite(list[p + k]), camera, right);
        int blocked = 0;
        for (int d = 1; d < k && !blocked; d++) {
            BillboardSegment j = billboard_segment(sprite(list[p + d]), camera, right);
            blocked = billboard_overlap(&q, &j);
        }
        if (blocked) continue;
        int moved = list[p + k];
        memmove(&list[p + 2], &list[p + 1], (size_t)(k - 1) * sizeof(int));
        list[p + 1] = moved;
    }
}

// Keys and the visible list (step 2); returns the visible count.
static int collect_visible(const float z[3], const float camera[3], int *list, int *keys)
{
    int camera_key = billboard_key((double)z[0] * camera[0] + (double)z[1] * camera[1] +
                                   (double)z[2] * camera[2]);
    int n = 0;
    for (int i = 0; i < g_billboards.count; i++) {
        TrackBillboard *b = (TrackBillboard *)grow_array_at(&g_billboards, i);
        if (!b->texture || !b->a) continue;
        double depth = (double)z[0] * b->x + (double)z[1] * b->y + (double)z[2] * b->z;
        // Depth grows toward the viewer, so this makes the first slots sort as nearer by their own
        // width.
        if (i < TRACK_DYNAMIC_BILLBOARDS) depth += (double)b->width * b->size;
        keys[i] = billboard_key(depth);
        b->sort_key = (float)keys[i];
        // Smaller keys lie farther ahead; a sprite level with the camera or behind it is dropped.
        if (keys[i] < camera_key) list[n++] = i;
    }
    return n;
}

static void draw_sprites(const int *list, int count, const float r[3])
{
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Sprites leave the depth buffer unchanged, so a sprite's transparent corners can't hide what
    // is drawn later.
    glDepthMask(GL_FALSE);
    int bound = -1, open = 0, drawn = 0;
    for (int k = 0; k < count && list[k] >= 0; k++) {
        const TrackBillboard *b = sprite(list[k]);
        if (b->texture != bound) {
            // OpenGL forbids binding a texture between glBegin and glEnd, so the open batch must
            // end first.
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)b->texture);
            g_stat_texture_changes++;
            bound = b->texture;
            glBegin(GL_QUADS);
            open = 1;
        }
        // The quad stands upright on b->y, which is its bottom edge, and is centred sideways on x
        // and z.
        float h = b->width * b->size * 0.5f, rx = r[0] * h, rz = r[2] * h;
        glColor4ub(b->r, b->g, b->b, b->a);
        glTexCoord2f(0, 1), glVertex3f(b->x - rx, b->y, b->z - rz);
        glTexCoord2f(1, 1), glVertex3f(b->x + rx, b->y, b->z + rz);
        glTexCoord2f(1, 0), glVertex3f(b->x + rx, b->y + b->size, b->z + rz);
        glTexCoord2f(0, 0), glVertex3f(b->x - rx, b->y + b->size, b->z - rz);
        drawn++;
    }
    if (open) glEnd();
    g_stat_billboards += drawn;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

void billboards_draw(const float camera[3], const float rot[9])
{
    int count = g_billboards.count;
    // The order array needs two entries per billboard: up to count for the list and as many for
    // the scratch space after it.
    if (count <= 0 || g_billboard_order.count < 2 * count) return;
    float z[3] = {rot[2], rot[5], rot[8]};
    int *order = (int *)g_billboard_order.data;
    static GrowArray s_keys = {nullptr, 0, 0,
                               (int)sizeof(int)}; // per billboard, kept between frames
    while (s_keys.count < count)
        if (!vokl_array_append(&s_keys, nullptr)) return;
    int *keys = (int *)s_keys.data;
    int n = collect_visible(z, camera, order, keys);
    billboard_radix_sort(order, order + n, n, keys);
    // This overwrites the first scratch entry, so it must follow the sort.
    order[n] = -1;
    if (z[0] == 0 && z[2] == 0) return; // looking straight up or down: no right vector
    float len = sqrtf(z[2] * z[2] + z[0] * z[0]);
    // Level and perpendicular to the back axis: a back axis of (0, 0, 1) gives (1, 0, 0). Camera
    // pitch and roll don't tilt the sprites.
    float r[3] = {z[2] / len, 0, -z[0] / len};
    billboard_reorder(order, g_billboard_lookahead, camera, r);
    draw_sprites(order, count, r);
}

// ---- lens flares ----

double lens_flare_depth_distance(double z, double n, double f)
{
    // Undoes the perspective depth curve: z = 0 gives 0 and z = 1 gives 1, but with n = 1 and f =
    // 101, z = 0.5 gives only about 0.0098.
    return (n * f / (f - (f - n) * z) - n) / (f - n);
}

// Rises from 0 at either edge to 1 at m inside it; with half = 1 and m = 1/32, s = -63/64 gives
// 0.5.
static float edge_fade(float s, float half, float m)
{
    float v = 1;
    if (s < m - half)
        v = (s + half) / m;
    else if (s > half - m)
        v = (half - s) / m;
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Steps 1 to 6 of one flare: its intensity (0 = not drawn), projected position stored.
static float flare_intensity(LensFlare *fl, const float camera[3], const float rot[9])
{
    float v[3];
    for (int k = 0; k < 3; k++)
        v[k] = fl->is_direction ? fl->point[k] : fl->point[k] - camera[k];
    // Multiplying by the transposed rotation gives camera axes, where points ahead have negative
    // z.
    float e[3];
    for (int c = 0; c < 3; c++)
        e[c] = rot[c] * v[0] + rot[3 + c] * v[1] + rot[6 + c] * v[2];
    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    if (!(e[2] < 0)) return 0; // at or behind the camera
    if (!(e[0] >= e[2] * hw && e[0] <= -e[2] * hw && e[1] >= e[2] * hh && e[1] <= -e[2] * hh))
        return 0;
    // Position on the plane one unit ahead. With hw = 1 and e = (2, 0, -4), sx is 0.5 and fx 0.75,
    // which is pixel 600 of 800.
    float sx = -e[0] / e[2], sy = -e[1] / e[2];
    float proj[2] = {sx, sy}; // kept in the flare's two draw-state words
    memcpy(fl->draw_state, proj, sizeof proj);
    float fx = (sx + hw) / (2 * hw), fy = (sy + hh) / (2 * hh);
    int w = g_screen_size[0], h = g_screen_size[1];
    int px = (int)((fx < 0   ? 0
                    : fx > 1 ? 1
                             : fx) *
                   w),
        py = (int)((fy < 0   ? 0
                    : fy > 1 ? 1
                             : fy) *
                   h);
    if (px < 0 || px >= w || py < 0 || py >= h) return 0;
    unsigned char rgb[3] = {0, 0, 0};
    float depth = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    // The source counts as seen only where the pixel is nearly white, with all three channels at
    // 224 or more.
    if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223) return 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    double n = g_lighting.near_plane, f = g_lighting.far_plane;
    // Keeps the division by f - n away from zero when the planes are equal or reversed.
    if (!(f > n)) f = n + 1;
    double D = lens_flare_depth_distance(depth, n, f);
    if (fl->is_direction) {
        if (!(D >= 0.4)) return 0;
    } else {
        // The picture at this pixel must not be nearer than the point, less 0.25 of slack. A point
        // 1000.25 ahead gives K = 0.20001.
        double K = (-e[2] - 0.25) * 0.00020001;
        K = K < 0 ? 0 : K > 1 ? 1 : K;
        if (!(D >= K)) return 0;
    }
    float m = (hw < hh ? hw : hh) / 32;
    float ix = edge_fade(sx, hw, m), iy = edge_fade(sy, hh, m);
    return ix < iy ? ix : iy;
}

void lens_flares_draw(const float camera[3], const float rot[9])
{
    if (g_lens_flares.count == 0 || g_render_settings.lens_flares->current == 0) return;
    // All flares are measured before one is drawn, because the added light would change the pixels
    // that later tests read.
    for (int i = 0; i < g_lens_flares.count; i++) {
        LensFlare *fl = (LensFlare *)grow_array_at(&g_lens_flares, i);
        float I = flare_intensity(fl, camera, rot);
        memcpy(&fl->draw_state2, &I, sizeof I);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < g_lens_flares.count; i++) {
        LensFlare *fl = (LensFlare *)grow_array_at(&g_lens_flares, i);
        float I, proj[2];
        memcpy(&I, &fl->draw_state2, sizeof I);
        memcpy(proj, fl->draw_state, sizeof proj);
        if (!(I > 0)) continue;
        for (int j = 0; j < fl->element_count && j < LENS_FLARE_ELEMENTS; j++) {
            float a = fl->offsets[j][0], b = fl->offsets[j][1], s = fl->sizes[j];
            // b moves the element along the line from the screen centre through the source, a at
            // right angles to it. With the source at (0.5, 0), b = 1 and a = 0 lands on it, while
            // b = -1 mirrors it to (-0.5, 0).
            float x = b * proj[0] + a * proj[1], y = b * proj[1] - a * proj[0];
            glBindTexture(GL_TEXTURE_2D, (GLuint)fl->textures[j]);
            glColor3f(I * fl->colours[j][0], I * fl->colours[j][1], I * fl->colours[j][2]);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1), glVertex3f(x - s, y + s, -1);
            glTexCoord2f(0, 0), glVertex3f(x - s, y - s, -1);
            glTexCoord2f(1, 0), glVertex3f(x + s, y - s, -1);
            glTexCoord2f(1, 1), glVertex3f(x + s, y + s, -1);
            glEnd();
        }
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
