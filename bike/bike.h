// bike.h -- bike definitions, the live Bike record, its accessors, controls and rider feet
//
// A Bike starts as a copy of one of the 33 built-in BikeDefs and adds the seven physics bodies,
// six joints, two wheel contacts, the controls, engine, setup and handling values, crash state,
// lap progress and the robot's line state. The physics always reads the copy, never the table.
//
// Units: feet, slugs, seconds, radians, lbf and ft*lbf; y is up; a bike faces its frame body's
// -z axis, so +x is its right side and +z its back. A steer input of +1 asks for a right turn;
// bike_lean_angle is positive when the bike leans left.
#pragma once

#include "platform/vokl.h"

#include <ode/ode.h>

struct CollisionShape; // bike/shape.h
struct ModelMesh;      // the model cache's record

// ---- simulation clock ----

// The race's tick counter (g_timestep, the tick's length, is in foundation/util.h).
extern int g_tick;

// ---- built-in definitions ----

enum {
    BIKEDEF_COUNT = 33,
    BIKE_TORQUE_STEPS = 50, // torque table entries, one per 500 rpm from 0
    BIKE_GEARS = 6,
};

// One built-in bike. Positions are rest positions in the bike's own frame with the ground at
// y = 0. Floats stay 32-bit: these are the values the physics was tuned with.
struct BikeDef {
    const char *name;       // model code and year, e.g. "crf450(2011)"
    const char *bike_class; // "450f", "250", "250f", "125" or "50"

    float front_wheel[3];                   // front axle, rest position
    float front_ring_radius;                // axle to tube centre line
    float front_tube_radius;                // tyre tube
    float front_tyre_mass;                  // slugs, spread over the ring
    float front_hub_radius, front_hub_mass; // hub sphere
    float rear_wheel[3];
    float rear_ring_radius, rear_tube_radius;
    float rear_tyre_mass;
    float rear_hub_radius, rear_hub_mass;

    float frame_pos[3];
    float bike_mass;         // frame body without the rider, slugs
    float frame_box[3];      // extents of the frame's box mass
    float fork_upper_pos[3]; // steering head
    float swingarm_pos[3];
    float pivot[3]; // swingarm pivot
    float fork_lower_pos[3];
    float fork_spacing, fork_length, fork_mass;

    float fork_spring_min, fork_spring_max;   // lbf/ft, range of the Fork Spring Rate setting
    float fork_preload_min, fork_preload_max; // ft
    float fork_oil_min, fork_oil_max;         // ft of air gap; min is the larger gap
    float fork_compression, fork_rebound;     // lbf per ft/s at setting factor 1
    float fork_travel;                        // ft, slider stop
    float swingarm_mass;                      // slugs, per side box
    float shock_spring_min, shock_spring_max; // lbf/ft
    float shock_preload_min, shock_preload_max;
    float shock_compression, shock_rebound;
    float swingarm_travel;                          // radians, hinge stop
    float shock_leverage_start, shock_leverage_end; // ft of stroke per unit travel fraction

    float primary_ratio;                    // engine to gearbox
    float front_sprocket, rear_sprocket;    // teeth
    float gear_ratio[BIKE_GEARS];           // first to sixth; <= 0 marks a missing gear
    float engine_inertia;                   // slug*ft^2
    float drivetrain_stiffness;             // ft*lbf per radian of windup
    float drivetrain_damping;               // ft*lbf per rad/s
    float closed_torque[BIKE_TORQUE_STEPS]; // ft*lbf at i * 500 rpm, throttle shut
    float full_torque[BIKE_TORQUE_STEPS];   // ft*lbf at i * 500 rpm, throttle open
    float shift_down_rpm, shift_up_rpm;     // automatic shifting
    float max_rpm;                          // where the full-throttle curve reaches 0

    float rider_axis[3]; // not normalised: the compact state's rider direction
    float rider_rest[3];
    float rider_travel_min, rider_travel_max; // ft along rider_axis
    float rider_mass;                         // slugs

