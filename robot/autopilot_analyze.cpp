// autopilot_analyze.cpp -- which line may follow which, what lines cost, the best sequences
//
// Line b of the next slot segment may follow line a when b starts on the circle a ends on and
// runs along it, at a speed a robot arriving at a's end can take. The cheapest chains over a
// run of segments come from a min-plus product of per-step tables: D[r][c] is the cheapest
// chain from line r of the run's first segment to the front of line c of the segment after
// its last; the choice tables remember each intermediate line for the backtrack.
#include "robot/autopilot.h"

#include "foundation/util.h"

#include <math.h>
#include <string.h>

enum { NS = LINE_SLOTS_PER_SEGMENT, CHOICE_NONE = LINE_SLOTS_PER_SEGMENT };
static const int COST_UNPROVEN = 1000000; // rules 0-2: a line with too few tests
static const int COST_SHUNNED = 100000;   // rule 3: a line that failed far more than it won
static const int COST_PENALTY = 640;      // ticks (5 s) at a mishap rate of 1
static const float JOIN_FT = 2.5f;        // b's start off a's circle
static const float ALONG_FT = 2;          // b's first step across the circle
static const float SPEED_DROP = 15;       // ft/s a's end may be faster than b's start
static const float STRAIGHT_FT = 1000000; // a straight line's turn centre lies this far aside

static float horizontal_distance(const float a[3], const LinePoint &p)
{
    float dx = p.x - a[0], dz = p.z - a[2];
    return sqrtf(dx * dx + dz * dz);
}

static void point_of(const LinePoint &p, float out[3])
{
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
}

// Bits of n (0 for 0).
static int binary_digits(unsigned n)
{
    int b = 0;
    for (; n; n >>= 1)
        b++;
    return b;
}

static const LineSlot *segment_lines(int k)
{
    return autopilot_segment_slots(autopilot_slot_segment(k));
}

static void compatibility(const LineSlot *a, const LineSlot *b, unsigned char W[NS][NS])
{
    for (int r = 0; r < NS; r++)
        for (int c = 0; c < NS; c++)
            W[r][c] = (unsigned char)autopilot_lines_compatible(&a[r], &b[c]);
}

// Public functions.

void autopilot_turn_centre(float out[3], const float A[3], const float B[3], const float E[3])
{
    float Mx = (A[0] + B[0]) / 2, Mz = (A[2] + B[2]) / 2;
    float dx = B[0] - A[0], dz = B[2] - A[2];
    float hx = (E[0] - B[0]) / 2, hz = (E[2] - B[2]) / 2;
    float q = -dx * hz + dz * hx;
    float t;
    if (fabsf(q) > 1e-6f)
        t = (((B[0] + hx) * hx + (B[2] + hz) * hz) - (Mx * hx + Mz * hz)) / q;
    else
        t = STRAIGHT_FT;
    out[0] = Mx + t * dz;
    out[1] = A[1];
    out[2] = Mz + t * -dx;
}

int autopilot_lines_compatible(const LineSlot *a, const LineSlot *b)
{
    if (a->point_count < 3 || b->point_count < 2) return 0;
    const LinePoint *p = a->points + a->point_count - 3;
    float A[3], B[3], E[3], O[3];
    point_of(p[0], A), point_of(p[1], B), point_of(p[2], E);
    autopilot_turn_centre(O, A, B, E);
    float r = horizontal_distance(O, p[2]), s = fabsf(p[2].speed);
    if (!(s <= fabsf(b->points[0].speed) + SPEED_DROP)) return 0;
    float d1 = horizontal_distance(O, b->points[0]), d2 = horizontal_distance(O, b->points[1]);
    float lo = fmaxf(r - JOIN_FT, 0);
    return lo * lo <= d1 * d1 && d1 * d1 <= (r + JOIN_FT) * (r + JOIN_FT) &&
           fabsf(d2 - d1) <= ALONG_FT;
}

int autopilot_line_cost(const LineSlot *slot, int rule)
{
    int n = slot->tested, u = slot->mishaps;
    if (rule == 3) {
        if (n + u < 6 || u <= 4 * n) {
            int B = binary_digits((unsigned)n + 4u * (unsigned)u);
            return B > 0 ? 1000 * (B + 4) : 0;
        }
        return COST_SHUNNED;
    }
    if (rule == 2 ? n <= 0 : n <= 4) return COST_UNPROVEN;
    double rate = (double)u / (double)(n + u);
    if (rule == 1) rate *= 8.0 / 7.0;
    if (rule == 2) rate *= 4;
    if (rate > 1) rate = 1;
    return (int)(COST_PENALTY * rate + (double)slot->sum_seg_ticks / n);
}

unsigned char *autopilot_choice_tables_new(int count)
{
    size_t n = (size_t)(count > 1 ? count - 1 : 1) * NS * NS;
    return (unsigned char *)xmalloc(n);
}

