// standings.cpp -- the race order, timed-race laps, the final classification and the results
#include "race/standings.h"

#include <limits.h>
#include <stdint.h>
#include <time.h>

#include "bike/bike.h"
#include "bike/lap_progress.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/series.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// Rebuilds the riders' order from the occupied bike slots, moves the halfway and finish laps of a
// timed race, and closes the race once the listed riders are done. The closing pass copies the
// order into the final list, charges course-cut penalties there, sorts again, writes the results
// and tells the series. The penalties compare a bike with section means taken over the live list,
// so that list must be built first and stays untouched while the final one changes. The off-course
// test and the lap hooks read the live list between passes.
StandingEntry g_standings[RIDER_SLOTS];
int g_standing_count;
StandingEntry g_final_standings[RIDER_SLOTS];
int g_final_standing_count;

static const int ONE_SECOND_TICKS = (int)(1 / g_timestep);
static const int NO_SECTION_TICKS = (int)(60 / g_timestep);

static int clamp_to_int(int64_t v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// Lap of a rider who passed n gates (0 without a lap layout).
static int lap_of_gates(int n)
{
    // With F = 5 and N = 4, 5 to 8 gates give 1 and 9 gates give 2: this counts completed laps,
    // unlike lap_of_passing, which numbers the lap being ridden.
    if (g_normal_lap_gates <= 0 || n < g_first_lap_gates) return 0;
    return (n - g_first_lap_gates) / g_normal_lap_gates + 1;
}

// Gate index that ends lap k (k >= 1).
static int gate_ending_lap(int k)
{
    // With F = 5 and N = 4, lap 1 ends at index 4 and lap 2 at index 8.
    return g_first_lap_gates + g_normal_lap_gates * (k - 1) - 1;
}

int race_standings_cmp(const void *pa, const void *pb)
{
    const StandingEntry *a = (const StandingEntry *)pa, *b = (const StandingEntry *)pb;
    if (a->gates != b->gates) return a->gates > b->gates ? -1 : 1;
    if (a->tick != b->tick) return a->tick < b->tick ? -1 : 1;
    // Slots are unique within a list, so no two entries compare equal and the order doesn't depend
    // on how the sort treats ties.
    return a->slot < b->slot ? -1 : a->slot > b->slot;
}

static int build_list(StandingEntry *list)
{
    int n = 0;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        const Bike *bike = g_bikes[s];
        if (!bike) continue;
        int gates = laptime_gate_count(bike);
        // Empty slots were skipped, so the list is dense and an index in it is a place, not a
        // slot.
        list[n++] = {s, gates, gates > 0 ? laptime_gate_tick(bike, gates - 1) : 0};
    }
    heapsort_records(list, n, (int)sizeof *list, race_standings_cmp);
    return n;
}

// Online while spectating the local rider stands in no mean.
static int counts_in_means(int slot)
{
    return !(net_online() && g_net_race_slot == NET_SLOT_NONE && g_bike_kinds[slot] == RIDER_LOCAL);
}

// Ticks from gate s (tick 0 for s < 0) to gate e when every gate from s to e was passed and the
// time is not negative; -1 otherwise.
static int64_t section_ticks(const Bike *bike, int s, int e)
{
    int64_t from = s < 0 ? 0 : laptime_gate_tick(bike, s);
    if (from == -1) return -1;
    // Gate s was checked above, so the walk starts after it; from the race start it must include
    // gate 0.
    for (int g = (s < 0 ? 0 : s + 1); g <= e; g++)
        if (laptime_gate_tick(bike, g) == -1) return -1;
    int64_t d = (int64_t)laptime_gate_tick(bike, e) - from;
    return d < 0 ? -1 : d;
}