    // Asset names ("@" data names).
    const char *frame_model, *frame_shape, *bike_skin;
    const char *fork_upper_model, *fork_upper_shape;
    const char *fork_lower_model, *fork_lower_shape;
    const char *swingarm_model, *swingarm_shape;
    const char *front_wheel_model, *front_wheel_shape;
    const char *rear_wheel_model, *rear_wheel_shape;
    const char *wheel_skin;
    const char *head_model, *head_skin;
    const char *rider_model, *rider_fp_model; // body, and body seen from the rider's own eyes
    const char *rider_shape, *rider_skin;
    const char *side_plates_model, *front_plate_model, *rider_plate_model;

    float head_point[3];                   // rider body frame
    float shoulder[2][3];                  // left, right; rider body frame (left at -x)
    float hip[2][3];                       // rider body frame
    float grip[2][3];                      // fork-upper body frame
    float peg[2][3];                       // frame body frame
    float upper_arm, forearm, thigh, shin; // bone lengths, ft
    const float (*rest_skeleton)[3];       // nine shared rider pivot points (drawing)
};

// The 33 definitions in table order, ended by a null pointer.
extern const BikeDef *const g_bike_defs[BIKEDEF_COUNT + 1];

// The first definition whose name equals the given one exactly, or null.
const BikeDef *bikedef_find(const char *name);

// The definition a new bike is built from: the exact name; else the first name containing
// "125" when the request contains "125", else the first containing "250f", else the first
// definition (with a message naming both). Never null; a null name counts as not found.
const BikeDef *bikedef_choose(const char *name);

// Setup-menu figures for a setting position t (clamped to 0..1; a non-finite t counts as 0).
float bikedef_fork_spring_rate_kgmm(const BikeDef *def, float t); // kgf/mm per fork leg
float bikedef_fork_preload_mm(const BikeDef *def, float t);
float bikedef_fork_oil_level_mm(const BikeDef *def, float t);
float bikedef_shock_spring_rate_kgmm(const BikeDef *def, float t);
float bikedef_shock_preload_mm(const BikeDef *def, float t);
float bikedef_front_sprocket(const BikeDef *def);
float bikedef_rear_sprocket(const BikeDef *def);

// ---- the live bike ----

// Body order; every loop over a bike's bodies runs in this order.
enum BikeBody {
    BIKE_FRAME,
    BIKE_FRONT_WHEEL,
    BIKE_REAR_WHEEL,
    BIKE_FORK_UPPER,
    BIKE_FORK_LOWER,
    BIKE_SWINGARM,
    BIKE_RIDER,
    BIKE_BODY_COUNT
};

// Joint order (first body, second body).
enum BikeJoint {
    BIKE_FRONT_AXLE,     // hinge (fork lower, front wheel)
    BIKE_REAR_AXLE,      // hinge (swingarm, rear wheel)
    BIKE_STEERING,       // hinge (fork upper, frame)
    BIKE_FORK_SLIDER,    // slider (fork upper, fork lower)
    BIKE_SWINGARM_PIVOT, // hinge (swingarm, frame)
    BIKE_RIDER_HINGE,    // hinge-2 (rider, frame); detached while crashed
    BIKE_JOINT_COUNT
};

enum { BIKE_FRONT = 0, BIKE_REAR = 1 }; // wheel contact index
enum { BIKE_LEFT = 0, BIKE_RIGHT = 1 }; // feet, pegs, hips
enum { BIKE_RUT_QUEUE = 1024, BIKE_NUMBER_CHARS = 7 };
enum { BIKE_CRASH_TICKS = 512 }; // crash timer right after a crash

