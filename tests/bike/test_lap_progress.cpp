// test_lap_progress.cpp -- laps, lap times, the finishing rule and segments over scripted races
#include "bike/lap_progress.h"

#include "foundation/util.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

struct BikeFree {
    void operator()(Bike *b) const
    {
        grow_array_free(&b->gate_ticks);
        delete b;
    }
};
using BikePtr = std::unique_ptr<Bike, BikeFree>;

BikePtr new_bike()
{
    BikePtr b(new Bike{});
    grow_array_init(&b->gate_ticks, sizeof(int));
    return b;
}

// The leader the race would report: set by each test.
const Bike *s_leader;
int s_leader_gates;
int leader_hook(const Bike **bike, int *gates)
{
    if (!s_leader) return 0;
    *bike = s_leader;
    *gates = s_leader_gates;
    return 1;
}

// Installs a lap layout (first lap, then normal lap) and restores the track's afterwards.
class LapLayout : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        saved_count = g_checkpoint_count;
        saved_gates = g_lap_gates;
        saved_n1 = g_first_lap_gates;
        saved_n2 = g_normal_lap_gates;
        saved_t1 = g_first_lap_timed;
        saved_t2 = g_normal_lap_timed;
        saved_hooks = g_lap_hooks;
        g_lap_hooks.leader = leader_hook;
        s_leader = nullptr;
        g_race_start_tick = 0;
        g_finish_lap = 0;
    }
    void TearDown() override
    {
        g_checkpoint_count = saved_count;
        g_lap_gates = saved_gates;
        g_first_lap_gates = saved_n1;
        g_normal_lap_gates = saved_n2;
        g_first_lap_timed = saved_t1;
        g_normal_lap_timed = saved_t2;
        g_lap_hooks = saved_hooks;
    }
    void layout(const std::vector<int> &first, const std::vector<int> &normal)
    {
        entries = first;
        entries.insert(entries.end(), normal.begin(), normal.end());
        g_lap_gates = entries.empty() ? nullptr : entries.data();
        g_first_lap_gates = (int)first.size();
        g_normal_lap_gates = (int)normal.size();
        g_first_lap_timed = g_normal_lap_timed = 0;
        for (int e : first)
            g_first_lap_timed += e < LAP_GATE_UNTIMED;
        for (int e : normal)
            g_normal_lap_timed += e < LAP_GATE_UNTIMED;
        g_checkpoint_count = 8;
    }
    // One more gate passed at tick, recorded as the line learning records it.
    static void pass(Bike *b, int tick)
    {
        laptime_set_gate_tick(b, b->gates_passed, tick);
        b->gates_passed++;
    }

    std::vector<int> entries;
    int saved_count = 0, *saved_gates = nullptr;
    int saved_n1 = 0, saved_n2 = 0, saved_t1 = 0, saved_t2 = 0;
    LapHooks saved_hooks{};
};

TEST_F(LapLayout, CompletedLapsAndGateInLap)
{
    layout({0, 1, 2, 3, 4}, {5, 6, 7, 4});
    BikePtr b = new_bike();
    const struct {
        int gates, laps, in_lap;
    } rows[] = {{0, 0, 0}, {4, 0, 4}, {5, 1, 1}, {8, 1, 4}, {9, 2, 1}, {12, 2, 4}, {13, 3, 1}};
    for (const auto &r : rows) {
        b->gates_passed = r.gates;
        EXPECT_EQ(laptime_lap_and_gate(b.get()), r.laps) << r.gates;
        EXPECT_EQ(laptime_gate_in_lap(b.get()), r.in_lap) << r.gates;
    }
}

