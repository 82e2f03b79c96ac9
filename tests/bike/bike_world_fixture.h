// bike_world_fixture.h -- the old name of the shared bike test world, until its users switch
#pragma once

#include "bike_test_world.h"

using BikeWorld = bikefx::BikeTestWorld;
