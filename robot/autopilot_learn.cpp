// autopilot_learn.cpp -- gate passing, finishing, recording and judging racing lines
//
// Each simulated bike, once per tick after its step: a human's line is recorded every 32 ticks
// into the buffer of its segment's parity; at each timed gate the line of the segment before
// the one just finished (two segments of points) is judged against the slots of its slot
// segment and may replace one. A robot's followed lines collect statistics instead: clean
// runs, their times and the mishaps charged to them.
#include "robot/autopilot.h"
#include "robot/autopilot_local.h"

#include "bike/fvec.h"
#include "bike/lap_progress.h"
#include "foundation/util.h"

#include <math.h>
#include <string.h>

static const int EXPECT_PENALTY = 640; // ticks (5 s) a mishap adds to a line's expected time
static const float ISOLATION_FT2 = 4;  // squared ft: first points this close share a start
enum {
    PROVEN_KEEP = 23, // fewer proven lines than this in a segment: no proven line is evicted
};
static const float GOOD_ORDER_FT = 4;                 // a finished line: frame this close to it
static const float GOOD_ORDER_SPEED = 15.0f / 16;     // ... and no faster than the line's speed by
static const float DUP_SPEED = 1.0f / 16;             // ft/s
static const float DUP_FT2 = 1.0f / 256;              // squared ft
static const int GATE_OFFSETS[5] = {-3, -2, 0, 1, 2}; // -1 is never tried

static int gate_tick(const Bike *bike, int k)
{
    return laptime_gate_tick(bike, k);
}

static int entry_of(int k)
{
    return g_lap_gates[autopilot_layout_index(k)];
}

static int entry_timed(int k)
{
    return entry_of(k) < LAP_GATE_UNTIMED;
}

// The timed gate passing before j, -1 when none (j = -1 stays -1).
static int previous_timed(int j)
{
    if (j < 0) return -1;
    for (j--; j >= 0; j--)
        if (entry_timed(j)) return j;
    return -1;
}

// 1 when every passing from..to (inclusive) has a tick.
static int all_ticked(const Bike *bike, int from, int to)
{
    for (int j = from; j <= to; j++)
        if (gate_tick(bike, j) == -1) return 0;
    return 1;
}

static int tick_or_zero(const Bike *bike, int j)
{
    return j < 0 ? 0 : gate_tick(bike, j);
}

static LinePoint *buffer_points(const Bike *bike, int b)
{
    return (LinePoint *)bike->line_record[b].data;
}

static void clear_followed(Bike *bike)
{
    memset(bike->followed_line_ids, 0, sizeof bike->followed_line_ids);
}

// A mishap on the line the robot followed in segment s; the entry is used up.
static void charge_mishap(Bike *bike, int s)
{
    if (s < 0) return;
    int id = bike->followed_line_ids[s % 4];
    bike->followed_line_ids[s % 4] = 0;
    LineSlot *slots = autopilot_segment_slots(autopilot_slot_segment(s));
    if (!slots || id == 0) return; // empty slots carry id 0 too
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
        if (slots[i].line_id == id) {
            slots[i].mishaps++;
            return;
        }
}

static void record_point(Bike *bike)
{
    dBodyID frame = bike->body[BIKE_FRAME];
    int b = autopilot_segment_index(bike->gates_passed) % 2;
    GrowArray *buf = &bike->line_record[b];
    if (buf->count >= LINE_MAX_POINTS) {
        // A line this long could never be read back: spoil it rather than store it.
        bike->spoiled_bits |= 1 << b;
        return;
    }
    FVec p = body_pos(frame);
    float speed = len(body_vel(frame));
    if (!wheel_touching(&bike->wheel[BIKE_FRONT]) && !wheel_touching(&bike->wheel[BIKE_REAR]))
        speed = -speed;
    LinePoint pt = {p.x, p.y, p.z, speed, bike_lean_angle(frame)};
    grow_array_append(buf, &pt);
}

