// bike_dynamics.h -- building a bike in the physics world, its step, contacts, crashes,
// drivetrain and steering
//
// Call order inside one race tick (the race tick drives it): contacts for every simulated bike
// (bike_collide_terrain, objects, bike pairs), one dWorldStep of g_ode_world, then bike_step for
// every bike, then the one-step joints of g_contact_group are emptied. Each module below lives
// in its own file; the physics world itself is declared in bike/contact_terrain.h.
#pragma once

#include "bike/bike.h"

struct CollisionShape;
struct TerrainField;

// ---- construction, pose and release (bike_build.cpp) ----

// A new bike of the named definition (bikedef_choose's fallback applies) for a rider slot,
// built in g_ode_world at its rest pose. Skins may be null. Never fails (xmalloc).
Bike *bike_create(const char *definition, int rider_slot, const char *number,
                  const char *rider_skin, const char *head_skin, const char *bike_skin,
                  const char *wheel_skin);
// Releases the bodies, joints, shape copies and the record.
void bike_destroy(Bike *bike);
// Every body back to its rest pose, run-time state cleared.
void bike_reset_pose(Bike *bike);
void bike_translate(Bike *bike, float dx, float dy, float dz);      // ft
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle); // radians about axis
void bike_disable(Bike *bike);
void bike_enable(Bike *bike);
// Sets the composite mass of a wheel (hub sphere plus a ring of 16 tube spheres) on body.
void bike_wheel_mass(dBodyID body, float ring_radius, float tube_radius, float tyre_mass,
                     float hub_radius, float hub_mass);

// ---- the bike step (bike_step.cpp) ----

// One tick after the world step. simulate 0 (a remote rider): only the slow-mishap test, and
// the bodies' accumulated forces are cleared.
void bike_step(Bike *bike, int simulate);
// A slack spring between two points given in their bodies' coordinates.
void bike_soft_tether(dBodyID body1, const float point1[3], dBodyID body2, const float point2[3],
                      float slack);
void bike_crash_tethers(Bike *bike);
void bike_joint_feedback_correction(Bike *bike);
void bike_dab_step(Bike *bike);

// ---- contacts and crashes (bike_contacts.cpp) ----

// Wheels and part shapes against the terrain; nonzero when anything touched.
int bike_collide_terrain(Bike *bike);
// One object's shape (body may be null: a static object) against the bike; the part bits hit.
// The object's shape is a copy whose sphere centres the test rewrites.
int bike_collide_object(Bike *bike, CollisionShape *shape, dBodyID body, const float position[3],
                        const float rotation[9]);
// Two bikes' shapes against each other; the part bits of b that were touched.
int bike_collide_bikes(Bike *a, Bike *b, int online);
int bike_collide_shape_with_bike(Bike *bike, CollisionShape *shape, dBodyID body,
                                 const float position[3], const float rotation[9], int mode,
                                 int test_only);
void bike_impact_crash_test(Bike *bike);
int bike_remote_prestep(Bike *bike); // does nothing, returns 0

// ---- engine, clutch, gearbox and brakes (bike_drivetrain.cpp) ----

// Engine torque (ft*lbf) at the current speed and throttle, with the wheelie cut.
float bike_engine_torque(const Bike *bike);
void bike_drivetrain_step(Bike *bike);

// ---- steering and roll control (bike_steering.cpp) ----

// T (ft*lbf) about the steering axis: +T on the front wheel, -T on the frame.
void bike_steering_torque(Bike *bike, float torque);
// Radians; 0 below about 1 ft/s.
float bike_front_slip_angle(const Bike *bike);
// The steering motor command toward target (radians of steering angle), -2/3..2/3.
float bike_steer_control(const Bike *bike, float target);
void bike_steering_damper(Bike *bike, float damping);
// The steering torque with roll control, counter-steer, lock limits, landing damping and arcade
// physics, as bike_step applies it each tick.
void bike_steering_step(Bike *bike);

// ---- hooks into later subsystems (may be null) ----

struct BikeStepHooks {
    // A point four line points ahead on the bike's learned line (robots); 1 when there is one.
    int (*target_point)(const Bike *bike, float out[3]);
    // The finishing rule of lap progress: may set bike->finished; returns the finished flag.
    // Null: the bike counts as not finished.
    int (*update_finished)(Bike *bike);
};
extern BikeStepHooks g_bike_step_hooks;

// The tick at which the start gates drop (set by the race set-up; 0 until then).
extern int g_race_start_tick;
