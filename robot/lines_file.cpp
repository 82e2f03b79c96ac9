// lines_file.cpp -- writing and reading the learned racing lines of a track
#include "robot/autopilot.h"

#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

// Saves a track's learned lines as text and loads them back, one block of slot records per
// segment. Writing puts a record count before each segment's records, and reading relies on that
// count to know where the next segment starts. A loaded record is parsed and checked in full
// before it replaces a slot, then its statistics are scaled down to the limits below. The last
// function stands apart: it is a plain geometry test on four points.
static const int STAT_MAX = 65535;    // tested and mishaps are kept below this
static const int SUM_MAX = 100000000; // ticks: the sums are kept below this
// Enough for any int: 2147483647 halved 16 times is 32767, below STAT_MAX.
static const int HALVINGS_MAX = 16;

int g_learn_lines = 1;
int g_lines_skill = -1;
const char *const g_lines_file_names[LINES_SKILLS] = {"lines_novice", "lines_amateur",
                                                      "lines_expert"};

// g_track_folder must not be null here; both callers test it first.
static std::string lines_data_name(const char *file_name)
{
    return std::string("@") + g_track_folder + "/" + file_name;
}

// The order of the nine numbers must match dest in lines_read_line.
static int write_slot(VFile *f, const LineSlot *s)
{
    vfile_printf(f, "%d %d %d %d %d %d %d %d %d\n", s->point_count, s->seg_ticks, s->span_ticks,
                 s->tested, s->best_seg_ticks, s->best_span_ticks, s->sum_seg_ticks,
                 s->sum_span_ticks, s->mishaps);
    for (int j = 0; j < s->point_count; j++) {
        const LinePoint &p = s->points[j];
        vfile_printf(f, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
    }
    return 1;
}

// The nine numbers as a file may carry them.
static int record_sound(const int v[9])
{
    if (v[0] < 1 || v[0] > LINE_MAX_POINTS) return 0;
    // Skips v[3], the tested count: it needs no upper limit here because keep_in_range reduces it
    // after loading.
    for (int k = 1; k <= 5; k++)
        if (k != 3 && (v[k] < 0 || v[k] > LINE_TIME_NONE)) return 0;
    return v[3] >= 0 && v[6] >= 0 && v[7] >= 0 && v[8] >= 0;
}

static int read_point(VFile *f, LinePoint *p)
{
    if (vfile_scanf(f, " [ %f %f %f ] %f %f ", &p->x, &p->y, &p->z, &p->speed, &p->lean) != 5)
        return 0;
    return isfinite(p->x) && isfinite(p->y) && isfinite(p->z) && isfinite(p->speed) &&
           isfinite(p->lean);
}

// Halves tested, the sums and mishaps together so averages and rates stay roughly as they were.
static void keep_in_range(LineSlot *s)
{
    for (int n = 0; n < HALVINGS_MAX &&
                    (s->sum_span_ticks > SUM_MAX || s->tested > STAT_MAX || s->mishaps > STAT_MAX);
         n++) {
        int h = s->tested / 2;
        if (h != 0) {
            s->sum_seg_ticks = (s->sum_seg_ticks / s->tested) * h;
            s->sum_span_ticks = (s->sum_span_ticks / s->tested) * h;
            s->tested = h;
        }
        s->mishaps /= 2;
    }
    // Needed when tested is 0 or 1: h is then 0, so the loop leaves the sums as they are.
    if (s->sum_seg_ticks > SUM_MAX) s->sum_seg_ticks = SUM_MAX;
    if (s->sum_span_ticks > SUM_MAX) s->sum_span_ticks = SUM_MAX;
    if (s->tested > STAT_MAX) s->tested = STAT_MAX;
    if (s->mishaps > STAT_MAX) s->mishaps = STAT_MAX;
}

int lines_file_write(const char *file_name)
{
    if (!g_learn_lines || !g_track_folder || !file_name) return 0;
    VFile *f = vfile_open(lines_data_name(file_name).c_str(), "wb");
    if (!f) return 0;
    vfile_printf(f, "ct03 %d\n", g_line_segments);
    for (int S = 0; S < g_line_segments; S++) {
        const LineSlot *slots = autopilot_segment_slots(S);
        // Empty slots are left out, so positions are not kept: lines in slots 0 and 2 come back in
        // slots 0 and 1.
        int n = 0;
        for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
            if (slots[i].point_count > 0) n++;
        vfile_printf(f, "%d\n", n);
        for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
            if (slots[i].point_count > 0) write_slot(f, &slots[i]);
    }
    return vfile_close(f);
}

// A null slot parses the record and drops it, which moves the file on to the next one. On failure
// the slot is left untouched.
int lines_read_line(VFile *file, LineSlot *slot)
{
    int v[9];
    if (vfile_scanf(file, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6], &v[7], &v[8]) != 9)
        return 0;
    if (!record_sound(v)) return 0;
    LinePoint *points = slot ? (LinePoint *)xmalloc(sizeof(LinePoint) * v[0]) : nullptr;
    for (int j = 0; j < v[0]; j++) {
        LinePoint p;
        if (!read_point(file, &p)) {
            free(points);
            return 0;
        }
        if (points) points[j] = p;
    }
    if (!slot) return 1;
    // The old points must be null or from the heap, and the slot owns the new array from here on.
    free(slot->points);
    slot->points = points;
    int *dest[9] = {&slot->point_count,   &slot->seg_ticks,      &slot->span_ticks,
                    &slot->tested,        &slot->best_seg_ticks, &slot->best_span_ticks,
                    &slot->sum_seg_ticks, &slot->sum_span_ticks, &slot->mishaps};
    for (int k = 0; k < 9; k++)
        *dest[k] = v[k];
    slot->line_id = ++g_line_serial;
    keep_in_range(slot);
    return 1;
}