static void account_mishap(Bike *bike)
{
    if (bike->mishap != 1) return;
    bike->mishap = 2;
    if (bike->personality == 0) return;
    int g = bike->gates_passed;
    charge_mishap(bike, autopilot_segment_index(g));
    if ((g_tick - gate_tick(bike, g - 1)) * g_timestep < 1)
        charge_mishap(bike, autopilot_segment_index(g - 1));
    clear_followed(bike);
}

// Front-wheel body inside the half disc of checkpoint cp on the side its direction points to.
static int through_gate(const Bike *bike, const TrackCheckpoint *cp)
{
    FVec p = body_pos(bike->body[BIKE_FRONT_WHEEL]);
    float dx = p.x - cp->pos[0], dz = p.z - cp->pos[2];
    return dx * dx + dz * dz <= cp->radius * cp->radius && dx * cp->dir[0] + dz * cp->dir[2] >= 0;
}

// The accepted gate passing and its offset, or 0 when none this tick.
static int find_gate(const Bike *bike, int *k_out, int *i_out)
{
    int open_mark = 0;
    for (int i : GATE_OFFSETS) {
        int k = bike->gates_passed + i;
        if (k < 0) continue;
        int unpassed = k >= bike->gate_ticks.count || gate_tick(bike, k) == -1;
        if (unpassed) open_mark = 1;
        int cp = entry_of(k) % LAP_GATE_UNTIMED;
        if (cp < 0 || cp >= g_checkpoint_count || !through_gate(bike, &g_checkpoints[cp])) {
            if (autopilot_is_lap_end(k) && unpassed) return 0;
            continue;
        }
        if (i >= 0 || open_mark) {
            *k_out = k;
            *i_out = i;
            return 1;
        }
    }
    return 0;
}

static int points_match(const LineSlot *slot, const LinePoint *p, int n)
{
    if (slot->point_count != n || !slot->points) return 0;
    for (int j = 0; j < n; j++) {
        const LinePoint &a = slot->points[j], &b = p[j];
        float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        if (!(fabsf(a.speed - b.speed) <= DUP_SPEED) || !(dx * dx + dy * dy + dz * dz <= DUP_FT2))
            return 0;
    }
    return 1;
}

static double average_seconds(int sum, int count)
{
    return count > 0 ? (sum / count) * g_timestep : 0;
}

// Judging the line of segment Z - 1 at timed gate passing k.
static void judge_line(Bike *bike, int k, int Z)
{
    int g2 = k, g1 = previous_timed(g2), g0 = previous_timed(g1);
    if (!all_ticked(bike, g0 > 0 ? g0 : 0, g2)) return;
    int t0 = tick_or_zero(bike, g0), t1 = tick_or_zero(bike, g1), t2 = tick_or_zero(bike, g2);
    int N1 = t1 - t0, N2 = t2 - t0;
    int m = Z - 1, S = autopilot_slot_segment(m), b = m % 2;
    LineSlot *slots = autopilot_segment_slots(S);
    if (!slots) return;
    const GrowArray *B = &bike->line_record[b];
    if (B->count == 0 || (bike->spoiled_bits & (1 << b))) {
        if (g_verbosity) vokl_log("auto pilot: %d canceled\n", S);
        return;
    }
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
        if (points_match(&slots[i], buffer_points(bike, b), B->count)) {
            if (g_verbosity) vokl_log("auto pilot: %d rejected (duplicate)\n", S);
            return;
        }
    int target = -1;
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT && target < 0; i++)
        if (slots[i].point_count == 0) target = i;
    if (target < 0) target = autopilot_slot_to_replace(slots);
    if (target < 0 || autopilot_slot_expected_ticks(&slots[target]) < (5 * N2) / 4) {
        if (g_verbosity) vokl_log("auto pilot: %d rejected (too slow)\n", S);
        return;
    }
    LineSlot *t = &slots[target];
    if (g_verbosity)
        vokl_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f "
                 "%f)\n",
                 S, t->seg_ticks * g_timestep, t->span_ticks * g_timestep, t->tested, t->mishaps,
                 average_seconds(t->sum_seg_ticks, t->tested),
                 average_seconds(t->sum_span_ticks, t->tested), N1 * g_timestep, N2 * g_timestep);
    int picked = t->picked_tick;
    autopilot_line_slot_reset(t);
    t->picked_tick = picked;
    t->points = (LinePoint *)xmalloc(sizeof(LinePoint) * B->count);
    memcpy(t->points, B->data, sizeof(LinePoint) * B->count);
    t->point_count = B->count;
    t->seg_ticks = N1;
    t->span_ticks = N2;
    t->line_id = ++g_line_serial;
}

