// mkdata_course.cpp -- the course of "hollowmere": its line, jumps, berms, ground and scenery
//
// The course is two centre lines: the lap (a closed spline) and the start straight (an open one
// that runs from behind the gates into the lap before the first turn). Each line is resampled
// every 2 ft; every height sample near a line takes the line's own height there (the ground
// smoothed along the line, plus the jumps of its profile and the banking of its berms), which
// fades into the natural ground across a grass shoulder. Lines are placed so that no two pass
// closer than their widths and shoulders allow, except where the start straight joins the lap.
//
// The course is laid out in its own feet (the control points below) and sits in the middle of a
// wider field, moved by a whole number of tiles so that every sample under it is what it would
// be at the origin. Round it the ground rises into wooded foothills and then into banks far too
// steep to ride, well before the field's edge, so no rider reaches or sees the end of the ground.
#include "tools/mkdata/mkdata_local.h"

#include <math.h>

enum { PATH_LAP = 0, PATH_START = 1, PATH_COUNT = 2 };

static const float STEP = 2.0f;      // ft between resampled points
static const float SHOULDER = 26.0f; // ft over which the course fades into the ground
static const float LAP_HALF_WIDTH = 15.0f;
static const float GATE_SPACING = 4.0f; // ft between neighbouring gates
static const int GATE_COUNT = 20;
// Where the course's own origin lies on the field (ft): whole tiles, and whole 40 ft steps of
// the statue lattice, so samples, triangle splits and statues fall where they did at the origin.
static const float ORIGIN_X = 440.0f, ORIGIN_Z = 480.0f;
static const float GATE_X = ORIGIN_X + 250; // the gate line, across the start straight
static const float GATE_Z = ORIGIN_Z + 915; // the middle of the gate row
static const float BERM_HEIGHT = 5.0f;      // ft at the outside of the tightest turns
static const float BERM_RADIUS = 45.0f;     // ft: turns this tight or tighter get the full berm
static const float CHECKPOINT_SPACING = 170.0f;
static const uint32_t SEED_GROUND = 0x6e0u, SEED_TREES = 0x7ee5u, SEED_HILLS = 0x4177u;
// The border: foothills begin this far in from the field's edge (ft) and rise FOOTHILL_HEIGHT;
// inside the last BANK_WIDTH ft a bank climbs BANK_HEIGHT more (its shape: bank_profile).
static const float FOOTHILL_REACH = 330.0f, FOOTHILL_HEIGHT = 26.0f;
static const float BANK_WIDTH = 150.0f, BANK_HEIGHT = 230.0f;
static const float BANK_FOOT = 24.0f; // ft over which the bank's foot bends up
static const float BANK_EASE = 0.8f;  // share of its steepest slope the bank loses to the edge

// Control points of the lap, in feet on the field (x east, z south on the map), starting on the
// finish straight and running east into the first turn.
static const float LAP_POINTS[][2] = {
    {300, 800}, {480, 800}, {650, 800}, {770, 795}, {850, 750}, {870, 670}, {820, 615}, {700, 605},
    {560, 615}, {450, 640}, {380, 600}, {375, 520}, {410, 445}, {480, 405}, {620, 400}, {760, 400},
    {860, 375}, {885, 300}, {840, 230}, {740, 205}, {620, 175}, {500, 150}, {380, 135}, {300, 170},
    {275, 250}, {270, 340}, {240, 430}, {210, 520}, {200, 620}, {215, 710}, {245, 770},
};
static const int LAP_FINISH_POINT = 1; // the finish line stands at this control point

// The start straight: from the staging area behind the gates into the lap between its control
// points 2 and 3, joining it at a shallow angle.
static const float START_POINTS[][2] = {
    {100, 915}, {140, 915}, {250, 915}, {420, 912}, {540, 895}, {640, 840}, {720, 803}, {765, 796},
};

enum FeatureKind { TABLE, DOUBLE, ROLLERS, STEP_UP };

// One obstacle across the whole width of the lap, placed relative to a control point.
struct Feature {
    int anchor;   // control point of the lap
    float offset; // ft along the lap from it
    FeatureKind kind;
    float h, a, b, c, d; // heights and lengths (ft), meaning by kind (see profile_at)
};