// Assist bits.
enum {
    BIKE_ASSIST_DIRECT_UNLOADED = 1 << 0, // keep direct steering torque while the front is light
    BIKE_ASSIST_WHEELIE_CUT = 1 << 1,
    BIKE_ASSIST_STOPPIE_CUT = 1 << 2,
    BIKE_ASSIST_FRONT_ANTILOCK = 1 << 3,
    BIKE_ASSIST_REAR_ANTILOCK = 1 << 4,
    BIKE_ASSIST_AUTO_SHIFT = 1 << 5,
    BIKE_ASSIST_AUTO_DAB = 1 << 6,
    BIKE_ASSIST_ARCADE = 1 << 7,
};

// One contact as the contact code reports it: the tail of a WheelContact, so a shape contact
// can stand in for a wheel's ground contact. Values in single precision, world coordinates.
struct ContactRecord {
    float point[3];          // contact point
    float point_vel[3];      // velocity of the wheel (body 1) at the point
    float normal[3];         // unit, out of the thing touched toward the pushed body
    float depth;             // > 0 while touching, else 0
    dJointFeedback feedback; // force of the last step's contact joint
};

// Per-wheel contact: written by the terrain and shape contacts, read by the step, the
// drivetrain, steering and the wheel effects.
struct WheelContact {
    dBodyID body;
    float axle[3];     // body coordinates, (1, 0, 0)
    float ring_radius; // copied from the definition
    float tube_radius;
    ContactRecord contact;
};

// A crashed foot: a point particle (world, ft and ft/s).
struct BikeFoot {
    float pos[3];
    float vel[3];
};

// Where a tyre pushed the ground hard (wheel effects' rut queue).
struct RutSample {
    float x, z;
    float force_x, force_z;
};

// Handling settings; names are the settings file's keys.
struct BikeHandling {
    float roll_damping, leveling, roll_limit_factor;
    float roll_limit_angle; // radians
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor;   // ft/s, factor
    float land_damping_falloff, land_damping_factor; // s, factor
    float auto_clutch_rpms;
    float brake_torque, rear_brake_torque;        // ft*lbf
    float max_dab_speed;                          // ft/s
    float full_lock_speed, restricted_lock_speed; // ft/s
    float restricted_lock;                        // radians, 0..pi/4
};

// Models, shape copies and textures the bike holds. Models and skin textures belong to their
// caches; the shape copies and the plate texture belong to the bike.
struct BikeAssets {
    ModelMesh *frame_model, *fork_upper_model, *fork_lower_model, *swingarm_model;
    ModelMesh *front_wheel_model, *rear_wheel_model;
    ModelMesh *head_model, *rider_model, *rider_fp_model; // fp may be null
    ModelMesh *side_plates_model, *front_plate_model, *rider_plate_model;
    CollisionShape *shape[BIKE_BODY_COUNT]; // per body, null where the part has none
    // Texture triples: colour, normal map, specular map (0 = none).
    unsigned bike_tex[3], wheel_tex[3], head_tex[3], rider_tex[3];
    unsigned plate_tex;                 // number plate, 0 = none
    unsigned char plate_background[3];  // default white
    unsigned char plate_foreground[3];  // default black
    char number[BIKE_NUMBER_CHARS + 1]; // plate text
};

// One recorded point of a racing line, the element of a Bike's line GrowArrays: the frame
// body's position (ft), its speed (ft/s, negated when neither wheel touched the ground) and
// bike_lean_angle (radians). The robots (robot/autopilot.h) record, store and follow them.
struct LinePoint {
    float x, y, z;
    float speed;
    float lean;
};

struct Bike {
    BikeDef def; // the copy the physics reads

    dBodyID body[BIKE_BODY_COUNT];
    dJointID joint[BIKE_JOINT_COUNT];
    dJointFeedback feedback[BIKE_JOINT_COUNT];
    WheelContact wheel[2]; // front, rear

