// autopilot.h -- racing lines and robot riders: line slots, learning, analysis, the robot's
// tick, the lines files
//
// Human riders' lines are recorded as they ride and, at each timed gate, judged and perhaps
// stored in one of the 45 slots of their stretch of track (the slot segment). Robots follow
// chains of those lines: they pick the next segment's line when their own line runs short,
// steer along it by counter-steering toward a lean, and keep statistics of how well each line
// went. The race tick calls, per simulated bike in slot order: autopilot_step (robots only; it
// does nothing for a human), bike_step, then autopilot_learn_step.
//
// Units: feet, ft/s, radians, ticks (g_timestep each). Lines live as long as the track's gates:
// the slots are made by the timing-gate reader through g_track_hooks (robot_install)
// and released with the gates. The physics world's tick reaches the robots' tick and learning
// through g_physics_world_hooks, which robot_install fills as well.
#pragma once

#include "bike/bike.h"
#include "world/track/track.h"

struct VFile;

enum {
    LINE_TIME_NONE = 1000000,  // ticks: no time recorded
    LINE_NO_CHAIN = 100000000, // cost table entry: no compatible chain
    LINE_MAX_POINTS = 4096,    // points of one stored line (a file's record is refused above)
    LINE_RECORD_INTERVAL = 32, // ticks between two recorded points of a human rider
    LINE_SEQUENCE_RULES = 3,   // cost rules 0..2 have a best sequence
    AUTOPILOT_PERSONALITIES = 5,
    AUTOPILOT_PICK_SEGMENTS = 8, // segments the robot's pick looks ahead over
};

// A stored line of one slot segment and its statistics. Times are ticks from the start of the
// line's own segment; 1000000 = none.
struct LineSlot {
    LinePoint *points;   // owned (one xmalloc block), null when empty
    int point_count;     // 0 = empty slot
    int seg_ticks;       // the recording rider's time for the line's own segment
    int span_ticks;      // ... for its segment and the following one
    int tested;          // robot runs that finished the line in good order
    int best_seg_ticks;  // best tested segment time
    int best_span_ticks; // best tested two-segment time
    int sum_seg_ticks;   // sum of the tested segment times
    int sum_span_ticks;  // sum of the tested two-segment times
    int mishaps;         // robot mishaps charged to the line
    int picked_tick;     // tick of a robot's latest pick, -1000000 after a reset
    int line_id;         // from g_line_serial, 0 = none
};

// (g_first_lap_timed + g_normal_lap_timed) slot segments of LINE_SLOTS_PER_SEGMENT slots;
// slot segment S holds slots 45 S .. 45 S + 44. Null without timing gates.
extern LineSlot *g_line_slots;
extern int g_line_segments; // slot segments in g_line_slots
// LINE_SEQUENCE_RULES sequences of g_line_segments line ids (sequence m at m * segments): the
// preferred line of each slot segment under cost rule m, 0 = none.
extern int *g_best_line_sequences;
extern int g_line_serial; // last line id handed out

// ---- slots (autopilot_lines.cpp) ----

// Makes segments slot segments of fresh slots and zeroed sequences, freeing the old ones; the
// serial number starts again at 0. 0 segments leaves none.
void autopilot_line_slots_alloc(int segments);
// Frees every slot's points, the slots and the sequences.
void autopilot_line_slots_free(void);
// Frees the slot's points and gives it a fresh slot's values (times 1000000, counts and sums
// 0, line id 0); picked_tick becomes -1000000.
void autopilot_line_slot_reset(LineSlot *slot);
// Fills every hook the robots answer: g_track_hooks.line_slots_alloc / line_slots_free,
// g_bike_step_hooks.target_point and g_physics_world_hooks (autopilot_step,
// autopilot_learn_step). Start-up calls it once in its wiring block.
void robot_install(void);
// The first slot of slot segment S, or null when S lies outside g_line_slots.
LineSlot *autopilot_segment_slots(int S);
// Slot segment of (unwrapped) segment s: s in the first lap, else wrapped into the normal lap.
int autopilot_slot_segment(int s);
// Entry of g_lap_gates that gate passing k uses.
int autopilot_layout_index(int k);
// 1 when gate passing k closes a lap.
int autopilot_is_lap_end(int k);

