// start_grid.h -- the starting grid: where a slot stands and how a bike is set down there
//
// One placement for everything that puts bikes on the grid: the race reset, the racing-line
// generator's rides and the robot race tests all stand a slot's bike where a race would.
#pragma once

struct Bike;

// Grid place of slot s with the starting gates of the loaded track (world x, z in ft and the
// heading in radians): gate s mod G, row s div G, 10 (row + 1/16) ft along the gate's heading;
// without gates 5 ft apart along x from the middle of the world (the origin without ground).
void start_grid_position(int s, float *x, float *z, float *heading);

// Puts the bike at (x, z) facing heading, on the ground sample there and raised a quarter foot
// at a time until it touches no ground; a bike still touching 20 ft above the highest ground,
// or after 1024 tries (256 ft), stands at that top (the highest ground + 20 ft). The tries'
// contact joints are emptied from g_contact_group as they are made, so call it only between
// world steps.
void start_grid_place_bike(Bike *bike, float x, float z, float heading);
