// billboards.h -- camera-facing sprites sorted far to near and batched by texture; lens flares
//
// The billboard pass runs inside render_world with the camera transform loaded: integer depth
// keys (1/1024 ft steps offset by 2^24, so every sprite within about 16000 ft in front of the
// camera sorts as an unsigned number), a four-pass radix sort into g_billboard_order, a short
// reordering that brings same-texture sprites together where they cannot overlap on screen,
// then GL_QUADS batches. The flare pass runs last, reading one pixel's colour and depth of the
// finished picture per flare to decide whether the sun (or point) is seen.
#pragma once

#include <stdint.h>

struct TrackBillboard;

// Reordering window ("billboard_optimize_lookahead", default 8); below 2 nothing is reordered.
extern int g_billboard_lookahead;

// The depth key of a value z . position (+ width x size for thrown dirt) in feet: floor of
// value x 1024 + 2^24, computed in double and clamped to the int range.
int billboard_key(double depth);

// Least-significant-digit radix sort of the n indices in list on keys[index] (4 stable byte
// passes, low byte first, through scratch of n entries): ascending keys, the order of equal
// keys kept.
void billboard_radix_sort(int *list, int *scratch, int n, const int *keys);

// The horizontal segment of a sprite relative to the camera (see billboard_overlap).
struct BillboardSegment {
    float x1, z1, x2, z2;
};
BillboardSegment billboard_segment(const TrackBillboard *b, const float camera[3],
                                   const float right[3]);
// Two sprites' segments overlap as seen from the camera.
int billboard_overlap(const BillboardSegment *q, const BillboardSegment *j);

// Reorders the terminated list (-1 ends it) within the window to bring same-texture sprites
// next to each other when no sprite between could overlap the moved one.
void billboard_reorder(int *list, int window, const float camera[3], const float right[3]);

// Step 13 of the world frame: keys, culling, sort, reordering and drawing. camera_rotation is
// row-major (its third column the back axis).
void billboards_draw(const float camera[3], const float camera_rotation[9]);

// Step 17: the lens flares of g_lens_flares (identity model-view, projection loaded, the frame
// finished but not swapped).
void lens_flares_draw(const float camera[3], const float camera_rotation[9]);

// The normalised distance (d - n) / (f - n) of a depth-buffer value z under planes n and f.
double lens_flare_depth_distance(double z, double n, double f);