// ---- learning (autopilot_learn.cpp) ----

// Expected two-segment time of a line, ticks.
int autopilot_slot_expected_ticks(const LineSlot *slot);
// Index (0..44) of the slot of a full segment to give up for a new line, -1 when none may go.
int autopilot_slot_to_replace(const LineSlot *slots);
// Once per tick after the bike step: gate passing, finishing, recording, judging and the
// robots' line statistics.
void autopilot_learn_step(Bike *bike);

// ---- analysis (autopilot_analyze.cpp) ----

// Centre of the circle through A, B and E in the x/z plane (y is A's); for points in a line,
// a point 1000000 ft to the side of AB's middle.
void autopilot_turn_centre(float out[3], const float A[3], const float B[3], const float E[3]);
// 1 when line b (next slot segment) may follow line a.
int autopilot_lines_compatible(const LineSlot *a, const LineSlot *b);
// Cost of a line under rule 0..3 (ticks for rules 0-2; rule 3 explores).
int autopilot_line_cost(const LineSlot *slot, int rule);
// Choice tables for a run of `count` segments: (count - 1) tables of 45 x 45 bytes.
unsigned char *autopilot_choice_tables_new(int count);
// Fills the cost table D (45 x 45) and the choice tables for `count` (>= 1) segments from slot
// segment first (wrapping as autopilot_slot_segment does), under the rule.
void autopilot_transition_costs(unsigned char *choices,
                                int D[LINE_SLOTS_PER_SEGMENT][LINE_SLOTS_PER_SEGMENT], int first,
                                int count, int rule);
// Writes g_line_segments line ids (the best first-lap path and normal-lap cycle) into out.
void autopilot_best_sequence(int *out, int rule);
// The three sequences of g_best_line_sequences; nothing without slots.
void autopilot_analyze_lines(void);

// ---- robots (autopilot_robot.cpp) ----

struct AutopilotPersonality {
    const char *name;
    int normal_rule;      // cost rule while not leading by the threshold
    int leading_rule;     // cost rule while leading by more than the threshold
    float lead_threshold; // s
    float reaction_min;   // s after the gate drop
    float reaction_max;
};
// "empty" (a human), "pell", "quillet", "dorn", "tester".
extern const AutopilotPersonality g_autopilot_personalities[AUTOPILOT_PERSONALITIES];

// Personality of the name (entries 1-4); an unknown name logs and gives "pell".
void autopilot_set_personality(Bike *bike, const char *name);
// Position on the robot's line: the index of the first point ahead of the frame plus the
// fraction covered from the point behind it.
float autopilot_advance_on_line(const Bike *bike);
// One tick of a robot before its bike step; nothing for a human (personality 0).
void autopilot_step(Bike *bike);
// Where the rider is heading (a robot: its look-ahead point; a human: the fastest line ahead);
// 1 when out was set.
int autopilot_target_point(const Bike *bike, float out[3], int depth);
// A ride along a guide line of the caller's (the game data's bootstrap rides, whose bikes learn
// as human riders): the robot's own look-ahead, start and line following, without picking.
// guide_start puts the points on the bike's robot line as a race's first pick would.
void autopilot_guide_start(Bike *bike, const LinePoint *points, int count);
void autopilot_guide_step(Bike *bike);
// Launch after the gate drop x s ago: the clutch engagement set (0..1).
float autopilot_start_reaction(Bike *bike, float x);

