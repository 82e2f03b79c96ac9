// test_steering.cpp -- steering torque, steer control, front slip, roll control and arcade mode
#include "bike/bike_dynamics.h"

#include "bike_test_world.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

namespace
{

using bikefx::kPi;

class Steering : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        dWorldSetGravity(g_ode_world, 0, 0, 0);
        bike = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bikes.push_back(bike); // the fixture destroys it
    }
    // The steering axis (fork upper - fork lower) in the world.
    void axis(dVector3 a) const
    {
        const BikeDef &d = bike->def;
        double s[3], l = 0;
        for (int k = 0; k < 3; k++) {
            s[k] = d.fork_upper_pos[k] - d.fork_lower_pos[k];
            l += s[k] * s[k];
        }
        l = sqrt(l);
        dBodyVectorToWorld(bike->body[BIKE_FRAME], s[0] / l, s[1] / l, s[2] / l, a);
    }
    // The torque about the steering axis on the front wheel this tick.
    double steer_torque() const
    {
        dVector3 a;
        axis(a);
        const dReal *t = dBodyGetTorque(bike->body[BIKE_FRONT_WHEEL]);
        return t[0] * a[0] + t[1] * a[1] + t[2] * a[2];
    }
    // Turns the bars (fork upper, lower and front wheel) by angle about the steering axis.
    void turn_bars(double angle)
    {
        dVector3 a;
        axis(a);
        dMatrix3 r;
        dRFromAxisAndAngle(r, a[0], a[1], a[2], angle);
        for (int b : {BIKE_FORK_UPPER, BIKE_FORK_LOWER, BIKE_FRONT_WHEEL})
            dBodySetRotation(bike->body[b], r);
        ASSERT_NEAR(dJointGetHingeAngle(bike->joint[BIKE_STEERING]), angle, 1e-6);
    }
    void bar_rate(double rate)
    {
        dVector3 a;
        axis(a);
        dBodySetAngularVel(bike->body[BIKE_FORK_UPPER], rate * a[0], rate * a[1], rate * a[2]);
        ASSERT_NEAR(dJointGetHingeAngleRate(bike->joint[BIKE_STEERING]), rate, 1e-6);
    }
    // Front wheel rolling forward: the axle hinge turning at rate (rad/s).
    void front_spin(double rate)
    {
        dVector3 x;
        dBodyVectorToWorld(bike->body[BIKE_FRONT_WHEEL], 1, 0, 0, x);
        dBodySetAngularVel(bike->body[BIKE_FRONT_WHEEL], -rate * x[0], -rate * x[1], -rate * x[2]);
        ASSERT_NEAR(dJointGetHingeAngleRate(bike->joint[BIKE_FRONT_AXLE]), rate, 1e-6);
    }
    int frame_joints() const { return dBodyGetNumJoints(bike->body[BIKE_FRAME]); }
    Bike *bike = nullptr;
};

TEST_F(Steering, PositiveTorqueTurnsTheBarsLeftAboutTheRakeWhateverTheHeading)
{
    for (double heading : {0.0, kPi / 2, -2.0}) {
        for (float torque : {40.0f, -40.0f}) {
            SCOPED_TRACE(heading);
            bike_reset_pose(bike);
            bike_rotate(bike, 0, 1, 0, (float)heading);
            bike_steering_torque(bike, torque);
            dVector3 a;
            axis(a);
            const dReal *tw = dBodyGetTorque(bike->body[BIKE_FRONT_WHEEL]);
            const dReal *tf = dBodyGetTorque(bike->body[BIKE_FRAME]);
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(tw[k], torque * a[k], 1e-4);
                EXPECT_NEAR(tf[k], -torque * a[k], 1e-4);
            }
            for (int i = 0; i < 8; i++) {
                bike_steering_torque(bike, torque);
                dWorldStep(g_ode_world, g_timestep);
            }
            double angle = dJointGetHingeAngle(bike->joint[BIKE_STEERING]);
            EXPECT_GT(angle * torque, 0) << "angle " << angle;
            // Bars turned left swing the front wheel's forward direction toward -x of the bike.
            dVector3 fwd;
            dBodyVectorToWorld(bike->body[BIKE_FRONT_WHEEL], 0, 0, -1, fwd);
            dVector3 local;
            dBodyVectorFromWorld(bike->body[BIKE_FRAME], fwd[0], fwd[1], fwd[2], local);
            EXPECT_LT(local[0] * torque, 0);
        }
    }
}

