// bike_dynamics.h -- building a bike in the physics world, its step, contacts, crashes,
// drivetrain and steering
//
// Call order inside one race tick (the race tick drives it): contacts for every simulated bike
// (bike_collide_terrain, objects, bike pairs), one dWorldStep of g_ode_world, the one-step joints
// of g_contact_group emptied, then bike_step for every bike; the springs and motors bike_step
// puts into the group act in the next world step. Each module below lives
// in its own file; the physics world itself is declared in bike/physics_world.h.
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
void bike_translate(Bike *bike, float dx, float dy, float dz);           // ft
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle); // radians about axis
void bike_disable(Bike *bike);
void bike_enable(Bike *bike);
// Sets the composite mass of a wheel (hub sphere plus a ring of 16 tube spheres) on body, its
// centre moved onto the body's origin. Slugs and feet.
void bike_wheel_mass(dBodyID body, float ring_radius, float tube_radius, float tyre_mass,
                     float hub_radius, float hub_mass);

// A skin's variant of an asset name: path up to its last "." + the skin file name's part from
// its first "-" up to the next "-" + suffix ("@crf450_frame.qm", "@crf450-red-fox.png", ".qm"
// give "@crf450_frame-red.qm"). Null when path has no "." after its last "/" or the skin's file
// name has fewer than two "-". The caller frees the string.
char *bike_skin_variant(const char *path, const char *skin, const char *suffix);
// The model for a part drawn with skin (null: the plain model): the skin's variant, also looked
// for in the skin's own folder; without a variant the plain path. Null when it does not load,
// after a warning when warn is set. The model belongs to the model cache.
ModelMesh *bike_load_model(const char *path, const char *skin, int warn);
// Normal / specular map of a skin: "_norm" / "_spec" with ".seq", ".png", ".ppm" in place of
// the skin's extension, then of fallback's; the first that loads, else 0. 0 while shaders are
// not in use.
unsigned bike_load_normal_map(const char *skin, const char *fallback);
unsigned bike_load_specular_map(const char *skin, const char *fallback);

// The texture and model caches, filled at start-up; every hook may be null, and a bike then
// builds and rides with no models or textures (and no warnings about them).
struct BikeAssetHooks {
    // Model cache: the named model, null when it cannot be loaded. Owned by the cache.
    ModelMesh *(*model_get)(const char *name);
    // Texture cache: id of the named texture (loading it), 0 when it cannot be loaded.
    unsigned (*texture_load)(const char *name);
    // Texture cache: the info text kept with a texture, or null. Owned by the cache.
    const char *(*texture_info)(unsigned id);
    // A new texture of text drawn in the foreground colour on the background (RGB bytes),
    // width x height texels; 0 on failure. The bike owns it (texture_release).
    unsigned (*texture_from_text)(const char *text, int width, int height,
                                  const unsigned char background[3],
                                  const unsigned char foreground[3]);
    // Deletes a texture from texture_from_text and takes bytes off the texture-memory count.
    void (*texture_release)(unsigned id, unsigned long bytes);
    // Shader programs are in use: skins then get normal and specular maps.
    int (*shaders_in_use)(void);
};
extern BikeAssetHooks g_bike_asset_hooks;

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
// Only the ground scans bike_collide_terrain makes, in its order, for the contact search of
// physics_world.h: no joint, force or bike field changes (the bike's shape copies are placed).
// Bikes may be searched on several threads at once, each bike by one thread.
void bike_search_terrain(Bike *bike);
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
// One tick after the steering: automatic shift (on ticks divisible by 32), clutch coupling
// torques on the rear wheel and the frame, the engine speed, and both brakes as axle motors.
// Reads the wheels' contact depths and contact-point velocities of this tick.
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
// physics, as bike_step applies it each tick before the drivetrain; nothing while crashed.
// Reads the front wheel's contact depth and g_terrain (if loaded); arcade mode adds a one-step
// motor to g_contact_group. The steering damper is not part of it (bike_step calls it always).
void bike_steering_step(Bike *bike);

// ---- hooks into later subsystems (may be null) ----

struct BikeStepHooks {
    // A point four line points ahead on the bike's learned line (robots); 1 when there is one.
    int (*target_point)(const Bike *bike, float out[3]);
};
extern BikeStepHooks g_bike_step_hooks;
