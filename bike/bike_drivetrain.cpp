// bike_drivetrain.cpp -- engine, clutch, gearbox and brakes
//
// The engine is an inertia with a speed, not a body: a torsion spring and damper (chain,
// gearbox and clutch) couples it to the rear wheel. The spring's windup is the drive angle phi
// (the engine's angle referred to the rear wheel) less the rear axle hinge angle; the clutch
// limits the windup to its share of a quarter turn, so a slipping clutch passes at most that.
// Brakes are motors on the axle hinges holding the wheel's spin relative to its carrier at zero.
#include "bike/bike_dynamics.h"
#include "bike/fvec.h"

#include "foundation/util.h"

#include <math.h>

static const float TWO_PI_F = 6.28318531f;
static const float RAD_S_TO_RPM = 9.549296f;     // 60 / 2 pi
static const float TABLE_STEPS_PER_RPM = 0.002f; // one torque entry per 500 rpm
static const float CLUTCH_BAND_RPM = 2000;       // automatic clutch closes over this range
static const float DAMPING_LIMIT = 500;          // ft*lbf, the damper's share of the coupling
static const float COUPLING_LIMIT = 1000000;     // ft*lbf
static const float SLIDE_SPEED = 2;              // ft/s at the contact: the tyre is sliding
static const float NOSE_DROP_RATE = -1.0f / 32;  // rad/s pitch: the front is coming down
static const float LOADED_SWINGARM = -0.01f;     // radians: rear suspension carries weight
static const int SHIFT_TICKS = 32;               // automatic shifts only on these ticks

