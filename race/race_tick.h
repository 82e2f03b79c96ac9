// race_tick.h -- one fixed tick of the race
#pragma once

// Advances the race by one tick of g_timestep: remote and replayed riders, contacts, thrown
// dirt, one world step, the robots, the false-start hold, the bike steps and line learning, the
// particles and the starting gates; then g_tick advances, the demo frames are written and read
// and, in a time trial, a completed lap restarts the ghost and the recording.
void race_tick(void);

// heapsort_records order over two Bike pointers (a and b point at Bike *): the faster frame
// body first; 0 when their speeds are equal.
int race_bike_speed_cmp(const void *a, const void *b);
