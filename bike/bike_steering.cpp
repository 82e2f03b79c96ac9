// bike_steering.cpp -- steering torque, roll control, counter-steering, lock limits, arcade mode
//
// Everything the rider does to balance and turn ends as one torque about the steering axis,
// +T on the front wheel and -T on the frame. Signs: the steering hinge angle and a positive
// torque turn the bars left; bike_lean_angle is positive leaning left; steer +1 asks for a right
// turn. Turning the bars into a lean lifts the bike, so the roll terms push the bars toward the
// side the bike leans (or rolls) to. Arcade mode rolls the frame straight to the lean asked for
// with a one-tick angular motor and steers the bars to half a radian per unit of input.
#include "bike/bike_dynamics.h"

#include "bike/contact_terrain.h"
#include "bike/fvec.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <math.h>

static const float QUARTER_PI = 0.7853982f;
static const float TWO_PI_F = 6.28318531f;
static const float TARGET_ERROR_LIMIT = 0.25f;   // rad, steer_control's error range
static const float TARGET_DEAD_BAND = 1.0f / 32; // rad
static const float RATE_DEAD_BAND = 1.0f / 2400;
static const float STEER_COMMAND_LIMIT = 2.0f / 3;
static const float CENTRING = 50;             // ft*lbf per radian while the front is unloaded
static const float SLOW_LEAN_SPEED2 = 225;    // (ft/s)^2, 15 ft/s: low and high speed lean limits
static const float RIGHTING_RATE = 9.817477f; // rad/s, rolling back toward upright
static const float LEANING_RATE = 3.926991f;  // rad/s, rolling further over
static const float ROLL_DEAD_BAND = 0.125f;   // rad/s around the target roll rate
static const float BUMP_FADE_TICKS = 192;     // roll assist fades back in over 1.5 s
static const float BUMP_REVERSE_TICKS = 64;
static const float BUMP_TORQUE = 200; // ft*lbf
static const float TORQUE_GAIN = 1.5f;
static const float ARCADE_LEAN = QUARTER_PI; // lean per unit of steer, rad
static const float ARCADE_MOTOR_TORQUE = 1000;
static const float ARCADE_BAR_ANGLE = 0.5f; // rad of bars per unit of steer
static const float WEATHERVANE_ARM = 20;    // ft behind the frame
static const float WEATHERVANE_DRAG = 0.25f;

// v moved toward 0 by step, 0 if it would cross.
static float toward_zero(float v, float step)
{
    if (v > step) return v - step;
    if (v < -step) return v + step;
    return 0;
}

static void steering_axis_body(const BikeDef *def, float s[3])
{
    float d[3], len2 = 0;
    for (int k = 0; k < 3; k++) {
        d[k] = def->fork_upper_pos[k] - def->fork_lower_pos[k];
        len2 += d[k] * d[k];
    }
    float len = sqrtf(len2);
    for (int k = 0; k < 3; k++)
        s[k] = d[k] / len;
}

static int front_touching(const Bike *bike)
{
    return bike->wheel[BIKE_FRONT].contact.depth > 0;
}

// Frame angular velocity in the frame's own axes (z: roll rate, positive rolling left).
static void frame_body_rate(const Bike *bike, float out[3])
{
    const dReal *w = dBodyGetAngularVel(bike->body[BIKE_FRAME]);
    dVector3 b;
    dBodyVectorFromWorld(bike->body[BIKE_FRAME], w[0], w[1], w[2], b);
    for (int k = 0; k < 3; k++)
        out[k] = (float)b[k];
}

static float frame_speed(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike->body[BIKE_FRAME]);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Feet of air under the front tyre; no loaded ground counts as far above it.
static float front_gap(const Bike *bike)
{
    if (!g_terrain || !g_terrain->heights) return 1e30f;
    const dReal *p = dBodyGetPosition(bike->body[BIKE_FRONT_WHEEL]);
    const BikeDef *def = &bike->def;
    return (float)p[1] - terrain_height_at(g_terrain, (float)p[0], (float)p[2]) -
           def->front_ring_radius - def->front_tube_radius;
}

// ---- arcade ----

