// test_robot_race.cpp -- robots race the generated hollowmere on its learned lines; the lines
#include "tests/robot/robot_race_fixture.h"

#include "bike/bike_state.h"
#include "foundation/files/vfile.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program; the generator test passes it on so that
// the tool inherits this environment.
extern char **environ;

namespace
{

using robotrace::RobotRace;

// At 128 ticks a second this is 42240 ticks, or 330 s. Tests with more laps, more robots or a
// disturbance add their own allowance.
const int kTwoLapCap = 330 * 128; // ticks: two laps take about 200 s

TEST(RobotRace, EachPersonalityLapsTheAmateurLinesNearTheirOwnPace)
{
    for (const char *who : {"pell", "quillet", "dorn", "tester"}) {
        RobotRace race(1);
        ASSERT_TRUE(race.loaded);
        int own = robotrace::lines_own_lap_ticks();
        Bike *b = race.add_robot(9, who);
        race.start(1234, 2);
        EXPECT_TRUE(race.run_to_finish(kTwoLapCap)) << who;
        EXPECT_EQ(laptime_lap_and_gate(b), 2) << who;
        // Lap 2 is measured because lap 1 includes the start from the drop. If the lines' own lap
        // were 12800 ticks, or 100 s, the robot would have to stay under 130 s.
        float lap = laptime_lap_time(b, 2);
        EXPECT_GT(lap, 0) << who;
        EXPECT_LT(lap, 1.3f * own * g_timestep) << who << ": lines' own lap " << own * g_timestep;
    }
}

// Compared on the best of the normal laps of two races each, so that a slip does not decide.
TEST(RobotRace, AnExpertLapsFasterThanANovice)
{
    // t[0] is the novice's best and t[1] the expert's. If neither gets a valid lap time, both stay
    // at 1e9 and the strict comparison at the end fails.
    float t[2] = {1e9f, 1e9f};
    for (int k = 0; k < 2; k++)
        for (uint32_t seed : {99u, 7u}) {
            RobotRace race(k == 0 ? 0 : 2);
            ASSERT_TRUE(race.loaded);
            Bike *b = race.add_robot(9, "pell");
            race.start(seed, 3);
            ASSERT_TRUE(race.run_to_finish(kTwoLapCap + 150 * 128));
            // Laps without a positive time are left out, as they would otherwise win the minimum.
            // With two seeds, up to four laps count for each skill.
            for (int lap : {2, 3})
                if (laptime_lap_time(b, lap) > 0) t[k] = std::min(t[k], laptime_lap_time(b, lap));
        }
    EXPECT_LT(t[1], t[0]) << "expert " << t[1] << " s, novice " << t[0] << " s";
}

TEST(RobotRace, APackOfEightAllFinish)
{
    RobotRace race(1);
    ASSERT_TRUE(race.loaded);
    const char *who[4] = {"pell", "quillet", "dorn", "tester"};
    // Each of the four personalities rides twice, in slots s and s + 4.
    for (int s = 0; s < 8; s++)
        race.add_robot(s, who[s % 4]);
    race.start(5, 2);
    EXPECT_TRUE(race.run_to_finish(kTwoLapCap + 60 * 128));
    for (Bike *b : race.bikes)
        EXPECT_TRUE(b->finished) << b->slot << " passed " << b->gates_passed;
}

// The states of every robot at every tick of the first 40 s after the drop, as bytes.
std::string pack_states(uint32_t seed)
{
    RobotRace race(1);
    // A fatal gtest assertion needs a function returning void, so a failed load is reported as an
    // empty string, which the caller checks for.
    if (!race.loaded) return "";
    const char *who[4] = {"pell", "quillet", "dorn", "tester"};
    for (int s = 0; s < 8; s++)
        race.add_robot(s, who[s % 4]);
    race.start(seed, 2);
    std::string out;
    while (g_tick < robotrace::kStartTick + 40 * 128) {
        race.tick();
        for (Bike *b : race.bikes) {
            uint8_t st[BIKE_STATE_BYTES];
            // The encoded state is compared rather than the Bike itself, whose ODE body handles
            // are pointers and may differ between two equal races.
            bike_encode_state(b, st);
            out.append((const char *)st, sizeof st);
        }
    }
    return out;
}

TEST(RobotRace, TheSameSeedGivesTheSameStatesEveryTick)
{
    // Both races run one after the other in the same process, so state left over from the first
    // would also show up as a difference.
    std::string a = pack_states(42), b = pack_states(42);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    size_t first = 0;
    while (first < a.size() && a[first] == b[first])
        first++;
    // One tick adds eight states, so the division turns a byte offset into a tick counted from the
    // start of the recording. If a state took 50 bytes, byte 1000 would fall in tick 2.
    EXPECT_EQ(first, a.size()) << "first difference at tick " << first / (8 * BIKE_STATE_BYTES);
    EXPECT_NE(pack_states(43), a); // the seed reaches the starts
}

TEST(RobotRace, KnockedOffItsLineItRejoinsAndFinishes)
{
    RobotRace race(1);
    ASSERT_TRUE(race.loaded);
    Bike *b = race.add_robot(9, "pell");
    race.start(7, 2);
    while (g_tick < robotrace::kStartTick + 60 * 128)
        race.tick();
    ASSERT_FALSE(b->finished);
    // 30 ft to its side, at rest.
    const dReal *x = dBodyGetRotation(b->body[BIKE_FRAME]);
    // ODE stores the rotation as three rows of four, so elements 0, 4 and 8 are the frame's own x
    // axis in the world. The vertical part is dropped and the rest scaled to unit length, which
    // makes the move level and exactly 30 long.
    float side[3] = {(float)x[0], 0, (float)x[8]};
    float l = sqrtf(side[0] * side[0] + side[2] * side[2]);
    bike_translate(b, 30 * side[0] / l, 0, 30 * side[2] / l);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dBodySetLinearVel(b->body[k], 0, 0, 0);
        dBodySetAngularVel(b->body[k], 0, 0, 0);
    }
    const dReal *p = dBodyGetPosition(b->body[BIKE_FRAME]);
    // p is read after the sideways move, so the height is that of the new place. With ground at 10
    // and the frame at 9, the lift is 3.5 and the frame ends 2.5 above the ground; without it a
    // slope could leave the bike buried.
    bike_translate(b, 0,
                   terrain_height_at(g_terrain, (float)p[0], (float)p[2]) + 2.5f - (float)p[1], 0);
    EXPECT_TRUE(race.run_to_finish(kTwoLapCap + 60 * 128));
    EXPECT_EQ(laptime_lap_and_gate(b), 2);
}