// Distance (ft) from p to the line through a and b; to a when the two coincide.
static float line_distance(FVec p, FVec a, FVec b)
{
    FVec d = b - a, q = p - a;
    float dd = len2(d);
    if (!(dd > 0)) return len(q);
    return len(q - d * (dot(q, d) / dd));
}

// Statistics of the line the robot followed in segment Z - 1, at timed gate passing k.
static void robot_line_statistics(Bike *bike, int k, int Z)
{
    int n = bike->robot_line.count;
    const LinePoint *line = (const LinePoint *)bike->robot_line.data;
    int P = (int)autopilot_advance_on_line(bike);
    int ia = P - 1 < 0 ? 0 : (P - 1 >= n ? n - 1 : P - 1);
    int ib = P < 0 ? 0 : (P >= n ? n - 1 : P);
    dBodyID frame = bike->body[BIKE_FRAME];
    int good = n > 0;
    if (good) {
        FVec a = {line[ia].x, line[ia].y, line[ia].z}, b = {line[ib].x, line[ib].y, line[ib].z};
        float v = len(body_vel(frame)) * GOOD_ORDER_SPEED;
        good = line_distance(body_pos(frame), a, b) <= GOOD_ORDER_FT &&
               (v <= fabsf(line[ia].speed) || v <= fabsf(line[ib].speed));
    }
    if (!good) {
        charge_mishap(bike, Z);
        clear_followed(bike);
        return;
    }
    int g2 = k, g1 = previous_timed(g2), g0 = previous_timed(g1);
    for (int j = g0 + 1; j <= g1; j++)
        if (j >= 0 && gate_tick(bike, j) == -1) {
            charge_mishap(bike, autopilot_segment_index(j));
            clear_followed(bike);
            break;
        }
    if (!all_ticked(bike, g0 > 0 ? g0 : 0, g2)) return;
    int t0 = tick_or_zero(bike, g0), t1 = tick_or_zero(bike, g1), t2 = tick_or_zero(bike, g2);
    int id = bike->followed_line_ids[(Z - 1) % 4];
    LineSlot *slots = autopilot_segment_slots(autopilot_slot_segment(Z - 1));
    if (id == 0 || !slots) return;
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
        LineSlot *s = &slots[i];
        if (s->line_id != id) continue;
        s->tested++;
        if (t1 - t0 < s->best_seg_ticks) s->best_seg_ticks = t1 - t0;
        if (t2 - t0 < s->best_span_ticks) s->best_span_ticks = t2 - t0;
        s->sum_seg_ticks += t1 - t0;
        s->sum_span_ticks += t2 - t0;
        return;
    }
}

// A finished robot rolls out: its line's speeds fall from where it is to a quarter at the end.
static void slow_rest_of_line(Bike *bike)
{
    int n = bike->robot_line.count;
    int P = (int)autopilot_advance_on_line(bike);
    if (P < 0) P = 0;
    LinePoint *line = (LinePoint *)bike->robot_line.data;
    for (int j = P; j < n; j++)
        line[j].speed *= 0.25f + 0.75f * (float)(n - j) / (float)(n - P);
}

