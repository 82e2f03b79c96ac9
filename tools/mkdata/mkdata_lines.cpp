// mkdata_lines.cpp -- the racing lines of "hollowmere", learned by the game's own code
//
// Usage: mklines FOLDER, after mkdata has written FOLDER. Writes FOLDER/hollowmere/lines_novice,
// lines_amateur and lines_expert.
//
// Bootstrap rides put a "crf250(2009)" on a grid slot as the race reset does and ride it
// through the real physics on the generated ground. The bike learns as a human rider would
// (personality 0: its line is recorded and judged at every timed gate), but its controls come
// from the robot's own look-ahead, start and line-following code, following a guide line made
// from the course builder's centre lines: points 0.25 s apart, offset sideways per ride, with
// speeds from the curvature, braking and acceleration limits, and each jump taken at the speed
// that lands on its down-slope. Per skill full rides 3 ft either side of the centre and three
// between them (a landing's jolt sideways can leave two lines of one segment boundary apart;
// with five rides every segment's lines have successors the robots may take, and the normal
// lap closes; should a skill's lap still stay open, pairs of rides at offsets between join
// them); start rides from every other gate are shared by the three files. ODE's world is
// global, so every ride runs in a process of its own; the parent merges what the rides learned
// in a fixed order. The same build gives the same bytes on every run. The step fails (and the
// build with it) when a segment of a file has no line or its normal lap no closed chain.
#include "tools/mkdata/mkdata_local.h"

#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/start_grid.h"
#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

static const char TRACK[] = "hollowmere";
static const char BIKE[] = "crf250(2009)";
static const int START_TICK = 14 * 128; // the gate drop
static const int BOARD_TICK = 5 * 128;  // the start board moves
static const int MAX_TICKS = 40000;     // a ride that takes longer is cut off
static const int PARALLEL = 8;          // rides at once
static const float SIDE_OFFSET = 3;     // ft either side of the centre line
static const float POINT_S = 0.25f;     // s between guide points
static const float LATERAL_G = 0.6f;    // corner speed: this much sideways acceleration
static const float BRAKE = 14;          // ft/s^2
static const float ACCEL = 18;          // ft/s^2 (the plan; the bike gives what it has)
static const float TOP_SPEED = 68;      // ft/s
static const float LAUNCH_SPEED = 12;   // ft/s: the plan's speed at the grid
static const float JUMP_RUN_IN = 40;    // ft before a lip held at the jump's speed
static const float JUMP_FACTOR = 0.85f; // the bike leaves a lip with more pop than a point
static const float ROLLER_SPEED = 12;   // ft/s over rollers and whoops: faster, they throw the bike
static const float ROLLER_RUN_IN = 10;  // ft before the first roller at that speed
static const float FRAME_HEIGHT = 2.5f; // ft of the frame body above the ground
static const float SKILL[LINES_SKILLS] = {0.8f, 0.9f, 1.0f};

struct Ride {
    int skill;       // 0..2, or -1 for a start ride shared by every file
    int gate;        // the grid slot (row 0 of that start gate)
    float offset;    // ft right of the centre line once the start straight is behind
    int timed_gates; // the ride ends after passing this many timed gates
};

struct GuideSample {
    float x, z;  // ft
    float s;     // ft along the guide
    float speed; // ft/s, negative while airborne
};

static std::string s_folder;
static CourseLines s_lines;

