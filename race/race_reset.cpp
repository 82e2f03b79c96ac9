// race_reset.cpp -- a new race: roster order, start time, track, lines, the grid, demos
//
// race_reset runs the numbered steps of a reset in their order (the comments carry the
// numbers); the requests are helpers of step 12, which stands each bike on bike/start_grid.h.
#include "race/race_reset.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/start_grid.h"
#include "bike/wheel_effects.h"
#include "foundation/rng.h"
#include "foundation/util.h"
#include "platform/vokl.h"
#include "race/demo.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_world.h"
#include "race/series.h"
#include "race/standings.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// The roster: rows 0 .. 79, numbers "20" .. "99".
const RobotRosterEntry g_robot_roster[ROBOT_ROSTER_SIZE] = {
    {"20", "quillet", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"21", "quillet", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"22", "quillet", "kx125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"23", "quillet", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png",
     "@wheels-alt1.png"},
    {"24", "quillet", "kx125", "@rider_body-alt1.png", nullptr, nullptr, nullptr},
    {"25", "quillet", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"26", "quillet", "yz125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"27", "quillet", "yz125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@yz125-alt1.png",
     "@wheels-alt1.png"},
    {"28", "quillet", "yz125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"29", "quillet", "yz125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"30", "quillet", "cr125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
    {"31", "quillet", "cr125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@cr125-alt1.png",
     "@wheels-alt1.png"},
    {"32", "quillet", "cr125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"33", "quillet", "cr125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"34", "quillet", "cr125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"35", "quillet", "rm125", "@rider_body-alt1.png", nullptr, "@rm125-alt1.png",
     "@wheels-alt1.png"},
    {"36", "quillet", "rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"37", "quillet", "rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"38", "quillet", "rm125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"39", "quillet", "rm125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"40", "pell", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"41", "pell", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"42", "pell", "crf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"43", "pell", "crf250", nullptr, nullptr, nullptr, nullptr},
    {"44", "pell", "crf250", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"45", "pell", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"46", "pell", "kx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"47", "pell", "kx250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"48", "pell", "kx250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"49", "pell", "kx250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"50", "pell", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"51", "pell", "rmz250", nullptr, nullptr, nullptr, nullptr},
    {"52", "pell", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"53", "pell", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"54", "pell", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"55", "pell", "yz250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"56", "pell", "yz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"57", "pell", "yz250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"58", "pell", "yz250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"59", "pell", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"60", "quillet", "crf250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"61", "quillet", "crf250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"62", "quillet", "crf250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"63", "quillet", "crf250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"64", "quillet", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"65", "quillet", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"66", "quillet", "kx250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"67", "quillet", "kx250f", nullptr, nullptr, nullptr, nullptr},
    {"68", "quillet", "kx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"69", "quillet", "kx250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"70", "quillet", "rmz250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"71", "quillet", "rmz250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"72", "quillet", "rmz250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"73", "quillet", "rmz250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"74", "quillet", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"75", "quillet", "yz250f", nullptr, nullptr, nullptr, nullptr},
    {"76", "quillet", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"77", "quillet", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"78", "quillet", "yz250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"79", "quillet", "yz250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"80", "dorn", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png",
     "@wheels-alt1.png"},
    {"81", "dorn", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png",
     "@wheels-alt2.png"},
    {"82", "dorn", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png",
     "@wheels-alt1.png"},
    {"83", "dorn", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png",
     "@wheels-alt2.png"},
    {"84", "dorn", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png",
     "@wheels-alt1.png"},
    {"85", "dorn", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png",
     "@wheels-alt1.png"},
    {"86", "dorn", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png",
     "@wheels-alt2.png"},
    {"87", "dorn", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png",
     "@wheels-alt1.png"},
    {"88", "dorn", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png",
     "@wheels-alt2.png"},
    {"89", "dorn", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png",
     "@wheels-alt1.png"},
    {"90", "dorn", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png",
     "@wheels-alt1.png"},
    {"91", "dorn", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png",
     "@wheels-alt2.png"},
    {"92", "dorn", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png",
     "@wheels-alt1.png"},
    {"93", "dorn", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png",
     "@wheels-alt2.png"},
    {"94", "dorn", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png",
     "@wheels-alt1.png"},
    {"95", "dorn", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png",
     "@wheels-alt1.png"},
    {"96", "dorn", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png",
     "@wheels-alt2.png"},
    {"97", "dorn", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png",
     "@wheels-alt1.png"},
    {"98", "dorn", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png",
     "@wheels-alt2.png"},
    {"99", "dorn", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png",
     "@wheels-alt1.png"},
};

// Pairs of short name and full bike name, matched whole. The roster class search in robot_rider
// works on the short names, because names are translated only when build_slot creates the bike.
const char *const g_bike_name_aliases[BIKE_NAME_ALIASES][2] = {
    {"crf250", "crf250(2009)"},
    {"kx250f", "kx250f(2009)"},
    {"rmz250", "rmz250(2009)"},
    {"yz250f", "yz250f(2009)"},
};

// Lies outside the roster's "20" to "99", so a rider left at the default does not share a number
// with a robot.
static const char DEFAULT_LOCAL_NUMBER[] = "999";                  // the "Number" setting's default
// 300 seconds of ticks. With 38400 ticks for 300 s the step is 1/128 s, the figure behind the tick
// examples further down.
static const int TIME_TRIAL_START_TICKS = (int)(300 / g_timestep); // 38400

// Shared by shuffle_roster, robot_rider, rider_of and build_slot. The order is filled early in
// race_reset and the two counters are zeroed just before the slots are built.
static struct {
    // Holds each row index 0 .. 79 exactly once. Changes to it are swaps, which is what keeps two
    // robots from drawing the same entry.
    int order[ROBOT_ROSTER_SIZE]; // shuffled roster rows
    // Entries before this position are taken, those from it on are free. ROBOT_ROSTER_SIZE means
    // none is left.
    int next_robot;               // next position in order
    int next_demo_rider;          // next rider of the played demo
} s_reset;                        // state of the reset under way

// Gives back either a string of the alias table or the very pointer passed in, so nothing is
// allocated and null stays null. "crf250" becomes "crf250(2009)", while "yz250f_se(2006)" matches
// no row as a whole and stays as it is.
const char *race_bike_alias(const char *name)
{
    for (const auto &pair : g_bike_name_aliases)
        if (name && strcmp(name, pair[0]) == 0) return pair[1];
    return name;
}

static void loading_screen(const char *text)
{
    if (g_race_hooks.loading_screen) g_race_hooks.loading_screen(text);
}

// Works on an empty slot too: the bike is destroyed only if there is one, and the pointer is
// cleared so that a second call finds nothing to destroy. A time trial relies on this, as its
// slots from 1 up are freed twice in one reset. An empty slot's kind is RIDER_REMOTE, so tests for
// the local rider or a robot fail on it.
static void free_slot(int s)
{
    if (g_race_hooks.engine_voice_free) g_race_hooks.engine_voice_free(s);
    if (g_bikes[s]) bike_destroy(g_bikes[s]);
    g_bikes[s] = nullptr;
    g_bike_kinds[s] = RIDER_REMOTE;
}

// ---- requests ----

struct Rider {
    // The strings are borrowed from the roster, the settings, the demo or the rider-info buffers.
    // A Rider lives only while build_slot runs and frees none of them.
    const char *bike, *number;
    // Null means no skin of that sort. The order must match the arguments of bike_create, to which
    // build_slot passes them by index.
    const char *skins[4]; // gear, helmet, bike graphics, wheel graphics
    int kind;
    const char *personality; // robots
};

// A null text contains nothing, so a roster entry without a bike name would simply not match.
static int contains(const char *text, const char *part)
{
    return text && strstr(text, part) != nullptr;
}

// Swaps the first of positions 79 .. next + 1 that matches into the next position.
template <typename Match> static void pull_forward(Match match)
{
    // The next position itself is not tested. If it is the only match, no swap is needed and it is
    // drawn anyway; if nothing matches, the order stays and the caller gets whichever entry is
    // next. So a request for a class or number is a preference: once the twenty 125 rows are used,
    // a further 125 request yields a robot of another class.
    int p = s_reset.next_robot;
    for (int i = ROBOT_ROSTER_SIZE - 1; i > p; i--) {
        if (!match(g_robot_roster[s_reset.order[i]])) continue;
        // Swapping rather than overwriting keeps the displaced entry available for a later robot.
        int t = s_reset.order[i];
        s_reset.order[i] = s_reset.order[p];
        s_reset.order[p] = t;
        return;
    }
}

// Brings a fitting entry to the next position if the request is particular, then describes that
// entry. It does not advance next_robot; build_slot does that once the bike exists. A plain
// LINEUP_ROBOT takes the shuffled order as it comes.
static int robot_rider(int request, Rider *r)
{
    // Must come before the lookup below, since next_robot would then index one past the end of the
    // order.
    if (s_reset.next_robot >= ROBOT_ROSTER_SIZE) return 0; // every roster entry is taken
    if (request == LINEUP_ROBOT_125 || request == LINEUP_ROBOT_250) {
        // Matches the roster's own bike name as a substring, so "250" finds "kx250f" as well as
        // "yz250f_se(2006)".
        const char *cls = request == LINEUP_ROBOT_125 ? "125" : "250";
        pull_forward([cls](const RobotRosterEntry &e) { return contains(e.bike, cls); });
    } else if (request >= LINEUP_NUMBERED) {
        // The amount above LINEUP_NUMBERED is the wanted number: LINEUP_NUMBERED + 42 looks for
        // "42". The comparison is of text, so 5 looks for "5", which no roster row carries, and
        // the next free robot rides instead.
        char number[16];
        snprintf(number, sizeof number, "%d", request - LINEUP_NUMBERED);
        pull_forward(
            [&number](const RobotRosterEntry &e) { return strcmp(e.number, number) == 0; });
    }
    const RobotRosterEntry &e = g_robot_roster[s_reset.order[s_reset.next_robot]];
    *r = {e.bike,
          e.number,
          {e.gear, e.helmet, e.bike_graphics, e.wheel_graphics},
          RIDER_ROBOT,
          e.personality};
    return 1;
}

// A rider-info skin as the riders take it: null for a part the server left empty.
static const char *net_part(const char *text)
{
    return text[0] ? text : nullptr;
}

// Online the rider is the one the server described for the player's slot; offline it is built from
// defaults that the settings may replace. It returns 1 on both paths, so a local request leaves
// its slot empty only if the bike cannot be created.
static int local_rider(Rider *r)
{
    r->kind = RIDER_LOCAL;
    if (net_online()) {
        // NET_SLOT_NONE equals RIDER_SLOTS and would index past the array, so row 0 stands in
        // while the player has no slot.
        const NetRiderInfo &info = g_net_rider_info[g_net_slot < RIDER_SLOTS ? g_net_slot : 0];
        *r = {info.bike,
              info.number,
              {net_part(info.gear), net_part(info.helmet), net_part(info.bike_graphics),
               net_part(info.wheel_graphics)},
              RIDER_LOCAL,
              nullptr};
        return 1;
    }
    // Defaults come first so that a null hook, or one that answers 0, still leaves a complete
    // rider: the first defined bike, the default number and no skins.
    r->bike = g_bike_defs[0]->name;
    r->number = DEFAULT_LOCAL_NUMBER;
    for (const char *&skin : r->skins)
        skin = nullptr;
    if (g_race_hooks.local_rider) {
        const char *bike = nullptr, *number = nullptr;
        const char *skins[4] = {};
        if (g_race_hooks.local_rider(&bike, &number, skins)) {
            // Bike and number are replaced one by one, so the hook may leave either null and keep
            // the default. The four skins are taken over as a set, null included.
            if (bike) r->bike = bike;
            if (number) r->number = number;
            for (int i = 0; i < 4; i++)
                r->skins[i] = skins[i];
        }
    }
    return 1;
}

// The rider a request asks for in slot s; 0 when the slot stays empty.
static int rider_of(int request, int s, Rider *r)
{
    // Turns a line-up request into a Rider. Remote and demo riders both become RIDER_REMOTE, which
    // makes build_slot disable their bikes.
    switch (request) {
    case LINEUP_LOCAL:
        return local_rider(r);
    case LINEUP_ROBOT:
    case LINEUP_ROBOT_125:
    case LINEUP_ROBOT_250:
        return robot_rider(request, r);
    case LINEUP_REMOTE: {
        const NetRiderInfo &info = g_net_rider_info[s];
        *r = {info.bike,
              info.number,
              {net_part(info.gear), net_part(info.helmet), net_part(info.bike_graphics),
               net_part(info.wheel_graphics)},
              RIDER_REMOTE,
              nullptr};
        // The server's riders are looked up by slot, so an empty bike name means nobody is
        // described there and the slot stays empty. The caller must not use the filled-in Rider in
        // that case.
        return info.bike[0] != 0;
    }
    case LINEUP_DEMO_RIDER: {
        // Demo riders are handed out in the order of the demo's list, not by slot number. Once the
        // list is used up, further demo requests leave their slots empty.
        if (s_reset.next_demo_rider >= g_demo_rider_count) return 0;
        const DemoRider &d = g_demo_riders[s_reset.next_demo_rider++];
        *r = {d.bike,
              d.number,
              {d.gear, d.helmet, d.bike_graphics, d.wheel_graphics},
              RIDER_REMOTE,
              nullptr};
        return 1;
    }
    default:
        // 6 .. 999 are asked for by nobody: an empty slot
        return request >= LINEUP_NUMBERED ? robot_rider(request, r) : 0;
    }
}

// Where slot s stands for a request (online the player's own grid place, remote riders parked).
static void slot_place(int s, int request, float *x, float *z, float *heading)
{
    // Remote bikes stand in a row 25 apart until something moves them: slot 0 at x 25, slot 3 at x
    // 100, all at z 25. Each slot thus has a spot of its own.
    if (net_online() && request == LINEUP_REMOTE) {
        *x = 25 + 25 * (float)s;
        *z = 25;
        *heading = 0;
        return;
    }
    if (net_online() && request == LINEUP_LOCAL) {
        // The grid place is the one the server gave, not the slot number. A spectator has none and
        // is put at start place 0, or in the middle of the terrain when the track has no start
        // gates.
        if (g_net_race_slot != NET_SLOT_NONE) {
            start_grid_position(g_net_race_slot, x, z, heading);
        } else if (g_start_gates.count > 0) {
            start_grid_position(0, x, z, heading);
        } else {
            *x = *z = g_terrain ? g_terrain->world_size / 2 : 0;
            *heading = 0;
        }
        return;
    }
    // Offline the slot number is the grid place, whoever rides in it.
    start_grid_position(s, x, z, heading);
}

// Step 12 for one slot: its place, its request and its bike.
static void build_slot(int s, int request)
{
    float x, z, heading;
    slot_place(s, request, &x, &z, &heading);
    Rider r = {};
    // Leaving here or at the failed creation below keeps the slot as free_slot left it: no bike,
    // kind RIDER_REMOTE. Other code must therefore accept gaps between occupied slots.
    if (!rider_of(request, s, &r)) return;
    // The alias is applied for every source of rider, so roster, server, settings and demo may all
    // use the short names.
    Bike *bike = bike_create(race_bike_alias(r.bike), s, r.number, r.skins[0], r.skins[1],
                             r.skins[2], r.skins[3]);
    if (!bike) return;
    g_bikes[s] = bike;
    g_bike_kinds[s] = r.kind;
    if (g_race_hooks.engine_voice_load) g_race_hooks.engine_voice_load(s, bike, r.skins[2]);
    // Has to precede the block below, which records where the frame ended up.
    start_grid_place_bike(bike, x, z, heading);
    if (r.kind == RIDER_LOCAL) {
        // Keeps the frame's own position after placement rather than the x and z asked for. A
        // penalty left over from the previous race is dropped along with the old spot.
        const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
        for (int k = 0; k < 3; k++)
            g_gate_spot[k] = (float)p[k];
        g_false_start_hold = 0;
    }
    // A remote rider's bike is disabled, while the local rider and the robots get theirs enabled.
    if (r.kind == RIDER_REMOTE)
        bike_disable(bike);
    else
        bike_enable(bike);
    if (r.kind == RIDER_ROBOT) {
        // Practice mode overrides the roster's personality for every robot.
        autopilot_set_personality(bike, g_practice_mode ? "tester" : r.personality);
        // Only now does the roster entry count as taken. Advancing earlier would use up an entry
        // without a robot on the track.
        s_reset.next_robot++;
    }
}

// ---- lines ----

static int line_segments(void)
{
    // Answers 0 when there is no slot array, whatever the segment count says, so loops bounded by
    // this do not touch a null g_line_slots.
    return g_line_slots ? g_line_segments : 0;
}

// Resets each line slot but carries its picked_tick across the reset. The file read in step 10 can
// then fill the slots anew without lines of the old race mixed in.
static void empty_every_line(void)
{
    int n = line_segments() * LINE_SLOTS_PER_SEGMENT;
    for (int i = 0; i < n; i++) {
        int picked = g_line_slots[i].picked_tick;
        autopilot_line_slot_reset(&g_line_slots[i]);
        g_line_slots[i].picked_tick = picked;
    }
}

// 1 when some segment between consecutive points of a crosses one of b in the x/z plane.
static int lines_cross(const LineSlot *a, const LineSlot *b)
{
    // A line of fewer than two points has no segment, so it crosses nothing and the loops do not
    // run.
    for (int i = 0; i + 1 < a->point_count; i++) {
        const float p[3] = {a->points[i].x, a->points[i].y, a->points[i].z};
        const float q[3] = {a->points[i + 1].x, a->points[i + 1].y, a->points[i + 1].z};
        for (int j = 0; j + 1 < b->point_count; j++) {
            const float u[3] = {b->points[j].x, b->points[j].y, b->points[j].z};
            const float v[3] = {b->points[j + 1].x, b->points[j + 1].y, b->points[j + 1].z};
            // Both tests are needed. Take p (0,0), q (1,0), u (5,-1) and v (5,1) in x/z: u and v
            // lie on opposite sides of the line through p and q, yet p and q lie on the same side
            // of the line through u and v, so the segments do not meet.
            if (lines_points_straddle(p, q, u, v) && lines_points_straddle(u, v, p, q)) return 1;
        }
    }
    return 0;
}

// Whether slot b should replace slot a as the candidate on an equal score.
static int better_candidate(const LineSlot *b, const LineSlot *a)
{
    if (b->tested > 0 && a->tested <= 0) return 1;
    if (b->tested > 0 && a->tested > 0)
        return b->sum_span_ticks / b->tested < a->sum_span_ticks / a->tested;
    if (b->tested <= 0 && a->tested <= 0) return b->span_ticks < a->span_ticks;
    return 0;
}

// One pruning pass over a full first-lap segment: the line crossing the most others goes, then
// the slot line learning would give up next.
static void prune_segment(LineSlot *slots)
{
    // score[i] counts the other lines that line i crosses. Lines of fewer than two points keep 0
    // and cannot become the candidate.
    int score[LINE_SLOTS_PER_SEGMENT] = {};
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
        if (slots[i].point_count < 2) continue;
        for (int j = 0; j < LINE_SLOTS_PER_SEGMENT; j++)
            if (j != i && slots[j].point_count >= 2 && lines_cross(&slots[i], &slots[j]))
                score[i]++;
    }
    int candidate = -1;
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
        if (score[i] <= 0) continue;
        if (candidate == -1 || score[i] > score[candidate] ||
            (score[i] == score[candidate] && better_candidate(&slots[i], &slots[candidate])))
            candidate = i;
    }
    // With no crossing at all the candidate is still -1 and nothing goes here. The slot picked
    // next is chosen from what remains after this removal, so one pass empties at most two slots.
    if (candidate >= 0) autopilot_line_slot_reset(&slots[candidate]);
    int drop = autopilot_slot_to_replace(slots);
    if (drop >= 0) autopilot_line_slot_reset(&slots[drop]);
}

// Makes room for new lines in the segments before g_first_lap_timed, then has the lines analysed
// again whether or not anything was removed.
static void prune_lines(void)
{
    for (int S = 0; S < g_first_lap_timed && S < line_segments(); S++) {
        LineSlot *slots = autopilot_segment_slots(S);
        int full = 0;
        for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++)
            full += slots[i].point_count > 0;
        // A segment counts as full with one slot still free. Those with more room keep all their
        // lines.
        if (full >= LINE_SLOTS_PER_SEGMENT - 1) prune_segment(slots);
    }
    autopilot_analyze_lines();
}