static const Feature FEATURES[] = {
    {6, 45, TABLE, 7.0f, 24, 34, 30, 0},       // table-top down the back straight
    {7, 95, DOUBLE, 6.0f, 14, 10, 30, 24},     // double before the second turn
    {13, 30, ROLLERS, 3.0f, 6, 18, 0, 0},      // rhythm section: six rollers
    {14, 60, DOUBLE, 7.0f, 15, 10, 36, 26},    // big double along the east straight
    {19, 40, STEP_UP, 4.5f, 12, 22, 7.5f, 90}, // step-up on the climb
    {21, 30, TABLE, 5.0f, 18, 26, 24, 0},      // table on the hilltop
    {24, 50, TABLE, 6.0f, 20, 40, 34, 0},      // downhill table-top
    {26, 40, ROLLERS, 2.0f, 9, 12, 0, 0},      // whoops
};

struct PathPoint {
    float x, z;    // ft
    float tx, tz;  // unit tangent
    float s;       // ft along the path
    float curve;   // signed curvature, 1/ft (positive: turning toward +d)
    float half;    // half width, ft
    float base;    // ground height along the line, ft
    float profile; // jumps, ft above the base
};

struct Path {
    std::vector<PathPoint> points;
    bool closed;
    float length;
};

struct Nearest {
    int path = -1;
    int index = 0;
    float d = 0;          // lateral offset, ft (positive on the side the curvature turns to)
    float outside = 1e9f; // ft beyond the riding surface's edge (negative inside)
};

static struct {
    Path paths[PATH_COUNT];
    std::vector<Nearest> nearest; // per height sample
} s_course;                       // the lines of the course being built

// ---- the ground ----

// The natural ground of the course's own surroundings, in course feet.
static float local_ground(float x, float z)
{
    float hill =
        34.0f * (1.0f - mk_smoothstep(120, 560, z)) * (0.7f + 0.3f * mk_smoothstep(150, 900, x));
    float knoll =
        9.0f * (1.0f - mk_smoothstep(0, 170, sqrtf((x - 600) * (x - 600) + (z - 520) * (z - 520))));
    float roll = 3.0f * (mk_noise(x / 90.0f, z / 90.0f, SEED_GROUND) - 0.5f) +
                 1.2f * (mk_noise(x / 31.0f, z / 31.0f, SEED_GROUND + 1) - 0.5f);
    return hill + knoll + roll;
}

// ft from (x, z) in from the border of a field `world` ft wide: to the nearest edge, with the
// corners rounded over the foothills' reach so the banks curve round them without a crease.
static float edge_distance(float x, float z, float world)
{
    float ex = x < world - x ? x : world - x, ez = z < world - z ? z : world - z;
    const float r = FOOTHILL_REACH;
    if (ex < r && ez < r) {
        float e = r - sqrtf((r - ex) * (r - ex) + (r - ez) * (r - ez));
        return e > 0 ? e : 0;
    }
    return ex < ez ? ex : ez;
}

// The bank's height (0 at its foot, 1 at the field's edge) u ft in from its foot. Its slope
// grows from level to its steepest (about 70 degrees) over the first BANK_FOOT ft, as a
// smoothstep, then eases off in a straight line to BANK_EASE less at the edge: steep enough
// low down that a bike ridden into it flat out stops well short of the crest, yet bent
// smoothly everywhere. (A face that starts vertical bends without limit at its foot, and the
// mesh's error metric then keeps that foot in single tiles out to a third of a mile.)
static float bank_profile(float u)
{
    const float STEP = 0.25f;    // ft between the table's points
    enum { POINTS = 601 };       // BANK_WIDTH / STEP + 1
    static double table[POINTS]; // height at k * STEP ft, 0 .. 1
    static bool made = false;
    if (!made) {
        for (int k = 1; k < POINTS; k++) { // the slope summed over the middles of the steps
            float v = ((float)k - 0.5f) * STEP, x = v < BANK_FOOT ? v / BANK_FOOT : 1;
            table[k] = table[k - 1] + x * x * (3 - 2 * x) * (1 - BANK_EASE * v / BANK_WIDTH);
        }
        for (int k = 1; k < POINTS; k++)
            table[k] /= table[POINTS - 1];
        made = true;
    }
    if (u <= 0) return 0;
    float f = u / STEP;
    int k = (int)f;
    if (k >= POINTS - 1) return 1;
    return (float)(table[k] + (table[k + 1] - table[k]) * (f - (float)k));
}

// The rise of the border at field position (x, z): rolling foothills, then a bank steep low
// down and easing to its crest, its height wandering so the skyline is not a straight line.
static float border_rise(float x, float z, float world)
{
    float e = edge_distance(x, z, world);
    if (e >= FOOTHILL_REACH) return 0;
    float wander = mk_noise(x / 260.0f, z / 260.0f, SEED_HILLS);
    float lumps = mk_noise(x / 70.0f, z / 70.0f, SEED_HILLS + 1) - 0.5f;
    float foot = FOOTHILL_HEIGHT * (1 - mk_smoothstep(BANK_WIDTH, FOOTHILL_REACH, e)) *
                 (0.75f + 0.5f * wander);
    float bank = BANK_HEIGHT * (0.85f + 0.3f * wander) * bank_profile(BANK_WIDTH - e);
    return foot + bank + lumps * 8.0f * (1 - mk_smoothstep(0, FOOTHILL_REACH, e));
}

