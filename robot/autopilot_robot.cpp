// autopilot_robot.cpp -- the robot rider: personalities, its line, picking, start, recovery
//
// A robot keeps a private line, a growing list of LinePoints, and a look-ahead index into it
// that runs ahead of the bike (one point a tick, up to 60 ft). When fewer than 10 points lie
// beyond the look-ahead point, it picks a stored line of the next segment, appends it and
// smooths the joint with a Hermite curve. It drives only through the bike's control setters,
// except for the pull that frees it after 19 s without progress.
#include "robot/autopilot.h"
#include "robot/autopilot_local.h"

#include "bike/bike_dynamics.h"
#include "bike/fvec.h"
#include "bike/lap_progress.h"
#include "foundation/rng.h"
#include "foundation/util.h"

#include <math.h>
#include <string.h>
#include <time.h>

static const float LOOK_AHEAD_FT = 60; // the look-ahead point runs this far ahead
static const float LOOK_AHEAD_RECOVER_FT = 30;
static const float HEADING_EXCEPTION_FT = 4; // nearer than this a backward step still advances
enum {
    PICK_MARGIN_POINTS = 10, // pick when fewer points than this lie beyond the look-ahead
    TRIM_KEEP = 30,          // points kept behind the look-ahead point at a pick
    FIRST_PICK_HOLD = 3840,  // ticks (30 s): no recovery before then after the first pick
    JOINT_COPIES = 5,
};
static const float PICKED_FT2 = 9;      // lines ending within 3 ft of the winner count as picked
static const float START_PHASE_S = 5;   // s after the gate drop the start logic lasts
static const float RECOVER_JUMP_S = 40; // s without progress: jump the look-ahead index
static const float RECOVER_PULL_S = 19; // s without progress: pull the bike back
static const float PULL_LIMIT_LBF = 2000;
static const float PULL_SPEED = 5; // ft/s toward the look-ahead point

const AutopilotPersonality g_autopilot_personalities[AUTOPILOT_PERSONALITIES] = {
    {"empty", 0, 0, 0, 0, 0},    {"pell", 0, 0, 1, 0.2f, 0.4f},   {"quillet", 2, 1, 10, 0.2f, 0.4f},
    {"dorn", 1, 0, 10, 0, 0.1f}, {"tester", 3, 3, 1, 0.2f, 0.4f},
};

static const LinePoint *robot_points(const Bike *bike)
{
    return (const LinePoint *)bike->robot_line.data;
}

static FVec point_pos(const LinePoint &p)
{
    return {p.x, p.y, p.z};
}

// Position of the checkpoint of the bike's next gate; 0 without gates.
static int next_gate_position(const Bike *bike, float out[3])
{
    if (g_checkpoint_count <= 0 || !g_lap_gates || g_normal_lap_gates <= 0) return 0;
    int cp = g_lap_gates[autopilot_layout_index(bike->gates_passed)] % LAP_GATE_UNTIMED;
    if (cp < 0 || cp >= g_checkpoint_count) return 0;
    memcpy(out, g_checkpoints[cp].pos, sizeof(float) * 3);
    return 1;
}

// The line of slot segment of s with the smallest seg_ticks among those with points, or null.
static const LineSlot *fastest_line(int s)
{
    const LineSlot *slots = autopilot_segment_slots(autopilot_slot_segment(s));
    const LineSlot *best = nullptr;
    for (int i = 0; slots && i < LINE_SLOTS_PER_SEGMENT; i++)
        if (slots[i].point_count > 0 && (!best || slots[i].seg_ticks < best->seg_ticks))
            best = &slots[i];
    return best;
}

static int human_target_point(const Bike *bike, float out[3], int depth)
{
    int s = autopilot_segment_index(bike->gates_passed) + depth;
    const LineSlot *line = fastest_line(s);
    if (!line || line->point_count < 2 || depth > 1) return next_gate_position(bike, out);
    FVec p = body_pos(bike->body[BIKE_FRAME]);
    int nearest = 0;
    float best = len2(point_pos(line->points[0]) - p);
    for (int j = 1; j < line->point_count; j++) {
        float d = len2(point_pos(line->points[j]) - p);
        if (d < best) best = d, nearest = j;
    }
    if (nearest == line->point_count - 1) return human_target_point(bike, out, depth + 1);
    const LinePoint *target = &line->points[nearest];
    if (nearest + 4 < line->point_count) {
        target = &line->points[nearest + 4];
    } else {
        const LineSlot *next = fastest_line(s + 1);
        if (next) {
            int j = nearest + 4 - line->point_count;
            target = &next->points[j < next->point_count - 1 ? j : next->point_count - 1];
        }
    }
    fv_store(out, point_pos(*target));
    return 1;
}