static float smooth(float e0, float e1, float x)
{
    float t = (x - e0) / (e1 - e0);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

// ---- the guide line ----

// The rider's path as 2 ft samples: from the grid down the start straight (blending from the
// grid slot's offset to the ride's), then round the lap from where the straight joins it.
static std::vector<GuideSample> guide_path(const Ride &ride, float gx, float gz, float laps,
                                           std::vector<float> *curve, std::vector<float> *lap_s)
{
    const std::vector<CentrePoint> &st = s_lines.start, &lap = s_lines.lap;
    int first = 0;
    float best = 1e30f;
    for (size_t i = 0; i < st.size(); i++) {
        float d = (st[i].x - gx) * (st[i].x - gx) + (st[i].z - gz) * (st[i].z - gz);
        if (d < best) best = d, first = (int)i;
    }
    const CentrePoint &p0 = st[first];
    float d0 = (gx - p0.x) * -p0.tz + (gz - p0.z) * p0.tx; // right of the line
    std::vector<GuideSample> out;
    float s = 0;
    auto add = [&](const CentrePoint &c, float off, float ls) {
        GuideSample g = {c.x - c.tz * off, c.z + c.tx * off, 0, 0};
        if (!out.empty()) {
            float dx = g.x - out.back().x, dz = g.z - out.back().z;
            s += sqrtf(dx * dx + dz * dz);
        }
        g.s = s;
        out.push_back(g);
        curve->push_back(c.curve);
        lap_s->push_back(ls);
    };
    out.push_back({gx, gz, 0, 0});
    curve->push_back(0);
    lap_s->push_back(-1);
    for (size_t i = first + 1; i < st.size(); i++) {
        float along = st[i].s - p0.s;
        add(st[i], d0 + (ride.offset - d0) * smooth(20, 260, along), -1);
    }
    int join = 0;
    best = 1e30f;
    for (size_t i = 0; i < lap.size(); i++) {
        float d = (lap[i].x - st.back().x) * (lap[i].x - st.back().x) +
                  (lap[i].z - st.back().z) * (lap[i].z - st.back().z);
        if (d < best) best = d, join = (int)i;
    }
    int n = (int)lap.size(), count = (int)(laps * n);
    for (int k = 1; k <= count; k++) {
        const CentrePoint &c = lap[(join + k) % n];
        add(c, ride.offset, c.s);
    }
    return out;
}

// Distance along the lap from a to b, forward, in 0..lap length.
static float lap_ahead(float a, float b)
{
    float d = b - a;
    while (d < 0)
        d += s_lines.lap_length;
    while (d >= s_lines.lap_length)
        d -= s_lines.lap_length;
    return d;
}

// Ground height under a guide sample.
static float ground(const GuideSample &g)
{
    return terrain_height_at(g_terrain, g.x, g.z);
}

// The speed (ft/s) that carries a body leaving the lip at i along its slope to sample k.
static float jump_speed(const std::vector<GuideSample> &path, int i, int k)
{
    int b = i >= 2 ? i - 2 : 0;
    float run = path[i].s - path[b].s;
    float slope = run > 0 ? (ground(path[i]) - ground(path[b])) / run : 0;
    float dx = path[k].s - path[i].s, dy = ground(path[k]) - ground(path[i]);
    float c2 = 1 / (1 + slope * slope);
    float den = 2 * c2 * (dx * slope - dy);
    if (!(den > 0) || !(dx > 0)) return TOP_SPEED;
    return sqrtf(32 * dx * dx / den);
}

// Speeds for the path: corners at LATERAL_G times the skill, jumps at their own speed, the
// braking and acceleration limits in between.
static void path_speeds(std::vector<GuideSample> *path, const std::vector<float> &curve,
                        const std::vector<float> &lap_s, float skill)
{
    int n = (int)path->size();
    std::vector<float> limit(n);
    std::vector<char> air(n, 0), hold(n, 0);
    for (int i = 0; i < n; i++) {
        float c = fabsf(curve[i]);
        float v = c > 1e-6f ? sqrtf(LATERAL_G * 32 / c) : TOP_SPEED;
        limit[i] = fminf(v, TOP_SPEED) * skill;
    }
    for (const CourseJump &j : s_lines.jumps)
        for (int i = 0; j.rollers && i < n; i++)
            if (lap_s[i] >= 0 && lap_ahead(j.lip_s - ROLLER_RUN_IN, lap_s[i]) <
                                     lap_ahead(j.lip_s - ROLLER_RUN_IN, j.land_s))
                limit[i] = fminf(limit[i], ROLLER_SPEED), hold[i] = 1;
    for (const CourseJump &j : s_lines.jumps)
        for (int i = 0; !j.rollers && i + 1 < n; i++) {
            if (i == 0 || lap_s[i] < 0 || lap_s[i - 1] < 0) continue;
            // i is the first sample at or past the lip
            if (!(lap_ahead(j.lip_s, lap_s[i]) < 2 && lap_ahead(j.lip_s, lap_s[i - 1]) >= 2))
                continue;
            // i is the lip: find the landing sample and the run-in
            int k = i;
            while (k + 1 < n && lap_ahead(lap_s[i], lap_s[k]) < lap_ahead(j.lip_s, j.land_s))
                k++;
            float v = jump_speed(*path, i, k) * JUMP_FACTOR;
            for (int m = i; m >= 0 && (*path)[i].s - (*path)[m].s <= JUMP_RUN_IN; m--)
                limit[m] = v, hold[m] = 1;
            for (int m = i + 1; m < k; m++)
                limit[m] = v, air[m] = 1, hold[m] = 1;
        }
    std::vector<float> v(limit);
    for (int i = n - 2; i >= 0; i--) {
        float ds = (*path)[i + 1].s - (*path)[i].s;
        float b = sqrtf(v[i + 1] * v[i + 1] + 2 * BRAKE * ds);
        if (!hold[i] && b < v[i]) v[i] = b;
        if (hold[i] && !hold[i + 1] && b < v[i]) v[i] = b;
    }
    v[0] = fminf(v[0], LAUNCH_SPEED);
    for (int i = 1; i < n; i++) {
        float ds = (*path)[i].s - (*path)[i - 1].s;
        float a = sqrtf(v[i - 1] * v[i - 1] + 2 * ACCEL * ds);
        if (!hold[i] && a < v[i]) v[i] = a;
    }
    for (int i = 0; i < n; i++)
        (*path)[i].speed = air[i] ? -v[i] : v[i];
}

// Points 0.25 s apart along the path at its speeds.
static std::vector<LinePoint> guide_points(const std::vector<GuideSample> &path, float y0)
{
    std::vector<LinePoint> pts;
    float t = 0, next = 0;
    for (size_t i = 0; i + 1 < path.size(); i++) {
        const GuideSample &a = path[i], &b = path[i + 1];
        float va = fmaxf(fabsf(a.speed), 1), vb = fmaxf(fabsf(b.speed), 1);
        float dt = (b.s - a.s) * 2 / (va + vb);
        while (next <= t + dt) {
            float f = dt > 0 ? (next - t) / dt : 0;
            float x = a.x + (b.x - a.x) * f, z = a.z + (b.z - a.z) * f;
            float sp = a.speed + (b.speed - a.speed) * f;
            if ((a.speed < 0) != (b.speed < 0)) sp = f < 0.5f ? a.speed : b.speed;
            float y = pts.empty() ? y0 : terrain_height_at(g_terrain, x, z) + FRAME_HEIGHT;
            pts.push_back({x, y, z, sp, 0});
            next += POINT_S;
        }
        t += dt;
    }
    return pts;
}

// ---- one ride (in its own process) ----

static int timed_passed(const Bike *bike)
{
    int n = 0;
    for (int k = 0; k < bike->gates_passed; k++)
        n += g_lap_gates[autopilot_layout_index(k)] < LAP_GATE_UNTIMED;
    return n;
}

static std::string ride_file(int r)
{
    char name[32];
    snprintf(name, sizeof name, "ride_%02d.tmp", r);
    return name;
}

// Rides ride r and writes what it learned to its temporary lines file. 0 on failure.
static int ride_run(int r, const Ride &ride)
{
    // fresh slots: the parent's may hold lines merged for a closing round
    autopilot_line_slots_alloc(g_first_lap_timed + g_normal_lap_timed);
    physics_world_create();
    g_tick = 0;
    g_race_start_tick = START_TICK;
    g_start_board_tick = BOARD_TICK;
    g_finish_lap = 1000;
    Bike *bike = bike_create(BIKE, ride.gate, "1", nullptr, nullptr, nullptr, nullptr);
    float gx, gz, heading;
    start_grid_position(ride.gate, &gx, &gz, &heading);
    start_grid_place_bike(bike, gx, gz, heading);
    std::vector<float> curve, lap_s;
    float laps = ride.skill < 0 ? 1.0f : 2.6f;
    std::vector<GuideSample> path = guide_path(ride, gx, gz, laps, &curve, &lap_s);
    path_speeds(&path, curve, lap_s, ride.skill < 0 ? SKILL[1] : SKILL[ride.skill]);
    const dReal *p = dBodyGetPosition(bike->body[BIKE_FRAME]);
    std::vector<LinePoint> guide = guide_points(path, (float)p[1]);
    guide[0].x = (float)p[0], guide[0].z = (float)p[2];
    autopilot_guide_start(bike, guide.data(), (int)guide.size());
    int crashes = 0, was_crashed = 0;
    while (g_tick < MAX_TICKS && timed_passed(bike) < ride.timed_gates) {
        bike_collide_terrain(bike);
        dWorldStep(g_ode_world, g_timestep);
        dJointGroupEmpty(g_contact_group);
        autopilot_guide_step(bike);
        bike_step(bike, 1);
        autopilot_learn_step(bike);
        g_tick++;
        int c = bike->crash_timer > 0;
        crashes += c && !was_crashed;
        was_crashed = c;
    }
    int lines = 0;
    for (int i = 0; i < g_line_segments * LINE_SLOTS_PER_SEGMENT; i++)
        lines += g_line_slots[i].point_count > 0;
    fprintf(stderr,
            "mklines: ride %d (skill %d, gate %d, %+g ft): %d timed gates in %.1f s, %d "
            "crashes, %d lines\n",
            r, ride.skill, ride.gate, ride.offset, timed_passed(bike),
            (g_tick - START_TICK) * g_timestep, crashes, lines);
    int ok = lines_file_write(ride_file(r).c_str());
    bike_destroy(bike);
    physics_world_destroy();
    return ok;
}

// ---- merging ----

// 1 when a point of the line lies on plain grass (any picture of it): a ride that ran wide
// off the dirt there, which no robot should copy.
static int line_leaves_dirt(const LineSlot *slot)
{
    const TerrainField *t = g_terrain;
    for (int j = 0; j < slot->point_count; j++) {
        int tile = terrain_tile_at(t, slot->points[j].x, slot->points[j].z);
        if (t->tile_transitions[tile] == t->tile_transitions[1]) return 1;
    }
    return 0;
}

// Appends the lines of one ride's file to the free slots of each segment, leaving out the
// lines that leave the dirt (the normal lap's closing rounds make up for them).
static int merge_ride(int r)
{
    std::string name = std::string("@") + TRACK + "/" + ride_file(r);
    VFile *f = vfile_open(name.c_str(), "rb");
    if (!f) return 0;
    int segments = -1,
        ok = vfile_scanf(f, "ct03 %d ", &segments) == 1 && segments == g_line_segments;
    for (int S = 0; ok && S < segments; S++) {
        int n = -1;
        ok = vfile_scanf(f, " %d ", &n) == 1 && n >= 0;
        LineSlot *slots = autopilot_segment_slots(S);
        for (int i = 0; ok && i < n; i++) {
            LineSlot *into = nullptr;
            for (int k = 0; k < LINE_SLOTS_PER_SEGMENT && !into; k++)
                if (slots[k].point_count == 0) into = &slots[k];
            ok = lines_read_line(f, into);
            if (ok && into && line_leaves_dirt(into)) {
                free(into->points);
                into->points = nullptr;
                into->point_count = 0;
            }
        }
    }
    vfile_close(f);
    return ok;
}

static std::vector<Ride> ride_list(void)
{
    std::vector<Ride> rides;
    int F = g_first_lap_timed, N = g_normal_lap_timed;
    int centre = g_start_gates.count / 2;
    for (int skill = 0; skill < LINES_SKILLS; skill++)
        for (float side : {-SIDE_OFFSET, SIDE_OFFSET, -SIDE_OFFSET / 2, SIDE_OFFSET / 2, 0.0f})
            rides.push_back({skill, side < 0 ? centre - 1 : centre, side, F + N + 1});
    for (int g = 0; g < g_start_gates.count; g += 2)
        rides.push_back({-1, g, g < centre ? -SIDE_OFFSET : SIDE_OFFSET, 3});
    return rides;
}

// Rides rides[first..] side by side, PARALLEL at a time. 0 when one failed.
static int run_rides(const std::vector<Ride> &rides, size_t from)
{
    int ok = 1;
    for (size_t first = from; first < rides.size(); first += PARALLEL) {
        std::vector<pid_t> pids;
        for (size_t r = first; r < rides.size() && r < first + PARALLEL; r++) {
            fflush(nullptr);
            pid_t pid = fork();
            if (pid == 0) _exit(ride_run((int)r, rides[r]) ? 0 : 1);
            if (pid < 0) return 0;
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int status = 0;
            if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ok = 0;
        }
    }
    return ok;
}

// The slots of one skill's rides, merged in ride order; 0 when a ride's file would not read.
static int merge_skill(const std::vector<Ride> &rides, int skill)
{
    autopilot_line_slots_alloc(g_first_lap_timed + g_normal_lap_timed);
    for (size_t r = 0; r < rides.size(); r++)
        if ((rides[r].skill == skill || rides[r].skill < 0) && !merge_ride((int)r)) return 0;
    return 1;
}

// 1 when the merged lines hold a closed chain round the normal lap.
static int normal_lap_closes(void)
{
    static int D[LINE_SLOTS_PER_SEGMENT][LINE_SLOTS_PER_SEGMENT];
    unsigned char *choices = autopilot_choice_tables_new(g_normal_lap_timed);
    autopilot_transition_costs(choices, D, g_first_lap_timed, g_normal_lap_timed, 0);
    free(choices);
    for (int r = 0; r < LINE_SLOTS_PER_SEGMENT; r++)
        if (D[r][r] < LINE_NO_CHAIN) return 1;
    return 0;
}

// While a skill's lines leave the normal lap open, more full rides at offsets between the
// others join them, a pair per round.
static int close_normal_laps(std::vector<Ride> *rides)
{
    static const float MORE[][2] = {{-2.25f, 2.25f}, {-0.75f, 0.75f}, {-2.6f, 2.6f}, {-1.1f, 1.1f}};
    int F = g_first_lap_timed, N = g_normal_lap_timed, centre = g_start_gates.count / 2;
    for (const auto &pair : MORE) {
        size_t from = rides->size();
        for (int skill = 0; skill < LINES_SKILLS; skill++) {
            if (!merge_skill(*rides, skill)) return 0;
            if (normal_lap_closes()) continue;
            for (float side : pair)
                rides->push_back({skill, side < 0 ? centre - 1 : centre, side, F + N + 1});
        }
        if (rides->size() == from) return 1;
        if (!run_rides(*rides, from)) return 0;
    }
    return 1;
}

static int write_files(const std::vector<Ride> &rides)
{
    int ok = 1;
    for (int skill = 0; skill < LINES_SKILLS; skill++) {
        int bad = !merge_skill(rides, skill);
        for (int S = 0; S < g_line_segments; S++) {
            int lines = 0;
            for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
                lines += autopilot_segment_slots(S)[i].point_count > 0;
            if (lines == 0) {
                fprintf(stderr, "mklines: %s: segment %d has no line\n", g_lines_file_names[skill],
                        S);
                bad = 1;
            }
        }
        if (!bad && !normal_lap_closes()) {
            fprintf(stderr, "mklines: %s: no chain of lines closes the normal lap\n",
                    g_lines_file_names[skill]);
            bad = 1;
        }
        ok = ok && !bad && lines_file_write(g_lines_file_names[skill]);
    }
    for (size_t r = 0; r < rides.size(); r++)
        remove((s_folder + TRACK + "/" + ride_file((int)r)).c_str());
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 2 || !argv[1][0]) {
        fprintf(stderr, "usage: mklines FOLDER\n");
        return 2;
    }
    s_folder = argv[1];
    if (s_folder.back() != '/') s_folder += "/";
    // The data folder is the only search folder: the shapes come from its archive, the track
    // from its folder, and the lines files go there.
    char home[] = "/tmp/vl_mklines_XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("XDG_DATA_HOME", home, 1);
    setenv("VL_HOME", s_folder.c_str(), 1);
    files_shutdown();
    files_build_index();
    free(g_search_folders[0]);
    g_search_folders[0] = files_path_join(s_folder.c_str(), "");
    robot_install();
    g_track_folder = TRACK;
    if (!track_load()) {
        fprintf(stderr, "mklines: cannot load %s from %s\n", TRACK, s_folder.c_str());
        return 1;
    }
    Course course;
    course_build(&course);
    course_centre_lines(&s_lines);
    std::vector<Ride> rides = ride_list();
    int ok = run_rides(rides, 0) && close_normal_laps(&rides) && write_files(rides);
    track_free();
    rmdir((std::string(home) + "/Velloran").c_str());
    rmdir(home);
    if (!ok) fprintf(stderr, "mklines: the racing lines could not be made\n");
    return ok ? 0 : 1;
}