static float contact_speed(const WheelContact *wheel)
{
    const float *v = wheel->contact.point_vel;
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

static int sliding(const WheelContact *wheel)
{
    return wheel_touching(wheel) && contact_speed(wheel) > SLIDE_SPEED;
}

// Engine revolutions per wheel revolution in the current gear.
static float overall_ratio(const Bike *bike)
{
    return bike->def.primary_ratio * bike->def.gear_ratio[bike->gear] * bike->final_drive;
}

static float wrap_angle(float a)
{
    if (!isfinite(a)) return 0; // the loop below would never end
    while (a > PI_F)
        a -= TWO_PI_F;
    while (a < -PI_F)
        a += TWO_PI_F;
    return a;
}

static void auto_shift(Bike *bike, float ratio, float wheel_rate)
{
    if (!(bike->assists & BIKE_ASSIST_AUTO_SHIFT)) return;
    if (!(dJointGetHingeAngle(bike->joint[BIKE_SWINGARM_PIVOT]) < LOADED_SWINGARM)) return;
    if (g_tick % SHIFT_TICKS != 0) return;
    const WheelContact *rear = &bike->wheel[BIKE_REAR];
    if (wheel_touching(rear) && contact_speed(rear) > SLIDE_SPEED) return;
    float wheel_rpm = ratio * wheel_rate * RAD_S_TO_RPM;
    int gear = bike->gear;
    if (wheel_rpm < bike->def.shift_down_rpm)
        gear--;
    else if (wheel_rpm > bike->def.shift_up_rpm)
        gear++;
    gear = gear < 0 ? 0 : (gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear);
    while (gear > 0 && !(bike->def.gear_ratio[gear] > 0))
        gear--;
    bike->gear = gear;
}

// The automatic clutch opens below auto_clutch_rpms and closes over the band above it.
static float clutch_engagement(const Bike *bike)
{
    float rpm = bike->engine_speed * RAD_S_TO_RPM, auto_rpm = bike->handling.auto_clutch_rpms;
    if (rpm > auto_rpm + CLUTCH_BAND_RPM) return bike->clutch;
    float c = clampf((rpm - auto_rpm) / CLUTCH_BAND_RPM, 0, 1);
    return c < bike->clutch ? c : bike->clutch;
}

static void brake(dJointID axle, float torque)
{
    dJointSetHingeParam(axle, dParamVel, 0);
    dJointSetHingeParam(axle, dParamFMax, torque);
}

static void brakes(Bike *bike)
{
    const WheelContact *front = &bike->wheel[BIKE_FRONT], *rear = &bike->wheel[BIKE_REAR];
    float front_torque = bike->handling.brake_torque * bike->front_brake;
    if ((bike->assists & BIKE_ASSIST_FRONT_ANTILOCK) && sliding(front)) front_torque = 0;
    // Front down and rear up: a stoppie; let the front go so the rear comes back.
    if ((bike->assists & BIKE_ASSIST_STOPPIE_CUT) && wheel_touching(front) && !wheel_touching(rear))
        front_torque = 0;
    brake(bike->joint[BIKE_FRONT_AXLE], front_torque);

    float rear_torque = bike->handling.rear_brake_torque * bike->rear_brake;
    if ((bike->assists & BIKE_ASSIST_REAR_ANTILOCK) && sliding(rear)) rear_torque = 0;
    brake(bike->joint[BIKE_REAR_AXLE], rear_torque);
}

float bike_engine_torque(const Bike *bike)
{
    const BikeDef *def = &bike->def;
    float x =
        clampf(bike->engine_speed * RAD_S_TO_RPM * TABLE_STEPS_PER_RPM, 0, BIKE_TORQUE_STEPS - 1);
    if (!(x == x)) x = 0; // a non-finite engine speed reads the idle end
    int i = (int)floorf(x), j = i + 1 < BIKE_TORQUE_STEPS ? i + 1 : BIKE_TORQUE_STEPS - 1;
    float fr = x - (float)i;
    float closed = def->closed_torque[i] + (def->closed_torque[j] - def->closed_torque[i]) * fr;
    float full = def->full_torque[i] + (def->full_torque[j] - def->full_torque[i]) * fr;
    float t = closed + (full - closed) * bike->throttle;

    // Wheelie: no drive while the front is up and not already coming down.
    if ((bike->assists & BIKE_ASSIST_WHEELIE_CUT) && !wheel_touching(&bike->wheel[BIKE_FRONT]) &&
        wheel_touching(&bike->wheel[BIKE_REAR])) {
        dVector3 w;
        const dReal *aw = dBodyGetAngularVel(bike->body[BIKE_FRAME]);
        dBodyVectorFromWorld(bike->body[BIKE_FRAME], aw[0], aw[1], aw[2], w);
        if (w[0] > NOSE_DROP_RATE && t > 0) t = 0;
    }
    return t;
}

// One tick in its numbered order: shifting, clutch, coupling, slip, torques, engine, brakes.
void bike_drivetrain_step(Bike *bike)
{
    dJointID rear_axle = bike->joint[BIKE_REAR_AXLE];
    float wheel_rate = (float)dJointGetHingeAngleRate(rear_axle);
    auto_shift(bike, overall_ratio(bike), wheel_rate);
    float ratio = overall_ratio(bike);

    float te = bike_engine_torque(bike);
    float theta = (float)dJointGetHingeAngle(rear_axle);
    float windup = bike->drive_angle - theta;
    if (windup > PI_F)
        windup -= TWO_PI_F;
    else if (windup < -PI_F)
        windup += TWO_PI_F;

    float c = clutch_engagement(bike);
    float k = bike->def.drivetrain_stiffness * windup +
              clampf((bike->engine_speed - ratio * wheel_rate) * bike->def.drivetrain_damping,
                     -DAMPING_LIMIT, DAMPING_LIMIT);
    // The automatic clutch stays shut for engine braking.
    if (k < 0) c = bike->clutch;
    k = clampf(k, -COUPLING_LIMIT, COUPLING_LIMIT);

    float slip = c * PI_F / 4;
    if (windup > slip)
        bike->drive_angle = theta + slip;
    else if (windup < -slip)
        bike->drive_angle = theta - slip;

    float t = c * c * k;
    dBodyAddRelTorque(bike->body[BIKE_REAR_WHEEL], -t, 0, 0);
    dBodyAddRelTorque(bike->body[BIKE_FRAME], t, 0, 0);

    float h = (float)g_timestep;
    bike->engine_speed += h * (te - t / ratio) / bike->engine_inertia;
    bike->drive_angle = wrap_angle(bike->drive_angle + h * bike->engine_speed / ratio);

    brakes(bike);
}