static FVec horizontal(FVec v)
{
    return {v.x, 0, v.z};
}

static float line_speed_abs(const LinePoint &p)
{
    return fabsf(p.speed);
}

static AutopilotTimes *s_times; // benchmarks' sink, null: no timing

static double seconds_now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Uniform in [0, 1): the low 31 bits of the race's generator.
static float draw_unit(void)
{
    return (float)((double)(rng_next() & 0x7fffffffu) / 2147483648.0);
}

// Step 2: one advance of the look-ahead point when the frame is within reach of it.
static void advance_look_ahead(Bike *bike)
{
    int n = bike->robot_line.count, k = bike->look_ahead;
    if (k < 0 || k >= n) return;
    const LinePoint *line = robot_points(bike);
    dBodyID frame = bike->body[BIKE_FRAME];
    FVec p = body_pos(frame), P = point_pos(line[k]);
    float radius = bike->recovery == 3 ? LOOK_AHEAD_RECOVER_FT : LOOK_AHEAD_FT;
    float d = len(horizontal(P - p));
    if (!(d <= radius)) return;
    if (d > HEADING_EXCEPTION_FT && k >= 1) {
        FVec step = horizontal(P - point_pos(line[k - 1]));
        if (len(step) > 1 && dot(step, -body_axis(frame, 2)) < 0) return;
    }
    bike->look_ahead = k + 1;
    bike->last_advance_tick = g_tick;
    if (bike->look_ahead >= n) {
        bike->robot_line.count = 0;
        bike->look_ahead = 0;
    }
    if (bike->recovery > 0) bike->recovery--;
}

// The cost rule of this pick: the leading rule while ahead of the second rider by more than
// the personality's threshold at the second's latest gate.
static int pick_rule(const Bike *bike)
{
    const AutopilotPersonality *pers = &g_autopilot_personalities[bike->personality];
    const Bike *first = nullptr, *second = nullptr;
    int g1 = 0, g2 = 0;
    if (!g_lap_hooks.standing || !g_lap_hooks.standing(0, &first, &g1) || first != bike ||
        !g_lap_hooks.standing(1, &second, &g2) || !second)
        return pers->normal_rule;
    int gate = laptime_gate_count(second) - 1;
    int ts = laptime_gate_tick(second, gate), tb = laptime_gate_tick(bike, gate);
    int margin = ts > 0 && tb > 0 && ts > tb ? ts - tb : 0;
    return margin * g_timestep > pers->lead_threshold ? pers->leading_rule : pers->normal_rule;
}

// Preference weights of slot segment S's lines from the 8-segment chains from g.
static void pick_weights(int g, int S, int rule, const LineSlot *slots, float w[])
{
    static int D[LINE_SLOTS_PER_SEGMENT][LINE_SLOTS_PER_SEGMENT];
    unsigned char *choices = autopilot_choice_tables_new(AUTOPILOT_PICK_SEGMENTS);
    autopilot_transition_costs(choices, D, g, AUTOPILOT_PICK_SEGMENTS, rule);
    free(choices);
    int A[LINE_SLOTS_PER_SEGMENT], M = LINE_NO_CHAIN;
    for (int r = 0; r < LINE_SLOTS_PER_SEGMENT; r++) {
        A[r] = LINE_NO_CHAIN;
        for (int c = 0; c < LINE_SLOTS_PER_SEGMENT; c++)
            if (D[r][c] < A[r]) A[r] = D[r][c];
        if (slots[r].point_count > 0 && A[r] < M) M = A[r];
    }
    int preferred =
        rule <= 2 && g_best_line_sequences ? g_best_line_sequences[rule * g_line_segments + S] : 0;
    float bonus = clampf((float)((g_tick * g_timestep - 40) * 0.05), 0, 1);
    for (int r = 0; r < LINE_SLOTS_PER_SEGMENT; r++) {
        w[r] = A[r] > 0 ? (float)M / (float)A[r] : 1;
        if (preferred != 0 && slots[r].line_id == preferred) w[r] += (1 - w[r]) * bonus;
        if (S == 0) w[r] = 0.2f * w[r] + 0.8f;
    }
}