// ---- the generated files ----

TEST(GeneratedLinesFiles, EverySegmentHasLinesOnDirtAndTheNormalLapCloses)
{
    for (int skill = 0; skill < LINES_SKILLS; skill++) {
        RobotRace race(skill);
        ASSERT_TRUE(race.loaded);
        ASSERT_EQ(g_line_segments, 38);
        std::string head = vltest::read_file(VL_BINARY_DIR "/bin/hollowmere/" +
                                             std::string(g_lines_file_names[skill]))
                               .substr(0, 8);
        EXPECT_EQ(head, "ct03 38\n");
        for (int S = 0; S < g_line_segments; S++) {
            const LineSlot *slots = autopilot_segment_slots(S);
            int lines = 0;
            for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
                // Empty slots are skipped rather than ending the loop, so the check does not rely
                // on the lines being packed at the front.
                if (slots[i].point_count == 0) continue;
                lines++;
                for (int j = 0; j < slots[i].point_count; j++) {
                    const LinePoint &p = slots[i].points[j];
                    ASSERT_NE(terrain_tile_at(g_terrain, p.x, p.z), 1)
                        << g_lines_file_names[skill] << " segment " << S << " point " << j;
                }
            }
            EXPECT_GT(lines, 0) << g_lines_file_names[skill] << " segment " << S;
        }
        static int D[LINE_SLOTS_PER_SEGMENT][LINE_SLOTS_PER_SEGMENT];
        unsigned char *choices = autopilot_choice_tables_new(g_normal_lap_timed);
        autopilot_transition_costs(choices, D, g_first_lap_timed, g_normal_lap_timed, 0);
        free(choices);
        int best = LINE_NO_CHAIN;
        // A diagonal entry is a lap that ends on the line slot it began on, so it can be repeated
        // lap after lap. One reachable entry is enough; if there is none, best stays at
        // LINE_NO_CHAIN.
        for (int r = 0; r < LINE_SLOTS_PER_SEGMENT; r++)
            best = std::min(best, D[r][r]);
        EXPECT_LT(best, LINE_NO_CHAIN) << g_lines_file_names[skill];
    }
}

// The generator run again on a copy of the data gives the same bytes as the build's run.
TEST(GeneratedLinesFiles, TwoRunsGiveTheSameFiles)
{
#ifdef VL_LINES_COPIED
    GTEST_SKIP() << "this build took its racing lines from another build";
#endif
    vltest::TempDir dir("vl_mklines");
    std::string bin = VL_BINARY_DIR "/bin/", out = dir.path + "/";
    std::error_code ec;
    std::filesystem::copy_file(bin + "zzzz.saf", out + "zzzz.saf", ec);
    ASSERT_FALSE(ec);
    std::filesystem::copy(bin + "hollowmere", out + "hollowmere", ec);
    ASSERT_FALSE(ec);
    // The copied lines files are removed first; otherwise a tool that wrote nothing would pass by
    // comparing the build's files with their own copies.
    for (int k = 0; k < LINES_SKILLS; k++)
        std::filesystem::remove(out + "hollowmere/" + g_lines_file_names[k], ec);
    std::string tool = bin + "mklines";
    char *argv[] = {(char *)tool.c_str(), (char *)out.c_str(), nullptr};
    pid_t pid;
    // posix_spawn returns the error number itself, with 0 for success. argv points into tool and
    // out, which must stay unchanged until the call.
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int k = 0; k < LINES_SKILLS; k++) {
        std::string name = std::string("hollowmere/") + g_lines_file_names[k];
        std::string a = vltest::read_file(bin + name), b = vltest::read_file(out + name);
        // Two empty strings would compare equal, so a minimum size is required as well.
        EXPECT_GT(a.size(), 1000u) << name;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
        EXPECT_TRUE(a == b) << name;
    }
}

} // namespace