// ---- the track ----

static const char *track_to_run(int play_demo)
{
    // Playing a demo comes first, then the server's track, then the "Track" setting.
    // demo_play_start is called for its effect too: it opens the demo that names the track. If it
    // fails, the choice falls through to the next source.
    if (play_demo && demo_play_start()) return g_demo_track_name;
    if (net_online() && g_net_track_name) return g_net_track_name;
    if (g_track_count <= 0) return nullptr;
    int i = g_race_hooks.track_index ? g_race_hooks.track_index() : 0;
    // An index outside the list falls back to the first track. The list is known to have one, as
    // the empty case returned null above.
    return g_track_folders[i >= 0 && i < g_track_count ? i : 0];
}

// Step 7: 1 when the track named is loaded.
static int load_track(const char *name)
{
    if (!name) {
        msg_print("No track to race on\n");
        return 0;
    }
    // The same track is kept loaded between races unless a reload was asked for. Online, ground
    // changed by earlier riding also forces one, since the terrain should match the track as
    // loaded.
    int reload = !g_track_folder || strcmp(name, g_track_folder) != 0 || g_force_track_reload ||
                 (net_online() && g_terrain && g_terrain->modified);
    if (reload) {
        g_force_track_reload = 0;
        // The old track is freed while g_track_folder still names it. The name is set before
        // track_load, which takes no argument and so has to find its track there.
        if (g_track_folder) track_free();
        if (g_race_hooks.cache_new_generation) g_race_hooks.cache_new_generation();
        g_track_folder = name;
        if (!track_load()) return 0;
    }
    if (net_online() && g_terrain) g_terrain->deformation_off = 1;
    return 1;
}