// How well line i continues the robot's own line (or, at the start, how near it begins).
static float pick_match(const Bike *bike, const LineSlot *line)
{
    int n = bike->robot_line.count;
    const LinePoint *own = robot_points(bike);
    if (line->point_count <= 0) return 0;
    if (n < 3) {
        float d = len(point_pos(line->points[0]) - body_pos(bike->body[BIKE_FRAME]));
        float c = clampf((100 - d) / 96, 0, 1);
        return 10 * c * c * c;
    }
    if (line->point_count < 2) return 0;
    float A[3], B[3], E[3], O[3];
    fv_store(A, point_pos(own[n - 3]));
    fv_store(B, point_pos(own[n - 2]));
    fv_store(E, point_pos(own[n - 1]));
    autopilot_turn_centre(O, A, B, E);
    FVec o = fv(O);
    float r0 = len(horizontal(point_pos(own[n - 1]) - o)), s0 = line_speed_abs(own[n - 1]);
    float d1 = len(horizontal(point_pos(line->points[0]) - o));
    float d2 = len(horizontal(point_pos(line->points[1]) - o));
    float g = clampf((5 - fabsf(r0 - d1)) / 3.5f, 0, 1) * clampf((3 - fabsf(d2 - d1)) / 2, 0, 1);
    return clampf((15 - (s0 - line_speed_abs(line->points[0]))) / 5, 0, 1) * g * g * g;
}

// Steps 7-9 of a pick: trim the consumed head, append the winner, smooth the joint.
static void append_line(Bike *bike, const LineSlot *win)
{
    GrowArray *own = &bike->robot_line;
    int k = bike->look_ahead;
    if (k > TRIM_KEEP) {
        int drop = k - TRIM_KEEP < own->count ? k - TRIM_KEEP : own->count;
        memmove(own->data, (LinePoint *)own->data + drop, sizeof(LinePoint) * (own->count - drop));
        own->count -= drop;
        bike->look_ahead = k = TRIM_KEEP;
    }
    if (own->count == 0)
        for (int c = 0; c < JOINT_COPIES; c++)
            grow_array_append(own, &win->points[0]);
    int m0 = own->count, b0 = m0 - JOINT_COPIES > k ? m0 - JOINT_COPIES : k;
    for (int j = 0; j < win->point_count; j++)
        grow_array_append(own, &win->points[j]);
    LinePoint *L = (LinePoint *)own->data;
    int n = own->count;
    if (b0 >= m0 || L[b0].speed < 0 || L[m0].speed < 0) return;
    dBodyID frame = bike->body[BIKE_FRAME];
    float span = (float)(m0 - b0);
    FVec P0 = point_pos(L[b0]), T0, P1 = point_pos(L[m0]), T1 = {0, 0, 0};
    if (b0 == 0) {
        P0 = body_pos(frame);
        T0 = -body_axis(frame, 2) * (7.5f * (float)m0);
    } else {
        T0 = (P0 - point_pos(L[b0 - 1])) * span;
    }
    if (m0 + 1 < n) T1 = (point_pos(L[m0 + 1]) - P1) * span; // a one-point winner: no tangent
    float s0 = L[b0].speed, s1 = L[m0].speed, l0 = L[b0].lean, l1 = L[m0].lean;
    for (int j = b0 + 1; j < m0; j++) {
        float u = (float)(j - b0) / span, u2 = u * u, u3 = u2 * u;
        FVec q =
            P0 + T0 * u + (P1 * 3 - P0 * 3 - T0 * 2 - T1) * u2 + (P0 * 2 - P1 * 2 + T0 + T1) * u3;
        L[j].x = q.x, L[j].y = q.y, L[j].z = q.z;
        L[j].speed = minf(L[j].speed, s0 + (s1 - s0) * u);
        L[j].lean = l0 + (l1 - l0) * u;
    }
}