TEST_F(Steering, SteerControlClampsAndDeadBands)
{
    struct Case {
        double angle, rate, target;
        float want;
    } cases[] = {
        {0, 0, 0.5, 2.0f / 3},                               // e clamped to 0.25, less 1/32
        {0.1, 0, 0.15, 0.5f * (8 * 0.01875f - 1.0f / 2400)}, // inside the error range
        {0.2, 0, 0.22, 0},                                   // inside the 1/32 dead band
        {0, 1, 0, 0.5f * (-1 + 1.0f / 2400)},                // damping the bars' rate
        {0, 0.0001, 0, 0},                                   // rate inside its dead band
        {0.3, -3, -0.7, 0.5f * (8 * -0.21875f + 3 - 1.0f / 2400)},
        {-0.5, 0, 0.5, 2.0f / 3},
        {0.5, 0, -0.5, -2.0f / 3},
        {0, -6, 0, 2.0f / 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.rate << " " << c.target);
        bike_reset_pose(bike);
        turn_bars(c.angle);
        bar_rate(c.rate);
        EXPECT_NEAR(bike_steer_control(bike, (float)c.target), c.want, 2e-6);
    }
}

TEST_F(Steering, FrontSlipAngleFromTheWheelsVelocity)
{
    const BikeDef &d = bike->def;
    double dy = d.fork_upper_pos[1] - d.fork_lower_pos[1],
           dz = d.fork_upper_pos[2] - d.fork_lower_pos[2];
    double sy = dy / sqrt(dy * dy + dz * dz);
    struct Case {
        double bars, vx, vy, vz, want;
    } cases[] = {
        {0, 0, 0, -20, 0},
        {0, 0.9, 0, 0, 0},    // under 1 ft/s across the fork: no slip
        {0, 0.6, 0, -0.6, 0}, // |(0.6, g)| still under 1
        {0, 5, 0, -20, -atan2(5, 20 * sy)},
        {0, -5, 0, -20, atan2(5, 20 * sy)},
        {0, 0, 10, 0, 0}, // rising with the wheel: nothing across the fork
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.vx << " " << c.vy << " " << c.vz);
        bike_reset_pose(bike);
        dBodySetLinearVel(bike->body[BIKE_FRONT_WHEEL], c.vx, c.vy, c.vz);
        EXPECT_NEAR(bike_front_slip_angle(bike), c.want, 1e-5);
    }
    // Bars turned left while the bike runs straight: the tyre slips the other way.
    bike_reset_pose(bike);
    turn_bars(0.3);
    dBodySetLinearVel(bike->body[BIKE_FRONT_WHEEL], 0, 0, -20);
    float slip = bike_front_slip_angle(bike);
    EXPECT_LT(slip, -0.2);
    EXPECT_GT(slip, -0.35);
}

