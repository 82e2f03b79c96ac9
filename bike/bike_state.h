// bike_state.h -- the compact bike state record, remote riders and unquantised snapshots
//
// A record quantises the frame's position and orientation, the steering, suspension and axle
// angles, the rider's place and orientation, gear, throttle, dab and crash state and the engine
// speed; no velocities travel. Decoding rebuilds every body's pose from the joint angles and
// estimates velocities from the change since the previous applied record. Between records a
// remote bike is dead-reckoned from its last received positions, so repeated extrapolation
// never accumulates. Format 5 is written and read; format 4 is only read. Multi-byte fields are
// little-endian; the arithmetic is single precision so that every reader decodes alike.
#pragma once

#include "bike/bike.h"

#include <stdint.h>

enum {
    BIKE_STATE_VERSION = 5,
    BIKE_STATE_BYTES = 39,    // format 5
    BIKE_STATE_BYTES_V4 = 26, // format 4
    BIKE_SNAPSHOT_FLOATS = 51,
    BIKE_EXTRAPOLATE_MAX = 64, // ticks the race dead-reckons at most
};

// Above this estimated speed (ft/s) between two records the bike was put somewhere else (a
// reset rider): it arrives at rest instead of with a velocity of thousands of ft/s.
inline constexpr float BIKE_TELEPORT_SPEED = 200;

// Bytes of a record of the format version: 26 for 4, 39 for 5, 0 for any other.
int bike_state_record_size(int version);

// Writes the bike's state as a format-5 record into out (BIKE_STATE_BYTES). Needs the bodies and
// joints; positions are quantised over g_terrain's extent.
void bike_encode_state(const Bike *bike, uint8_t out[BIKE_STATE_BYTES]);

// Sets the bike from a record of format version 4 or 5 (bytes holds bike_state_record_size of
// it): poses, crash state, gear, throttle, dab and engine speed. n = ticks since the previous
// applied record; with n <= 0 (or g_tick 0) no velocities are estimated. The last received
// positions become the new ones. 0 for an unknown version (nothing changed), else 1.
int bike_decode_state(Bike *bike, const uint8_t *bytes, int version, int n);

// Moves a remote bike n ticks (0..BIKE_EXTRAPOLATE_MAX) ahead of its last received positions
// along the frame's velocity, lifted so that the bottom of the rear wheel stays on the ground.
// Orientations and velocities are not changed.
void bike_extrapolate(Bike *bike, int n);

// Kept across the world step: a disabled remote bike must keep its estimated velocities.
void bike_save_velocities(Bike *bike);
void bike_restore_velocities(Bike *bike);

// ---- rotation maths (quaternions w, x, y, z; matrices row by row, columns the body axes) ----

void quat_to_matrix(const float q[4], float m[9]);
// The angle (radians, 0..pi) that takes m1 to m2 about axis: the axis is normalised in place
// and its sign chosen so that the angle is positive. Measured on the column of m1 farthest from
// the axis; 0 (axis kept) when the turn is too small to measure.
float quat_angle_axis(const float m1[9], const float m2[9], float axis[3]);
// The angular velocity (rad/s, world) that turns q1 into q2 in one tick; 0 when they agree.
void bike_angular_velocity_from_quats(float out[3], const float q1[4], const float q2[4]);

// ---- unquantised snapshots ----

// Per body in body order its position (3) and quaternion (4), then throttle and engine rpm.
void bike_snapshot_get(const Bike *bike, float out[BIKE_SNAPSHOT_FLOATS]);
// Sets every body's pose from a snapshot (velocities from the change over one tick when
// g_tick > 0), then throttle (0..1, 0 while crashed) and engine speed.
void bike_snapshot_apply(Bike *bike, const float in[BIKE_SNAPSHOT_FLOATS]);