// ---- the reset ----

// Step 2: the roster rows in the order robots draw them.
static void shuffle_roster(void)
{
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++)
        s_reset.order[i] = i;
    // g_tick is still the last tick of the old race here, which is why this step must run before
    // step 6 zeroes it. The start time drawn in step 6 continues the same random sequence.
    rng_seed((uint32_t)g_tick);
    for (int i = ROBOT_ROSTER_SIZE - 1; i >= 1; i--) {
        // j is below i, so each swap moves a row: i = 79 draws 0 .. 78 and i = 1 can only draw 0.
        // No row ends where it began, yet the order still holds each row once.
        int j = (int)((rng_next() >> 16) % (uint32_t)i);
        int t = s_reset.order[i];
        s_reset.order[i] = s_reset.order[j];
        s_reset.order[j] = t;
    }
}

// Step 9: the viewed slot, and only one local human.
static void fix_view_and_players(int *lineup)
{
    // Edits the line-up in place, so race_reset hands it a copy. First the view goes to the first
    // occupied slot, then a local rider, if there is one, takes it over.
    int s = 0;
    while (s < RIDER_SLOTS && lineup[s] == 0)
        s++;
    // An empty line-up is left empty while a demo plays; the robot is added only without one.
    if (g_demo_play_file) {
        g_view_slot = s == RIDER_SLOTS ? 0 : s;
    } else if (s == RIDER_SLOTS) {
        lineup[0] = LINEUP_ROBOT; // an empty line-up: one robot to watch
    } else {
        g_view_slot = s;
    }
    int first_local = -1;
    for (int i = 0; i < RIDER_SLOTS; i++) {
        if (lineup[i] != LINEUP_LOCAL) continue;
        // The first local rider keeps the slot and gets the view. With robots in slots 0 to 2 and
        // the player in 3, the view moves from 0 to 3. Any further local request becomes a demo
        // rider, so g_gate_spot and the false-start penalty serve one rider only.
        if (first_local == -1) {
            first_local = i;
            g_view_slot = i;
        } else {
            lineup[i] = LINEUP_DEMO_RIDER;
        }
    }
}

