// test_race_reset.cpp -- the reset on the generated "hollowmere": roster order, start time,
// line-ups, the grid, line pruning, the bike setup
#include "bike/start_grid.h"
#include "tests/race/race_harness.h"
#include "tests/bike/bike_test_world.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <map>
#include <numeric>
#include <random>
#include <set>

using namespace racetest;

class RaceReset : public ::testing::Test
{
  protected:
    RaceHarness h;
    void SetUp() override
    {
        g_learn_lines = 0; // nothing written into the shared game data's lines
        ASSERT_EQ(h.start_up(), 1);
    }
    void TearDown() override
    {
        h.shut_down();
        g_learn_lines = 1;
    }
    static std::vector<float> frame_xz(int slot)
    {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(g_bikes[slot]));
        return {(float)p[0], (float)p[2]};
    }
    static int bikes_built()
    {
        int n = 0;
        for (Bike *b : g_bikes)
            n += b != nullptr;
        return n;
    }
};

TEST_F(RaceReset, RobotsTakeTheShuffledRosterAndTheStartTheNextDraw)
{
    for (uint32_t seed : {1u, 12345u, 4000000000u}) {
        h.reset(seed, {2, 2, 2, 2}, 0, 0, 1);
        ASSERT_STREQ(g_track_folder, "hollowmere");
        std::mt19937 mt(seed);
        int order[ROBOT_ROSTER_SIZE];
        std::iota(order, order + ROBOT_ROSTER_SIZE, 0);
        for (int i = ROBOT_ROSTER_SIZE - 1; i >= 1; i--)
            std::swap(order[i], order[(mt() >> 16) % (uint32_t)i]);
        uint32_t r = mt() & 0x7fffffff;
        EXPECT_EQ(g_race_start_tick, (int)((13 + 2.0 * r / 2147483648.0) * 128)) << seed;
        EXPECT_GE(g_race_start_tick, 13 * 128);
        EXPECT_LT(g_race_start_tick, 15 * 128);
        for (int s = 0; s < 4; s++) {
            ASSERT_NE(g_bikes[s], nullptr);
            EXPECT_EQ(g_bike_kinds[s], RIDER_ROBOT);
            EXPECT_STREQ(bike_get_number(g_bikes[s]), g_robot_roster[order[s]].number) << seed;
            EXPECT_STREQ(bike_get_model_name(g_bikes[s]),
                         race_bike_alias(g_robot_roster[order[s]].bike));
        }
        EXPECT_EQ(bikes_built(), 4);
        EXPECT_EQ(g_tick, 0);
        EXPECT_EQ(g_start_board_tick, 640);
        EXPECT_EQ(g_view_slot, 0);
        EXPECT_EQ(g_standing_count, 4);
        EXPECT_EQ(g_results_final, 0);
        EXPECT_EQ(g_finish_lap, 1);
        EXPECT_EQ(g_halfway_lap, 1);
    }
}

