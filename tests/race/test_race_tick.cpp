// test_race_tick.cpp -- the race tick on the generated "hollowmere": the start gates, the bike
// order of the pair tests, the false-start hold and the time trial
#include "tests/race/race_harness.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace racetest;

class RaceTick : public ::testing::Test
{
  protected:
    RaceHarness h;
    void SetUp() override
    {
        g_learn_lines = 0;
        ASSERT_EQ(h.start_up(), 1);
    }
    void TearDown() override
    {
        h.shut_down();
        g_learn_lines = 1;
    }
    static TrackStatue *gate_statue(int g)
    {
        return (TrackStatue *)grow_array_at(&g_statues, g_start_gates.statue[g]);
    }
};

TEST_F(RaceTick, GatesFallInSixteenTicksUnlessTouched)
{
    h.reset(11, {2, 2}, 0, 0, 1);
    ASSERT_GE(g_start_gates.count, 3);
    ASSERT_GE(g_start_gates.statue[2], 0);
    // before the start the gates stand raised at full tilt
    h.ticks(3);
    EXPECT_EQ(g_start_gate_drop[2], 1.0f);
    g_tick = g_race_start_tick;
    h.ticks(1); // the start tick itself: still raised
    EXPECT_EQ(g_start_gate_drop[2], 1.0f);
    for (int i = 1; i <= 16; i++) {
        // gate 0 leans on a bike every tick (as a touch in the contact step marks it)
        gate_statue(0)->last_hit_tick = g_tick;
        h.ticks(1);
        EXPECT_FLOAT_EQ(g_start_gate_drop[2], (float)fmax(1 - i / 16.0, 0)) << i;
        EXPECT_EQ(g_start_gate_drop[0], 1.0f) << i;
    }
    EXPECT_EQ(g_start_gate_drop[2], 0.0f);
    // the statue's rotation is the ground's turned by the drop about x
    for (int g : {0, 2}) {
        const TrackStatue *st = gate_statue(g);
        float T[9];
        orient_on_terrain(T, st->x, st->z, st->heading);
        double a = g_start_gate_drop[g] * 0.5890486225480862;
        double M[9] = {1, 0, 0, 0, cos(a), sin(a), 0, -sin(a), cos(a)};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                double want = T[3 * i] * M[j] + T[3 * i + 1] * M[3 + j] + T[3 * i + 2] * M[6 + j];
                EXPECT_NEAR(st->orientation[3 * i + j], want, 1e-6) << g << " " << i << j;
            }
    }
}

// A rider who revs against his gate through the drop holds it up; past the ten seconds in which
// the gates come down, that gate still falls once he lets it go.
TEST_F(RaceTick, AGateHeldPastTheDropStillFallsWhenLetGo)
{
    h.reset(11, {2, 2}, 0, 0, 1);
    ASSERT_GE(g_start_gates.count, 1);
    ASSERT_GE(g_start_gates.statue[0], 0);
    g_tick = g_race_start_tick + 11 * 128; // the other gates are down and resting by now
    for (int i = 0; i < 4; i++) {
        gate_statue(0)->last_hit_tick = g_tick;
        h.ticks(1);
        EXPECT_EQ(g_start_gate_drop[0], 1.0f) << i;
    }
    h.ticks(16);
    EXPECT_EQ(g_start_gate_drop[0], 0.0f);
}

TEST_F(RaceTick, PairTestsRunFastestFirst)
{
    h.reset(11, {2, 2, 2}, 0, 0, 1);
    Bike *list[3] = {g_bikes[0], g_bikes[1], g_bikes[2]};
    dBodySetLinearVel(bike_get_frame_body(g_bikes[0]), 1, 0, 0);
    dBodySetLinearVel(bike_get_frame_body(g_bikes[1]), 0, -30, 0);
    dBodySetLinearVel(bike_get_frame_body(g_bikes[2]), 0, 0, 5);
    heapsort_records(list, 3, (int)sizeof(Bike *), race_bike_speed_cmp);
    EXPECT_EQ(list[0], g_bikes[1]);
    EXPECT_EQ(list[1], g_bikes[2]);
    EXPECT_EQ(list[2], g_bikes[0]);
    Bike *a = g_bikes[0], *b = g_bikes[0];
    EXPECT_EQ(race_bike_speed_cmp(&a, &b), 0);
}