    // Controls, as the setters store them.
    float throttle, clutch, front_brake, rear_brake; // 0..1
    float steer;                                     // -1..1, + turns right
    float dab;                                       // 0..1, foot down
    float dab_blend;                                 // 0..1, how far the foot is down
    float back_up;                                   // 0..1
    float lean;                                      // -1..1
    int gear;                                        // 0 = first .. 5
    int last_shift;                                  // -1, 0 or +1

    // Drivetrain.
    float drive_angle;    // radians, engine angle referred to the rear wheel, -pi..pi
    float engine_speed;   // rad/s
    float engine_inertia; // slug*ft^2, from the definition
    float final_drive;    // rear teeth / front teeth

    // Setup values as the physics uses them.
    float fork_compression, fork_rebound; // lbf per ft/s
    float fork_spring;                    // lbf/ft
    float fork_preload;                   // ft
    float fork_oil_level;                 // ft of air gap
    float shock_compression, shock_rebound;
    float shock_spring, shock_preload;
    float rider_vertical_spring, rider_vertical_damping; // 0..1
    float rider_forward_spring, rider_forward_damping;   // 0..1

    // Lap progress.
    int gates_passed;
    GrowArray gate_ticks; // int per gate, -1 = unknown
    int finished;

    // Robot line state (GrowArrays of LinePoint); cleared by the pose reset.
    GrowArray line_record[2]; // human recording buffers by segment parity
    int spoiled_bits;         // bit b: buffer b saw a mishap
    int followed_line_ids[4]; // entry s mod 4 for segment s
    int personality;          // 0 = human rider
    GrowArray robot_line;     // the robot's own line
    int look_ahead;           // index into robot_line
    int next_pick_segment;    // unwrapped segment number
    int last_advance_tick;
    int recovery;         // 0 following the line, 1..3 recovering
    float start_timer;    // s, 0 = not drawn yet
    float throttle_state; // line follower's rate-limited throttle
    int lean_limit_tick;

    float total_mass; // slugs, the seven bodies at creation

    BikeHandling handling;
    unsigned char assists; // BIKE_ASSIST_* bits

    BikeAssets assets;

    int slot;                      // rider slot
    int last_bike_contact_tick;    // -1 after a reset
    int mishap;                    // 0 none, 1 set, 2 charged by line learning
    float landing_damping;         // multiplier, 1 after a reset
    int crash_timer;               // ticks; 0 riding, BIKE_CRASH_TICKS right after a crash
    BikeFoot feet[2];              // crashed feet, left then right
    float rider_vel_history[4][3]; // slot g_tick mod 4
    float bump_timer;              // ticks, decays toward 0

    float last_pos[BIKE_BODY_COUNT][3];     // last received state, bodies in order
    float saved_linear[BIKE_BODY_COUNT][3]; // velocities kept across a world step
    float saved_angular[BIKE_BODY_COUNT][3];

    RutSample ruts[BIKE_RUT_QUEUE];
    int rut_read, rut_write; // empty when equal
};

// Calls into later subsystems, filled at start-up; any may be null.
struct BikeHooks {
    // The texture cache's name of a texture id, or null.
    const char *(*texture_name)(unsigned id);
};
extern BikeHooks g_bike_hooks;

// ---- accessors (read only) ----

const char *bike_get_model_name(const Bike *bike);
const char *bike_get_class(const Bike *bike);
const char *bike_get_number(const Bike *bike);
dBodyID bike_get_frame_body(const Bike *bike);
dBodyID bike_get_rider_body(const Bike *bike);
int bike_get_gear(const Bike *bike);
float bike_get_throttle(const Bike *bike);
float bike_get_clutch(const Bike *bike);
float bike_get_max_rpm(const Bike *bike);
// Forward speed in mph: frame velocity along its -z axis, times 15/22. Negative backing up.
float bike_speed_mph(const Bike *bike);
// Engine speed in rpm.
float bike_engine_rpm(const Bike *bike);
// Nonzero when the mishap flag is set and the bike has not finished.
int bike_had_mishap(const Bike *bike);
// The skin texture's cache name (through g_bike_hooks), or null.
const char *bike_get_rider_texture_name(const Bike *bike);
const char *bike_get_head_texture_name(const Bike *bike);
const char *bike_get_bike_texture_name(const Bike *bike);
const char *bike_get_wheel_texture_name(const Bike *bike);