static float s_world; // ft, the field's width (set by course_build)

// The ground of the field at (x, z) in field feet.
static float ground_height(float x, float z)
{
    return local_ground(x - ORIGIN_X, z - ORIGIN_Z) + border_rise(x, z, s_world);
}

// ---- lines ----

static void catmull_rom(const float p0[2], const float p1[2], const float p2[2], const float p3[2],
                        float t, float out[2])
{
    float t2 = t * t, t3 = t2 * t;
    for (int k = 0; k < 2; k++)
        out[k] = 0.5f * (2 * p1[k] + (-p0[k] + p2[k]) * t +
                         (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2 +
                         (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3);
}

// Dense spline points, then resampled every STEP ft by arc length.
static Path path_build(const float (*cp)[2], int n, bool closed)
{
    enum { SUB = 64 };
    std::vector<float> dense; // x, z pairs
    int segments = closed ? n : n - 1;
    for (int i = 0; i < segments; i++) {
        int i0 = closed ? (i - 1 + n) % n : (i > 0 ? i - 1 : 0);
        int i2 = closed ? (i + 1) % n : i + 1;
        int i3 = closed ? (i + 2) % n : (i + 2 < n ? i + 2 : n - 1);
        for (int k = 0; k < SUB; k++) {
            float p[2];
            catmull_rom(cp[i0], cp[i], cp[i2], cp[i3], (float)k / SUB, p);
            dense.push_back(ORIGIN_X + p[0]);
            dense.push_back(ORIGIN_Z + p[1]);
        }
    }
    const float *last = closed ? cp[0] : cp[n - 1];
    dense.push_back(ORIGIN_X + last[0]);
    dense.push_back(ORIGIN_Z + last[1]);
    Path path;
    path.closed = closed;
    float walked = 0, next = 0;
    for (size_t i = 0; i + 3 < dense.size(); i += 2) {
        float ax = dense[i], az = dense[i + 1], bx = dense[i + 2], bz = dense[i + 3];
        float len = sqrtf((bx - ax) * (bx - ax) + (bz - az) * (bz - az));
        while (len > 0 && next <= walked + len) {
            float t = (next - walked) / len;
            PathPoint p = {};
            p.x = ax + (bx - ax) * t;
            p.z = az + (bz - az) * t;
            p.s = next;
            path.points.push_back(p);
            next += STEP;
        }
        walked += len;
    }
    path.length = closed ? (float)path.points.size() * STEP : walked;
    return path;
}

static const PathPoint &point_at(const Path &path, int i)
{
    int n = (int)path.points.size();
    if (path.closed) return path.points[((i % n) + n) % n];
    return path.points[i < 0 ? 0 : i >= n ? n - 1 : i];
}

// The mean of raw over the points within half points of point i: around a closed path, cut at
// the ends of an open one.
static float path_average(const Path &path, const std::vector<float> &raw, int i, int half)
{
    int n = (int)raw.size();
    float sum = 0;
    int used = 0;
    for (int k = -half; k <= half; k++) {
        int j = i + k;
        if (!path.closed && (j < 0 || j >= n)) continue;
        sum += raw[((j % n) + n) % n];
        used++;
    }
    return sum / used;
}

static void path_tangents(Path *path)
{
    int n = (int)path->points.size();
    for (int i = 0; i < n; i++) {
        const PathPoint &a = point_at(*path, i - 1), &b = point_at(*path, i + 1);
        float dx = b.x - a.x, dz = b.z - a.z, len = sqrtf(dx * dx + dz * dz);
        path->points[i].tx = dx / len;
        path->points[i].tz = dz / len;
    }
    std::vector<float> raw(n);
    for (int i = 0; i < n; i++) {
        const PathPoint &a = point_at(*path, i - 1), &b = point_at(*path, i + 1);
        raw[i] = (a.tx * b.tz - a.tz * b.tx) / (2 * STEP);
    }
    for (int i = 0; i < n; i++)
        path->points[i].curve = path_average(*path, raw, i, 8); // over +-16 ft
}

// The ground along the line, averaged over +-50 ft so that the riding surface is level across
// and changes its slope gently.
static void path_base(Path *path)
{
    int n = (int)path->points.size();
    std::vector<float> raw(n);
    for (int i = 0; i < n; i++)
        raw[i] = ground_height(path->points[i].x, path->points[i].z);
    for (int i = 0; i < n; i++)
        path->points[i].base = path_average(*path, raw, i, 25);
}

static int nearest_point(const Path &path, float x, float z)
{
    int best = 0;
    float best_d = 1e30f;
    for (size_t i = 0; i < path.points.size(); i++) {
        float dx = path.points[i].x - x, dz = path.points[i].z - z, d = dx * dx + dz * dz;
        if (d < best_d) best_d = d, best = (int)i;
    }
    return best;
}

// ---- profiles ----

// The lip of a take-off: steeper toward its top, h over length.
static float take_off(float x, float h, float length)
{
    float t = x / length;
    return h * (0.3f * t + 0.7f * t * t);
}

static float rise(float x, float h, float length)
{
    return h * mk_smoothstep(0, length, x);
}

static float profile_at(const Feature &f, float x)
{
    if (x < 0) return 0;
    switch (f.kind) {
    case TABLE: // h high: take-off a, flat top b, landing c
        if (x < f.a) return take_off(x, f.h, f.a);
        if (x < f.a + f.b) return f.h;
        return f.h - rise(x - f.a - f.b, f.h, f.c);
    case DOUBLE: // take-off h over a, its back b, gap c, landing face d/2, landing d
    {
        float back = x - f.a, land = x - f.a - f.b - f.c;
        if (x < f.a) return take_off(x, f.h, f.a);
        if (back < f.b) return f.h - rise(back, f.h * 0.85f, f.b);
        if (land < 0) return f.h * 0.15f;
        float face = f.d * 0.4f;
        if (land < face) return f.h * 0.15f + rise(land, f.h * 0.85f, face);
        return f.h - rise(land - face, f.h, f.d);
    }
    case ROLLERS: // a rollers h high, each b long
    {
        if (x >= f.a * f.b) return 0;
        float t = x / f.b - floorf(x / f.b);
        return f.h * (t < 0.5f ? mk_smoothstep(0, 0.5f, t) : 1 - mk_smoothstep(0.5f, 1, t));
    }
    case STEP_UP: // take-off h over a, gap b, step up to c, easing back to the ground over d
    {
        if (x < f.a) return take_off(x, f.h, f.a);
        float gap = x - f.a;
        if (gap < f.b) return f.h - rise(gap, f.h * 0.6f, f.b * 0.5f);
        float up = gap - f.b;
        if (up < 9) return f.h * 0.4f + rise(up, f.c - f.h * 0.4f, 9);
        return f.c - rise(up - 9, f.c, f.d);
    }
    }
    return 0;
}

static float feature_length(const Feature &f)
{
    switch (f.kind) {
    case TABLE:
        return f.a + f.b + f.c;
    case DOUBLE:
        return f.a + f.b + f.c + f.d * 1.4f;
    case ROLLERS:
        return f.a * f.b;
    case STEP_UP:
        return f.a + f.b + 9 + f.d;
    }
    return 0;
}

static std::vector<float> lap_anchor_s(const Path &lap)
{
    std::vector<float> s;
    for (const auto &p : LAP_POINTS)
        s.push_back(lap.points[nearest_point(lap, ORIGIN_X + p[0], ORIGIN_Z + p[1])].s);
    return s;
}

static void lap_profile(Path *lap)
{
    std::vector<float> anchors = lap_anchor_s(*lap);
    for (PathPoint &p : lap->points) {
        p.half = LAP_HALF_WIDTH;
        p.profile = 0;
        for (const Feature &f : FEATURES) {
            float x = p.s - (anchors[f.anchor] + f.offset);
            if (x >= 0 && x < feature_length(f)) p.profile += profile_at(f, x);
        }
    }
}

// The start straight: level from the staging area to past the gates, then blending into the
// lap's height; wide at the gates, the lap's width where it joins.
static void start_profile(Path *start, const Path &lap)
{
    int n = (int)start->points.size();
    float hold = 0;
    for (PathPoint &p : start->points)
        if (p.x <= GATE_X + 40) hold = p.base;
    float gate_half = GATE_SPACING * GATE_COUNT * 0.5f + 6;
    for (int i = 0; i < n; i++) {
        PathPoint &p = start->points[i];
        float join = mk_smoothstep(start->length - 200, start->length - 20, p.s);
        const PathPoint &q = lap.points[nearest_point(lap, p.x, p.z)];
        float own = p.x <= GATE_X + 40 ? hold : p.base;
        p.base = own + (q.base - own) * join;
        p.profile = q.profile * join;
        // Full gate-row width for the first couple of hundred feet, so a rider from the outside
        // gate can hold his line flat out before the straight funnels into the lap.
        float narrow = mk_smoothstep(GATE_X + 200, GATE_X + 400, p.x);
        p.half = gate_half + (LAP_HALF_WIDTH - gate_half) * narrow;
        p.curve = 0; // no berms on the start straight
    }
}

// ---- the height field ----

static float berm_amount(float curve)
{
    float c = curve < 0 ? -curve : curve;
    return mk_smoothstep(1.0f / 260.0f, 1.0f / BERM_RADIUS, c);
}

// ft the riding surface reaches beyond the line's half width on this side: berms carry a lip
// on the outside of the turn.
static float edge_at(const PathPoint &p, float d)
{
    float out = p.curve > 0 ? -d : d;
    return p.half + (out > 0 ? 4.0f * berm_amount(p.curve) : 0.0f);
}

static float bank_at(const PathPoint &p, float d)
{
    float out = p.curve > 0 ? -d : d;
    float t = (out + p.half) / (2 * p.half);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return BERM_HEIGHT * berm_amount(p.curve) * t * t;
}

// Per sample and path: the nearest resampled point within reach.
static void find_nearest(const Course &c, int path_id, std::vector<int> *best)
{
    const Path &path = s_course.paths[path_id];
    std::vector<float> dist(best->size(), 1e30f);
    for (size_t k = 0; k < path.points.size(); k++) {
        const PathPoint &p = path.points[k];
        float reach = p.half + 4 + SHOULDER + STEP;
        int i0 = (int)floorf((p.x - reach) / c.spacing), i1 = (int)ceilf((p.x + reach) / c.spacing);
        int j0 = (int)floorf((p.z - reach) / c.spacing), j1 = (int)ceilf((p.z + reach) / c.spacing);
        for (int j = j0 < 0 ? 0 : j0; j <= j1 && j < c.samples; j++)
            for (int i = i0 < 0 ? 0 : i0; i <= i1 && i < c.samples; i++) {
                float dx = i * c.spacing - p.x, dz = j * c.spacing - p.z, d2 = dx * dx + dz * dz;
                size_t at = (size_t)j * c.samples + i;
                if (d2 < reach * reach && d2 < dist[at]) {
                    dist[at] = d2;
                    (*best)[at] = (int)k;
                }
            }
    }
}

// The line's height at sample position (x, z) near its point k, interpolated along the line.
static float line_height(const Path &path, int k, float x, float z, float *d_out)
{
    const PathPoint &p = path.points[k];
    float rx = x - p.x, rz = z - p.z;
    float along = rx * p.tx + rz * p.tz;
    float d = p.tx * rz - p.tz * rx;
    const PathPoint &q = point_at(path, along >= 0 ? k + 1 : k - 1);
    float t = (along >= 0 ? along : -along) / STEP;
    t = t > 1 ? 1 : t;
    float base = p.base + (q.base - p.base) * t, profile = p.profile + (q.profile - p.profile) * t;
    *d_out = d;
    return base + profile + bank_at(p, d);
}

static void build_heights(Course *c)
{
    size_t n = (size_t)c->samples * c->samples;
    std::vector<int> best[PATH_COUNT];
    for (int p = 0; p < PATH_COUNT; p++) {
        best[p].assign(n, -1);
        find_nearest(*c, p, &best[p]);
    }
    s_course.nearest.assign(n, Nearest());
    c->heights.resize(n);
    c->dirt.assign(n, 0);
    for (int j = 0; j < c->samples; j++)
        for (int i = 0; i < c->samples; i++) {
            size_t at = (size_t)j * c->samples + i;
            float x = i * c->spacing, z = j * c->spacing;
            float ground = ground_height(x, z);
            Nearest &near = s_course.nearest[at];
            float track = ground;
            for (int p = 0; p < PATH_COUNT; p++) {
                if (best[p][at] < 0) continue;
                float d, h = line_height(s_course.paths[p], best[p][at], x, z, &d);
                float outside =
                    (d < 0 ? -d : d) - edge_at(s_course.paths[p].points[best[p][at]], d);
                if (outside < near.outside) {
                    near.path = p, near.index = best[p][at], near.d = d, near.outside = outside;
                    track = h;
                }
            }
            float w = 1 - mk_smoothstep(0, SHOULDER, near.outside);
            c->heights[at] = ground + (track - ground) * w;
            c->dirt[at] = near.outside <= 1.0f;
        }
}

int course_tile_type(int mask)
{
    return mask == 0 ? 0 : mask == 15 ? 1 : mask + 1;
}

// A plain dirt or grass tile takes one of its material's pictures: a hash per tile, leaning by
// a slow noise toward one picture or another over patches some tens of feet across, so neither
// one tile's pattern nor one patch repeats.
static int plain_variant(const Course *c, int a, int b, int type)
{
    if (type != 0 && type != 1) return type;
    float x = (float)(2 * a + 1) * c->spacing, z = (float)(2 * b + 1) * c->spacing;
    float lean = mk_noise(x / 45.0f, z / 45.0f, SEED_GROUND + 7);
    float pick = (float)(mk_hash((uint32_t)a, (uint32_t)b, SEED_GROUND + 8) & 1023) / 1023.0f;
    // thirds of the range, shifted by the patch's lean
    float t = pick * 0.6f + (lean - 0.5f) * 0.8f + 0.2f;
    int k = t < 0.37f ? 0 : t < 0.63f ? 1 : 2;
    static const int DIRT[3] = {0, TILE_DIRT_ALT1, TILE_DIRT_ALT2};
    static const int GRASS[3] = {1, TILE_GRASS_ALT1, TILE_GRASS_ALT2};
    return type == 0 ? DIRT[k] : GRASS[k];
}

static void build_tiles(Course *c)
{
    c->tile_map.resize((size_t)c->tiles * c->tiles);
    for (int b = 0; b < c->tiles; b++)
        for (int a = 0; a < c->tiles; a++) {
            auto grass = [&](int i, int j) { return c->dirt[(size_t)j * c->samples + i] ? 0 : 1; };
            int mask = grass(2 * a, 2 * b) << 3 | grass(2 * a + 2, 2 * b) << 2 |
                       grass(2 * a, 2 * b + 2) << 1 | grass(2 * a + 2, 2 * b + 2);
            c->tile_map[(size_t)b * c->tiles + a] =
                (uint8_t)plain_variant(c, a, b, course_tile_type(mask));
        }
}

float course_height_at(const Course &c, float x, float z)
{
    float u = x / c.spacing, w = z / c.spacing;
    float max = (float)(c.samples - 1);
    u = u < 0 ? 0 : u > max ? max : u;
    w = w < 0 ? 0 : w > max ? max : w;
    int i = (int)u, j = (int)w;
    i = i > c.samples - 2 ? c.samples - 2 : i;
    j = j > c.samples - 2 ? c.samples - 2 : j;
    float fu = u - i, fw = w - j;
    const float *h = &c.heights[(size_t)j * c.samples + i];
    float a = h[0] + (h[1] - h[0]) * fu, b = h[c.samples] + (h[c.samples + 1] - h[c.samples]) * fu;
    return a + (b - a) * fw;
}

// ---- gates, checkpoints and scenery ----

static CheckpointPlace checkpoint_at(const Course &c, const PathPoint &p)
{
    return {p.half + 10, p.x, course_height_at(c, p.x, p.z), p.z, p.tx, 0, p.tz};
}

static void build_timing(Course *c)
{
    const Path &lap = s_course.paths[PATH_LAP], &start = s_course.paths[PATH_START];
    for (int g = 0; g < GATE_COUNT; g++)
        c->gates.push_back(
            {GATE_X, GATE_Z + (g - (GATE_COUNT - 1) * 0.5f) * GATE_SPACING, -1.5707964f});

    std::vector<float> anchors = lap_anchor_s(lap);
    float finish = anchors[LAP_FINISH_POINT];
    int count = (int)(lap.length / CHECKPOINT_SPACING);
    const PathPoint &join = lap.points[nearest_point(lap, ORIGIN_X + START_POINTS[7][0],
                                                     ORIGIN_Z + START_POINTS[7][1])];
    float join_after = join.s - finish;
    if (join_after < 0) join_after += lap.length;
    std::vector<int> after_join;
    for (int k = 0; k < count; k++) {
        float s = finish + k * lap.length / count;
        s -= s >= lap.length ? lap.length : 0;
        c->checkpoints.push_back(checkpoint_at(*c, point_at(lap, (int)(s / STEP))));
        if (k > 0) {
            c->normal_lap.push_back(k);
            if (k * lap.length / count > join_after + 30) after_join.push_back(k);
        }
    }
    c->normal_lap.push_back(0);
    // the first lap: down the start straight, into the lap after the join, round to the finish
    int start_gate = (int)c->checkpoints.size();
    c->checkpoints.push_back(
        checkpoint_at(*c, start.points[nearest_point(start, ORIGIN_X + 450, ORIGIN_Z + 911)]));
    c->first_lap.push_back(start_gate);
    c->first_lap.insert(c->first_lap.end(), after_join.begin(), after_join.end());
    c->first_lap.push_back(0);
}

// Bushes along the course, just past the shoulder where riders pass them close.
static void build_bushes(Course *c)
{
    const Path &lap = s_course.paths[PATH_LAP];
    for (size_t k = 0; k < lap.points.size(); k += 9) {
        uint32_t h = mk_hash((uint32_t)k, SEED_TREES, 3);
        if ((h & 3) == 0) continue;
        const PathPoint &p = lap.points[k];
        float side = (h & 4) ? 1.0f : -1.0f;
        float off = edge_at(p, side) + SHOULDER * 0.5f + (float)((h >> 3) & 255) / 255.0f * 14;
        float x = p.x - p.tz * off * side, z = p.z + p.tx * off * side;
        int i = (int)(x / c->spacing + 0.5f), j = (int)(z / c->spacing + 0.5f);
        if (i < 0 || j < 0 || i >= c->samples || j >= c->samples) continue;
        if (s_course.nearest[(size_t)j * c->samples + i].outside < SHOULDER * 0.4f) continue;
        float size = 3.5f + (float)((h >> 11) & 255) / 255.0f * 2.5f;
        c->billboards.push_back({x, -0.4f, z, size, 2.0f, "@billboards/hollowmere_bush.png"});
    }
}

static void build_scenery(Course *c)
{
    const float CELL = 38.0f;
    float world = c->spacing * (c->samples - 1);
    int cells = (int)(world / CELL);
    for (int cj = 0; cj < cells; cj++)
        for (int ci = 0; ci < cells; ci++) {
            uint32_t h = mk_hash((uint32_t)ci, (uint32_t)cj, SEED_TREES);
            float x = (ci + 0.15f + 0.7f * (float)(h & 1023) / 1023.0f) * CELL;
            float z = (cj + 0.15f + 0.7f * (float)((h >> 10) & 1023) / 1023.0f) * CELL;
            int i = (int)(x / c->spacing + 0.5f), j = (int)(z / c->spacing + 0.5f);
            float outside = s_course.nearest[(size_t)j * c->samples + i].outside;
            if (outside < 20) continue;
            // sparse in the open field, a wood over the foothills and up the banks
            float edge = edge_distance(x, z, world);
            float near_course = 1 - mk_smoothstep(60, 220, outside);
            float chance = 0.1f + 0.12f * near_course +
                           0.6f * (1 - mk_smoothstep(BANK_WIDTH * 0.5f, FOOTHILL_REACH, edge));
            if ((float)((h >> 20) & 1023) / 1023.0f > chance) continue;
            bool pine = ((h >> 30) & 1) != 0 || edge < FOOTHILL_REACH - 60;
            float size = (pine ? 22 : 15) + (float)(mk_hash(h, 1, 2) & 255) / 255.0f * 12;
            c->billboards.push_back(
                {x, -0.3f, z, size, pine ? 0.5f : 1.0f,
                 pine ? "@billboards/hollowmere_pine.png" : "@billboards/hollowmere_oak.png"});
        }
    build_bushes(c);
}

static int nearest_checkpoint(const Course &c, float x, float z)
{
    int best = 0;
    float best_d = 1e30f;
    for (size_t k = 0; k < c.checkpoints.size(); k++) {
        float dx = c.checkpoints[k].x - x, dz = c.checkpoints[k].z - z;
        if (dx * dx + dz * dz < best_d) best_d = dx * dx + dz * dz, best = (int)k;
    }
    return best;
}

static void build_flaggers(Course *c)
{
    const Path &lap = s_course.paths[PATH_LAP];
    std::vector<float> anchors = lap_anchor_s(lap);
    for (const Feature &f : FEATURES) {
        if (f.kind != TABLE && f.kind != DOUBLE && f.kind != STEP_UP) continue;
        float s = anchors[f.anchor] + f.offset + feature_length(f) * 0.45f;
        const PathPoint &p = point_at(lap, (int)(s / STEP));
        // on the inside of any bend, clear of the berm's lip
        float side = p.curve > 0 ? 1.0f : -1.0f;
        float off = p.half + 9;
        float x = p.x - p.tz * off * side, z = p.z + p.tx * off * side;
        c->flaggers.push_back({x, z, nearest_checkpoint(*c, p.x, p.z)});
    }
    // the start board in front of the middle gates, carried to the side before the drop
    c->board_a[0] = GATE_X + 14, c->board_a[1] = 0, c->board_a[2] = GATE_Z;
    c->board_b[0] = GATE_X + 14, c->board_b[1] = 0,
    c->board_b[2] = GATE_Z + GATE_COUNT * GATE_SPACING * 0.5f + 12;
    const PathPoint &fin = lap.points[nearest_point(lap, ORIGIN_X + LAP_POINTS[LAP_FINISH_POINT][0],
                                                    ORIGIN_Z + LAP_POINTS[LAP_FINISH_POINT][1])];
    c->global_flagger[0] = fin.x - fin.tz * (fin.half + 6);
    c->global_flagger[1] = 0;
    c->global_flagger[2] = fin.z + fin.tx * (fin.half + 6);
}

// Landings of the jumps and the ends of the berms, where decals show the wear.
static void build_marks(Course *c)
{
    const Path &lap = s_course.paths[PATH_LAP];
    std::vector<float> anchors = lap_anchor_s(lap);
    auto mark = [&](float s, int kind) {
        s -= s >= lap.length ? lap.length : 0;
        const PathPoint &p = point_at(lap, (int)(s / STEP));
        c->marks.push_back({p.x, p.z, p.tx, p.tz, p.half, kind});
    };
    for (const Feature &f : FEATURES) {
        float s = anchors[f.anchor] + f.offset;
        if (f.kind == TABLE) mark(s + f.a + f.b + f.c * 0.55f, MARK_LANDING);
        if (f.kind == DOUBLE) mark(s + f.a + f.b + f.c + f.d * 0.9f, MARK_LANDING);
        if (f.kind == STEP_UP) mark(s + f.a + f.b + 12, MARK_LANDING);
    }
    int n = (int)lap.points.size();
    for (int i = 0; i < n; i++) {
        float now = berm_amount(lap.points[i].curve);
        float next = berm_amount(lap.points[(i + 1) % n].curve);
        if (now >= 0.5f && next < 0.5f) mark(lap.points[i].s + 6, MARK_BERM_EXIT);
    }
    c->gate_x = GATE_X;
    c->gate_z0 = GATE_Z - (GATE_COUNT - 1) * 0.5f * GATE_SPACING;
    c->gate_z1 = GATE_Z + (GATE_COUNT - 1) * 0.5f * GATE_SPACING;
}

void course_build(Course *c)
{
    c->tiles = 1 << c->log2_tiles;
    c->samples = 2 * c->tiles + 1;
    s_world = 2 * c->spacing * (float)c->tiles;
    Path &lap = s_course.paths[PATH_LAP], &start = s_course.paths[PATH_START];
    lap = path_build(LAP_POINTS, (int)(sizeof LAP_POINTS / sizeof LAP_POINTS[0]), true);
    start = path_build(START_POINTS, (int)(sizeof START_POINTS / sizeof START_POINTS[0]), false);
    path_tangents(&lap);
    path_tangents(&start);
    path_base(&lap);
    path_base(&start);
    lap_profile(&lap);
    start_profile(&start, lap);
    build_heights(c);
    build_tiles(c);
    build_timing(c);
    build_scenery(c);
    build_flaggers(c);
    build_marks(c);
}

// ---- the centre lines for the racing-line rides ----

static CentrePoint centre_point(const PathPoint &p)
{
    return {p.x, p.z, p.tx, p.tz, p.s, p.curve, p.half, p.base + p.profile};
}

void course_centre_lines(CourseLines *out)
{
    const Path &lap = s_course.paths[PATH_LAP], &start = s_course.paths[PATH_START];
    out->lap.clear();
    out->start.clear();
    out->jumps.clear();
    for (const PathPoint &p : lap.points)
        out->lap.push_back(centre_point(p));
    for (const PathPoint &p : start.points)
        out->start.push_back(centre_point(p));
    out->lap_length = lap.length;
    std::vector<float> anchors = lap_anchor_s(lap);
    for (const Feature &f : FEATURES) {
        float s0 = anchors[f.anchor] + f.offset;
        CourseJump j = {s0, s0 + f.a, 0, 0};
        switch (f.kind) {
        case TABLE: // onto the landing, a third of the way down
            j.land_s = j.lip_s + f.b + f.c * 0.35f;
            break;
        case DOUBLE: // past the landing face's top
            j.land_s = j.lip_s + f.b + f.c + f.d * 0.4f + f.d * 0.3f;
            break;
        case STEP_UP: // onto the step's top
            j.land_s = j.lip_s + f.b + 9 + 12;
            break;
        case ROLLERS: // ridden over, not jumped
            j.lip_s = s0;
            j.land_s = s0 + feature_length(f);
            j.rollers = 1;
            break;
        }
        out->jumps.push_back(j);
    }
}