// Line picking for the next segment.
static void pick_line(Bike *bike)
{
    int g = bike->next_pick_segment, S = autopilot_slot_segment(g);
    LineSlot *slots = autopilot_segment_slots(S);
    if (!slots) return;
    int first = -1;
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT && first < 0; i++)
        if (slots[i].point_count > 0) first = i;
    if (first < 0) return;
    float w[LINE_SLOTS_PER_SEGMENT];
    pick_weights(g, S, pick_rule(bike), slots, w);
    int win = first;
    float best = 0, win_match = 0;
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
        if (slots[i].point_count <= 0) continue; // empty slots never compete
        float recency = clampf((float)((g_tick - slots[i].picked_tick) * g_timestep / 3), 0, 1);
        float match = pick_match(bike, &slots[i]);
        float score = w[i] * recency + match;
        if (score > best) best = score, win = i, win_match = match;
    }
    LineSlot *winner = &slots[win];
    if (g_verbosity)
        vokl_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", win, w[win],
                 win_match, (g_tick - winner->picked_tick) * g_timestep);
    winner->picked_tick = g_tick;
    const LinePoint &end = winner->points[winner->point_count - 1];
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
        if (slots[i].point_count > 0 && len2(point_pos(slots[i].points[slots[i].point_count - 1]) -
                                             point_pos(end)) < PICKED_FT2)
            slots[i].picked_tick = g_tick;
    bike->followed_line_ids[g % 4] = winner->line_id;
    bike->next_pick_segment = g + 1;
    append_line(bike, winner);
    if (g == 0) {
        const LinePoint *L = robot_points(bike);
        int n = bike->robot_line.count, k = n;
        for (int j = 1; j < n && k == n; j++)
            if (len2(point_pos(L[j]) - point_pos(L[0])) > 100) k = j;
        bike->look_ahead = k;
        bike->last_advance_tick = FIRST_PICK_HOLD;
    }
}

static void set_gear_for_start(Bike *bike)
{
    bike_set_gear(bike, bike->def.gear_ratio[1] > 0 ? 1 : 0);
}

// Waiting on the grid: foot down, clutch out, brakes on, in the start gear.
static void hold(Bike *bike, float throttle)
{
    bike_set_dab(bike, 1);
    bike_set_auto_shift(bike, 0);
    bike_set_clutch(bike, 0);
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
    bike_set_steer(bike, 0);
    set_gear_for_start(bike);
    bike_set_throttle(bike, throttle);
}

// The start phase; 1 while it decides the controls, 0 once the robot rides normally.
static int start_phase(Bike *bike, float t)
{
    float t_start = (float)(g_race_start_tick * g_timestep);
    float t_board = (float)(g_start_board_tick * g_timestep);
    if (!(t < t_start + START_PHASE_S)) return 0;
    float &r = bike->start_timer;
    if (r == 0) r = draw_unit() * 2;
    if (t < t_board) {
        // Blipping the engine: 0.25-0.75 s open every 2-2.5 s.
        if (r < 0) {
            hold(bike, 1);
            if (t > -r) r = fminf(t + 2 + 0.5f * draw_unit(), t_board);
        } else {
            hold(bike, 0);
            if (t > r) r = -(t + 0.25f + 0.5f * draw_unit());
        }
        return 1;
    }
    if (r <= t_board) r = t_board + 0.125f + 0.375f * draw_unit();
    if (r < t_start) {
        if (t < r) {
            hold(bike, 0);
            return 1;
        }
        const AutopilotPersonality *p = &g_autopilot_personalities[bike->personality];
        r = t_start + p->reaction_min + (p->reaction_max - p->reaction_min) * draw_unit();
    }
    if (t < r) {
        hold(bike, 1);
        return 1;
    }
    if (t < r + 2) {
        autopilot_start_reaction(bike, t - r);
        return 1;
    }
    return 0;
}

static void stop_on_the_spot(Bike *bike)
{
    bike_set_throttle(bike, 0);
    bike_set_clutch(bike, 0);
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
    bike_set_steer(bike, 0);
    bike_set_dab(bike, 1);
}