int race_mean_section_ticks(int s, int e)
{
    const int F = g_first_lap_gates, N = g_normal_lap_gates;
    int64_t sum = 0;
    int riders = 0;
    for (int i = 0; i < g_standing_count; i++) {
        int slot = g_standings[i].slot;
        const Bike *bike = g_bikes[slot];
        if (!bike || !counts_in_means(slot)) continue;
        // First-lap sections, including those from the race start, occur once per ride, so a rider
        // gives one time or none.
        if (s < F) {
            int64_t d = section_ticks(bike, s, e);
            if (d < 0) continue;
            sum += d;
            riders++;
            continue;
        }
        if (N <= 0) continue;
        // Moves the section back to the first normal lap, then steps lap by lap through the ride.
        // With F = 5, N = 4, s = 11 and e = 13, s1 is 7 and e1 is 9; the next round measures 11 to
        // 13. Laps with a missed gate in the section are left out.
        int s1 = F + (s - F) % N, e1 = e + s1 - s;
        int64_t lap_sum = 0;
        int laps = 0;
        for (; e1 < laptime_gate_count(bike); s1 += N, e1 += N) {
            int64_t d = section_ticks(bike, s1, e1);
            if (d < 0) continue;
            lap_sum += d;
            laps++;
        }
        if (laps == 0 || lap_sum / laps < 0) continue;
        // Adds the rider's own mean rather than the separate laps, so someone with many laps
        // weighs no more than someone with one.
        sum += lap_sum / laps;
        riders++;
    }
    return riders ? clamp_to_int(sum / riders) : NO_SECTION_TICKS;
}

// Misses are counted until the next passed gate, which settles the whole run at once. Misses at
// the end of the ride, with no passed gate after them, cost nothing.
static int64_t course_cut_ticks(const Bike *bike)
{
    int64_t penalty = 0;
    int64_t last = 0;
    int missed = 0;
    int gates = laptime_gate_count(bike);
    for (int m = 0; m < gates; m++) {
        int tick = laptime_gate_tick(bike, m);
        if (tick == -1) {
            missed++;
            continue;
        }
        if (missed > 0) {
            // The section runs from the last passed gate, or -1 for the race start, to m. If gate
            // 3 was passed at tick 1000, 4 and 5 missed and 6 passed at 1200, a mean of 400 plus
            // 128 for the second allows 528; the ride took 200, so 328 is charged.
            int64_t h = (int64_t)race_mean_section_ticks(m - missed - 1, m) + ONE_SECOND_TICKS;
            int64_t took = tick - last;
            if (took < h) penalty += h - took;
        }
        missed = 0;
        last = tick;
    }
    return penalty;
}

int race_course_cut_ticks(const Bike *bike)
{
    return clamp_to_int(course_cut_ticks(bike));
}

int race_best_lap(const Bike *bike)
{
    int best = 0;
    float best_time = 0;
    int current = laptime_lap_and_gate(bike);
    for (int lap = 2; lap <= current; lap++) {
        float t = laptime_lap_time(bike, lap);
        // A lap time of 0 means no time and must not win as the shortest.
        if (t != 0 && (best == 0 || t < best_time)) {
            best = lap;
            best_time = t;
        }
    }
    return best;
}

// Steps 2-4 of the penalty on a final entry: a penalty longer than the best lap costs laps.
static void apply_penalty(StandingEntry *entry)
{
    const Bike *bike = g_bikes[entry->slot];
    int64_t penalty = course_cut_ticks(bike);
    int b = race_best_lap(bike);
    // b > 1 keeps gate_ending_lap(b - 1) on a real lap; race_best_lap returns 0 when there is no
    // timed lap.
    if (b > 1 && penalty > 0) {
        int64_t t = (int64_t)laptime_gate_tick(bike, gate_ending_lap(b)) -
                    laptime_gate_tick(bike, gate_ending_lap(b - 1));
        if (penalty > t && t > 0) {
            // With F = 5, N = 4, 13 gates, a best lap of 1000 ticks and a penalty of 2500, two
            // laps go: 5 gates remain and 500 ticks are added below. A rider down to the first
            // lap's gates loses no more laps and takes the rest as time.
            while (penalty > t && entry->gates > g_first_lap_gates) {
                entry->gates -= g_normal_lap_gates;
                penalty -= t;
            }
        }
    }
    entry->tick = clamp_to_int((int64_t)entry->tick + penalty);
}