TEST_F(RaceReset, LineUps)
{
    // two 1s: the first is the player and viewed, the second a demo rider's place (no demo)
    h.reset(7, {2, 1, 1}, 0, 0, 2);
    EXPECT_EQ(g_bike_kinds[1], RIDER_LOCAL);
    EXPECT_EQ(g_view_slot, 1);
    EXPECT_STREQ(bike_get_number(g_bikes[1]), "999");
    EXPECT_EQ(g_bikes[2], nullptr);
    EXPECT_EQ(g_bike_kinds[2], RIDER_REMOTE);
    EXPECT_FLOAT_EQ(g_gate_spot[0], (float)dBodyGetPosition(bike_get_frame_body(g_bikes[1]))[0]);

    // "125" for 21 riders: the 20 of the roster, then the next entry anyway
    h.reset(7, std::vector<int>(21, LINEUP_ROBOT_125), 0, 0, 1);
    for (int s = 0; s < 20; s++)
        EXPECT_NE(strstr(bike_get_model_name(g_bikes[s]), "125"), nullptr) << s;
    ASSERT_NE(g_bikes[20], nullptr);
    EXPECT_EQ(strstr(bike_get_model_name(g_bikes[20]), "125"), nullptr);

    // "250" for 61 riders: 60 of them, then a 125
    h.reset(8, std::vector<int>(61, LINEUP_ROBOT_250), 0, 0, 1);
    for (int s = 0; s < 60; s++)
        EXPECT_NE(strstr(bike_get_model_name(g_bikes[s]), "250"), nullptr) << s;
    EXPECT_NE(strstr(bike_get_model_name(g_bikes[60]), "125"), nullptr);

    // by roster number, in slot order; an unknown number takes the next entry
    h.reset(9, {LINEUP_NUMBERED + 55, LINEUP_NUMBERED + 20, LINEUP_NUMBERED + 55, 2}, 0, 0, 1);
    EXPECT_STREQ(bike_get_number(g_bikes[0]), "55");
    EXPECT_STREQ(bike_get_number(g_bikes[1]), "20");
    EXPECT_STRNE(bike_get_number(g_bikes[2]), "55"); // entry 55 is taken
    std::set<std::string> four;
    for (int s = 0; s < 4; s++)
        four.insert(bike_get_number(g_bikes[s]));
    EXPECT_EQ(four.size(), 4u);

    // 6 .. 999: nobody
    h.reset(9, {6, 500, 999, 2}, 0, 0, 1);
    EXPECT_EQ(g_bikes[0], nullptr);
    EXPECT_EQ(g_bikes[1], nullptr);
    EXPECT_EQ(g_bikes[2], nullptr);
    EXPECT_NE(g_bikes[3], nullptr);
    EXPECT_EQ(g_view_slot, 3); // the first non-zero request... has no bike: the leader
    // an all-zero line-up gets one robot in slot 0
    g_view_slot = 42;
    h.reset(9, {0}, 0, 0, 1);
    EXPECT_EQ(bikes_built(), 1);
    EXPECT_EQ(g_bike_kinds[0], RIDER_ROBOT);
    EXPECT_EQ(g_view_slot, 0); // kept at first, then the slot of the first standings entry
}

TEST_F(RaceReset, HundredRobotsFillEightyDistinctEntriesAndNoMore)
{
    h.reset(31, std::vector<int>(100, LINEUP_ROBOT), 0, 0, 1);
    std::set<std::string> numbers;
    for (int s = 0; s < 80; s++) {
        ASSERT_NE(g_bikes[s], nullptr) << s;
        numbers.insert(bike_get_number(g_bikes[s]));
    }
    EXPECT_EQ(numbers.size(), 80u);
    for (int s = 80; s < 100; s++) {
        EXPECT_EQ(g_bikes[s], nullptr) << s;
        EXPECT_EQ(g_bike_kinds[s], RIDER_REMOTE);
    }
}

TEST_F(RaceReset, GridWithSevenGatesAndWithout)
{
    std::vector<int> sixteen(16, LINEUP_ROBOT);
    h.reset(3, sixteen, 0, 0, 1);
    ASSERT_GE(g_start_gates.count, 7);
    int saved = g_start_gates.count;
    g_start_gates.count = 7; // same track: not reloaded, so the reset sees seven gates
    h.reset(3, sixteen, 0, 0, 1);
    float x, z, a;
    start_grid_position(15, &x, &z, &a);
    float a1 = g_start_gates.angle[1];
    EXPECT_FLOAT_EQ(a, a1);
    EXPECT_NEAR(x, g_start_gates.pos[1][0] + 20.625 * sin(a1), 1e-3);
    EXPECT_NEAR(z, g_start_gates.pos[1][2] + 20.625 * cos(a1), 1e-3);
    // the bikes stand as their places do: slot 15 20 ft (two rows) behind slot 1
    std::vector<float> f15 = frame_xz(15), f1 = frame_xz(1);
    EXPECT_NEAR(f15[0] - f1[0], 20 * sin(a1), 2e-3);
    EXPECT_NEAR(f15[1] - f1[1], 20 * cos(a1), 2e-3);

    g_start_gates.count = 0;
    h.reset(3, {2, 2, 2}, 0, 0, 1);
    float half = g_terrain->world_size / 2;
    for (int s = 0; s < 3; s++) {
        start_grid_position(s, &x, &z, &a);
        EXPECT_FLOAT_EQ(x, half + 5 * s);
        EXPECT_FLOAT_EQ(z, half);
        EXPECT_EQ(a, 0);
    }
    std::vector<float> g0 = frame_xz(0), g2 = frame_xz(2);
    EXPECT_NEAR(g2[0] - g0[0], 10, 1e-3);
    EXPECT_NEAR(g2[1] - g0[1], 0, 1e-3);
    g_start_gates.count = saved;
}