// Roll rate (rad/s): the body z component of the frame's angular velocity.
static float roll_rate(dBodyID frame)
{
    dVector3 w;
    const dReal *a = dBodyGetAngularVel(frame);
    dBodyVectorFromWorld(frame, a[0], a[1], a[2], w);
    return (float)w[2];
}

// Riding back toward the look-ahead point T, slowly, leaning toward it.
static void ride_toward(Bike *bike, FVec T, int P, int J)
{
    dBodyID frame = bike->body[BIKE_FRAME];
    float v = len(body_vel(frame)), phi = bike_lean_angle(frame);
    bike_set_dab(bike, 0);
    float L = 0.5f;
    if (v < 10) {
        bike_set_dab(bike, 1);
        L = 1.0f / 6;
    } else if (v < 20) {
        L = ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f;
    }
    float target = v < 10 && fabsf(phi) > L ? 5 : 15;
    FVec p = body_pos(frame);
    dVector3 b;
    dBodyVectorFromWorld(frame, T.x - p.x, T.y - p.y, T.z - p.z, b);
    float x = (float)b[0], z = (float)b[2];
    float s;
    if (fabsf(x) <= -z)
        s = z != 0 ? clampf(0.5f * x / z, -L, L) : 0; // T at the frame itself: upright
    else
        s = x >= 0 ? -L : L;
    if (-z < 4 * fabsf(x) || (J >= P && J <= P + 8)) bike->recovery = 3;
    float c = clampf(4 * (s - phi), -4, 4);
    bike_set_steer(bike, clampf(2 * (roll_rate(frame) - c), -1, 1));
    autopilot_speed_control(bike, v, target);
}

// Pulled back toward T at walking pace, half its weight lifted, steering centred.
static void pull_back(Bike *bike, FVec T)
{
    dBodyID front = bike->body[BIKE_FRONT_WHEEL];
    FVec d = horizontal(T - body_pos(front));
    float l = len(d);
    FVec ref = l > 0 ? d * (PULL_SPEED / l) : FVec{0, 0, 0};
    float reference[3];
    fv_store(reference, ref);
    bike_apply_horizontal_drag(front, PULL_LIMIT_LBF, reference);
    dBodyAddForce(bike->body[BIKE_FRAME], 0, 16 * bike->total_mass, 0);
    dJointID steering = bike->joint[BIKE_STEERING];
    float a = (float)(dJointGetHingeAngle(steering) + dJointGetHingeAngleRate(steering));
    bike_set_steer(bike, clampf(-a * 0.25f, -1, 1));
    bike_set_dab(bike, 1);
    bike_set_throttle(bike, 0);
    bike_set_clutch(bike, 0);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
}

static void recover(Bike *bike)
{
    int n = bike->robot_line.count;
    if ((g_tick - bike->last_advance_tick) * g_timestep > RECOVER_JUMP_S) {
        bike->recovery = 3;
        bike->look_ahead = g_tick % n;
        bike->last_advance_tick = g_tick;
    }
    const LinePoint *line = robot_points(bike);
    int k = bike->look_ahead < n ? bike->look_ahead : n - 1;
    FVec T = point_pos(line[k < 0 ? 0 : k]);
    int P = (int)autopilot_advance_on_line(bike), J = -1;
    for (int j = P; j < (P + 20 < n ? P + 20 : n) - 1 && J < 0; j++)
        if (line[j].speed < 0 && line[j + 1].speed < 0) J = j;
    if ((g_tick - bike->last_advance_tick) * g_timestep <= RECOVER_PULL_S)
        ride_toward(bike, T, P, J);
    else
        pull_back(bike, T);
}

// Public functions.

void autopilot_set_personality(Bike *bike, const char *name)
{
    for (int i = 1; i < AUTOPILOT_PERSONALITIES; i++)
        if (name && strcmp(name, g_autopilot_personalities[i].name) == 0) {
            bike->personality = i;
            return;
        }
    vokl_log("auto pilot personality '%s' not found\n", name ? name : "(null)");
    bike->personality = 1;
}