// The roll torque and direct steering on hand-built states: the front wheel spinning at
// 20 rad/s (23 ft/s) and touching unless said otherwise, defaults for every setting.
TEST_F(Steering, NormalSteeringTorques)
{
    struct Case {
        const char *what;
        double lean, roll_rate; // rad, rad/s (frame z)
        float steer;
        int front_down;
        float direct, bump;
        unsigned char assists;
        double speed; // ft/s forward
        double want;  // ft*lbf about the steering axis
    } cases[] = {
        {"levelling a left lean", 0.2, 0, 0, 1, 1, 0, 1, 0, 1.5 * 20 * 0.2},
        {"direct steer right", 0, 0, 1, 1, 1, 0, 1, 0, 1.5 * 75},
        {"direct steer left", 0, 0, -0.5f, 1, 1, 0, 1, 0, -1.5 * 37.5},
        {"front unloaded, bit 0 keeps direct", 0.2, 0, 1, 0, 1, 0, 1, 0, 1.5 * 75},
        {"front unloaded, bit 0 clear", 0.2, 0, 1, 0, 1, 0, 0, 0, 0},
        {"roll limit", -0.9, -0.2, 0, 1, 1, 0, 1, 0,
         1.5 * (-0.2 * 60 * ((0.9 - kPi / 4) * 10 + 1) - 20 * 0.9)},
        {"rolling back up", -0.9, 0.2, 0, 1, 1, 0, 1, 0, 1.5 * (0.2 * 60 - 20 * 0.9)},
        {"bump reverses", 0.2, 0, 0, 1, 1, 256, 1, 0, -1.5 * 20 * 0.2},
        {"bump half reversed", 0.2, 0, 0, 1, 1, 224, 1, 0, -0.5 * 1.5 * 20 * 0.2},
        {"bump caps", -0.9, -2, 0, 1, 1, 96, 1, 0, -1.5 * 100},
        {"counter-steer to lean right", 0, 0, 1, 1, 0, 0, 1, 20, 1.5 * 75},
        {"counter-steer lifts a left lean", 0.3, 0, 0, 1, 0, 0, 1, 20, 1.5 * (75 + 20 * 0.3)},
        {"half direct", 0, 0, 1, 1, 0.5f, 0, 1, 20, 1.5 * (75 + (37.5 - 75) * 0.5)},
        {"max force", 0, 0, 1, 1, 1, 0, 1, 0, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bike_reset_pose(bike);
        bike_rotate(bike, 0, 0, 1, (float)c.lean);
        front_spin(20);
        dVector3 z;
        dBodyVectorToWorld(bike->body[BIKE_FRAME], 0, 0, 1, z);
        dBodySetAngularVel(bike->body[BIKE_FRAME], c.roll_rate * z[0], c.roll_rate * z[1],
                           c.roll_rate * z[2]);
        dBodySetLinearVel(bike->body[BIKE_FRAME], 0, 0, -c.speed);
        bike->wheel[BIKE_FRONT].contact.depth = c.front_down ? 0.1f : 0;
        bike->steer = c.steer;
        bike->handling.direct_steering = c.direct;
        bike->bump_timer = c.bump;
        bike->assists = c.assists;
        if (!strcmp(c.what, "max force")) {
            bike->handling.steering_strength = 200; // asks for 300
            bike->handling.max_steering_force = 250;
        }
        bike_steering_step(bike);
        EXPECT_NEAR(steer_torque(), c.want, 1e-3 * fmax(1, fabs(c.want)));
    }
}

TEST_F(Steering, LandingDampingJumpsWhileUnloadedAndDecaysAfterLanding)
{
    front_spin(20);
    bike->wheel[BIKE_FRONT].contact.depth = 0;
    bike_steering_step(bike);
    EXPECT_EQ(bike->landing_damping, 2);
    bike->wheel[BIKE_FRONT].contact.depth = 0.1f;
    bike_steering_step(bike);
    EXPECT_FLOAT_EQ(bike->landing_damping, 2 - (1.0f / 128) / 0.25f);
    for (int i = 0; i < 40; i++)
        bike_steering_step(bike);
    EXPECT_EQ(bike->landing_damping, 1);
    // A slow front wheel counts as unloaded.
    front_spin(0.5);
    bike_steering_step(bike);
    EXPECT_EQ(bike->landing_damping, 2);
    bike->handling.land_damping_falloff = 0;
    front_spin(20);
    bike_steering_step(bike);
    EXPECT_EQ(bike->landing_damping, 1);
}

// On the ground, a front tyre sliding beyond the lock cannot be steered further that way and
// is pushed back with a quarter of the limit.
TEST_F(Steering, SlipLimitNeedsTheGroundUnderTheTyre)
{
    use_field(bikefx::flat_field());
    TerrainField *flat = g_terrain;
    std::unique_ptr<TerrainField> unloaded{new TerrainField()};
    for (int ground = 0; ground <= 1; ground++) {
        SCOPED_TRACE(ground);
        g_terrain = ground ? flat : unloaded.get();
        bike_reset_pose(bike);
        front_spin(20);
        bike->wheel[BIKE_FRONT].contact.depth = 0.1f;
        dBodySetLinearVel(bike->body[BIKE_FRONT_WHEEL], 20, 0, -20); // slip about -0.84 rad
        bike->steer = 1;
        bike_steering_step(bike);
        EXPECT_NEAR(steer_torque(), ground ? -0.25 * 400 : 1.5 * 75, 1e-3);
    }
}

// The lock narrows with the front wheel's speed, in 1/speed: full lock up to 10 ft/s, the
// restricted 5 degrees from 50 ft/s, 40% of the way at 20 ft/s (t = 0.375). A tyre sliding just
// inside the lock keeps the rider's torque; one sliding most of the way out to the push-back
// point loses it.
TEST_F(Steering, LockNarrowsWithWheelSpeed)
{
    use_field(bikefx::flat_field());
    const BikeDef &d = bike->def;
    double dy = d.fork_upper_pos[1] - d.fork_lower_pos[1],
           dz = d.fork_upper_pos[2] - d.fork_lower_pos[2];
    double sy = dy / sqrt(dy * dy + dz * dz);
    const double restricted = 0.08726646, full = kPi / 4;
    struct Case {
        double wheel_speed, lock; // ft/s at the tyre, radians
    } cases[] = {
        {5, full},        {10, full},        {20, restricted + (full - restricted) * 0.375},
        {50, restricted}, {100, restricted},
    };
    double radius = d.front_ring_radius + d.front_tube_radius;
    for (const Case &c : cases) {
        double push_back = 1.125 * c.lock + 0.015;
        struct Slip {
            double slip, want;
        } slips[] = {
            {-(c.lock - 0.005), 1.5 * 75},                  // inside the lock
            {-(push_back - 0.2 * (push_back - c.lock)), 0}, // right-turn limit cut to 0
        };
        for (const Slip &s : slips) {
            SCOPED_TRACE(testing::Message() << c.wheel_speed << " ft/s, slip " << s.slip);
            bike_reset_pose(bike);
            front_spin(c.wheel_speed / radius);
            bike->wheel[BIKE_FRONT].contact.depth = 0.1f;
            // slip = -atan2(vx, -g) with g = sy * vz for a wheel running forward at 20 ft/s
            dBodySetLinearVel(bike->body[BIKE_FRONT_WHEEL], -20 * sy * tan(s.slip), 0, -20);
            ASSERT_NEAR(bike_front_slip_angle(bike), s.slip, 1e-5);
            bike->steer = 1;
            bike_steering_step(bike);
            EXPECT_NEAR(steer_torque(), s.want, 1e-2);
        }
    }
}

// Counter-steering asks for a roll rate toward the speed's lean limit: a quarter of a
// polynomial rise to the roll limit up to 15 ft/s, then on to a full turn at max_dab_speed.
// At exactly that rate the bars get no torque; 1/4 rad/s past it (1/8 beyond the dead band)
// they get half the steering strength.
TEST_F(Steering, CounterSteerTargetsTheSpeedsLeanLimit)
{
    const double roll_limit = kPi / 4, two_pi = 2 * kPi;
    auto slow_limit = [&](double s) {
        double u = s * s / 900, r = 1 - u;
        return roll_limit * (1 - r * r * r * r);
    };
    struct Case {
        const char *what;
        double speed, lean, rate; // ft/s, rad, target roll rate rad/s
    } cases[] = {
        {"standing", 0, 0, 0},
        {"slow", 10, 0, -2.5 * slow_limit(10)},
        {"at 15 ft/s", 15, 0, -2.5 * slow_limit(15)},
        {"between", 20, 0,
         -2.5 * (roll_limit + (two_pi - roll_limit) * (400.0 - 225) / (900 - 225))},
        {"leaning further over is slower", 20, -0.01, -3.926991},
        {"past max dab speed", 40, 0, -9.817477},
    };
    for (const Case &c : cases) {
        for (double past : {0.0, 0.25}) {
            SCOPED_TRACE(testing::Message() << c.what << " +" << past);
            bike_reset_pose(bike);
            bike_rotate(bike, 0, 0, 1, (float)c.lean);
            front_spin(20);
            bike->wheel[BIKE_FRONT].contact.depth = 0.1f;
            dVector3 z;
            dBodyVectorToWorld(bike->body[BIKE_FRAME], 0, 0, 1, z);
            double w = c.rate + past;
            dBodySetAngularVel(bike->body[BIKE_FRAME], w * z[0], w * z[1], w * z[2]);
            dBodySetLinearVel(bike->body[BIKE_FRAME], 0, 0, -c.speed);
            bike->steer = 1;
            bike->handling.direct_steering = 0;
            bike->handling.roll_damping = 0; // leave only the counter-steering term
            bike->handling.leveling = 0;
            bike_steering_step(bike);
            EXPECT_NEAR(steer_torque(), past > 0 ? 1.5 * 75 * 0.5 : 0, 1e-2);
        }
    }
}

TEST_F(Steering, ArcadeRollsTheFrameWithAOneTickMotor)
{
    int joints = frame_joints();
    bike->assists |= BIKE_ASSIST_ARCADE;
    bike->steer = 1;
    dBodySetLinearVel(bike->body[BIKE_FRAME], 10, 0, 0); // sliding sideways
    bike_steering_step(bike);
    ASSERT_EQ(frame_joints(), joints + 1);
    dJointID motor = nullptr;
    for (int i = 0; i < frame_joints(); i++)
        if (dJointGetType(dBodyGetJoint(bike->body[BIKE_FRAME], i)) == dJointTypeAMotor)
            motor = dBodyGetJoint(bike->body[BIKE_FRAME], i);
    ASSERT_NE(motor, nullptr);
    EXPECT_EQ(dJointGetBody(motor, 0), bike->body[BIKE_FRAME]);
    EXPECT_EQ(dJointGetBody(motor, 1), nullptr);
    dVector3 a;
    dJointGetAMotorAxis(motor, 0, a);
    EXPECT_NEAR(a[2], 1, 1e-9);
    // roll_damping 60: f = 0.5; lean 0 against the target -pi/4: rolling right at 1.25 rad/s.
    EXPECT_FLOAT_EQ(dJointGetAMotorParam(motor, dParamVel), -1.25f);
    EXPECT_EQ(dJointGetAMotorParam(motor, dParamFMax), 1000);
    // The bars are driven toward half a radian right at full command: 2/3 x 75.
    EXPECT_NEAR(steer_torque(), -50, 1e-4);
    // The weathervane drag 20 ft behind: -0.25 of the velocity there, plus the bars' reaction.
    const dReal *f = dBodyGetForce(bike->body[BIKE_FRAME]);
    EXPECT_NEAR(f[0], -2.5, 1e-9);
    dVector3 ax;
    axis(ax);
    EXPECT_NEAR(dBodyGetTorque(bike->body[BIKE_FRAME])[1], -50 + 50 * ax[1], 1e-4);
    dJointGroupEmpty(g_contact_group);
    EXPECT_EQ(frame_joints(), joints);

    // Riding it for a second leans the bike right, at the lean asked for.
    bike_reset_pose(bike);
    bike->steer = 1;
    for (int i = 0; i < 128; i++) {
        bike_steering_step(bike);
        dWorldStep(g_ode_world, g_timestep);
        dJointGroupEmpty(g_contact_group);
    }
    EXPECT_NEAR(bike_lean_angle(bike->body[BIKE_FRAME]), -kPi / 4, 0.05);
}

TEST_F(Steering, NothingWhileCrashedAndNoMotorInNormalMode)
{
    int joints = frame_joints();
    front_spin(20);
    bike->wheel[BIKE_FRONT].contact.depth = 0.1f;
    bike->steer = 1;
    bike_steering_step(bike);
    EXPECT_EQ(frame_joints(), joints);
    EXPECT_NE(steer_torque(), 0);

    for (int arcade : {0, (int)BIKE_ASSIST_ARCADE}) {
        bike_reset_pose(bike);
        bike->assists = (unsigned char)arcade;
        bike->steer = 1;
        bike->crash_timer = 10;
        bike_steering_step(bike);
        EXPECT_EQ(frame_joints(), joints);
        const dReal *t = dBodyGetTorque(bike->body[BIKE_FRAME]);
        const dReal *f = dBodyGetForce(bike->body[BIKE_FRAME]);
        EXPECT_EQ(fabs(t[0]) + fabs(t[1]) + fabs(t[2]) + fabs(f[0]) + fabs(f[1]) + fabs(f[2]), 0);
    }
}

TEST_F(Steering, DamperLeavesTheSpinAndDampsTheRest)
{
    dBodySetAngularVel(bike->body[BIKE_FRONT_WHEEL], 7, 2, -3);
    bike_steering_damper(bike, 45);
    const dReal *t = dBodyGetTorque(bike->body[BIKE_FRONT_WHEEL]);
    const dReal *tf = dBodyGetTorque(bike->body[BIKE_FRAME]);
    double want[3] = {0, -90, 135};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(t[k], want[k], 1e-9);
        EXPECT_NEAR(tf[k], -want[k], 1e-9);
    }
}

} // namespace
