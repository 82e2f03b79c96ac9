// test_whole_race.cpp -- whole robot races on the generated "hollowmere", headless: the same
// bytes from one seed, a race run to its results, and its demo played back
#include "tests/race/race_harness.h"
#include "tests/race/state_compare.h"

#include "bike/bike_state.h"
#include "foundation/files/vfile.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

using namespace racetest;

static const int SEC = 128;

// Four robots from the seed, recorded, 20 s past the drop: the demo's bytes.
static std::string robot_demo(uint32_t seed)
{
    RaceHarness h;
    if (!h.start_up()) return "no start";
    h.reset(seed, {2, 2, 2, 2}, 1, 0, 1);
    h.run_until(g_race_start_tick + 20 * SEC);
    demo_record_stop();
    std::string bytes = vltest::read_file(h.home_file("demos/default.vldemo"));
    h.shut_down();
    return bytes;
}

TEST(WholeRace, OneSeedGivesTheSameDemoInEveryProcessAndAfterAnotherRace)
{
    g_learn_lines = 0; // a race must not depend on lines the one before it learned
    std::string a = vltest::run_in_child([] { return robot_demo(2024); });
    std::string b = vltest::run_in_child([] { return robot_demo(2024); });
    ASSERT_NE(a, "child failed");
    ASSERT_GT(a.size(), (size_t)(33 * SEC * 4 * BIKE_STATE_BYTES));
    EXPECT_TRUE(a == b) << "two fresh processes differ";
    robot_demo(99);
    std::string c = robot_demo(2024);
    EXPECT_TRUE(a == c) << "a race after another race differs";
    g_learn_lines = 1;
}
struct GateRecord {
    int slot, gates;
    std::vector<int> ticks;
};

static std::vector<GateRecord> gate_records(void)
{
    std::vector<GateRecord> out;
    for (int i = 0; i < g_standing_count; i++) {
        const Bike *b = g_bikes[g_standings[i].slot];
        GateRecord r{g_standings[i].slot, laptime_gate_count(b), {}};
        for (int k = 0; k < r.gates; k++)
            r.ticks.push_back(laptime_gate_tick(b, k));
        out.push_back(r);
    }
    return out;
}

// Three robots, one lap, recorded: the race ends with results; played back, the demo gives
// the same gates, ticks and order, and every replayed bike re-encodes to its records.
TEST(WholeRace, OneLapRaceEndsWithResultsAndPlaysBack)
{
    g_learn_lines = 0;
    RaceHarness h;
    ASSERT_EQ(h.start_up(), 1);
    h.reset(555, {2, 2, 2}, 1, 0, 1);
    h.run_until(g_race_start_tick + 240 * SEC);
    ASSERT_EQ(g_results_final, 1) << "tick " << g_tick;
    for (int s = 0; s < 3; s++)
        EXPECT_TRUE(g_bikes[s] && g_bikes[s]->finished) << s;
    std::vector<GateRecord> raced = gate_records();
    std::string results = vltest::read_file(h.home_file("results.txt"));
    int rows = 0;
    for (int s = 0; s < 3; s++) {
        std::string row = std::string(4 - strlen(bike_get_number(g_bikes[s])), ' ') +
                          bike_get_number(g_bikes[s]) + " | ";
        size_t at = results.find("\r\n" + row);
        EXPECT_NE(at, std::string::npos) << row;
        rows += at != std::string::npos;
    }
    EXPECT_EQ(rows, 3);
    demo_record_stop();
    std::string demo = vltest::read_file(h.home_file("demos/default.vldemo"));

    // playback: the demo's riders in the slots, its track and start
    h.reset(1, {0, 0, 0}, 0, 0, 1, 1, /*play_demo*/ 1);
    ASSERT_NE(g_demo_play_file, nullptr);
    ASSERT_EQ(g_demo_rider_count, 3);
    const int offset = g_demo_frames_offset;
    int worst = 0, frames = 0;
    while (!g_results_final && g_tick < g_race_start_tick + 240 * SEC) {
        h.ticks(1);
        // the frame of this tick was read last; compare each bike with it
        size_t at = (size_t)offset + (size_t)g_tick * 3 * BIKE_STATE_BYTES;
        if (at + 3 * BIKE_STATE_BYTES > demo.size()) break;
        for (int s = 0; s < 3; s++) {
            uint8_t again[BIKE_STATE_BYTES];
            bike_encode_state(g_bikes[s], again);
            int d = largest_code_difference(again, (const uint8_t *)demo.data() + at +
                                                       (size_t)s * BIKE_STATE_BYTES);
            worst = d > worst ? d : worst;
        }
        frames++;
    }
    EXPECT_GT(frames, 1000);
    EXPECT_LE(worst, 1);
    race_update_standings();
    std::vector<GateRecord> replayed = gate_records();
    ASSERT_EQ(replayed.size(), raced.size());
    // The replay passes a gate a tick after the race at most; a wheel that the race put on a
    // gate's line to within the codec's hundredths of a foot may cross it one tick later again
    // (seen once in this race: a rider picking up after a crash, 0.000 ft on the line).
    int on_the_line = 0;
    for (size_t i = 0; i < raced.size(); i++) {
        EXPECT_EQ(replayed[i].slot, raced[i].slot) << i;
        ASSERT_EQ(replayed[i].gates, raced[i].gates) << i;
        for (int k = 0; k < raced[i].gates; k++) {
            int d = abs(replayed[i].ticks[k] - raced[i].ticks[k]);
            EXPECT_LE(d, 2) << i << " gate " << k;
            on_the_line += d == 2;
        }
    }
    EXPECT_LE(on_the_line, 1);
    h.shut_down();
    g_learn_lines = 1;
}
