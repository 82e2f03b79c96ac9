// autopilot_lines.cpp -- the line slots, their segments and the lap layout they follow
#include "robot/autopilot.h"

#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "foundation/util.h"

#include <stdlib.h>
#include <string.h>

// Keeps the table of stored racing lines and folds any lap's segments and gates onto one first lap
// plus one repeating normal lap. robot_install hands the allocation and per-tick functions to the
// track, bike and physics hooks. Learning and picking then reach the slots through
// autopilot_segment_slots, which takes a folded segment number, not a running one.
static const int PICKED_NEVER = -1000000; // picked_tick of a slot no robot picked since the reset

LineSlot *g_line_slots;
int g_line_segments;
// One row of g_line_segments line ids per sequence rule, indexed rule * g_line_segments + S; 0
// means no preferred line.
int *g_best_line_sequences;
// Incremented before use, so the first stored line gets id 1 and 0 stays free to mark an empty
// slot.
int g_line_serial;

static int robot_target_point(const Bike *bike, float out[3])
{
    return autopilot_target_point(bike, out, 0);
}

// Frees points, so the pointer must be null or owned by the slot. A caller that wants to keep
// picked_tick must save it first.
void autopilot_line_slot_reset(LineSlot *slot)
{
    free(slot->points);
    slot->points = nullptr;
    slot->point_count = 0;
    slot->seg_ticks = slot->span_ticks = LINE_TIME_NONE;
    slot->best_seg_ticks = slot->best_span_ticks = LINE_TIME_NONE;
    slot->tested = slot->sum_seg_ticks = slot->sum_span_ticks = slot->mishaps = 0;
    slot->picked_tick = PICKED_NEVER;
    slot->line_id = 0;
}

void autopilot_line_slots_free(void)
{
    for (int i = 0; g_line_slots && i < g_line_segments * LINE_SLOTS_PER_SEGMENT; i++)
        free(g_line_slots[i].points);
    free(g_line_slots);
    free(g_best_line_sequences);
    g_line_slots = nullptr;
    g_best_line_sequences = nullptr;
    g_line_segments = 0;
}

void autopilot_line_slots_alloc(int segments)
{
    autopilot_line_slots_free();
    g_line_serial = 0;
    if (segments <= 0) return;
    int n = segments * LINE_SLOTS_PER_SEGMENT;
    g_line_slots = (LineSlot *)xmalloc(sizeof(LineSlot) * n);
    for (int i = 0; i < n; i++) {
        // The reset below frees this pointer, so it must be null before the first call.
        g_line_slots[i].points = nullptr;
        autopilot_line_slot_reset(&g_line_slots[i]);
    }
    g_best_line_sequences = (int *)xmalloc(sizeof(int) * LINE_SEQUENCE_RULES * segments);
    memset(g_best_line_sequences, 0, sizeof(int) * LINE_SEQUENCE_RULES * segments);
    g_line_segments = segments;
}

void robot_install(void)
{
    g_track_hooks.line_slots_alloc = autopilot_line_slots_alloc;
    g_track_hooks.line_slots_free = autopilot_line_slots_free;
    g_bike_step_hooks.target_point = robot_target_point;
    g_physics_world_hooks.robot_step = autopilot_step;
    g_physics_world_hooks.learn_step = autopilot_learn_step;
}

LineSlot *autopilot_segment_slots(int S)
{
    if (!g_line_slots || S < 0 || S >= g_line_segments) return nullptr;
    return g_line_slots + S * LINE_SLOTS_PER_SEGMENT;
}

// With 5 timed segments in the first lap and 4 in a normal one, s = 11 gives 5 + 6 % 4 = 7, so
// later laps share slots.
int autopilot_slot_segment(int s)
{
    if (s < g_first_lap_timed || g_normal_lap_timed <= 0) return s;
    return g_first_lap_timed + (s - g_first_lap_timed) % g_normal_lap_timed;
}

int autopilot_layout_index(int k)
{
    if (k < g_first_lap_gates || g_normal_lap_gates <= 0) return k;
    return g_first_lap_gates + (k - g_first_lap_gates) % g_normal_lap_gates;
}

int autopilot_is_lap_end(int k)
{
    // With 6 first-lap gates and 5 per normal lap, k = 5 gives d = 0 and k = 10 gives d = 5, both
    // lap ends.
    int d = k + 1 - g_first_lap_gates;
    return d == 0 || (d > 0 && g_normal_lap_gates > 0 && d % g_normal_lap_gates == 0);
}
