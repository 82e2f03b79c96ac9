// bike_world_fixture.h -- a physics world as the race keeps it, for the bike building tests
#pragma once

#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"

#include <gtest/gtest.h>

#include <ode/ode.h>

// g_ode_world with the race's gravity (ft/s^2) and global softness, and the one-step group.
class BikeWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dInitODE2(0);
        g_ode_world = dWorldCreate();
        dWorldSetGravity(g_ode_world, 0, -32, 0);
        dWorldSetCFM(g_ode_world, 1e-5);
        g_contact_group = dJointGroupCreate(0);
        g_tick = 0;
    }
    void TearDown() override
    {
        dJointGroupDestroy(g_contact_group);
        dWorldDestroy(g_ode_world);
        g_contact_group = nullptr;
        g_ode_world = nullptr;
        dCloseODE();
    }
};