TEST_F(LapLayout, LayoutWithoutGatesCompletesNothing)
{
    BikePtr b = new_bike();
    b->gates_passed = 7;
    laptime_set_gate_tick(b.get(), 6, 700);
    // A layout whose normal lap is empty must not divide by its length.
    layout({0, 1, 2}, {});
    EXPECT_EQ(laptime_lap_and_gate(b.get()), 0);
    EXPECT_EQ(laptime_gate_in_lap(b.get()), 0);
    EXPECT_EQ(laptime_lap_time(b.get(), -1), 0.0f);
    EXPECT_EQ(autopilot_segment_index(7), 0);
    s_leader = b.get();
    s_leader_gates = 7;
    EXPECT_EQ(laptime_update_finished(b.get()), 0);
    layout({}, {});
    g_checkpoint_count = 0;
    EXPECT_EQ(laptime_lap_and_gate(b.get()), 0);
    EXPECT_EQ(autopilot_segment_index(3), 0);
}

TEST_F(LapLayout, GateTicksGrowWithUnknownsAndAreCut)
{
    BikePtr b = new_bike();
    for (int i = 0; i < 3; i++)
        laptime_set_gate_tick(b.get(), i, 100 + i);
    laptime_set_gate_tick(b.get(), 10, 555);
    EXPECT_EQ(b->gate_ticks.count, 11);
    for (int i = 3; i < 10; i++)
        EXPECT_EQ(laptime_gate_tick(b.get(), i), -1) << i;
    EXPECT_EQ(laptime_gate_tick(b.get(), 10), 555);
    EXPECT_EQ(laptime_gate_tick(b.get(), 11), -1);
    EXPECT_EQ(laptime_gate_tick(b.get(), -1), -1);

    // Indices no race reaches are refused rather than grown to.
    laptime_set_gate_tick(b.get(), -5, 1);
    laptime_set_gate_tick(b.get(), LAPTIME_MAX_GATES, 1);
    laptime_set_gate_tick(b.get(), 0x7fffffff, 1);
    EXPECT_EQ(b->gate_ticks.count, 11);

    b->gates_passed = 7;
    b->finished = 1;
    b->mishap = 1;
    laptime_set_gate_count(b.get(), 2);
    EXPECT_EQ(b->gates_passed, 2);
    EXPECT_EQ(b->gate_ticks.count, 2);
    EXPECT_EQ(laptime_gate_tick(b.get(), 1), 101);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->mishap, 0);
    // Raising the count keeps the finished flag.
    b->finished = 1;
    laptime_set_gate_count(b.get(), 4);
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(b->gate_ticks.count, 2);
}

// Lap times over a race in which passing 4 (the first lap line) was missed.
TEST_F(LapLayout, LapTimesAroundAMissedGate)
{
    layout({0, 1, 2, 3, 4}, {5, 6, 7, 4});
    g_race_start_tick = 1000;
    BikePtr b = new_bike();
    const int ticks[] = {1100, 1200, 1300, 1400, -1,   1600, 1700,
                         1800, 1900, 2000, 2100, 2200, 2350, 2400};
    for (int t : ticks)
        pass(b.get(), t);
    ASSERT_EQ(laptime_lap_and_gate(b.get()), 3);
    const struct {
        int lap;
        float seconds;
    } rows[] = {
        {1, 0}, // ends at the missed passing
        {2, 0}, // starts there
        {3, (2350 - 1900) / 128.0f},
        {-1, (2350 - 1900) / 128.0f}, // the last completed lap
        {4, 0},                       // not complete
        {0, 0},
    };
    for (const auto &r : rows)
        EXPECT_FLOAT_EQ(laptime_lap_time(b.get(), r.lap), r.seconds) << r.lap;

    // The first lap runs from the gate drop.
    laptime_set_gate_tick(b.get(), 4, 1500);
    EXPECT_FLOAT_EQ(laptime_lap_time(b.get(), 1), 500 / 128.0f);
    EXPECT_FLOAT_EQ(laptime_lap_time(b.get(), 2), 400 / 128.0f);

    // g = 9 with laps of 5 then 4: two complete laps, lap 3 is not one of them.
    laptime_set_gate_count(b.get(), 9);
    EXPECT_EQ(laptime_lap_time(b.get(), 3), 0.0f);
    EXPECT_FLOAT_EQ(laptime_lap_time(b.get(), -1), (1900 - 1500) / 128.0f);
}

