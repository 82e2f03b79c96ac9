// test_flaggers.cpp -- start board, global flagger, yellow flags, ghost fades, facing statues
#include "bike/bike.h"
#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "foundation/model/model.h"
#include "foundation/util.h"
#include "present/render.h"
#include "race/race.h"
#include "race/standings.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

namespace
{

// Three billboards (board, global flagger, one flagger) over a layout of 3 + 4 gates.
class Flaggers : public ::testing::Test
{
  protected:
    TerrainField *saved_terrain = nullptr;
    TrackCheckpoint checkpoints[4] = {};
    // The first three entries are the first lap and the other four are the lap repeated after it.
    // The third adds the LAP_GATE_UNTIMED mark to checkpoint 2, so the mark has to come off before
    // the value can index the checkpoints.
    int lap_gates[7] = {0, 1, LAP_GATE_UNTIMED + 2, 3, 0, 1, 2};
    Bike bikes[2] = {};
    void SetUp() override
    {
        saved_terrain = g_terrain;
        g_terrain = nullptr; // heights read as 0
        grow_array_free(&g_billboards);
        grow_array_init(&g_billboards, (int)sizeof(TrackBillboard));
        for (int k = 0; k < 3; k++) {
            TrackBillboard b = {};
            // 900 is none of the textures the tests expect (10 to 14, 20 to 23, 30 and 31), so a
            // billboard that was never updated stands out.
            b.texture = 900;
            grow_array_append(&g_billboards, &b);
        }
        g_start_board = TrackStartBoard{};
        g_start_board.billboard = 0;
        for (int k = 0; k < 5; k++)
            g_start_board.textures[k] = 10 + k;
        float a[3] = {0, 1, 0}, b[3] = {10, 3, 20};
        memcpy(g_start_board.a, a, sizeof a), memcpy(g_start_board.b, b, sizeof b);
        // The board leaves A one second after t0 and takes these 2 seconds to reach B, so it moves
        // from 11 s to 13 s.
        g_start_board.move_time = 2;
        g_global_flagger = TrackGlobalFlagger{};
        g_global_flagger.billboard = 1;
        for (int k = 0; k < 4; k++)
            g_global_flagger.textures[k] = 20 + k;
        grow_array_free(&g_flaggers);
        grow_array_init(&g_flaggers, (int)sizeof(TrackFlagger));
        // Billboard 2 shows texture 30 at rest and 31 while checkpoint 2 is under yellow; -1 is no
        // checkpoint index.
        TrackFlagger f = {2, 30, 31, {2, -1, -1, -1}, nullptr, nullptr};
        grow_array_append(&g_flaggers, &f);
        g_checkpoints = checkpoints, g_checkpoint_count = 4;
        g_lap_gates = lap_gates, g_first_lap_gates = 3, g_normal_lap_gates = 4;
        // The stored tick is 1320 and t0 lies 40 ticks before it, at 1280, which is 10 s at 128
        // ticks a second.
        g_start_board_tick = 128 * 10 + 40; // t0 = 10 s
        g_finish_lap = 3, g_halfway_lap = 2;
        g_standing_count = 0;
    }
    void TearDown() override
    {
        grow_array_free(&g_billboards);
        grow_array_free(&g_flaggers);
        // The gate and bike globals point into the fixture, which is destroyed after each test, so
        // they are cleared before they can dangle.
        g_checkpoints = nullptr, g_checkpoint_count = 0;
        g_lap_gates = nullptr, g_first_lap_gates = g_normal_lap_gates = 0;
        for (int s = 0; s < 2; s++)
            g_bikes[s] = nullptr;
        g_standing_count = 0;
        g_terrain = saved_terrain;
        g_tick = 0;
    }
    const TrackBillboard *board(int i)
    {
        return (const TrackBillboard *)grow_array_at(&g_billboards, i);
    }
};

TEST_F(Flaggers, StartBoardTexturesAndPathOverTicks)
{
    // Positions are the straight line from A to B: at 11.5 s a quarter of the move is done, giving
    // x = 10 * 0.25 = 2.5, y = 1 + 2 * 0.25 = 1.5 and z = 20 * 0.25 = 5.
    struct Case {
        double t;
        int texture;
        float x, y, z;
    } cases[] = {
        {10.05, 10, 0, 1, 0},
        {10.2, 11, 0, 1, 0},
        {10.9, 12, 0, 1, 0},
        {11.5, 13, 2.5f, 1.5f, 5},
        {12.99, 13, 9.95f, 2.99f, 19.9f},
        {13.0, 14, 10, 3, 20},
        {40, 14, 10, 3, 20},
    };
    for (const Case &c : cases) {
        g_tick = (int)(c.t * 128);
        render_update_flaggers();
        const TrackBillboard *b = board(0);
        EXPECT_EQ(b->texture, c.texture) << c.t;
        // The tolerances absorb the cut to whole ticks: 12.99 s becomes tick 1662, or 12.984 s,
        // where x is 9.92 instead of 9.95.
        EXPECT_NEAR(b->x, c.x, 0.05) << c.t;
        EXPECT_NEAR(b->y, c.y, 0.05) << c.t;
        EXPECT_NEAR(b->z, c.z, 0.1) << c.t;
    }
    // a move time of 0 jumps from A to B one second after t0, never dividing by zero
    g_start_board.move_time = 0;
    for (double t : {10.99, 11.0}) {
        // 10.99 s becomes tick 1406 and 11.0 s is exactly tick 1408, so the two samples fall on
        // either side of the jump.
        g_tick = (int)(t * 128);
        render_update_flaggers();
        EXPECT_TRUE(isfinite(board(0)->x));
        EXPECT_EQ(board(0)->x, t < 11 ? 0.0f : 10.0f) << t;
    }
}

TEST_F(Flaggers, GlobalFlaggerFollowsTheLeadersLap)
{
    g_bikes[0] = &bikes[0];
    // In the rows n is the gates passed plus one. The lap is 0 while n is below 3, then 1 + (n -
    // 3) / 4 rounded down: 10 gates make n = 11, lap 3.
    struct Case {
        int gates; // the leader's gates passed
        int halfway;
        int texture;
    } cases[] = {
        {0, 2, 20},              // lap 0
        {0, 0, 21},              // lap 0 shows halfway only when the halfway lap is 0
        {2, 2, 20},              // n = 3: lap 1
        {6, 2, 22},              // n = 7: lap 2 = finish - 1: white beats halfway
        {10, 2, 23},             // lap 3: chequered
        {6, 1, 22},  {3, 1, 21}, // n = 4: lap 1 = halfway
    };
    for (const Case &c : cases) {
        g_halfway_lap = c.halfway;
        g_standings[0] = StandingEntry{0, c.gates, 100};
        g_standing_count = 1;
        render_update_flaggers();
        EXPECT_EQ(board(1)->texture, c.texture) << c.gates << " gates, halfway " << c.halfway;
    }
    // an edited layout without normal-lap gates leaves the flagger alone
    g_normal_lap_gates = 0;
    // Ten gates gave the chequered 23 above, so finding the 21 left by the last row shows that
    // nothing was written.
    g_standings[0].gates = 10;
    render_update_flaggers();
    EXPECT_EQ(board(1)->texture, 21);
}

TEST_F(Flaggers, YellowFlagAtTheNextGateOfARiderInTrouble)
{
    g_bikes[0] = &bikes[0], g_bikes[1] = &bikes[1];
    // The gates passed index the lap layout directly: 5 gates lead to entry 5, which is checkpoint
    // 1. The second row also checks that the flag raised by the first is lowered again.
    struct Case {
        int gates, mishap, checkpoint; // -1: no flag
    } cases[] = {{2, 1, 2}, {2, 0, -1}, {1, 1, 1}, {5, 1, 1}, {6, 1, 2}};
    for (const Case &c : cases) {
        bikes[1].mishap = c.mishap;
        g_standings[0] = StandingEntry{0, 9, 100};
        g_standings[1] = StandingEntry{1, c.gates, 90};
        g_standing_count = 2;
        render_update_flaggers();
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(checkpoints[k].yellow_flag, k == c.checkpoint) << c.gates << " gate " << k;
        EXPECT_EQ(board(2)->texture, c.checkpoint == 2 ? 31 : 30);
    }
}

TEST(RiderFades, GhostsFadeWithDistanceFromTheLocalRider)
{
    dWorldID world = dWorldCreate();
    Bike me = {}, ghost = {};
    // ODE puts a new body at the origin, so the ghost's x position is its distance from the local
    // rider.
    me.body[BIKE_FRAME] = dBodyCreate(world);
    ghost.body[BIKE_FRAME] = dBodyCreate(world);
    g_bikes[0] = &me, g_bike_kinds[0] = RIDER_LOCAL;
    g_bikes[1] = &ghost, g_bike_kinds[1] = RIDER_REMOTE;
    UiSlider *F = g_render_settings.ghost_fade;
    double saved = F->value;
    // The fade is (d - F/2) / (F/2) held to 0..1: F 10 and d 7.5 give 2.5 / 5 = 0.5. F = 0 must
    // give 1 even at distance 0, where the formula would be 0 / 0.
    struct Case {
        double F, d, fade;
    } cases[] = {{10, 10, 1},    {10, 12, 1}, {10, 5, 0}, {10, 2, 0},
                 {10, 7.5, 0.5}, {0, 0, 1},   {0, 3, 1}};
    for (const Case &c : cases) {
        F->value = c.F;
        dBodySetPosition(ghost.body[BIKE_FRAME], c.d, 0, 0);
        float fade[RIDER_SLOTS];
        render_rider_fades(fade);
        EXPECT_NEAR(fade[1], c.fade, 1e-6) << "F " << c.F << " d " << c.d;
        EXPECT_EQ(fade[0], 1);
    }
    F->value = saved;
    // Both bikes are locals and their bodies go with the world, so the slots are emptied first.
    g_bikes[0] = g_bikes[1] = nullptr;
    g_bike_kinds[0] = g_bike_kinds[1] = RIDER_REMOTE;
    dWorldDestroy(world);
}

// A camera-facing statue seen from straight above keeps its rotation (no NaN); from the side
// its +z axis turns to the camera.
TEST(StatueFacing, StraightAboveKeepsTheOldRotation)
{
    TrackStatue s = {};
    s.x = 5, s.y = 0, s.z = 5, s.facing = 1;
    float scale = g_lod_scale, bias = g_lod_bias;
    g_lod_scale = 1, g_lod_bias = 0; // faces the camera beyond 1 ft
    // A quarter turn about y, with the third column along +x, so a reset to the identity would
    // show as a change.
    const float turned[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    memcpy(s.orientation, turned, sizeof turned);
    // 40 ft is past the 1 ft limit, so distance does not rule out turning, but the camera has no
    // horizontal offset to take a heading from.
    float above[3] = {5, 40, 5};
    render_statue(&s, above, 0); // no model: only the bookkeeping runs
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(s.orientation[k], turned[k]);
    float side[3] = {5, 0, 25};
    render_statue(&s, side, 0);
    EXPECT_NEAR(s.orientation[8], 1, 1e-6) << "third column along +z toward the camera";
    EXPECT_NEAR(s.orientation[0], 1, 1e-6);
    g_lod_scale = scale, g_lod_bias = bias;
}

} // namespace
