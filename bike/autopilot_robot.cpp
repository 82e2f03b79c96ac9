// autopilot_robot.cpp -- the robot rider: personalities, position on its line, target point
#include "bike/autopilot.h"

#include "bike/fvec_local.h"
#include "bike/lap_progress.h"
#include "foundation/util.h"

#include <math.h>
#include <string.h>

// Works out where a bike is on its racing line and which point it should steer for next.
// Personality 0 marks a human rider, whose target comes from the quickest stored line of the
// current segment; the other personalities follow the bike's own robot_line at look_ahead. When no
// line point is usable, both paths fall back to the next gate's checkpoint, and a result of 0
// means out was left unwritten.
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
    // The remainder strips the LAP_GATE_UNTIMED offset, leaving the bare checkpoint index.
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
    // On equal seg_ticks the lower slot wins; a null slot array skips the loop.
    for (int i = 0; slots && i < LINE_SLOTS_PER_SEGMENT; i++)
        if (slots[i].point_count > 0 && (!best || slots[i].seg_ticks < best->seg_ticks))
            best = &slots[i];
    return best;
}

static int human_target_point(const Bike *bike, float out[3], int depth)
{
    int s = autopilot_segment_index(bike->gates_passed) + depth;
    const LineSlot *line = fastest_line(s);
    // The depth limit also ends the recursion below, so the search looks at most one segment past
    // the current one.
    if (!line || line->point_count < 2 || depth > 1) return next_gate_position(bike, out);
    FVec p = body_pos(bike->body[BIKE_FRAME]);
    int nearest = 0;
    float best = len2(point_pos(line->points[0]) - p);
    for (int j = 1; j < line->point_count; j++) {
        float d = len2(point_pos(line->points[j]) - p);
        if (d < best) best = d, nearest = j;
    }
    // Nearest to the last point means this segment's line is used up, so search the next one.
    if (nearest == line->point_count - 1) return human_target_point(bike, out, depth + 1);
    const LinePoint *target = &line->points[nearest];
    if (nearest + 4 < line->point_count) {
        target = &line->points[nearest + 4];
    } else {
        const LineSlot *next = fastest_line(s + 1);
        if (next) {
            // Carries the overshoot into the next line: 10 points with nearest 8 gives j = 2. A
            // short next line clamps to its last point; with no next line the target stays the
            // nearest point.
            int j = nearest + 4 - line->point_count;
            target = &next->points[j < next->point_count - 1 ? j : next->point_count - 1];
        }
    }
    fv_store(out, point_pos(*target));
    return 1;
}

// Public functions.

void autopilot_set_personality(Bike *bike, const char *name)
{
    // Starts at 1, so "empty" cannot be chosen by name; unknown or null names end up as 1.
    for (int i = 1; i < AUTOPILOT_PERSONALITIES; i++)
        if (name && strcmp(name, g_autopilot_personalities[i].name) == 0) {
            bike->personality = i;
            return;
        }
    vokl_log("auto pilot personality '%s' not found\n", name ? name : "(null)");
    bike->personality = 1;
}

// Walks back from look_ahead to the first point behind the bike. Results are one-based, so 0 means
// no point checked was behind.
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
            // With a = -1 and b = 3 the bike is a quarter of the way on, giving j + 1.25.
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
    // The n == 0 test matters when k is negative, which would otherwise read point 0 of an empty
    // line.
    if (k >= n || n == 0) return next_gate_position(bike, out);
    fv_store(out, point_pos(robot_points(bike)[k < 0 ? 0 : k]));
    return 1;
}