float bike_get_leveling(const Bike *bike);
float bike_get_max_steering_force(const Bike *bike);
float bike_get_roll_damping(const Bike *bike);
float bike_get_roll_limit_angle(const Bike *bike);
float bike_get_roll_limit_factor(const Bike *bike);
float bike_get_steering_damping(const Bike *bike);
float bike_get_steering_strength(const Bike *bike);
float bike_get_direct_steering(const Bike *bike);
float bike_get_slow_damping_speed(const Bike *bike);
float bike_get_slow_damping_factor(const Bike *bike);
int bike_get_option_bit0(const Bike *bike);
int bike_get_stop_wheelies(const Bike *bike); // bits 1-2 as 0..3
int bike_get_front_antilock(const Bike *bike);
int bike_get_rear_antilock(const Bike *bike);
int bike_get_auto_shift(const Bike *bike);
int bike_get_auto_dab(const Bike *bike);
int bike_get_arcade(const Bike *bike);

// ---- shared helpers ----

// Signed roll angle of a body, radians in -pi/2..pi/2: 0 upright, positive leaning left (its
// top toward -x of its heading). A body pointing straight up or down (no horizontal heading)
// measures against its own x axis laid flat, so the answer is always finite.
float bike_lean_angle(dBodyID body);

// Horizontal drag toward a reference velocity (ft/s): nothing while the difference is under
// 0.25 ft/s, full force_limit (lbf) from 1.5 ft/s on. The force is horizontal; the difference
// counts all three components.
void bike_apply_horizontal_drag(dBodyID body, float force_limit, const float reference[3]);

// A new string (xmalloc; the caller frees) equal to text with its final suffix replaced, or
// null when text does not end in suffix.
char *str_replace_suffix(const char *text, const char *suffix, const char *replacement);

// ---- controls (called every tick) ----
// Each clamps to its range; a non-finite value stores 0. "Crashed" = crash timer above 0.

void bike_set_throttle(Bike *bike, float value);    // 0..1, 0 while crashed
void bike_set_clutch(Bike *bike, float value);      // 0..1
void bike_set_front_brake(Bike *bike, float value); // 0..1
void bike_set_rear_brake(Bike *bike, float value);  // 0..1
void bike_set_steer(Bike *bike, float value);       // -1..1
void bike_set_dab(Bike *bike, float value);         // 0..1, 0 while crashed
void bike_set_back_up(Bike *bike, float value);     // 0..1, 0 while crashed
void bike_set_lean(Bike *bike, float value);        // -1..1, 0 while crashed
// Shifts one gear on a change of the shift input (-1, 0, +1): holding an input shifts once.
// Skips down past missing gears; nothing while crashed or for other inputs.
void bike_shift(Bike *bike, int direction);
// Sets gear index 0..5 directly, walked down past missing gears.
void bike_set_gear(Bike *bike, int gear);

// ---- handling settings (a non-finite value stores the default) ----