static void finish_test(Bike *bike, int k)
{
    if (!autopilot_is_lap_end(k) || bike->finished) return;
    int L = g_finish_lap;
    int last = L == 0 ? 0 : g_first_lap_gates - 1 + g_normal_lap_gates * (L - 1);
    const Bike *leader = nullptr;
    int leader_gates = 0;
    int have_leader = g_lap_hooks.leader && g_lap_hooks.leader(&leader, &leader_gates) && leader;
    int laps = k + 1 < g_first_lap_gates ? 0 : (k + 1 - g_first_lap_gates) / g_normal_lap_gates + 1;
    if ((!have_leader || leader_gates <= last) && laps < L) return;
    bike->finished = 1;
    if (bike->personality != 0) slow_rest_of_line(bike);
}

static void accept_gate(Bike *bike, int k, int i)
{
    if (bike->mishap != 0)
        bike->spoiled_bits |= 1 << (autopilot_segment_index(bike->gates_passed) % 2);
    bike->gates_passed = k;
    laptime_set_gate_tick(bike, k, g_tick);
    if (entry_timed(k)) {
        int Z = autopilot_segment_index(k);
        if (bike->personality == 0) {
            if (i != 0) {
                grow_array_clear(&bike->line_record[0]);
                grow_array_clear(&bike->line_record[1]);
            } else {
                if (Z >= 1 && g_line_slots) judge_line(bike, k, Z);
                int b = autopilot_segment_index(k + 1) % 2;
                grow_array_clear(&bike->line_record[b]);
                bike->spoiled_bits &= ~(1 << b);
            }
        } else {
            if (Z >= 1 && g_line_slots) robot_line_statistics(bike, k, Z);
            grow_array_clear(&bike->line_record[0]);
            grow_array_clear(&bike->line_record[1]);
        }
    }
    bike->gates_passed = k + 1;
    finish_test(bike, k);
    if (g_lap_hooks.update_standings) g_lap_hooks.update_standings();
    bike->mishap = 0;
}

// Public functions.

int autopilot_slot_expected_ticks(const LineSlot *slot)
{
    if (slot->tested > 0)
        return slot->sum_span_ticks / slot->tested +
               (EXPECT_PENALTY * slot->mishaps) / (slot->tested + slot->mishaps);
    return (5 * slot->span_ticks) / 4 + (slot->mishaps >= 1 ? EXPECT_PENALTY : 0);
}

int autopilot_slot_to_replace(const LineSlot *slots)
{
    int e[LINE_SLOTS_PER_SEGMENT];
    int proven = 0;
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
        const LineSlot &s = slots[i];
        e[i] = autopilot_slot_expected_ticks(&s);
        if (s.mishaps < s.tested) proven++;
        if (s.point_count <= 0) continue;
        int alone = 1;
        for (int j = 0; j < LINE_SLOTS_PER_SEGMENT && alone; j++) {
            const LineSlot &o = slots[j];
            if (j == i || o.point_count <= 0) continue;
            float dx = o.points[0].x - s.points[0].x, dy = o.points[0].y - s.points[0].y,
                  dz = o.points[0].z - s.points[0].z;
            if (dx * dx + dy * dy + dz * dz < ISOLATION_FT2) alone = 0;
        }
        if (alone) e[i] = (3 * e[i]) / 4;
    }
    int best = -1;
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
        const LineSlot &s = slots[i];
        if (s.point_count <= 0) continue;
        if (proven < PROVEN_KEEP && s.mishaps < s.tested) continue;
        if (best < 0 || e[i] > e[best]) best = i;
    }
    return best;
}

// In the order of the steps: recording, mishaps, the gate test, accepting a gate.
static void learn_step(Bike *bike)
{
    if (g_tick % LINE_RECORD_INTERVAL == 0 && bike->personality == 0) record_point(bike);
    account_mishap(bike);
    int k, i;
    if (find_gate(bike, &k, &i)) accept_gate(bike, k, i);
}

void autopilot_learn_step(Bike *bike)
{
    if (g_checkpoint_count == 0 || !g_lap_gates || g_normal_lap_gates <= 0 || bike->finished)
        return;
    AutopilotTimes *times = autopilot_times_sink();
    if (!times) {
        learn_step(bike);
        return;
    }
    double t0 = autopilot_seconds_now();
    learn_step(bike);
    times->learning += autopilot_seconds_now() - t0;
}
