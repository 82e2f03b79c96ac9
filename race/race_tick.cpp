// race_tick.cpp -- one fixed tick of the race, the false-start hold, the start gates and the
// time trial's lap change
//
// race_tick runs the numbered steps of one tick in their order (the comments carry the
// numbers). Nothing here reads the wall clock: the same seed and inputs give the same race.
#include "race/race_tick.h"

#include <errno.h>
#include <math.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/bike_state.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/wheel_effects.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "race/demo.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/race_world.h"
#include "race/standings.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

static const double GATE_FALL_PER_SECOND = 8;       // drop value lost per second once started
static const double GATE_TILT = 0.5890486225480862; // radians of a fully raised gate (3 pi / 16)
static const double GATE_ANIMATION_SECONDS = 10;    // after the start the gates rest
static const double FALSE_START_SECONDS = 15;
static const float FALSE_START_RADIUS_SQ = 9; // ft^2: 3 ft from the grid spot
static const int COPY_BLOCK = 1024;

int race_bike_speed_cmp(const void *pa, const void *pb)
{
    const Bike *a = *(Bike *const *)pa, *b = *(Bike *const *)pb;
    const dReal *va = dBodyGetLinearVel(bike_get_frame_body(a));
    const dReal *vb = dBodyGetLinearVel(bike_get_frame_body(b));
    float sa = sqrtf((float)(va[0] * va[0] + va[1] * va[1] + va[2] * va[2]));
    float sb = sqrtf((float)(vb[0] * vb[0] + vb[1] * vb[1] + vb[2] * vb[2]));
    return sa < sb ? 1 : sa > sb ? -1 : 0;
}

static int online(void)
{
    return net_online();
}

static double newest_age(int slot)
{
    return (double)(g_tick - g_net_newest_state_tick[slot]) * g_timestep;
}

// ---- steps 1, 3 and 4 ----

static void remote_riders(void)
{
    for (int s = 0; s < RIDER_SLOTS; s++) {
        Bike *bike = g_bikes[s];
        if (!bike || g_bike_kinds[s] != RIDER_REMOTE) continue;
        if (g_net_race_slot == NET_SLOT_NONE) {
            uint8_t state[BIKE_STATE_BYTES];
            net_state_history_sample(s, state, g_tick - STATE_HISTORY_DELAY);
            bike_decode_state(bike, state, BIKE_STATE_VERSION, 1);
        } else {
            int n = g_tick - g_net_newest_state_tick[s];
            if (n > 0) bike_extrapolate(bike, n < BIKE_EXTRAPOLATE_MAX ? n : BIKE_EXTRAPOLATE_MAX);
        }
    }
}

static void contacts_offline(void)
{
    Bike *list[RIDER_SLOTS];
    int n = 0;
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (g_bikes[s] && g_bike_kinds[s] != RIDER_REMOTE) list[n++] = g_bikes[s];
    // the ground scans of every simulated bike first (on the pool), then the contacts in order
    physics_world_search_contacts(list, n);
    for (int i = 0; i < n; i++)
        race_collide_statues(list[i]);
    heapsort_records(list, n, (int)sizeof *list, race_bike_speed_cmp);
    physics_world_collide_pairs(list, n); // fastest first; pairs far apart are skipped
}

static void contacts_online(void)
{
    Bike *me = g_net_slot < RIDER_SLOTS ? g_bikes[g_net_slot] : nullptr;
    Bike *list[RIDER_SLOTS];
    int n = 0;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        Bike *bike = g_bikes[s];
        if (!bike || g_bike_kinds[s] != RIDER_REMOTE) continue;
        if (me) {
            if (s != g_net_slot && newest_age(s) >= 1.0) continue;
            if (race_bike_is_overdue(bike) && !race_bike_is_overdue(me)) continue;
        }
        list[n++] = bike;
    }
    if (!me) return;
    race_collide_statues(me);
    if (g_net_race_slot == NET_SLOT_NONE) return;
    heapsort_records(list, n, (int)sizeof *list, race_bike_speed_cmp);
    for (int i = 0; i < n; i++)
        if (list[i] != me) bike_collide_bikes(me, list[i], 1);
}

static void thrown_dirt(void)
{
    int slots[RIDER_SLOTS], n = 0;
    for (int s = 0; s < RIDER_SLOTS; s++)
        if (g_bikes[s]) slots[n++] = s;
    for (int k = 0; k < n; k++) {
        int s = slots[(int)(((unsigned)g_tick + (unsigned)k) % (unsigned)n)];
        wheelfx_roost_step(g_bikes[s], g_bike_kinds[s] != RIDER_REMOTE);
    }
}