// Seconds spent in the robots' code, summed while a sink is set (benchmarks; null, the
// default, times nothing). Results never depend on it.
struct AutopilotTimes {
    double steps;    // autopilot_step, picks included
    double picks;    // line picking
    double learning; // autopilot_learn_step
    double max_pick; // the slowest single pick
    long pick_count;
};
void autopilot_time_into(AutopilotTimes *sink);

// ---- line following (autopilot_follow.cpp) ----

// The travel frame: a0 (sideways, horizontal), a1 (up), a2 (against the velocity), 9 floats.
void autopilot_travel_frame(const Bike *bike, float frame[9]);
// One tick of following the robot's line.
void autopilot_follow_line(Bike *bike);
// Throttle, brakes and clutch toward target speed T (ft/s) at speed v.
void autopilot_speed_control(Bike *bike, float v, float T);
// Signed radius (ft) of the circle tangent to the travel that reaches X (pushed outward of the
// present turn of radius R); +-10 for a point behind.
float autopilot_line_offset(const Bike *bike, const float X[3], float R, const float frame[9]);
// centre + a0 s + a2 l for (s1, l1), (s1, l2), (s2, l2), (s2, l1).
void autopilot_rectangle_corners(float out[4][3], const float centre[3], const float frame[9],
                                 float s1, float l1, float s2, float l2);
// Target speed T reduced for the rider `other` ahead.
float autopilot_rider_ahead_test(Bike *bike, float R, const float frame[9], float v, float T,
                                 const Bike *other);

// ---- lines files (lines_file.cpp) ----
//
// The learned racing lines of a track on disk: "lines_novice", "lines_amateur", "lines_expert"
// in the track's folder. Plain text: "ct03 %d\n" (slot segments), then per slot segment "%d\n"
// (its lines), and per line "%d %d %d %d %d %d %d %d %d\n" (point_count, seg_ticks,
// span_ticks, tested, best_seg_ticks, best_span_ticks, sum_seg_ticks, sum_span_ticks,
// mishaps) followed by point_count lines "[%f %f %f] %f %f\n" (x, y, z, speed, lean). Slot
// positions, picked ticks and line ids are not stored. A file is outside input: a record out
// of range is broken, and reading stops at the first broken record, keeping what came before.

enum { LINES_SKILLS = 3 };

extern int g_learn_lines; // 0 ("--nolearn"): lines are learned but never written; default 1
extern int g_lines_skill; // 0 novice, 1 amateur, 2 expert, -1 none (no lines loaded)
// "lines_novice", "lines_amateur", "lines_expert".
extern const char *const g_lines_file_names[LINES_SKILLS];

// Writes every slot segment of g_line_slots to "@" + g_track_folder + "/" + file_name (a safe
// save: a failed write keeps the old file and is reported by the file layer). Does nothing and
// returns 0 while g_learn_lines is 0, without a track folder or when the file cannot be opened.
// 1 when the file was saved.
int lines_file_write(const char *file_name);
// Reads one line record (the nine numbers and the points) into slot, freeing the points it
// had and giving it a new line id; with a null slot the record is read and dropped. 1 when a
// whole, sound record was read; 0 for a short or broken one (point_count outside 1..4096,
// a point that is not five finite numbers, a time outside 0..1000000, a negative count or
// sum): the slot is then left as it was. Statistics too large are halved, then capped.
int lines_read_line(VFile *file, LineSlot *slot);
// Reads "@" + g_track_folder + "/" + file_name into the slots (the slots are not emptied
// first): the header must give exactly g_line_segments segments; each segment's lines fill
// slots 0, 1, ... in file order, lines past the 45th are read and dropped. With g_verbosity
// "%d: %d\n" (segment, lines) is logged. The first failed read ends the reading, keeping what
// was read. Returns the number of lines stored.
int lines_file_read(const char *file_name);
// 1 when a and b lie strictly on different sides of the line through p and q (x/z plane); a
// zero cross product counts as non-negative.
int lines_points_straddle(const float p[3], const float q[3], const float a[3], const float b[3]);