float autopilot_advance_on_line(const Bike *bike)
{
    int n = bike->robot_line.count;
    const LinePoint *line = robot_points(bike);
    dBodyID frame = bike->body[BIKE_FRAME];
    FVec f = -body_axis(frame, 2), p = body_pos(frame);
    int start = bike->look_ahead < n ? bike->look_ahead : n;
    float b = -1; // the previous step's value
    for (int j = start - 1; j >= 0; j--) {
        float a = dot(point_pos(line[j]) - p, f);
        if (a < 0) {
            if (b > 0) return (float)(j + 1) + clampf(-a / (b - a), 0, 1);
            return (float)(j + 1);
        }
        b = a;
    }
    return 0;
}

int autopilot_target_point(const Bike *bike, float out[3], int depth)
{
    if (bike->personality == 0) return human_target_point(bike, out, depth);
    int n = bike->robot_line.count, k = bike->look_ahead;
    if (k >= n || n == 0) return next_gate_position(bike, out);
    fv_store(out, point_pos(robot_points(bike)[k < 0 ? 0 : k]));
    return 1;
}

float autopilot_start_reaction(Bike *bike, float x)
{
    float e = 4 * (x > 0 ? x : 0);
    if (e < 0.75f) {
        bike_set_auto_shift(bike, 0);
        set_gear_for_start(bike);
    } else {
        bike_set_auto_shift(bike, 1);
    }
    bike_set_throttle(bike, 1);
    bike_set_dab(bike, clampf(1 - e, 0, 1));
    float clutch = clampf(e, 0, 1);
    bike_set_clutch(bike, clutch);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    bike_set_steer(bike, 0);
    return clutch;
}

// Bits 1-5 of the assist byte: both wheelie cuts, both anti-locks, automatic shifting.
static void robot_assists(Bike *bike)
{
    bike_set_stop_wheelies(bike, 3);
    bike_set_front_antilock(bike, 1);
    bike_set_rear_antilock(bike, 1);
    bike_set_auto_shift(bike, 1);
}

// Driving: stopped past the line's end, the start, then following or recovering.
static void drive(Bike *bike)
{
    if (bike->look_ahead >= bike->robot_line.count) {
        stop_on_the_spot(bike);
        return;
    }
    if (start_phase(bike, (float)(g_tick * g_timestep))) return;
    if (bike->recovery == 0)
        autopilot_follow_line(bike);
    else
        recover(bike);
}

// In the order of the steps: assists, the look-ahead advance, picking, driving.
static void robot_step(Bike *bike)
{
    robot_assists(bike);
    advance_look_ahead(bike);
    if (bike->look_ahead >= bike->robot_line.count - PICK_MARGIN_POINTS && g_line_slots &&
        !bike->finished) {
        double t0 = s_times ? seconds_now() : 0;
        pick_line(bike);
        if (s_times) {
            double t = seconds_now() - t0;
            s_times->picks += t;
            s_times->max_pick = t > s_times->max_pick ? t : s_times->max_pick;
            s_times->pick_count++;
        }
    }
    drive(bike);
}

void autopilot_time_into(AutopilotTimes *sink)
{
    s_times = sink;
}

void autopilot_step(Bike *bike)
{
    if (bike->personality <= 0 || bike->personality >= AUTOPILOT_PERSONALITIES) return;
    if (!s_times) {
        robot_step(bike);
        return;
    }
    double t0 = seconds_now();
    robot_step(bike);
    s_times->steps += seconds_now() - t0;
}

AutopilotTimes *autopilot_times_sink(void)
{
    return s_times;
}

double autopilot_seconds_now(void)
{
    return seconds_now();
}

void autopilot_guide_start(Bike *bike, const LinePoint *points, int count)
{
    grow_array_clear(&bike->robot_line);
    for (int j = 0; j < count; j++)
        grow_array_append(&bike->robot_line, &points[j]);
    const LinePoint *L = robot_points(bike);
    int k = count;
    for (int j = 1; j < count && k == count; j++)
        if (len2(point_pos(L[j]) - point_pos(L[0])) > 100) k = j;
    bike->look_ahead = k;
    bike->last_advance_tick = FIRST_PICK_HOLD;
}

void autopilot_guide_step(Bike *bike)
{
    robot_assists(bike);
    advance_look_ahead(bike);
    drive(bike);
}
