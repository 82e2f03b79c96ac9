// grid_ride_test.cpp -- a bike placed on the start grid of "hollowmere" as a race places it
// settles and rides the start straight flat out
#include "tests/gamedata/gamedata_fixture.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/shape.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>

#include <algorithm>

class GridRide : public LoadedHollowmere
{
  protected:
    void SetUp() override
    {
        LoadedHollowmere::SetUp();
        // the tick passes the gates and learns as the race tick does for a human rider
        saved_world_hooks = g_physics_world_hooks;
        g_physics_world_hooks.robot_step = autopilot_step;
        g_physics_world_hooks.learn_step = autopilot_learn_step;
        physics_world_create();
        g_tick = 0;
        g_race_start_tick = 0;
    }
    void TearDown() override
    {
        if (bike) bike_destroy(bike);
        physics_world_destroy();
        g_physics_world_hooks = saved_world_hooks;
        LoadedHollowmere::TearDown();
    }

    // Grid slot s at gate s of row 0: a sixteenth of a row behind the gate, dropped onto the
    // sample under it and raised a quarter foot at a time until no part touches the ground.
    void place_on_grid(int gate)
    {
        // The bike rides towards (-sin a, -cos a), so adding the sine and cosine steps back from
        // the gate by 10/16 = 0.625. At angle 0 that is 0.625 further along +z, with the ride
        // going towards -z.
        float a = g_start_gates.angle[gate];
        float x = g_start_gates.pos[gate][0] + 10 * (1.0f / 16) * sinf(a);
        float z = g_start_gates.pos[gate][2] + 10 * (1.0f / 16) * cosf(a);
        const TerrainField *t = g_terrain;
        int n = t->samples_per_side;
        // The cast picks the sample at or below the position, and the clamp keeps both indices
        // within 0 .. n - 1 for a gate at the terrain's edge.
        int i = std::min(std::max((int)(x / t->spacing), 0), n - 1);
        int j = std::min(std::max((int)(z / t->spacing), 0), n - 1);
        float y = t->heights[(size_t)j * n + i];
        for (int tries = 0;; tries++) {
            ASSERT_LT(tries, 200) << "the bike never cleared the ground";
            // Each try starts again from the reset pose, so turns and shifts do not pile up from
            // one try to the next.
            bike_reset_pose(bike);
            bike_rotate(bike, 0, 1, 0, a);
            bike_translate(bike, x, y, z);
            y += 0.25f;
            int touched = bike_collide_terrain(bike);
            // Drops the contacts of this trial, so that none are left for the next try or the
            // first tick.
            dJointGroupEmpty(g_contact_group);
            if (!touched) break;
        }
        bike_enable(bike);
    }

    void frame_pos(float out[3]) const
    {
        const dReal *q = dBodyGetPosition(bike_get_frame_body(bike));
        for (int k = 0; k < 3; k++)
            out[k] = (float)q[k];
    }

    Bike *bike = nullptr;
    PhysicsWorldHooks saved_world_hooks{};
};

TEST_F(GridRide, SettlesAndRidesTheFirstStraightFlatOut)
{
    ASSERT_EQ(loaded, 1);
    ASSERT_GT(g_start_gates.count, 0);
    bike = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    for (int part = 0; part < BIKE_BODY_COUNT; part++)
        ASSERT_TRUE(bike->assets.shape[part]) << "part " << part << " has its shape";
    place_on_grid(0);
    bike_set_auto_shift(bike, 1);
    bike_set_auto_dab(bike, 1);
    bike_set_arcade(bike, 1);

    Bike *const bikes[1] = {bike};
    for (int t = 0; t < 2 * 128; t++)
        physics_world_tick(bikes, 1);
    ASSERT_EQ(bike->crash_timer, 0) << "crashed while settling";
    float start[3], p[3];
    frame_pos(start);
    float ground = terrain_height_at(g_terrain, start[0], start[2]);
    EXPECT_GT(start[1] - ground, 0.5f) << "stands on its wheels";
    EXPECT_LT(fabsf(bike_lean_angle(bike_get_frame_body(bike))), 0.1f);

    float a = g_start_gates.angle[0], fx = -sinf(a), fz = -cosf(a);
    for (int t = 0; t < 6 * 128; t++) {
        bike_set_clutch(bike, 1);
        bike_set_throttle(bike, 1);
        physics_world_tick(bikes, 1);
        frame_pos(p);
        ASSERT_EQ(bike->crash_timer, 0)
            << "crashed " << t << " ticks after the start at " << p[0] << ", " << p[2];
        // any picture of plain dirt: the same material as tile type 0
        ASSERT_EQ(g_terrain->tile_transitions[terrain_tile_at(g_terrain, p[0], p[2])],
                  g_terrain->tile_transitions[0])
            << "left the dirt " << t << " ticks after the start at " << p[0] << ", " << p[2];
        ASSERT_LT(fabsf(bike_lean_angle(bike_get_frame_body(bike))), 0.6f) << t;
    }
    float ahead = (p[0] - start[0]) * fx + (p[2] - start[2]) * fz;
    float aside = (p[0] - start[0]) * -fz + (p[2] - start[2]) * fx;
    // A 450 from a standstill: well past the first hundred feet, slower than 100 ft/s.
    EXPECT_GT(ahead, 150.0f);
    EXPECT_LT(ahead, 6 * 100.0f);
    EXPECT_LT(fabsf(aside), 0.15f * ahead) << "kept to the straight's heading";
    EXPECT_LT(fabsf(bike_lean_angle(bike_get_frame_body(bike))), 0.25f) << "upright";
    EXPECT_GE(bike->gear, 2) << "the automatic shift went up the box";
}

// Straight on from the middle of the gate, flat out and never steered, for a minute: over the
// start straight's end, across the field and into the border, never near the field's edge.
TEST_F(GridRide, StraightOnFromTheGateNeverReachesTheEdge)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build's own code rides another minute (as its racing lines differ), and its
    // unsteered bike climbs the bank to another height; the ride is checked in the plain build.
    GTEST_SKIP() << "the sanitizer build rides another path";
#endif
    ASSERT_EQ(loaded, 1);
    bike = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    int gate = g_start_gates.count / 2;
    place_on_grid(gate);
    bike_set_auto_shift(bike, 1);
    bike_set_auto_dab(bike, 1);
    bike_set_arcade(bike, 1);
    Bike *const bikes[1] = {bike};
    float p[3], start[3], nearest_edge = 1e9f, furthest = 0;
    frame_pos(start);
    const float world = g_terrain->world_size;
    for (int t = 0; t < 60 * 128; t++) {
        bike_set_clutch(bike, 1);
        bike_set_throttle(bike, 1);
        physics_world_tick(bikes, 1);
        frame_pos(p);
        float e = std::min(std::min(p[0], p[2]), std::min(world - p[0], world - p[2]));
        nearest_edge = std::min(nearest_edge, e);
        furthest = std::max(furthest, fabsf(p[0] - start[0]) + fabsf(p[2] - start[2]));
    }
    EXPECT_GT(furthest, 600.0f) << "left the course and crossed the field";
    EXPECT_GT(nearest_edge, 50.0f) << "came within that many ft of the end of the ground, at "
                                   << p[0] << ", " << p[1] << ", " << p[2];
}