// Online the local rider who leaves the 3 ft circle before the drop is held until 15 s after it.
TEST_F(RaceTick, FalseStartHoldsTheRiderFifteenSecondsPastTheStart)
{
    h.reset(11, {1, 2}, 0, 0, 1);
    g_net_socket = 99; // the tick's online paths; nothing is sent
    g_net_slot = 0;
    g_net_race_slot = 0;
    g_net_newest_state_tick[1] = 0;
    Bike *me = g_bikes[0];
    struct Case {
        int at;      // ticks before the start the rider moves (negative: after)
        int penalty; // the hold set
    } cases[] = {{100, 1920 + 100}, {0, 1920}, {-1, 0}};
    for (Case c : cases) {
        g_false_start_hold = 0;
        g_tick = g_race_start_tick - c.at;
        bike_translate(me, 3.5f, 0, 0);
        h.ticks(1);
        EXPECT_EQ(g_false_start_hold, c.penalty) << c.at;
        bike_translate(me, -3.5f, 0, 0);
    }
    // served from the next tick: every control forced, one tick less each time
    g_false_start_hold = 0;
    g_tick = g_race_start_tick - 100;
    bike_translate(me, 4, 0, 0);
    h.ticks(1);
    int hold = g_false_start_hold;
    bike_set_throttle(me, 1);
    h.ticks(1);
    EXPECT_EQ(g_false_start_hold, hold - 1);
    EXPECT_EQ(me->throttle, 0);
    EXPECT_EQ(me->front_brake, 1);
    EXPECT_EQ(me->rear_brake, 1);
    EXPECT_EQ(me->clutch, 0);
    g_net_socket = -1;
    g_net_slot = g_net_race_slot = NET_SLOT_NONE;
}

// The player's bike carried through the checkpoints by the test, a gate every `step` ticks.
class TimeTrial : public RaceTick
{
  protected:
    // Puts the front wheel just past checkpoint cp (inside its half disc), then one tick.
    void carry_through(int cp)
    {
        Bike *me = g_bikes[0];
        const TrackCheckpoint &c = g_checkpoints[cp];
        const dReal *p = dBodyGetPosition(me->body[BIKE_FRONT_WHEEL]);
        float tx = c.pos[0] + 2 * c.dir[0], tz = c.pos[2] + 2 * c.dir[2];
        bike_translate(me, tx - (float)p[0], 0, tz - (float)p[2]);
        h.ticks(1);
    }
    int entry_cp(int passing)
    {
        const int F = g_first_lap_gates, N = g_normal_lap_gates;
        int e = passing < F ? passing : F + (passing - F) % N;
        return g_lap_gates[e] % LAP_GATE_UNTIMED;
    }
    // Rides from the player's present gate count through passing `to`, one gate every step
    // ticks. A passing that closes a lap sets the count back (the lap change) and takes the lap
    // line again.
    void ride_to(int to, int step)
    {
        Bike *me = g_bikes[0];
        for (int k = laptime_gate_count(me); k <= to; k++) {
            ASSERT_EQ(laptime_gate_count(me), k);
            h.ticks(step - 1);
            carry_through(entry_cp(k));
            if (k < to) {
                ASSERT_EQ(laptime_gate_count(me), k + 1) << "gate " << k << " not taken";
            }
        }
    }
    std::string fastlap() { return vltest::read_file(h.home_file("hollowmere/fastlap.vldemo")); }
};