// The new race counts ticks from 0, so hit ticks of the old one could lie in its future. -1 lies
// before every tick of the new race.
static void reset_statues(void)
{
    for (int i = 0; i < g_statues.count; i++)
        ((TrackStatue *)grow_array_at(&g_statues, i))->last_hit_tick = -1;
}

// The steps depend on their order: the old race is recorded and its lines saved before anything is
// cleared, the track is loaded before lines and bikes, and the bikes exist before demo frames,
// standings and the view. A null lineup_in asks for a time trial; otherwise it must hold
// RIDER_SLOTS entries.
void race_reset(const int *lineup_in, int play_demo, int record_demo, int time_limit, int laps,
                int skill)
{
    // 1
    series_record_result();
    loading_screen("Resetting...");
    // 2
    shuffle_roster();
    // 3
    loading_screen("Remembering lines...");
    // Runs while g_lines_skill still names the old race's file; step 10 changes it. Without a
    // track there are no lines to save.
    if (g_track_folder) {
        if (g_lines_skill >= 0 && g_lines_skill < LINES_SKILLS)
            lines_file_write(g_lines_file_names[g_lines_skill]);
        empty_every_line();
    }
    // 4
    demo_play_close();
    demo_record_stop();
    // 5
    loading_screen("Cleaning up...");
    vokl_log("Deallocating bikes\n");
    for (int s = 0; s < RIDER_SLOTS; s++)
        free_slot(s);
    vokl_log("Finished deallocating bikes\n");
    // The standings refer to slots that have just been emptied, so none may be left for readers
    // until step 18 fills them again.
    g_standing_count = 0;
    // 6
    g_tick = 0;
    g_time_limit_ticks = time_limit;
    g_race_laps = laps;
    // 5 s, or 640 ticks at 128 a second.
    g_start_board_tick = (int)(5 / g_timestep);
    // Masked to 31 bits, r divided by 2147483648 lies from 0 to just under 1, so the start falls
    // between 13 and 15 s. r = 0x40000000 gives half, 14 s, tick 1792. Online the server's tick
    // replaces it, so that all riders share one start.
    uint32_t r = rng_next() & 0x7fffffff;
    g_race_start_tick = (int)((13 + 2.0 * r / 2147483648.0) / g_timestep);
    if (net_online()) g_race_start_tick = g_net_start_tick;
    g_time_trial = lineup_in == nullptr;
    // 7
    // a quit heard during the load: the bikes are not built, the main loop ends next
    if (!load_track(track_to_run(play_demo)) || vokl_quit_signalled()) {
        // track_to_run may have opened the demo already. The old bikes are gone and no new ones
        // were built, so callers must cope with a race whose slots are all empty.
        demo_play_close();
        return;
    }
    reset_statues();
    // 8
    int lineup[RIDER_SLOTS] = {};
    if (g_time_trial) {
        // The clock starts at tick 38400, far beyond the latest drawn start of about 15 s, so a
        // time trial does not wait for the gate.
        g_last_lap_ticks = g_best_lap_ticks = 0;
        lineup[0] = LINEUP_LOCAL;
        g_tick = TIME_TRIAL_START_TICKS;
    } else {
        // A copy, because the next step rewrites entries and the caller's line-up must stay as it
        // was.
        memcpy(lineup, lineup_in, sizeof lineup);
    }
    // 9
    fix_view_and_players(lineup);
    // 10
    g_lines_skill = skill < 0 ? 0 : skill >= LINES_SKILLS ? LINES_SKILLS - 1 : skill;
    // The skill was clamped to 0 .. LINES_SKILLS - 1 just above, so it is a valid index. The read
    // waits for step 7, because the line slots belong to the loaded track.
    if (line_segments() > 0) lines_file_read(g_lines_file_names[g_lines_skill]);
    // 11
    loading_screen("Analyzing lines...");
    if (line_segments() > 0) prune_lines();
    // 12
    loading_screen("Loading bikes...");
    // Both counters must be back at 0 before the first slot, or robots and demo riders would go on
    // from where the previous reset stopped.
    s_reset.next_robot = 0;
    s_reset.next_demo_rider = 0;
    // A quit heard between two bikes ends the building early and leaves the remaining slots empty.
    for (int s = 0; s < RIDER_SLOTS && !vokl_quit_signalled(); s++)
        build_slot(s, lineup[s]);
    // 13
    if (record_demo) demo_record_start();
    // 14
    roost_particles_reset();
    // A tick far in the past: at tick 0 each line seems picked 1000000 ticks ago, over two hours.
    // Ticks of the old race would be ahead of the restarted clock.
    for (int i = 0; i < line_segments() * LINE_SLOTS_PER_SEGMENT; i++)
        g_line_slots[i].picked_tick = -1000000;
    // The shift turns bytes into whole megabytes, so 52428800 prints as 50. Without the hook it
    // prints 0.
    unsigned long memory = g_race_hooks.texture_memory ? g_race_hooks.texture_memory() : 0;
    msg_print("%d MB texture memory used\n", (int)(memory >> 20));
    // Purging waits until the bikes are built. Earlier, the models of the new race would still
    // count as unused.
    if (g_race_hooks.texture_purge_old) g_race_hooks.texture_purge_old();
    if (g_race_hooks.model_evict_unused) g_race_hooks.model_evict_unused();
    // 15
    if (g_time_limit_ticks > 0) {
        g_halfway_lap = g_finish_lap = RACE_LAP_UNSET;
    } else {
        g_halfway_lap = (g_race_laps + 1) / 2;
        g_finish_lap = g_race_laps;
    }
    for (float &drop : g_start_gate_drop)
        drop = 1.0f;
    // 16
    if (g_time_trial) race_reset_free_ride();
    // 17
    if (g_demo_record_file) {
        if (net_online())
            demo_record_frame_delayed();
        else
            demo_record_frame();
    }
    // Runs before the standings and the view are settled, so both are based on the demo's first
    // frame.
    if (g_demo_play_file) demo_play_frame();
    // 18
    g_results_final = 0;
    race_update_standings();
    int view = g_view_slot >= 0 && g_view_slot < RIDER_SLOTS ? g_view_slot : 0;
    // Slot choice in step 9 went by requests, but a request may have produced no bike. In that
    // case the view moves to the first rider in the standings, which is why they are updated
    // first.
    if (!g_bikes[view] && g_standing_count > 0) g_view_slot = view = g_standings[0].slot;
    // Drops contact joints left from before the bikes were placed, so they cannot act on the new
    // race.
    dJointGroupEmpty(g_contact_group);
    // The setup sliders apply only to a local rider in view; robots and remote riders keep the
    // bikes' own setup.
    if (g_bikes[view] && g_bike_kinds[view] == RIDER_LOCAL) race_apply_bike_setup(g_bikes[view]);
    if (g_bikes[view] && g_race_hooks.free_camera_place) {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(g_bikes[view]));
        // Five feet above the frame of the viewed bike.
        const float above[3] = {(float)p[0], (float)p[1] + 5, (float)p[2]};
        g_race_hooks.free_camera_place(above);
    }
}