void bike_set_leveling(Bike *bike, float value);              // 0..200, 20
void bike_set_roll_damping(Bike *bike, float value);          // 0..200, 60
void bike_set_roll_limit_angle(Bike *bike, float value);      // 0..pi rad, pi/4
void bike_set_roll_limit_factor(Bike *bike, float value);     // 0..64, 10
void bike_set_steering_damping(Bike *bike, float value);      // 0..100, 45
void bike_set_steering_strength(Bike *bike, float value);     // 0..200, 75
void bike_set_max_steering_force(Bike *bike, float value);    // 0..1000, 400
void bike_set_direct_steering(Bike *bike, float value);       // 0..1, 1
void bike_set_slow_damping_speed(Bike *bike, float value);    // 0..100 ft/s, 0
void bike_set_slow_damping_factor(Bike *bike, float value);   // 1..10, 1
void bike_set_land_damping_falloff(Bike *bike, float value);  // 0..1 s, 0.25
void bike_set_land_damping_factor(Bike *bike, float value);   // 1..3, 2
void bike_set_full_lock_speed(Bike *bike, float value);       // >= 1 ft/s, 10
void bike_set_restricted_lock_speed(Bike *bike, float value); // >= 1 ft/s, 50
void bike_set_restricted_lock(Bike *bike, float value);       // 0..pi/4 rad, 5 degrees
void bike_set_auto_clutch_rpms(Bike *bike, float value);      // 0..5000, 5000
void bike_set_brake_torque(Bike *bike, float value);          // 0..500 ft*lbf, 250
void bike_set_rear_brake_torque(Bike *bike, float value);     // 0..500 ft*lbf, 250
void bike_set_max_dab_speed(Bike *bike, float value);         // 7..30 ft/s, 30

// Assist bits; only the low bits of the argument count.
void bike_set_option_bit0(Bike *bike, int on);     // bit 0, default 1
void bike_set_stop_wheelies(Bike *bike, int mode); // bits 1-2 = mode & 3, default 2
void bike_set_front_antilock(Bike *bike, int on);  // default 1
void bike_set_rear_antilock(Bike *bike, int on);   // default 0
void bike_set_auto_shift(Bike *bike, int on);      // default 0
void bike_set_auto_dab(Bike *bike, int on);        // default 0
void bike_set_arcade(Bike *bike, int on);          // default 0

// ---- setup (chassis) ----

// Final drive = max(3, rear + rear_change) / max(3, front + front_change) teeth.
void bike_set_sprocket_adjustment(Bike *bike, float front_change, float rear_change);
// Damping factors 0..2 times the definition's; spring, preload and oil level positions 0..1
// between the definition's min and max. Defaults 1, 1, 0.5, 0.5, 0.
void bike_set_fork_adjustment(Bike *bike, float compression, float rebound, float spring,
                              float preload, float oil_level);
// The same for the shock. Defaults 1, 1, 0.5, 0.5.
void bike_set_shock_adjustment(Bike *bike, float compression, float rebound, float spring,
                               float preload);
void bike_set_rider_springs(Bike *bike, float vertical, float forward); // each 0..1, 0.5
void bike_set_rider_damping(Bike *bike, float vertical, float forward); // each 0..1, 0.5
// Share x (0.05..0.95, default 1/3) of the rider mass carried by the rider body; the rest
// rides on the frame. Re-sets both bodies' masses (bodies that do not exist are skipped).
void bike_set_rider_mass_distribution(Bike *bike, float x);
// Every control-independent default above: handling, assists, setup, final drive, mass split.
void bike_init_settings(Bike *bike);

// ---- rider feet ----

// World positions of both feet and how firmly each stands on the ground (0 on its peg, up to
// 1 on the ground or crashed). Weight pointers may be null.
void bike_feet_positions(const Bike *bike, float left[3], float *left_weight, float right[3],
                         float *right_weight);
// One tick of the crashed-foot particles (gravity, ground, drag, leg reach) and the fall of
// the dab blend. Needs the frame and rider bodies.
void bike_crashed_feet_step(Bike *bike);
// Keeps a foot within leg (ft) of the world hip; the velocity along the leg becomes the rider
// body's at the hip.
void bike_foot_leg_constraint(dBodyID rider, const float hip[3], float leg, float foot[3],
                              float velocity[3]);
// Keeps a foot on the positive side of the plane (unit normal, point); the velocity along the
// normal becomes the rider body's at the corrected foot.
void bike_foot_plane_constraint(dBodyID rider, const float normal[3], const float point[3],
                                float foot[3], float velocity[3]);