TEST_F(TimeTrial, LapsBecomeTheGhostAndOnlyFasterOnesReplaceIt)
{
    h.reset(11, {}, 1, 0, RACE_TIME_TRIAL_LAPS);
    ASSERT_EQ(g_time_trial, 1);
    ASSERT_NE(g_bikes[0], nullptr);
    EXPECT_EQ(g_tick, 38400);
    const int F = g_first_lap_gates, N = g_normal_lap_gates;
    EXPECT_EQ(laptime_gate_count(g_bikes[0]), F - 2 > 0 ? F - 2 : 0);
    // through the lap line: the first lap change (no lap time yet), fastlap made from nothing
    ride_to(F - 1, 5);
    EXPECT_EQ(g_last_lap_ticks, 0);
    EXPECT_NE(fastlap(), "<missing>");
    EXPECT_EQ(laptime_gate_count(g_bikes[0]), F); // the lap line taken again at once
    // a lap of N gates, 200 ticks apart. The lap line is retaken by the lap change after the
    // tick's count advanced, so a lap runs from one tick after the line was crossed.
    const int lap = -1;
    ride_to(F + N - 1, 200);
    EXPECT_EQ(g_last_lap_ticks, N * 200 + lap);
    EXPECT_EQ(g_best_lap_ticks, N * 200 + lap);
    std::string first = fastlap();
    ASSERT_GT(first.size(), 100u);
    // the ghost in slot 1 replays that lap
    ASSERT_NE(g_bikes[1], nullptr);
    EXPECT_EQ(g_bike_kinds[1], RIDER_REMOTE);
    EXPECT_EQ(g_demo_rider_count, 1);
    EXPECT_EQ(laptime_gate_count(g_bikes[1]), F - 1);
    // slower: fastlap stays
    ride_to(F + N - 1, 250);
    EXPECT_EQ(g_last_lap_ticks, N * 250 + lap);
    EXPECT_EQ(g_best_lap_ticks, N * 200 + lap);
    EXPECT_EQ(fastlap(), first);
    // faster: replaced
    ride_to(F + N - 1, 150);
    EXPECT_EQ(g_last_lap_ticks, N * 150 + lap);
    EXPECT_EQ(g_best_lap_ticks, N * 150 + lap);
    EXPECT_NE(fastlap(), first);
}

// The last lap cannot be read whole (a damaged gzip stream in its place): the copy is refused,
// so no half copy becomes the best lap.
TEST_F(TimeTrial, DamagedLastLapNeverBecomesTheBestLap)
{
    std::string dir = h.home_file("hollowmere/");
    vltest::write_file(dir + "lastlap.src", std::string(5000, 'x') + "the last lap");
    ASSERT_EQ(
        system(("gzip -9 -n -c " + dir + "lastlap.src > " + dir + "lastlap.vldemo.gz").c_str()), 0);
    std::string gz = vltest::read_file(dir + "lastlap.vldemo.gz");
    ASSERT_GT(gz.size(), 8u);
    gz[gz.size() - 8] ^= 0x55; // the trailer's CRC-32
    vltest::write_file(dir + "lastlap.vldemo.gz", gz);
    h.reset(11, {}, 0, 0, RACE_TIME_TRIAL_LAPS); // no recording: the damaged file stays
    ride_to(g_first_lap_gates - 1, 5);
    EXPECT_EQ(fastlap(), "<missing>");
}

// Online the standings are refreshed on the ticks that end in 511 (after the increment).
TEST_F(RaceTick, OnlineStandingsRefreshEvery512Ticks)
{
    h.reset(11, {1, 2}, 0, 0, 1);
    g_net_socket = 99;
    g_net_slot = 0;
    g_net_race_slot = 0;
    struct {
        int from, refreshed;
    } cases[] = {{509, 0}, {510, 1}, {511, 0}, {1022, 1}, {1534, 1}, {1535, 0}};
    for (auto c : cases) {
        g_tick = c.from;
        g_standing_count = 0;
        h.ticks(1);
        EXPECT_EQ(g_standing_count != 0, c.refreshed) << "tick " << c.from + 1;
    }
    g_net_socket = -1;
    g_net_slot = g_net_race_slot = NET_SLOT_NONE;
}
