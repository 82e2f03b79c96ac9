// rider_slots.cpp -- the rider slot tables
#include "bike/rider_slots.h"

Bike *g_bikes[RIDER_SLOTS];
int g_bike_kinds[RIDER_SLOTS];