// Puts the bike of slot 0 on the track near the end of the first lap, with the other slots emptied
// and both demos closed. The best lap is left alone, so a restart within a time trial keeps it;
// race_reset is what clears it.
void race_reset_free_ride(void)
{
    demo_play_close();
    demo_record_stop();
    for (int s = 1; s < RIDER_SLOTS; s++)
        free_slot(s);
    Bike *bike = g_bikes[0];
    // N is a divisor below and must not be 0. Leaving here keeps the bike where it stood.
    if (!bike || g_checkpoint_count <= 0 || !g_lap_gates || g_normal_lap_gates <= 0) return;
    const int F = g_first_lap_gates, N = g_normal_lap_gates;
    // Two entries before the end of the first-lap gate list, but not below 0: F = 12 gives k = 10.
    int k = F - 2 > 0 ? F - 2 : 0;
    // Maps a count of gates to its entry in g_lap_gates: the first F entries are the first lap,
    // the N after them repeat for every later lap. As k is F - 2 or 0, the second form is reached
    // only when F is 0, where it gives entry 0.
    int e = k < F ? k : F + (k - F) % N;
    int cp = g_lap_gates[e];
    // An entry from LAP_GATE_UNTIMED up is a checkpoint index with that amount added. It must be
    // taken off before the range check, or such a gate would be refused.
    if (cp >= LAP_GATE_UNTIMED) cp -= LAP_GATE_UNTIMED;
    if (cp < 0 || cp >= g_checkpoint_count) return;
    const TrackCheckpoint &c = g_checkpoints[cp];
    // A checkpoint direction along negative z gives heading 0 and one along negative x gives a
    // quarter turn. Both signs are flipped for that; the height is not passed.
    start_grid_place_bike(bike, c.pos[0], c.pos[2], atan2f(-c.dir[0], -c.dir[2]));
    if (g_bike_kinds[0] == RIDER_LOCAL) {
        // The bike was moved, so the spot recorded by build_slot no longer holds and is taken
        // again.
        const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
        for (int i = 0; i < 3; i++)
            g_gate_spot[i] = (float)p[i];
        g_false_start_hold = 0;
    }
    dJointGroupEmpty(g_contact_group);
    // The gate count has to agree with the place the bike was set down, or the lap timing would
    // wait for gates that lie elsewhere. The standings are refreshed after it for the same reason.
    laptime_set_gate_count(bike, k);
    g_last_lap_ticks = 0;
    race_update_standings();
}

