// test_whole_race.cpp -- whole robot races on the generated "hollowmere", headless: the same
// bytes from one seed, a race run to its results, and its demo played back
#include "tests/race/race_harness.h"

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