TEST_F(RaceReset, BikesStandClearOfTheGroundAndStatuesForgetTheirLastHit)
{
    h.reset(5, {2, 2}, 0, 0, 1);
    for (int i = 0; i < g_statues.count; i++)
        ((TrackStatue *)grow_array_at(&g_statues, i))->last_hit_tick = 500;
    h.reset(5, {2, 2}, 0, 0, 1);
    for (int i = 0; i < g_statues.count; i++)
        EXPECT_EQ(((TrackStatue *)grow_array_at(&g_statues, i))->last_hit_tick, -1) << i;
    for (int s = 0; s < 2; s++) {
        EXPECT_EQ(bike_collide_terrain(g_bikes[s]), 0);
        dJointGroupEmpty(g_contact_group);
        const dReal *p = dBodyGetPosition(bike_get_frame_body(g_bikes[s]));
        EXPECT_LT(p[1] - terrain_height_at(g_terrain, (float)p[0], (float)p[2]), 5);
    }
}

// 44 lines in the first segment: 43 side by side and one across them all. The reset drops the
// crossing one, then the one line learning would give up next.
TEST_F(RaceReset, PruningDropsTheLineCrossingMostAndTheReplacementPick)
{
    g_learn_lines = 1;
    h.reset(5, {2}, 0, 0, 1);
    ASSERT_GT(g_line_segments, 0);
    for (int i = 0; i < g_line_segments * LINE_SLOTS_PER_SEGMENT; i++)
        autopilot_line_slot_reset(&g_line_slots[i]);
    LineSlot *slots = autopilot_segment_slots(0);
    for (int i = 0; i < 44; i++) {
        LineSlot &s = slots[i];
        s.point_count = 4;
        s.points = (LinePoint *)xmalloc(4 * sizeof(LinePoint));
        for (int t = 0; t < 4; t++)
            s.points[t] = i < 43 ? LinePoint{100.0f + 10 * t, 0, 100.0f + 3 * i, 40, 0}
                                 : LinePoint{95.0f + 15 * t, 0, 90.0f + 50 * t, 40, 0};
        s.seg_ticks = 400 + 7 * i;
        s.span_ticks = 800 + 11 * (i % 13);
        s.best_seg_ticks = s.best_span_ticks = LINE_TIME_NONE;
    }
    // what the reset must find: without the crossing line, the slot to give up
    std::vector<LineSlot> copy(slots, slots + LINE_SLOTS_PER_SEGMENT);
    copy[43].point_count = 0;
    int pick = autopilot_slot_to_replace(copy.data());
    ASSERT_GE(pick, 0);
    ASSERT_LT(pick, 43);
    // the reset saves these lines under the race's skill, reads them back and prunes
    h.reset(5, {2}, 0, 0, 1);
    slots = autopilot_segment_slots(0);
    for (int i = 0; i < LINE_SLOTS_PER_SEGMENT; i++) {
        int empty = i == 43 || i == pick || i == 44;
        EXPECT_EQ(slots[i].point_count == 0, empty) << i;
    }
    g_learn_lines = 0;
    h.shut_down(); // the lines file lives in the throw-away home
}

static std::map<std::string, double> s_settings;
static int setting_hook(const char *name, double *value)
{
    auto it = s_settings.find(name);
    if (it == s_settings.end()) return 0;
    *value = it->second;
    return 1;
}