// ---- the bike setup ----

static int setting(const char *name, double *value)
{
    // Gives 0 both without a hook and for an unknown name. *value may be read only after a nonzero
    // answer.
    return g_race_hooks.setting && g_race_hooks.setting(name, value);
}

// Maps a slider to a factor that doubles every 50 steps: 0 gives 0.5, 50 gives 1 and 100 gives 2.
static double damping_factor(double v)
{
    return pow(2.0, 0.02 * v - 1);
}

// Carries each setting that exists over to the bike and skips the setter of one that does not, so
// the bike keeps its own value there. Names are looked up as text and must match the settings
// exactly.
void race_apply_bike_setup(Bike *bike)
{
    static const double DEG = 3.14159265358979323846 / 180;
    struct Plain {
        const char *name;
        void (*set)(Bike *, float);
        // Multiplies the slider value to get the setter's unit. DEG makes radians of degrees, so
        // 45 becomes about 0.785; 22/15 makes feet per second of miles per hour, so 15 becomes 22.
        double scale;
    };
    static const Plain first[] = {
        {"Leveling", bike_set_leveling, 1},
        {"Roll Damping", bike_set_roll_damping, 1},
        {"Roll Limit Angle", bike_set_roll_limit_angle, DEG},
        {"Roll Limit Factor", bike_set_roll_limit_factor, 1},
        {"Steering Damping", bike_set_steering_damping, 1},
        {"Steering Strength", bike_set_steering_strength, 1},
        {"Max Steering Force", bike_set_max_steering_force, 1},
    };
    struct Choice {
        const char *name;
        void (*set)(Bike *, int);
    };
    static const Choice choices[] = {
        {"Front Brake", bike_set_front_antilock},
        {"Rear Brake", bike_set_rear_antilock},
    };
    static const Choice choices2[] = {
        {"Automatic Shifting", bike_set_auto_shift},
        {"Dab When Stopped", bike_set_auto_dab},
    };
    static const Plain second[] = {
        {"Direct Steering", bike_set_direct_steering, 1},
        {"Slow Damping Speed", bike_set_slow_damping_speed, 1},
        {"Slow Damping Factor", bike_set_slow_damping_factor, 1},
        {"Landing Damping Falloff", bike_set_land_damping_falloff, 1},
        {"Landing Damping Factor", bike_set_land_damping_factor, 1},
        {"Full Lock Speed", bike_set_full_lock_speed, 1},
        {"Restricted Lock Speed", bike_set_restricted_lock_speed, 1},
        {"Restricted Lock Angle", bike_set_restricted_lock, DEG},
        {"Auto Clutch RPMs", bike_set_auto_clutch_rpms, 1},
        {"Braking Torque (Front)", bike_set_brake_torque, 1},
        {"Braking Torque (Rear)", bike_set_rear_brake_torque, 1},
        {"Max Dab Speed (MPH)", bike_set_max_dab_speed, 22.0 / 15},
    };
    // Left unset on purpose of the tests below: each value is read only after its own lookup
    // succeeded.
    double v, w[5];
    for (const Plain &p : first)
        if (setting(p.name, &v)) p.set(bike, (float)(v * p.scale));
    // A server that forbids arcade physics overrides the player's setting with 0.
    if (setting("Arcade Physics", &v)) bike_set_arcade(bike, g_net_no_arcade ? 0 : (int)v);
    for (const Choice &c : choices)
        if (setting(c.name, &v)) c.set(bike, (int)v);
    if (setting("Stop Wheelies", &v)) {
        // The choice index is not the mode: index 1 selects mode 3 and index 2 mode 2. An index
        // outside the table gives 0, the same as the first choice.
        static const int modes[3] = {0, 3, 2}; // No, Yes, Front Only
        int i = (int)v;
        bike_set_stop_wheelies(bike, i >= 0 && i < 3 ? modes[i] : 0);
    }
    for (const Choice &c : choices2)
        if (setting(c.name, &v)) c.set(bike, (int)v);
    for (const Plain &p : second)
        if (setting(p.name, &v)) p.set(bike, (float)(v * p.scale));
    // These setters take several values at once, so the group is applied only if every one of its
    // settings exists. The && stops at the first missing one and the rest of w stays unread.
    if (setting("Countershaft Sprocket", &w[0]) && setting("Rear Sprocket", &w[1]))
        bike_set_sprocket_adjustment(bike, (float)w[0], (float)w[1]);
    // The damping sliders go through damping_factor; the others are percentages, so a spring rate
    // of 110 becomes 1.1.
    if (setting("Fork Compression Damping", &w[0]) && setting("Fork Rebound Damping", &w[1]) &&
        setting("Fork Spring Rate", &w[2]) && setting("Fork Preload", &w[3]) &&
        setting("Fork Oil Level", &w[4]))
        bike_set_fork_adjustment(bike, (float)damping_factor(w[0]), (float)damping_factor(w[1]),
                                 (float)(w[2] / 100), (float)(w[3] / 100), (float)(w[4] / 100));
    if (setting("Shock Compression Damping", &w[0]) && setting("Shock Rebound Damping", &w[1]) &&
        setting("Shock Spring Rate", &w[2]) && setting("Shock Preload", &w[3]))
        bike_set_shock_adjustment(bike, (float)damping_factor(w[0]), (float)damping_factor(w[1]),
                                  (float)(w[2] / 100), (float)(w[3] / 100));
    // Percentages here too, including the damping, which does not go through damping_factor as the
    // fork's and the shock's do.
    if (setting("Rider Vertical Spring", &w[0]) && setting("Rider Forward Spring", &w[1]))
        bike_set_rider_springs(bike, (float)(w[0] / 100), (float)(w[1] / 100));
    if (setting("Rider Vertical Damping", &w[0]) && setting("Rider Forward Damping", &w[1]))
        bike_set_rider_damping(bike, (float)(w[0] / 100), (float)(w[1] / 100));
    // Passed on as it is, without the division by 100 of the rider settings above.
    if (setting("Rider Mass Distribution", &v)) bike_set_rider_mass_distribution(bike, (float)v);
}