// ---- step 9 ----

static void false_start_rule(Bike *bike)
{
    if (g_false_start_hold > 0) {
        g_false_start_hold--;
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_back_up(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_throttle(bike, 0);
        bike_set_dab(bike, 1);
        return;
    }
    if (g_tick > g_race_start_tick) return;
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    float dx = (float)p[0] - g_gate_spot[0], dy = (float)p[1] - g_gate_spot[1],
          dz = (float)p[2] - g_gate_spot[2];
    if (dx * dx + dy * dy + dz * dz >= FALSE_START_RADIUS_SQ) {
        g_false_start_hold = (int)(FALSE_START_SECONDS / g_timestep) + g_race_start_tick - g_tick;
        msg_print("15 second false start penalty");
    }
}

static void ride_bikes(void)
{
    for (int s = 0; s < RIDER_SLOTS; s++) {
        Bike *bike = g_bikes[s];
        if (!bike) continue;
        int kind = g_bike_kinds[s];
        if (kind == RIDER_ROBOT) autopilot_step(bike);
        if (online() && kind == RIDER_REMOTE) bike_disable(bike);
        if (online() && kind == RIDER_LOCAL) false_start_rule(bike);
        bike_step(bike, kind != RIDER_REMOTE);
        if (!online() || kind == RIDER_LOCAL) autopilot_learn_step(bike);
    }
}

// ---- step 11 ----

// A gate that a bike still leans on when the gates come to rest stays up until it is let go:
// without that, a rider who revved against his gate through its drop would find it standing
// for the rest of the race.
static void start_gates(void)
{
    int resting = g_tick * g_timestep > g_race_start_tick * g_timestep + GATE_ANIMATION_SECONDS;
    for (int g = 0; g < g_start_gates.count; g++) {
        int index = g_start_gates.statue[g];
        TrackStatue *statue = (TrackStatue *)grow_array_at(&g_statues, index);
        float v = g_start_gate_drop[g];
        if (!statue || !(v > 0)) continue;
        if (resting && statue->last_hit_tick == g_tick) continue;
        if (g_tick > g_race_start_tick) {
            if (statue->last_hit_tick == g_tick) continue; // a bike leans on it this tick
            v = (float)fmax(v - GATE_FALL_PER_SECOND * g_timestep, 0.0);
            g_start_gate_drop[g] = v;
        }
        float T[9];
        orient_on_terrain(T, statue->x, statue->z, statue->heading);
        double a = v * GATE_TILT;
        float c = (float)cos(a), sn = (float)sin(a);
        const float M[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                statue->orientation[3 * i + j] =
                    T[3 * i] * M[j] + T[3 * i + 1] * M[3 + j] + T[3 * i + 2] * M[6 + j];
    }
}

// ---- step 15: the time trial ----

static std::string track_file(const char *file)
{
    return std::string("@") + (g_track_folder ? g_track_folder : "") + "/" + file;
}

// Ticks of the lap just closed by a bike that passed its gates: from the gate before the
// first normal lap's start to the end of that lap's layout; 0 when a gate tick is missing.
static int lap_ticks(const Bike *bike)
{
    const int F = g_first_lap_gates, N = g_normal_lap_gates;
    for (int g = F - 1; g <= F + N - 1; g++)
        if (laptime_gate_tick(bike, g) == -1) return 0;
    return laptime_gate_tick(bike, F + N - 1) - laptime_gate_tick(bike, F - 1);
}

static void note_best(int t)
{
    if (t > 0 && (t < g_best_lap_ticks || g_best_lap_ticks == 0)) g_best_lap_ticks = t;
}

static int file_exists(const std::string &name)
{
    VFile *f = vfile_open(name.c_str(), "rb");
    if (!f) return 0;
    vfile_close(f);
    return 1;
}

// Copies the last lap's recording over the best one; on any failed read or write the copy is
// marked failed, so the safe save keeps the old best lap whole. 1 when the copy is in place.
static int copy_last_lap_to_fastlap(void)
{
    VFile *in = vfile_open(track_file("lastlap.vldemo").c_str(), "rb");
    if (!in) return 0;
    VFile *out = vfile_open(track_file("fastlap.vldemo").c_str(), "wb");
    if (!out) {
        vfile_close(in);
        msg_print("Can't write %s\n", "fastlap.vldemo");
        return 0;
    }
    char block[COPY_BLOCK];
    size_t n;
    while ((n = vfile_read(in, block, sizeof block)) > 0)
        if (vfile_write(out, block, n) != n) break;
    if (vfile_failed(in)) vfile_mark_failed(out, EIO);
    vfile_close(in);
    return vfile_close(out);
}

static void start_ghost(void)
{
    int n = g_demo_rider_count < RIDER_SLOTS - 1 ? g_demo_rider_count : RIDER_SLOTS - 1;
    int gates = g_first_lap_gates - 1 > 0 ? g_first_lap_gates - 1 : 0;
    for (int i = 0; i < n; i++) {
        const DemoRider &r = g_demo_riders[i];
        int s = i + 1;
        Bike *bike = bike_create(race_bike_alias(r.bike), s, r.number, r.gear, r.helmet,
                                 r.bike_graphics, r.wheel_graphics);
        if (!bike) continue;
        g_bikes[s] = bike;
        g_bike_kinds[s] = RIDER_REMOTE;
        if (g_race_hooks.engine_voice_load)
            g_race_hooks.engine_voice_load(s, bike, r.bike_graphics);
        bike_disable(bike);
        laptime_set_gate_count(bike, gates);
    }
}

static void time_trial_lap_change(int player_lap, int ghost_lap)
{
    Bike *player = g_bikes[0], *ghost = g_bikes[1];
    if (ghost && laptime_lap_and_gate(ghost) != ghost_lap) note_best(lap_ticks(ghost));
    if (!player || laptime_lap_and_gate(player) == player_lap) return;

    int player_gates = laptime_gate_count(player);
    int ghost_gates = ghost ? laptime_gate_count(ghost) : -1;
    demo_play_close();
    demo_record_stop();
    for (int s = 1; s < RIDER_SLOTS; s++) {
        if (g_race_hooks.engine_voice_free) g_race_hooks.engine_voice_free(s);
        if (g_bikes[s]) bike_destroy(g_bikes[s]);
        g_bikes[s] = nullptr;
        g_bike_kinds[s] = RIDER_REMOTE;
    }
    if (g_checkpoint_count <= 0) return;
    int had_fastlap = file_exists(track_file("fastlap.vldemo"));
    int t = lap_ticks(player);
    g_last_lap_ticks = t;
    note_best(t);
    if (!had_fastlap || (player_gates > ghost_gates && t > 0)) copy_last_lap_to_fastlap();
    demo_play_start();
    demo_record_start();
    start_ghost();
    laptime_set_gate_count(player, g_first_lap_gates - 1 > 0 ? g_first_lap_gates - 1 : 0);
    autopilot_learn_step(player);
    race_update_standings();
}

// ---- the tick ----

void race_tick(void)
{
    // 1
    if (online()) remote_riders();
    // 2
    int player_lap = 0, ghost_lap = 0;
    if (g_time_trial) {
        if (g_bikes[0]) player_lap = laptime_lap_and_gate(g_bikes[0]);
        if (g_bikes[1]) ghost_lap = laptime_lap_and_gate(g_bikes[1]);
    }
    // 3
    if (online())
        contacts_online();
    else
        contacts_offline();
    // 4
    thrown_dirt();
    // 5
    if (online())
        for (int s = 0; s < RIDER_SLOTS; s++)
            if (g_bikes[s] && g_bike_kinds[s] == RIDER_REMOTE) bike_save_velocities(g_bikes[s]);
    // 6
    dWorldStep(g_ode_world, g_timestep);
    dJointGroupEmpty(g_contact_group);
    // 7
    if (online())
        for (int s = 0; s < RIDER_SLOTS; s++)
            if (g_bikes[s] && g_bike_kinds[s] == RIDER_REMOTE) bike_restore_velocities(g_bikes[s]);
    // 8
    if (g_erode_amount > 0)
        for (int s = 0; s < RIDER_SLOTS; s++)
            if (g_bikes[s] && g_bike_kinds[s] != RIDER_REMOTE) wheelfx_erode_step(g_bikes[s]);
    // 9
    ride_bikes();
    // 10
    roost_particles_step();
    // 11
    start_gates();
    // 12
    g_tick++;
    if (online() && (g_tick & 511) == 511) race_update_standings();
    // 13
    if (g_demo_record_file) {
        if (online())
            demo_record_frame_delayed();
        else
            demo_record_frame();
    }
    // 14
    if (g_demo_play_file) demo_play_frame();
    // 15
    if (g_time_trial) time_trial_lap_change(player_lap, ghost_lap);
}

// ---- hooks ----

void race_install(void)
{
    race_world_install_hooks();
    race_standings_install_hooks();
    g_wheelfx_hooks.roost_particle_add = roost_particle_add;
}