// A two-lap race: the leader closes lap 2 at passing 8; a lapped rider finishes at the next lap
// line it crosses after that, not at the one it crossed before.
TEST_F(LapLayout, FinishAfterTheLeader)
{
    layout({0, 1, 2, 3, 4}, {5, 6, 7, 4});
    g_finish_lap = 2;
    BikePtr leader = new_bike(), lapped = new_bike(), close = new_bike();
    s_leader = leader.get();

    for (int k = 0; k < 9; k++)
        pass(leader.get(), 100 * (k + 1)); // passing 8 at tick 900
    for (int k = 0; k < 6; k++)
        pass(lapped.get(), 150 * (k + 1)); // passing 4 (lap 1) at tick 750
    for (int k = 0; k < 9; k++)
        pass(close.get(), 100 * (k + 1) + (k == 8 ? 0 : 1)); // passing 8 at the same tick

    // Standings that still list the leader on passing 8 do not finish anyone.
    s_leader_gates = 8;
    EXPECT_EQ(laptime_update_finished(leader.get()), 0);
    s_leader_gates = 9;
    EXPECT_EQ(laptime_update_finished(leader.get()), 1);
    EXPECT_EQ(laptime_update_finished(close.get()), 1) << "same tick counts as after";
    EXPECT_EQ(laptime_update_finished(lapped.get()), 0);

    pass(lapped.get(), 1050); // passings 6, 7: no lap line
    pass(lapped.get(), 1200);
    EXPECT_EQ(laptime_update_finished(lapped.get()), 0);
    pass(lapped.get(), 1350); // passing 8 closes its second lap after the leader's finish
    EXPECT_EQ(laptime_update_finished(lapped.get()), 1);
    EXPECT_EQ(lapped->finished, 1);

    // A correction that lowers the count takes the finish back.
    laptime_set_gate_count(lapped.get(), 8);
    EXPECT_EQ(lapped->finished, 0);

    // Without standings nobody finishes; a finished bike stays finished.
    s_leader = nullptr;
    EXPECT_EQ(laptime_update_finished(lapped.get()), 0);
    EXPECT_EQ(laptime_update_finished(leader.get()), 1);
}

TEST_F(LapLayout, LeaderTickUnknownDoesNotFinish)
{
    layout({0, 1, 2, 3, 4}, {5, 6, 7, 4});
    g_finish_lap = 2;
    BikePtr leader = new_bike();
    for (int k = 0; k < 10; k++)
        pass(leader.get(), k == 8 ? -1 : 100 * (k + 1));
    s_leader = leader.get();
    s_leader_gates = 10;
    EXPECT_EQ(laptime_update_finished(leader.get()), 0);
}

// An untimed entry is passed but starts no racing-line segment.
TEST_F(LapLayout, SegmentsSkipUntimedEntries)
{
    layout({3, LAP_GATE_UNTIMED + 1, 5}, {2, 4});
    ASSERT_EQ(g_first_lap_timed, 2);
    const int expect[][2] = {{-3, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2},
                             {4, 3},  {5, 4}, {6, 5}, {7, 6}};
    for (const auto &r : expect)
        EXPECT_EQ(autopilot_segment_index(r[0]), r[1]) << r[0];

    layout({0, 1, 2}, {3, LAP_GATE_UNTIMED + 4, 5});
    ASSERT_EQ(g_normal_lap_timed, 2);
    const int normal[][2] = {{3, 3}, {4, 4}, {5, 4}, {6, 5}, {7, 6}, {8, 6}, {9, 7}};
    for (const auto &r : normal)
        EXPECT_EQ(autopilot_segment_index(r[0]), r[1]) << r[0];
}

} // namespace