static void arcade_steering(Bike *bike)
{
    const BikeHandling *hd = &bike->handling;
    dBodyID frame = bike->body[BIKE_FRAME];
    float f = clampf((hd->roll_damping - 40) * 0.025f, 0, 1);
    float lean = bike_lean_angle(frame), target = -ARCADE_LEAN * bike->steer;
    float e = lean - target;
    float rate = (1.5f - 0.5f * f) * 16 * fminf(fabsf(e), 1.0f / 16);
    if (lean >= target) rate = -rate;

    dJointID motor = dJointCreateAMotor(g_ode_world, g_contact_group);
    dJointAttach(motor, frame, 0);
    dJointSetAMotorNumAxes(motor, 1);
    dVector3 roll_axis;
    dBodyVectorToWorld(frame, 0, 0, 1, roll_axis);
    dJointSetAMotorAxis(motor, 0, 0, roll_axis[0], roll_axis[1], roll_axis[2]);
    dJointSetAMotorParam(motor, dParamVel, rate);
    dJointSetAMotorParam(motor, dParamFMax, ARCADE_MOTOR_TORQUE);

    float bars = -ARCADE_BAR_ANGLE * bike->steer + bike_front_slip_angle(bike);
    bike_steering_torque(bike, bike_steer_control(bike, bars) * hd->steering_strength);

    // A drag far behind the frame turns the bike into its direction of travel.
    dVector3 u;
    dBodyGetRelPointVel(frame, 0, 0, WEATHERVANE_ARM, u);
    dBodyAddForceAtRelPos(frame, -WEATHERVANE_DRAG * u[0], -WEATHERVANE_DRAG * u[1],
                          -WEATHERVANE_DRAG * u[2], 0, 0, WEATHERVANE_ARM);
}

// ---- normal steering ----

// Steering lock from the front wheel's speed (ft/s), interpolated in 1/speed.
static float steering_lock(const BikeHandling *hd, float ws)
{
    float sa = fmaxf(1, ws);
    float sb = fmaxf(hd->full_lock_speed + 1, hd->restricted_lock_speed);
    float t = clampf((1 / sa - 1 / sb) / (1 / hd->full_lock_speed - 1 / sb), 0, 1);
    return hd->restricted_lock + (QUARTER_PI - hd->restricted_lock) * t;
}

// Beyond the lock the bars cannot be pushed further that way; beyond c they are pushed back.
static void slip_limits(const Bike *bike, float ws, float slip, float *lo, float *hi)
{
    float gap = front_gap(bike);
    if (!(ws > 1 && gap < 0.5f)) return;
    float lock = steering_lock(&bike->handling, ws);
    float l = lock + (QUARTER_PI - lock) * clampf(2 * gap, 0, 1);
    float c = 1.125f * l + 0.015f;
    if (slip > l) *lo *= 1.25f * clampf((slip - c) / (l - c), 0, 1) - 0.25f;
    if (slip < -l) *hi *= 1.25f * clampf((slip + c) / (c - l), 0, 1) - 0.25f;
}

// The most the bike may lean at a speed (ft/s squared).
static float lean_limit(const BikeHandling *hd, float s2)
{
    float md2 = hd->max_dab_speed * hd->max_dab_speed;
    if (s2 <= 0) return 0;
    if (s2 >= md2) return TWO_PI_F;
    if (s2 <= SLOW_LEAN_SPEED2) {
        float u = clampf(s2 / md2, 0, 1), r = 1 - u;
        return hd->roll_limit_angle * (1 - r * r * r * r);
    }
    return hd->roll_limit_angle +
           (TWO_PI_F - hd->roll_limit_angle) *
               clampf((s2 - SLOW_LEAN_SPEED2) / (md2 - SLOW_LEAN_SPEED2), 0, 1);
}

// The bars' torque that rolls the bike toward the lean the steer input asks for.
static float counter_steer(const Bike *bike, float speed, float lean, float roll_rate)
{
    const BikeHandling *hd = &bike->handling;
    float lm = lean_limit(hd, speed * speed);
    float e = (-bike->steer * lm - lean) * 2.5f;
    int righting = (lean >= 0 && e < 0) || (lean < 0 && e >= 0);
    float k = righting ? RIGHTING_RATE : LEANING_RATE;
    float rt = clampf(e, -k, k);
    float n = clampf(4 * (roll_rate - rt + clampf(rt - roll_rate, -ROLL_DEAD_BAND, ROLL_DEAD_BAND)),
                     -1, 1);
    return hd->steering_strength * n;
}

// Roll damping and levelling with the landing, slow-speed and roll-limit factors.
static float roll_torque(Bike *bike, float roll_rate, float speed, float lean)
{
    const BikeHandling *hd = &bike->handling;
    float ld = bike->landing_damping;
    float d = roll_rate * hd->roll_damping * ld;
    if (ld > 1) {
        if (hd->land_damping_falloff == 0)
            ld = 1;
        else
            ld = fmaxf(1, ld - (hd->land_damping_factor - 1) * (float)g_timestep /
                                   hd->land_damping_falloff);
        bike->landing_damping = ld;
    }
    float lv = hd->leveling * lean;
    if (speed < hd->slow_damping_speed) {
        float g = hd->slow_damping_factor +
                  (1 - hd->slow_damping_factor) * clampf(speed / hd->slow_damping_speed, 0, 1);
        lv *= g;
        d *= g;
    }
    int same_way = (roll_rate < 0 && lean < 0) || (roll_rate >= 0 && lean >= 0);
    if (same_way && fabsf(lean) > hd->roll_limit_angle)
        d *= (fabsf(lean) - hd->roll_limit_angle) * hd->roll_limit_factor + 1;
    return d + lv;
}