static void update_halfway_and_finish(void)
{
    if (g_time_limit_ticks <= 0 || g_standing_count == 0) return;
    const Bike *leader = g_bikes[g_standings[0].slot];
    int leader_lap = laptime_lap_and_gate(leader);
    if (g_halfway_lap == RACE_LAP_UNSET && g_tick >= g_time_limit_ticks / 2)
        g_halfway_lap = leader_lap + 1;
    // Up to the time limit the finish lap stays unset. The first pass at or after it sets the lap
    // from the leader's current one; later passes can still push it back.
    if (g_tick < g_time_limit_ticks) return;
    if (g_finish_lap == RACE_LAP_UNSET) {
        g_finish_lap = leader_lap + g_race_laps + 1;
        return;
    }
    // This gate ends the lap the leader was on at the limit, plus one. With leader lap 3 and 2
    // extra laps the finish lap is 6, and the gate is the one ending lap 4.
    int g = g_finish_lap == g_race_laps ? 0 : gate_ending_lap(g_finish_lap - g_race_laps);
    for (int i = 0; i < g_standing_count; i++) {
        const Bike *bike = g_bikes[g_standings[i].slot];
        if (!bike || laptime_gate_count(bike) <= g) continue;
        int tick = laptime_gate_tick(bike, g);
        // A tick before the limit here shows that a rider had got further in time than the finish
        // lap assumed, so it moves by one, at most once per pass. A missed gate's -1 fails the
        // first test.
        if (tick > 0 && tick < g_time_limit_ticks) {
            g_finish_lap++;
            break;
        }
    }
}

static int entry_done(const StandingEntry *entry)
{
    Bike *bike = g_bikes[entry->slot];
    if (laptime_update_finished(bike)) return 1;
    if (!net_online()) return 0;
    // Online, an unfinished local rider holds up the end unless this player is spectating.
    if (g_bike_kinds[entry->slot] == RIDER_LOCAL) return g_net_race_slot == NET_SLOT_NONE;
    // A remote rider whose newest state is a second old or more counts as done, so a lost
    // connection can't keep the race open.
    return entry->slot != g_net_slot &&
           (double)(g_tick - g_net_newest_state_tick[entry->slot]) * g_timestep >= 1.0;
}

void race_update_standings(void)
{
    if (g_results_final) return;
    g_standing_count = build_list(g_standings);
    // Must follow build_list, since it takes the leader from entry 0, and precede the done checks,
    // so they run with this pass's finish lap.
    update_halfway_and_finish();
    if (g_standing_count == 0) return;
    for (int i = 0; i < g_standing_count; i++)
        if (!entry_done(&g_standings[i])) return;

    g_final_standing_count = build_list(g_final_standings);
    for (int i = 0; i < g_final_standing_count; i++)
        apply_penalty(&g_final_standings[i]);
    // Lost laps and added ticks can change places, so the list is sorted again before anyone reads
    // the winner from entry 0.
    heapsort_records(g_final_standings, g_final_standing_count, (int)sizeof(StandingEntry),
                     race_standings_cmp);
    // When the winner never finished, as when riders were counted done for silence, no file is
    // written, yet the race still becomes final.
    if (g_bikes[g_final_standings[0].slot]->finished) race_write_results();
    g_results_final = 1;
    series_record_result();
}

// ---- the off-course test ----

int race_bike_is_overdue(const Bike *bike)
{
    int n = laptime_gate_count(bike);
    double last = n > 0 ? laptime_gate_tick(bike, n - 1) : g_race_start_tick;
    double now = g_tick * g_timestep;
    // Inside the bias time after the last gate nothing is overdue, not even a finished bike.
    if (now < last * g_timestep + g_off_course_bias) return 0;
    if (bike->finished) return 1;
    if (g_standing_count < 2) return 0;
    for (int i = 0; i < g_standing_count; i++) {
        const Bike *ahead = g_bikes[g_standings[i].slot];
        if (!ahead) continue;
        // The list falls by gate count, so once an entry has no more gates than this bike, no
        // later one can supply a split.
        if (laptime_gate_count(ahead) <= n) return 0;
        int t0 = laptime_gate_tick(ahead, n - 1), t1 = laptime_gate_tick(ahead, n);
        if (t0 == -1 || t1 == -1) continue;
        double split = (double)t1 - t0;
        // The first entry with both gates timed decides. With a last gate at 10 s, a split of 4 s,
        // a scale of 2 and a bias of 3 s, the bike is overdue from 21 s.
        return now >=
               last * g_timestep + split * g_timestep * g_off_course_scale + g_off_course_bias;
    }
    return 0;
}

