// test_tick_controls.cpp -- the channels driving a real bike (ODE, flat ground): steering's
// sign, the clutch's rate, sticky dab and the shift thresholds
#include "frontend/tick_input.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "foundation/util.h"
#include "frontend/config.h"
#include "race/race.h"
#include "world/terrain/terrain.h"
#include "tests/bike/bike_test_world.h"

#include <gtest/gtest.h>

namespace
{

class TickControls : public bikefx::BikeTestWorld
{
  protected:
    MainLoop loop;
    Bike *bike = nullptr;
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        use_field(bikefx::flat_field());
        bike = add_bike("crf450(2011)", 0, 0);
        ASSERT_NE(bike, nullptr);
        g_bikes[0] = bike;
        g_bike_kinds[0] = RIDER_LOCAL;
        g_view_slot = 0;
        config_set_defaults();
        mainloop_init(&loop, nullptr);
        tick_input_init(nullptr);
        tick_input_install(&loop);
        loop.local_view = 1;
    }
    void TearDown() override
    {
        g_bikes[0] = nullptr;
        BikeTestWorld::TearDown();
    }
    // One tick's controls from the given channels.
    void apply(std::initializer_list<std::pair<int, float>> set)
    {
        for (float &c : g_tick_input.channels)
            c = 0;
        for (const auto &p : set)
            g_tick_input.channels[p.first] = p.second;
        loop.hooks.apply_controls(&loop);
    }
};

} // namespace

TEST_F(TickControls, ReversedSteeringMakesLeftSteerLeft)
{
    apply({{CHANNEL_STEER, 1}});      // Left held
    EXPECT_FLOAT_EQ(bike->steer, -1); // the bike's steer is right-positive
    g_reverse_steering_choice.current = 0;
    apply({{CHANNEL_STEER, 1}});
    EXPECT_FLOAT_EQ(bike->steer, 1);
}

TEST_F(TickControls, TheClutchDropsAtOnceAndRisesFourOver128ATick)
{
    apply({{CHANNEL_CLUTCH, 1}});
    EXPECT_FLOAT_EQ(bike_get_clutch(bike), 0);
    const float want[] = {4.0f / 128, 8.0f / 128, 12.0f / 128};
    for (float w : want) {
        apply({});
        EXPECT_FLOAT_EQ(bike_get_clutch(bike), w);
    }
    // 7/8 of the lever already disengages fully
    apply({{CHANNEL_CLUTCH, 0.875f}});
    EXPECT_FLOAT_EQ(bike_get_clutch(bike), 0);
}

TEST_F(TickControls, StickyDabFlipsOnRisingEdges)
{
    g_sticky_dab_choice.current = 1;
    const struct {
        float channel, dab;
    } ticks[] = {{0, 0}, {1, 1}, {1, 1}, {0, 1}, {0.6f, 0}, {0.4f, 0}, {0.7f, 1}};
    for (const auto &t : ticks) {
        apply({{CHANNEL_DAB, t.channel}});
        EXPECT_FLOAT_EQ(bike->dab, t.dab) << t.channel;
    }
    g_sticky_dab_choice.current = 0;
    apply({{CHANNEL_DAB, 0.4f}});
    EXPECT_FLOAT_EQ(bike->dab, 0.4f);
}

TEST_F(TickControls, ShiftAtPointSixNotPointFour)
{
    g_auto_shift_choice.current = 0;
    int gear = bike_get_gear(bike);
    apply({{CHANNEL_SHIFT, 0.4f}});
    EXPECT_EQ(bike_get_gear(bike), gear);
    apply({{CHANNEL_SHIFT, 0.6f}});
    EXPECT_EQ(bike_get_gear(bike), gear + 1);
    apply({{CHANNEL_SHIFT, 0.6f}}); // held: once
    EXPECT_EQ(bike_get_gear(bike), gear + 1);
    apply({});
    apply({{CHANNEL_SHIFT, -0.6f}});
    EXPECT_EQ(bike_get_gear(bike), gear);
}

TEST_F(TickControls, ReseatingLiftsOutOfTheGroundButNotWithoutEnd)
{
    dBodyID frame = bike_get_frame_body(bike);
    float start = (float)dBodyGetPosition(frame)[1];
    bike_translate(bike, 0, -3, 0); // the editor raised the ground under it
    ASSERT_TRUE(bike_collide_terrain(bike));
    dJointGroupEmpty(g_contact_group);
    tick_input_reseat_bikes();
    // back where it stood, within the quarter-foot steps (and the eighth it is let down)
    float y = (float)dBodyGetPosition(frame)[1];
    EXPECT_NEAR(y, start, 0.375f);
    EXPECT_LT(y, g_terrain->max_height + 20);
    // ground that claims to be 40 ft lower than the bike: a stuck bike stops at max + 20
    bike_translate(bike, 0, -3, 0);
    float saved = g_terrain->max_height;
    g_terrain->max_height = y - 3 - 40;
    float before = (float)dBodyGetPosition(frame)[1];
    tick_input_reseat_bikes();
    EXPECT_FLOAT_EQ((float)dBodyGetPosition(frame)[1], before);
    g_terrain->max_height = saved;
}