TEST_F(RaceReset, BikeSetupFromTheSettings)
{
    h.reset(5, {1}, 0, 0, 1);
    Bike *bike = g_bikes[0];
    ASSERT_NE(bike, nullptr);
    s_settings = {
        {"Leveling", 33},
        {"Roll Limit Angle", 30},
        {"Restricted Lock Angle", 4},
        {"Max Dab Speed (MPH)", 15},
        {"Stop Wheelies", 1},
        {"Front Brake", 0},
        {"Arcade Physics", 1},
        {"Fork Compression Damping", 75},
        {"Fork Rebound Damping", 50},
        {"Fork Spring Rate", 20},
        {"Fork Preload", 40},
        {"Fork Oil Level", 60},
        {"Rider Vertical Spring", 30},
        {"Rider Forward Spring", 70},
    };
    g_race_hooks.setting = setting_hook;
    race_apply_bike_setup(bike);
    EXPECT_FLOAT_EQ(bike_get_leveling(bike), 33);
    EXPECT_FLOAT_EQ(bike_get_roll_limit_angle(bike), (float)(30 * M_PI / 180));
    EXPECT_FLOAT_EQ(bike->handling.restricted_lock, (float)(4 * M_PI / 180));
    EXPECT_FLOAT_EQ(bike->handling.max_dab_speed, 22.0f); // 15 mph
    EXPECT_EQ(bike_get_stop_wheelies(bike), 3);           // "Yes"
    EXPECT_EQ(bike_get_front_antilock(bike), 0);
    EXPECT_EQ(bike_get_arcade(bike), 1);
    EXPECT_FLOAT_EQ(bike->fork_compression, (float)(bike->def.fork_compression * pow(2, 0.5)));
    EXPECT_FLOAT_EQ(bike->fork_rebound, bike->def.fork_rebound);
    EXPECT_FLOAT_EQ(bike->rider_vertical_spring, 0.3f);
    EXPECT_FLOAT_EQ(bike->rider_forward_spring, 0.7f);
    // "Front Only", and arcade refused by the server
    s_settings["Stop Wheelies"] = 2;
    g_net_no_arcade = 1;
    race_apply_bike_setup(bike);
    EXPECT_EQ(bike_get_stop_wheelies(bike), 2);
    EXPECT_EQ(bike_get_arcade(bike), 0);
    g_net_no_arcade = 0;
    // an unknown setting leaves its setter alone
    s_settings.clear();
    bike_set_leveling(bike, 12);
    race_apply_bike_setup(bike);
    EXPECT_FLOAT_EQ(bike_get_leveling(bike), 12);
    g_race_hooks.setting = nullptr;
}

// ---- placing a bike where the lift has trouble ----

class Placement : public bikefx::BikeTestWorld
{
  protected:
    // Joints on the bike's bodies: its own six plus whatever contacts were left in the group.
    static int joints_on(Bike *b)
    {
        int n = 0;
        for (dBodyID body : b->body)
            if (body) n += dBodyGetNumJoints(body);
        return n;
    }
};

// Ground near 1e8 ft, where a float quarter-foot step is lost (the float step there is 8 ft),
// and a field whose recorded top lies below its ground, so the bike touches at every height
// of its lift: both end, the bike stands on or above its top, and no contact joint stays.
TEST_F(Placement, TheLiftEndsAtItsTopAndLeavesNoContacts)
{
    struct Case {
        float ground;
        float recorded_top; // NAN: the field's own
        bool clear;         // the bike ends up touching no ground
    } cases[] = {
        {0, NAN, true},
        {1e8f, NAN, false}, // float contacts there are 8 ft coarse: only the bound matters
        {30, -100, false},
        {-5e4f, NAN, true},
    };
    for (const Case &c : cases) {
        use_field(bikefx::flat_field(c.ground));
        if (!isnan(c.recorded_top)) g_terrain->max_height = c.recorded_top;
        Bike *b = add_bike("crf450(2011)", 64, 64, 0.5f);
        int own = joints_on(b);
        start_grid_place_bike(b, 64, 64, 0.5f);
        EXPECT_EQ(joints_on(b), own) << c.ground;
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        ASSERT_TRUE(isfinite(p[1])) << c.ground;
        double top = (double)g_terrain->max_height + 20;
        EXPECT_LE(p[1], fmax(top, (double)c.ground) + 10) << c.ground;
        if (c.clear) {
            EXPECT_EQ(bike_collide_terrain(b), 0) << c.ground;
            dJointGroupEmpty(g_contact_group);
            EXPECT_LT(p[1] - c.ground, 5) << c.ground;
        } else {
            EXPECT_GE(p[1], fmin(top, (double)c.ground) - 1) << c.ground;
        }
        bike_destroy(b);
        bikes.clear();
    }
}