// ---- "results.txt" ----

// Minutes, seconds and milliseconds of a time in seconds (milliseconds truncated).
static void print_time(VFile *f, double seconds)
{
    // 83.4567 s becomes 83456 ms and prints as 1:23.456.
    long long ms = (long long)(seconds * 1000);
    int sign = ms < 0 ? -1 : 1;
    if (ms < 0) ms = -ms;
    vfile_printf(f, "%3d:%02d.%03d", sign * (int)(ms / 60000), (int)(ms / 1000 % 60),
                 (int)(ms % 1000));
}

// Lap of gate passing j (1-based).
static int lap_of_passing(int j)
{
    // j is a gate index and the result starts at 1: with F = 5, index 4 is still lap 1 and index 5
    // opens lap 2.
    if (j < g_first_lap_gates || g_normal_lap_gates <= 0) return 1;
    return (j - g_first_lap_gates) / g_normal_lap_gates + 2;
}

// Needs the final list built and its bikes still in their slots. Unfinished riders are left out of
// both the table and the gate times.
int race_write_results(void)
{
    VFile *f = vfile_open("@results.txt", "wb");
    if (!f) {
        msg_print("Can't write %s\n", "results.txt");
        return 0;
    }
    vfile_printf(f, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", g_time_limit_ticks * g_timestep,
                 g_race_laps, g_track_folder ? g_track_folder : "", (long)time(nullptr));
    vfile_printf(f, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time",
                 "BLap", "Best Time");
    for (int i = 0; i < g_final_standing_count; i++) {
        const StandingEntry *e = &g_final_standings[i];
        const Bike *bike = g_bikes[e->slot];
        if (!bike->finished) continue;
        vfile_printf(f, "%4s | %12s | %4d | ", bike_get_number(bike), bike_get_model_name(bike),
                     lap_of_gates(e->gates));
        // The entry's tick already holds the penalty, so the total time can exceed the last gate
        // time listed further down.
        print_time(f, ((double)e->tick - g_race_start_tick) * g_timestep);
        int best = race_best_lap(bike);
        vfile_printf(f, " | %4d | ", best);
        print_time(f, best ? laptime_lap_time(bike, best) : 0);
        vfile_puts(f, "\r\n");
    }
    for (int i = 0; i < g_final_standing_count; i++) {
        const StandingEntry *e = &g_final_standings[i];
        const Bike *bike = g_bikes[e->slot];
        if (!bike->finished) continue;
        vfile_printf(f, "\r\n%d\r\n", e->gates);
        // Stops at the entry's reduced gate count, so gates of laps lost to a penalty aren't
        // listed.
        for (int j = 0; j < e->gates; j++) {
            int tick = laptime_gate_tick(bike, j);
            if (tick == -1)
                vfile_printf(f, "%8d", -1);
            else
                vfile_printf(f, "%8.3f", ((double)tick - g_race_start_tick) * g_timestep);
            // Breaks the line after a lap's last gate and after the final gate; otherwise a space
            // follows.
            int same_lap = j + 1 < e->gates && lap_of_passing(j + 1) == lap_of_passing(j);
            vfile_puts(f, same_lap ? " " : "\r\n");
        }
    }
    return vfile_close(f);
}

// ---- hooks ----

static int standings_leader(const Bike **bike, int *gates_passed)
{
    // The slot may have been emptied since the list was built. On 0 the outputs are left as they
    // were.
    if (g_standing_count == 0 || !g_bikes[g_standings[0].slot]) return 0;
    *bike = g_bikes[g_standings[0].slot];
    *gates_passed = g_standings[0].gates;
    return 1;
}

static int standings_place(int place, const Bike **bike, int *gates_passed)
{
    // Places count from 0, so place 0 gives the same rider as standings_leader.
    if (place < 0 || place >= g_standing_count || !g_bikes[g_standings[place].slot]) return 0;
    *bike = g_bikes[g_standings[place].slot];
    *gates_passed = g_standings[place].gates;
    return 1;
}

void race_standings_install_hooks(void)
{
    g_lap_hooks.leader = standings_leader;
    g_lap_hooks.standing = standings_place;
    g_lap_hooks.update_standings = race_update_standings;
}