// Returns the number of slots filled. Records read before a bad one stay loaded, and slots beyond
// a segment's record count keep what they held.
int lines_file_read(const char *file_name)
{
    if (!g_track_folder || !file_name || !g_line_slots) return 0;
    VFile *f = vfile_open(lines_data_name(file_name).c_str(), "rb");
    if (!f) return 0;
    int stored = 0, segments = -1;
    // Lines are stored by segment index, so a file with a different segment count is not loaded.
    if (vfile_scanf(f, "ct03 %d ", &segments) == 1 && segments == g_line_segments) {
        for (int S = 0; S < segments; S++) {
            int n = -1;
            if (vfile_scanf(f, " %d ", &n) != 1 || n < 0) break;
            if (g_verbosity) vokl_log("%d: %d\n", S, n);
            LineSlot *slots = autopilot_segment_slots(S);
            int ok = 1;
            for (int i = 0; i < n && ok; i++) {
                ok = lines_read_line(f, i < LINE_SLOTS_PER_SEGMENT ? &slots[i] : nullptr);
                if (ok && i < LINE_SLOTS_PER_SEGMENT) stored++;
            }
            if (!ok) break;
        }
    }
    vfile_close(f);
    return stored;
}

// Tells whether a and b lie on opposite sides of the endless line through p and q, seen from above
// (y is ignored). With p (0,0,0), q (0,0,10), a (-1,0,5) and b (1,0,5), ca is 10 and cb is -10, so
// the result is 1. A point exactly on the line counts with the positive side.
int lines_points_straddle(const float p[3], const float q[3], const float a[3], const float b[3])
{
    float ex = q[0] - p[0], ez = q[2] - p[2];
    float cb = ex * (b[2] - q[2]) - ez * (b[0] - q[0]);
    float ca = ex * (a[2] - p[2]) - ez * (a[0] - p[0]);
    return (cb >= 0) != (ca >= 0);
}