// After a knock from another bike the roll assist is cut, then reversed for a hard one.
static float bump_filter(float b, float t)
{
    if (b > 0 && b <= BUMP_FADE_TICKS) {
        float cap = BUMP_TORQUE * clampf((BUMP_FADE_TICKS - b) / BUMP_FADE_TICKS, 0, 1);
        return clampf(t, -cap, cap);
    }
    if (b > BUMP_FADE_TICKS) return -clampf((b - BUMP_FADE_TICKS) / BUMP_REVERSE_TICKS, 0, 1) * t;
    return t;
}

// Normal steering in its numbered order: limits, wheel speed, lock, slip limit, roll torque
// with counter-steering, bump filter, the torque.
static void normal_steering(Bike *bike)
{
    const BikeHandling *hd = &bike->handling;
    const BikeDef *def = &bike->def;
    float hi = hd->max_steering_force, lo = -hi;
    float p = hd->steering_strength * bike->steer * hd->direct_steering;

    float wf = (float)dJointGetHingeAngleRate(bike->joint[BIKE_FRONT_AXLE]);
    float ws = (def->front_ring_radius + def->front_tube_radius) * wf;
    float slip = bike_front_slip_angle(bike);
    slip_limits(bike, ws, slip, &lo, &hi);

    float t;
    if (!front_touching(bike) || wf <= QUARTER_PI) {
        bike->landing_damping = hd->land_damping_factor;
        t = -CENTRING * (float)dJointGetHingeAngle(bike->joint[BIKE_STEERING]);
        if (!(bike->assists & BIKE_ASSIST_DIRECT_UNLOADED)) p = 0;
    } else {
        float rate[3];
        frame_body_rate(bike, rate);
        float speed = frame_speed(bike), lean = bike_lean_angle(bike->body[BIKE_FRAME]);
        t = roll_torque(bike, rate[2], speed, lean);
        if (hd->direct_steering < 1) {
            float q = counter_steer(bike, speed, lean, rate[2]);
            p = q + (p - q) * hd->direct_steering;
        }
    }
    t = bump_filter(bike->bump_timer, t);
    bike_steering_torque(bike, clampf((p + t) * TORQUE_GAIN, lo, hi));
}

// ---- public ----

void bike_steering_torque(Bike *bike, float torque)
{
    float s[3];
    steering_axis_body(&bike->def, s);
    dVector3 a;
    dBodyVectorToWorld(bike->body[BIKE_FRAME], s[0], s[1], s[2], a);
    dBodyAddTorque(bike->body[BIKE_FRONT_WHEEL], torque * a[0], torque * a[1], torque * a[2]);
    dBodyAddTorque(bike->body[BIKE_FRAME], -torque * a[0], -torque * a[1], -torque * a[2]);
}

float bike_front_slip_angle(const Bike *bike)
{
    float s[3];
    steering_axis_body(&bike->def, s);
    const dReal *w = dBodyGetLinearVel(bike->body[BIKE_FRONT_WHEEL]);
    dVector3 v;
    dBodyVectorFromWorld(bike->body[BIKE_FORK_UPPER], w[0], w[1], w[2], v);
    // Velocity along the fork's backward direction (perpendicular to the axis, in its plane).
    float g = -s[2] * (float)v[1] + s[1] * (float)v[2];
    float vx = (float)v[0];
    if (vx * vx + g * g <= 1) return 0;
    return -atan2f(vx, -g);
}

float bike_steer_control(const Bike *bike, float target)
{
    dJointID steering = bike->joint[BIKE_STEERING];
    float a = (float)dJointGetHingeAngle(steering), r = (float)dJointGetHingeAngleRate(steering);
    float e =
        toward_zero(clampf(target - a, -TARGET_ERROR_LIMIT, TARGET_ERROR_LIMIT), TARGET_DEAD_BAND);
    float u = toward_zero(8 * e - r, RATE_DEAD_BAND);
    return clampf(0.5f * u, -STEER_COMMAND_LIMIT, STEER_COMMAND_LIMIT);
}

void bike_steering_damper(Bike *bike, float damping)
{
    dBodyID wheel = bike->body[BIKE_FRONT_WHEEL];
    const dReal *w = dBodyGetAngularVel(wheel);
    dVector3 x;
    dBodyVectorToWorld(wheel, 1, 0, 0, x);
    double spin = w[0] * x[0] + w[1] * x[1] + w[2] * x[2];
    double t[3];
    for (int k = 0; k < 3; k++)
        t[k] = damping * (spin * x[k] - w[k]);
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(bike->body[BIKE_FRAME], -t[0], -t[1], -t[2]);
}

void bike_steering_step(Bike *bike)
{
    if (bike->crash_timer > 0) return;
    if (bike->assists & BIKE_ASSIST_ARCADE)
        arcade_steering(bike);
    else
        normal_steering(bike);
}