void autopilot_transition_costs(unsigned char *choices, int D[NS][NS], int first, int count,
                                int rule)
{
    static unsigned char W[NS][NS]; // this step's compatibility
    static int D2[NS][NS];
    for (int k = first; k < first + count; k++) {
        const LineSlot *a = segment_lines(k), *b = segment_lines(k + 1);
        if (!a || !b) {
            for (int r = 0; r < NS; r++)
                for (int c = 0; c < NS; c++)
                    D[r][c] = LINE_NO_CHAIN;
            continue;
        }
        compatibility(a, b, W);
        int T[NS];
        for (int i = 0; i < NS; i++)
            T[i] = autopilot_line_cost(&a[i], rule);
        if (k == first) {
            for (int r = 0; r < NS; r++)
                for (int c = 0; c < NS; c++)
                    D[r][c] = W[r][c] ? T[r] : LINE_NO_CHAIN;
            continue;
        }
        unsigned char *choice = choices + (size_t)(k - first - 1) * NS * NS;
        // Only lines that can follow anything take part (the first of equal sums still wins:
        // the list keeps slot order); rows without a chain stay without one.
        int via_list[NS], vias = 0, live[NS];
        for (int i = 0; i < NS; i++)
            if (a[i].point_count >= 3) via_list[vias++] = i;
        for (int r = 0; r < NS; r++) {
            live[r] = 0;
            for (int v = 0; v < vias && !live[r]; v++)
                live[r] = D[r][via_list[v]] < LINE_NO_CHAIN;
        }
        for (int r = 0; r < NS; r++)
            for (int c = 0; c < NS; c++) {
                int best = LINE_NO_CHAIN, via = CHOICE_NONE;
                for (int v = 0; live[r] && v < vias; v++) {
                    int i = via_list[v];
                    if (!W[i][c] || D[r][i] >= LINE_NO_CHAIN) continue;
                    long long sum = (long long)D[r][i] + T[i];
                    if (sum < LINE_NO_CHAIN && sum < best) best = (int)sum, via = i;
                }
                D2[r][c] = best;
                choice[r * NS + c] = (unsigned char)via;
            }
        memcpy(D, D2, sizeof D2);
    }
}

// The preferred line id of a line index under rule: only lines tested 5 times or more.
static int preferred_id(const LineSlot *slots, int i)
{
    if (!slots || i < 0 || i >= NS || slots[i].tested <= 4) return 0;
    return slots[i].line_id;
}

// Backtracks a run of `count` segments from line r of its first segment to the end line c (in
// front of the segment after the run) through the choice tables into out[first + count - 1] ..
// out[first]. A chain that does not exist, or a step without a recorded line (45, whose walk
// would read outside the row), leaves that segment and the earlier ones of the run at 0.
static void backtrack(int *out, const unsigned char *choices, int first, int count, int r, int c,
                      int cost)
{
    int whole = cost < LINE_NO_CHAIN;
    for (int j = count - 1; j >= 1 && whole; j--) {
        c = choices[(size_t)(j - 1) * NS * NS + r * NS + c];
        if (c >= NS)
            whole = 0;
        else
            out[first + j] = preferred_id(segment_lines(first + j), c);
    }
    if (whole) out[first] = preferred_id(segment_lines(first), r);
}

void autopilot_best_sequence(int *out, int rule)
{
    static int D[NS][NS];
    int F = g_first_lap_timed, N = g_normal_lap_timed;
    for (int s = 0; s < F + N; s++)
        out[s] = 0;
    if (F + N <= 0 || !g_line_slots || N <= 0) return;
    unsigned char *choices = autopilot_choice_tables_new(F > N ? F : N);
    autopilot_transition_costs(choices, D, F, N, rule);
    int rs = 0;
    for (int r = 1; r < NS; r++)
        if (D[r][r] < D[rs][rs]) rs = r;
    int Cn = D[rs][rs];
    backtrack(out, choices, F, N, rs, rs, Cn);
    int Cf = 0;
    if (F > 0) {
        autopilot_transition_costs(choices, D, 0, F, rule);
        int r0 = 0;
        for (int r = 1; r < NS; r++)
            if (D[r][rs] < D[r0][rs]) r0 = r;
        Cf = D[r0][rs];
        backtrack(out, choices, 0, F, r0, rs, Cf);
    }
    if (g_verbosity) {
        vokl_log("First lap: %f\n", Cf * g_timestep);
        vokl_log("Normal lap: %f\n", Cn * g_timestep);
    }
    free(choices);
}

void autopilot_analyze_lines(void)
{
    if (!g_line_slots || g_line_segments <= 0) return;
    for (int m = 0; m < LINE_SEQUENCE_RULES; m++)
        autopilot_best_sequence(g_best_line_sequences + m * g_line_segments, m);
}
