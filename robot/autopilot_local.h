// autopilot_local.h -- what the robot modules share among themselves (nothing outside includes it)
#pragma once

#include "robot/autopilot.h"

// The benchmarks' timing sink (null: no timing) and the clock it is read with, seconds.
AutopilotTimes *autopilot_times_sink(void);
double autopilot_seconds_now(void);
