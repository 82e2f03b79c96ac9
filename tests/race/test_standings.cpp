// test_standings.cpp -- race order, timed-race laps, penalties, off course, "results.txt"
#include "tests/race/race_test_world.h"

#include <regex>

using namespace racetest;

class Standings : public RaceTestWorld
{
};

TEST_F(Standings, OrderByGatesThenTickThenSlot)
{
    struct Case {
        StandingEntry a, b;
        int sign;
    } cases[] = {
        {{3, 5, 900}, {1, 4, 100}, -1},                                 // more gates first
        {{1, 4, 100}, {3, 5, 900}, 1},  {{3, 5, 800}, {1, 5, 900}, -1}, // then the earlier tick
        {{1, 5, 700}, {3, 5, 700}, -1},                                 // then the lower slot
        {{3, 5, 700}, {1, 5, 700}, 1},  {{2, 5, 700}, {2, 5, 700}, 0},
    };
    for (const Case &c : cases) {
        int r = race_standings_cmp(&c.a, &c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.slot << " vs " << c.b.slot;
    }

    // The live list from slots: 9 leads on gates, 4 and 2 tie on gates and tick (slot order),
    // 6 passed as many gates later.
    Bike *b9 = put_bike(9, RIDER_ROBOT), *b4 = put_bike(4, RIDER_ROBOT);
    Bike *b2 = put_bike(2, RIDER_LOCAL), *b6 = put_bike(6, RIDER_ROBOT);
    ride(b9, 5, 0, 300);
    set_gates(b4, {100, 200, 300, 400});
    set_gates(b2, {90, 210, 300, 400});
    set_gates(b6, {100, 200, 300, 401});
    put_bike(7, RIDER_ROBOT); // no gates: tick 0
    race_update_standings();
    ASSERT_EQ(g_standing_count, 5);
    int order[] = {9, 2, 4, 6, 7};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(g_standings[i].slot, order[i]) << i;
    EXPECT_EQ(g_standings[0].tick, 1500);
    EXPECT_EQ(g_standings[4].tick, 0);
    EXPECT_EQ(g_results_final, 0);
}

TEST_F(Standings, FiveMinuteRaceFixesHalfwayAndFinishLaps)
{
    g_time_limit_ticks = 300 * SEC;
    g_race_laps = 0;
    g_halfway_lap = g_finish_lap = RACE_LAP_UNSET;
    Bike *leader = put_bike(0, RIDER_ROBOT), *other = put_bike(1, RIDER_ROBOT);
    ride(leader, F + N, 0, 15 * SEC); // lap 2 under way
    ride(other, F, 0, 20 * SEC);

    g_tick = 150 * SEC - 1;
    race_update_standings();
    EXPECT_EQ(g_halfway_lap, RACE_LAP_UNSET);
    g_tick = 150 * SEC;
    race_update_standings();
    EXPECT_EQ(g_halfway_lap, 3);
    EXPECT_EQ(g_finish_lap, RACE_LAP_UNSET);

    ride(leader, F + 2 * N, 0, 20 * SEC); // lap 3 under way, its gates before the limit
    g_tick = 300 * SEC;
    race_update_standings();
    EXPECT_EQ(g_halfway_lap, 3);
    EXPECT_EQ(g_finish_lap, 4);
    race_update_standings(); // nobody closed lap 4 before the limit
    EXPECT_EQ(g_finish_lap, 4);
}

// Riders 0 and 1 take 30 s from gate 2 to gate 5 (gates 3 and 4 between); rider 2 misses
// gates 3 and 4 and reaches gate 5 in 10 s: 20 s under the mean, a penalty of 21 s.
TEST_F(Standings, SkippedGatesCostTheTimeGainedPlusOneSecond)
{
    Bike *a = put_bike(0, RIDER_ROBOT), *b = put_bike(1, RIDER_ROBOT);
    Bike *cut = put_bike(2, RIDER_LOCAL);
    set_gates(a, {10 * SEC, 20 * SEC, 30 * SEC, 40 * SEC, 50 * SEC, 60 * SEC});
    set_gates(b, {11 * SEC, 21 * SEC, 31 * SEC, 41 * SEC, 51 * SEC, 61 * SEC});
    set_gates(cut, {10 * SEC, 20 * SEC, 30 * SEC, -1, -1, 40 * SEC});
    race_update_standings();
    EXPECT_EQ(race_mean_section_ticks(2, 5), 30 * SEC);
    EXPECT_EQ(race_course_cut_ticks(cut), 21 * SEC);
    EXPECT_EQ(race_course_cut_ticks(a), 0);
    // A section nobody rode whole: 60 s.
    for (Bike *rider : {a, b, cut})
        set_gates(rider, {10 * SEC, -1, 30 * SEC});
    race_update_standings();
    EXPECT_EQ(race_mean_section_ticks(0, 2), 60 * SEC);
}

TEST_F(Standings, NormalLapSectionsAverageEveryLap)
{
    // Gates 3 -> 4 is the first normal lap's first section, again 7 -> 8.
    Bike *a = put_bike(0, RIDER_ROBOT);
    set_gates(a, {100, 200, 300, 400, 500, 600, 700, 800, 1000});
    race_update_standings();
    EXPECT_EQ(race_mean_section_ticks(3, 4), (100 + 200) / 2);
    EXPECT_EQ(race_mean_section_ticks(7, 8), (100 + 200) / 2);
}

// A penalty longer than the rider's best lap costs a lap; the rest goes onto its time.
TEST_F(Standings, PenaltyLongerThanBestLapCostsALap)
{
    g_finish_lap = 3;
    Bike *a = put_bike(0, RIDER_ROBOT), *cut = put_bike(1, RIDER_LOCAL);
    ride(a, F + 2 * N, 0, 10 * SEC); // gate k at 10 (k + 1) s: gates 2 -> 5 take 30 s
    // misses gates 3 and 4, reaches 5 after 10 s (penalty 21 s); laps 2 and 3 take 18 s each
    set_gates(cut, {10 * SEC, 20 * SEC, 30 * SEC, -1, -1, 40 * SEC, 48 * SEC, 52 * SEC, 56 * SEC,
                    60 * SEC, 66 * SEC});
    a->finished = cut->finished = 1;
    race_update_standings();
    ASSERT_EQ(g_results_final, 1);
    ASSERT_EQ(g_final_standing_count, 2);
    EXPECT_EQ(g_final_standings[0].slot, 0);
    EXPECT_EQ(g_final_standings[0].tick, 110 * SEC);
    const StandingEntry &c = g_final_standings[1];
    EXPECT_EQ(c.slot, 1);
    EXPECT_EQ(c.gates, F + N);         // one lap lost for 18 of the 21 s
    EXPECT_EQ(c.tick, (66 + 3) * SEC); // the other 3 s on its time
}

TEST_F(Standings, OffCourseAfterScaledSplitPlusBias)
{
    Bike *ahead = put_bike(0, RIDER_ROBOT), *behind = put_bike(1, RIDER_ROBOT);
    set_gates(ahead, {10 * SEC, 20 * SEC, 21 * SEC}); // took 1 s from gate 1 to gate 2
    set_gates(behind, {12 * SEC, 25 * SEC});
    race_update_standings();
    struct {
        int since, overdue;
    } cases[] = {{11, 0}, {12, 1}, {9, 0}};
    for (auto c : cases) {
        g_tick = 25 * SEC + c.since * SEC;
        EXPECT_EQ(race_bike_is_overdue(behind), c.overdue) << c.since << " s";
    }
    // 12 >= 1 x 1.5 + 10, not under a scale of 2.5
    g_off_course_scale = 2.5f;
    g_tick = 37 * SEC;
    EXPECT_EQ(race_bike_is_overdue(behind), 0);
    g_off_course_scale = 1.5f;
    // finished riders are off course once the bias has passed
    behind->finished = 1;
    EXPECT_EQ(race_bike_is_overdue(behind), 1);
    behind->finished = 0;
    // the leader is never behind anybody
    g_tick = 200 * SEC;
    EXPECT_EQ(race_bike_is_overdue(ahead), 0);
}

TEST_F(Standings, EmptyListNeverEndsARace)
{
    race_update_standings();
    EXPECT_EQ(g_standing_count, 0);
    EXPECT_EQ(g_results_final, 0);
}

TEST_F(Standings, RaceEndsWhenEveryoneFinishedAndLeaderHookFollows)
{
    g_finish_lap = 1;
    Bike *a = put_bike(3, RIDER_ROBOT), *b = put_bike(5, RIDER_LOCAL);
    ride(a, F, 0, 10 * SEC);
    ride(b, F - 1, 0, 12 * SEC);
    race_update_standings();
    const Bike *leader = nullptr;
    int gates = 0;
    ASSERT_TRUE(g_lap_hooks.leader(&leader, &gates));
    EXPECT_EQ(leader, a);
    EXPECT_EQ(gates, F);
    EXPECT_EQ(g_results_final, 0); // b has not crossed the line
    ride(b, F, 0, 12 * SEC);
    race_update_standings();
    EXPECT_EQ(g_results_final, 1);
    EXPECT_NE(vltest::read_file(home_file("results.txt")), "<missing>");
}

// A scripted classification: rider 12 clean, rider 30 missed gate 4 but rode it slowly (no
// penalty), rider 5 cut gates 3-4 (penalised 21 s), rider 40 not finished. The last gates of
// riders 12 and 30 fall 1 and 7 ticks after a whole second (7.8 and 54.7 ms): the table's
// milliseconds are truncated (.007, .054), the gate list's "%8.3f" rounds (.008, .055).
TEST_F(Standings, ResultsFileMatchesHandWrittenFixture)
{
    g_race_start_tick = 14 * SEC;
    g_race_laps = g_finish_lap = 2;
    g_track_folder = "hollowmere";
    Bike *clean = put_bike(0, RIDER_ROBOT, "12", "kx125");
    Bike *missed = put_bike(1, RIDER_ROBOT, "30", "crf250(2009)");
    Bike *cut = put_bike(2, RIDER_LOCAL, "5", "yz125");
    Bike *out = put_bike(3, RIDER_ROBOT, "40", "rm125");
    const int s = 14 * SEC;
    set_gates(clean, {s + 10 * SEC, s + 20 * SEC, s + 30 * SEC, s + 40 * SEC, s + 50 * SEC,
                      s + 60 * SEC, s + 70 * SEC + 1});
    set_gates(missed, {s + 11 * SEC, s + 21 * SEC, s + 31 * SEC, s + 41 * SEC, -1, s + 75 * SEC,
                       s + 86 * SEC + 7});
    set_gates(cut,
              {s + 12 * SEC, s + 22 * SEC, s + 32 * SEC, -1, -1, s + 42 * SEC, s + 55 * SEC + 64});
    set_gates(out, {s + 15 * SEC, s + 30 * SEC});
    clean->finished = missed->finished = cut->finished = 1;
    race_update_standings(); // the live list the penalties average over
    g_final_standing_count = 0;
    for (int slot : {0, 1, 2, 3}) {
        const Bike *b = g_bikes[slot];
        g_final_standings[g_final_standing_count++] = {slot, laptime_gate_count(b),
                                                       laptime_gate_tick(b, b->gates_passed - 1)};
    }
    EXPECT_EQ(race_course_cut_ticks(missed), 0);
    EXPECT_EQ(race_course_cut_ticks(cut), 21 * SEC);
    g_final_standings[2].tick += 21 * SEC;
    heapsort_records(g_final_standings, g_final_standing_count, (int)sizeof(StandingEntry),
                     race_standings_cmp);
    ASSERT_EQ(race_write_results(), 1);
    std::string got = vltest::read_file(home_file("results.txt"));
    got = std::regex_replace(got, std::regex("Date=[0-9]+"), "Date=MASKED");
    std::string want =
        vltest::read_file(std::string(VL_SOURCE_DIR) + "/tests/fixtures/race/results.txt");
    EXPECT_EQ(got, want);
}
