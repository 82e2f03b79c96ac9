// test_drivetrain.cpp -- engine, clutch, gearbox and brakes on bikes in a real ODE world
#include "bike/bike_dynamics.h"

#include "bike_test_world.h"
#include "foundation/util.h"

#include <gtest/gtest.h>

#include <math.h>

namespace
{

const double kRpm = 60 / (2 * 3.14159265358979323846); // rad/s to rpm

class Drivetrain : public bikefx::BikeTestWorld
{
  protected:
    Bike *make(const char *name)
    {
        bike = bike_create(name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        bikes.push_back(bike); // the fixture destroys it
        return bike;
    }
    // A wheel's contact as the contact code would leave it: depth 0 is off the ground.
    void contact(int wheel, float depth, float slide_speed)
    {
        ContactRecord &c = bike->wheel[wheel].contact;
        c.depth = depth;
        c.point_vel[0] = slide_speed * 0.6f;
        c.point_vel[1] = 0;
        c.point_vel[2] = slide_speed * 0.8f;
    }
    double overall_ratio() const
    {
        return (double)bike->def.primary_ratio * bike->def.gear_ratio[bike->gear] *
               bike->final_drive;
    }
    // Spins the rear wheel so that the rear axle hinge turns at rate (rad/s, + rolling forward).
    void rear_spin(double rate)
    {
        dBodySetAngularVel(bike->body[BIKE_REAR_WHEEL], -rate, 0, 0);
        ASSERT_NEAR(dJointGetHingeAngleRate(bike->joint[BIKE_REAR_AXLE]), rate, 1e-9);
    }
    // Rotates the swingarm about the pivot as a loaded rear suspension does.
    void load_swingarm(double angle)
    {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 1, 0, 0, angle);
        dBodySetRotation(bike->body[BIKE_SWINGARM], r);
        ASSERT_NEAR(dJointGetHingeAngle(bike->joint[BIKE_SWINGARM_PIVOT]), angle, 1e-9);
    }
    double rear_torque_x() const { return dBodyGetTorque(bike->body[BIKE_REAR_WHEEL])[0]; }
    Bike *bike = nullptr;
};

// Clutch out, the engine runs against its own curve: throttle shut settles where the closed
// curve crosses zero, wide open where the full curve does (the maximum rpm).
TEST_F(Drivetrain, FreeRevvingSettlesAtIdleAndAtMaximumRpmForEveryBike)
{
    for (int i = 0; g_bike_defs[i]; i++) {
        const BikeDef &d = *g_bike_defs[i];
        SCOPED_TRACE(d.name);
        bike = bike_create(d.name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike->clutch = 0;
        struct Phase {
            float throttle, rpm, tolerance;
        } phases[] = {
            {1, d.max_rpm, 0.01f * d.max_rpm}, {0, 1500, 30}, {1, d.max_rpm, 0.01f * d.max_rpm}};
        for (const Phase &p : phases) {
            bike->throttle = p.throttle;
            float lo = 1e9f, hi = -1e9f;
            for (int t = 0; t < 128 * 10; t++) {
                bike_drivetrain_step(bike);
                if (t >= 128 * 9) {
                    lo = fminf(lo, bike_engine_rpm(bike));
                    hi = fmaxf(hi, bike_engine_rpm(bike));
                }
            }
            EXPECT_NEAR(lo, p.rpm, p.tolerance) << "throttle " << p.throttle;
            EXPECT_NEAR(hi, p.rpm, p.tolerance) << "throttle " << p.throttle;
        }
        // The wheel never felt the engine.
        EXPECT_EQ(rear_torque_x(), 0);
        bike_destroy(bike);
        bike = nullptr;
    }
}

TEST_F(Drivetrain, TorqueCurveLookup)
{
    make("crf450(2011)");
    const BikeDef &d = bike->def;
    struct Case {
        double rpm;
        float throttle, want;
    } cases[] = {
        {0, 1, 5},
        {0, 0, 2},
        {5250, 1, (28.1f + 32.7f) / 2},
        {5250, 0.5f, 0.5f * ((28.1f + 32.7f) / 2) + 0.5f * ((-4.0f - 4.0f) / 2)},
        {1250, 0, (1.0f + 0.0f) / 2},
        {12000, 1, 0},
        {24600, 0.25f, d.closed_torque[49] + (d.full_torque[49] - d.closed_torque[49]) * 0.25f},
        {90000, 1, d.full_torque[49]},
        {-500, 1, 5},
    };
    for (const Case &c : cases) {
        bike->engine_speed = (float)(c.rpm / kRpm);
        bike->throttle = c.throttle;
        EXPECT_NEAR(bike_engine_torque(bike), c.want, 2e-3) << c.rpm << " rpm";
    }
    EXPECT_EQ(d.closed_torque[10], -4); // the row the mid-table case reads
    EXPECT_EQ(d.closed_torque[11], -4);
}

TEST_F(Drivetrain, WheelieCutDropsDriveOnlyWhileTheFrontIsUpAndNotFalling)
{
    make("crf450(2011)");
    bike->engine_speed = (float)(8000 / kRpm);
    struct Case {
        int cut;
        float front_depth, rear_depth;
        double pitch_rate; // frame body x, rad/s
        float throttle;
        bool drive; // full torque kept
    } cases[] = {
        {1, 0, 0.1f, 0, 1, false},     {1, 0, 0.1f, 0.5, 1, false},
        {1, 0, 0.1f, -0.02, 1, false}, {1, 0, 0.1f, -0.05, 1, true}, // already coming down
        {1, 0.1f, 0.1f, 0, 1, true},   {1, 0, 0, 0, 1, true},        // both wheels in the air
        {0, 0, 0.1f, 0, 1, true},
    };
    float full = bike->def.full_torque[16];
    for (const Case &c : cases) {
        bike->assists = c.cut ? BIKE_ASSIST_WHEELIE_CUT : 0;
        contact(BIKE_FRONT, c.front_depth, 0);
        contact(BIKE_REAR, c.rear_depth, 0);
        dBodySetAngularVel(bike->body[BIKE_FRAME], c.pitch_rate, 0, 0);
        bike->throttle = c.throttle;
        EXPECT_NEAR(bike_engine_torque(bike), c.drive ? full : 0, 1e-3)
            << c.cut << " " << c.front_depth << " " << c.rear_depth << " " << c.pitch_rate;
    }
    // Engine braking is not cut.
    bike->assists = BIKE_ASSIST_WHEELIE_CUT;
    contact(BIKE_FRONT, 0, 0);
    contact(BIKE_REAR, 0.1f, 0);
    dBodySetAngularVel(bike->body[BIKE_FRAME], 0, 0, 0);
    bike->throttle = 0;
    EXPECT_NEAR(bike_engine_torque(bike), bike->def.closed_torque[16], 1e-3);
}

// The clutch's engagement c shows in the torque c^2 K on the rear wheel.
TEST_F(Drivetrain, AutomaticClutchAndEngineBraking)
{
    make("crf450(2011)");
    const float k = bike->def.drivetrain_stiffness, damping = bike->def.drivetrain_damping;
    struct Case {
        double rpm;
        float windup, clutch, c;
    } cases[] = {
        {6000, 0.1f, 1, 0.5f},
        {4000, 0.1f, 1, 0},
        {7000, 0.1f, 1, 1},
        {7500, 0.1f, 1, 1},
        {6000, 0.1f, 0.3f, 0.3f},
        {7500, 0.1f, 0.4f, 0.4f},
        // Wheel drives the engine: the automatic clutch stays shut.
        {4000, -0.1f, 1, 1},
    };
    for (const Case &c : cases) {
        bike_reset_pose(bike);
        bike->clutch = c.clutch;
        bike->engine_speed = (float)(c.rpm / kRpm);
        bike->drive_angle = c.windup;
        double kk = k * c.windup + fmin(500.0, fmax(-500.0, bike->engine_speed * damping));
        double want = -(double)c.c * c.c * kk;
        bike_drivetrain_step(bike);
        EXPECT_NEAR(rear_torque_x(), want, 1e-3 * fabs(kk)) << c.rpm << " rpm";
        EXPECT_NEAR(dBodyGetTorque(bike->body[BIKE_FRAME])[0], -want, 1e-3 * fabs(kk));
    }
}

// The clutch passes at most its share of a quarter turn of windup; the engine feels the
// coupling through the overall ratio of the gear it is in.
TEST_F(Drivetrain, GearRatiosSetTheEnginesLoad)
{
    make("crf450(2011)");
    const BikeDef &d = bike->def;
    for (int gear = 0; gear < 5; gear++) {
        SCOPED_TRACE(gear);
        bike_reset_pose(bike);
        bike->gear = gear;
        bike->clutch = 1;
        bike->throttle = 1;
        double g = overall_ratio();
        EXPECT_NEAR(g, d.primary_ratio * d.gear_ratio[gear] * (d.rear_sprocket / d.front_sprocket),
                    1e-5 * g);
        // 8000 rpm: above the automatic clutch's band, so the clutch is fully in.
        double wheel_rate = 8000 / kRpm / g;
        rear_spin(wheel_rate);
        bike->engine_speed = (float)(g * wheel_rate); // no damper torque
        bike->drive_angle = 0.02f;
        double te = bike_engine_torque(bike), t = d.drivetrain_stiffness * 0.02;
        double before = bike->engine_speed;
        bike_drivetrain_step(bike);
        double want = before + g_timestep * (te - t / g) / d.engine_inertia;
        EXPECT_NEAR(bike->engine_speed, want, 1e-4 * want);
        // The reference angle advances with the engine, referred to the wheel.
        EXPECT_NEAR(bike->drive_angle, 0.02 + g_timestep * bike->engine_speed / g, 1e-5);
    }
    // A windup beyond the slipping clutch's quarter turn is cut back to it.
    bike_reset_pose(bike);
    bike->clutch = 0.5f;
    bike->engine_speed = (float)(9000 / kRpm);
    bike->drive_angle = 1.2f;
    bike_drivetrain_step(bike);
    double slip_limit = 0.5 * 3.14159265 / 4;
    EXPECT_NEAR(bike->drive_angle, slip_limit + g_timestep * bike->engine_speed / overall_ratio(),
                1e-5);
}

TEST_F(Drivetrain, AutomaticShiftEdges)
{
    make("crf450(2011)"); // five gears: the sixth ratio is -1
    const BikeDef &d = bike->def;
    struct Case {
        const char *what;
        int tick, auto_shift, gear;
        double swingarm;
        double rpm; // wheel-side rpm to set
        float rear_depth, slide;
        int want;
    } cases[] = {
        {"below shift-down", 32, 1, 2, -0.1, d.shift_down_rpm - 100, 0, 0, 1},
        {"above shift-up", 64, 1, 2, -0.1, d.shift_up_rpm + 100, 0, 0, 3},
        {"between", 32, 1, 2, -0.1, (d.shift_down_rpm + d.shift_up_rpm) / 2, 0, 0, 2},
        {"off tick", 33, 1, 2, -0.1, d.shift_up_rpm + 100, 0, 0, 2},
        {"off tick 31", 31, 1, 2, -0.1, d.shift_down_rpm - 100, 0, 0, 2},
        {"assist off", 32, 0, 2, -0.1, d.shift_up_rpm + 100, 0, 0, 2},
        {"suspension unloaded", 32, 1, 2, -0.005, d.shift_up_rpm + 100, 0, 0, 2},
        {"rear sliding", 32, 1, 2, -0.1, d.shift_up_rpm + 100, 0.1f, 3, 2},
        {"rear gripping", 32, 1, 2, -0.1, d.shift_up_rpm + 100, 0.1f, 1.5f, 3},
        {"top gear", 0, 1, 4, -0.1, d.shift_up_rpm + 100, 0, 0, 4},
        {"first gear", 32, 1, 0, -0.1, d.shift_down_rpm - 100, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bike_reset_pose(bike);
        bike->assists = c.auto_shift ? BIKE_ASSIST_AUTO_SHIFT : 0;
        bike->gear = c.gear;
        load_swingarm(c.swingarm);
        rear_spin(c.rpm / (overall_ratio() * kRpm));
        contact(BIKE_REAR, c.rear_depth, c.slide);
        g_tick = c.tick;
        bike_drivetrain_step(bike);
        EXPECT_EQ(bike->gear, c.want);
    }
}

TEST_F(Drivetrain, AutomaticShiftingClimbsToTheTopGearOnlyOnTicksOf32)
{
    struct Case {
        const char *name;
        int top; // highest gear index
    } cases[] = {{"crf450(2011)", 4}, {"rs50cr", 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.name);
        bike->assists = BIKE_ASSIST_AUTO_SHIFT;
        load_swingarm(-0.1);
        int last = bike->gear, shifts = 0;
        for (g_tick = 1; g_tick < 32 * 12; g_tick++) {
            rear_spin((bike->def.shift_up_rpm + 500) / (overall_ratio() * kRpm));
            bike_drivetrain_step(bike);
            if (bike->gear != last) {
                EXPECT_EQ(g_tick % 32, 0) << g_tick;
                EXPECT_EQ(bike->gear, last + 1);
                last = bike->gear;
                shifts++;
            }
        }
        EXPECT_EQ(bike->gear, c.top);
        EXPECT_EQ(shifts, c.top);
    }
}

// Brakes are axle motors: velocity 0, the lever's share of the brake torque, dropped to 0 for
// a tick by antilock while the tyre slides or by the stoppie cut while the rear is up.
TEST_F(Drivetrain, BrakeTorquesWithAntilockAndStoppieCut)
{
    make("yz250f(2009)");
    struct Case {
        const char *what;
        unsigned char assists;
        float front, rear;              // levers
        float front_depth, front_slide; // ft, ft/s
        float rear_depth, rear_slide;
        float want_front, want_rear; // ft*lbf
    } cases[] = {
        {"plain", 0, 1, 0.5f, 0.1f, 0, 0.1f, 0, 250, 125},
        {"front skids, antilock", BIKE_ASSIST_FRONT_ANTILOCK, 1, 0, 0.1f, 3, 0.1f, 0, 0, 0},
        {"front rolls, antilock", BIKE_ASSIST_FRONT_ANTILOCK, 1, 0, 0.1f, 1.9f, 0.1f, 0, 250, 0},
        {"front skids, no antilock", 0, 1, 0, 0.1f, 3, 0.1f, 0, 250, 0},
        {"front in the air", BIKE_ASSIST_FRONT_ANTILOCK, 0.8f, 0, 0, 3, 0.1f, 0, 200, 0},
        {"rear skids, antilock", BIKE_ASSIST_REAR_ANTILOCK, 0, 1, 0.1f, 0, 0.1f, 2.5f, 0, 0},
        {"rear skids, front antilock only", BIKE_ASSIST_FRONT_ANTILOCK, 0, 1, 0.1f, 0, 0.1f, 2.5f,
         0, 250},
        {"stoppie", BIKE_ASSIST_STOPPIE_CUT, 1, 1, 0.1f, 0, 0, 0, 0, 250},
        {"stoppie cut, rear down", BIKE_ASSIST_STOPPIE_CUT, 1, 0, 0.1f, 0, 0.1f, 0, 250, 0},
        {"no stoppie cut", 0, 1, 0, 0.1f, 0, 0, 0, 250, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bike->assists = c.assists;
        bike->front_brake = c.front;
        bike->rear_brake = c.rear;
        contact(BIKE_FRONT, c.front_depth, c.front_slide);
        contact(BIKE_REAR, c.rear_depth, c.rear_slide);
        bike_drivetrain_step(bike);
        dJointID f = bike->joint[BIKE_FRONT_AXLE], r = bike->joint[BIKE_REAR_AXLE];
        EXPECT_FLOAT_EQ(dJointGetHingeParam(f, dParamFMax), c.want_front);
        EXPECT_FLOAT_EQ(dJointGetHingeParam(r, dParamFMax), c.want_rear);
        EXPECT_EQ(dJointGetHingeParam(f, dParamVel), 0);
        EXPECT_EQ(dJointGetHingeParam(r, dParamVel), 0);
    }
}

// In the world: a braked wheel stops spinning within a few ticks, a free one keeps spinning,
// and with the clutch in the engine drives the rear wheel forward.
TEST_F(Drivetrain, BrakesStopAWheelAndTheEngineDrivesIt)
{
    make("kx250f(2009)");
    dWorldSetGravity(g_ode_world, 0, 0, 0);
    // The rear suspension a little into its travel, as on the ground: exactly on its stop, with
    // every other joint exactly at rest, the library's solver finds no solution for the brake.
    load_swingarm(-0.02);
    dBodySetAngularVel(bike->body[BIKE_FRONT_WHEEL], -20, 0, 0);
    rear_spin(20);
    bike->front_brake = 1;
    for (int t = 0; t < 8; t++) {
        bike_drivetrain_step(bike);
        dWorldStep(g_ode_world, g_timestep);
    }
    EXPECT_NEAR(dJointGetHingeAngleRate(bike->joint[BIKE_FRONT_AXLE]), 0, 0.05);
    EXPECT_GT(dJointGetHingeAngleRate(bike->joint[BIKE_REAR_AXLE]), 15);

    bike_reset_pose(bike);
    load_swingarm(-0.02);
    bike->clutch = 1;
    bike->throttle = 1;
    bike->engine_speed = (float)(8000 / kRpm);
    for (int t = 0; t < 64; t++) {
        bike_drivetrain_step(bike);
        dWorldStep(g_ode_world, g_timestep);
    }
    double rate = dJointGetHingeAngleRate(bike->joint[BIKE_REAR_AXLE]);
    EXPECT_GT(rate, 1);
    // Engine and wheel turn together through the spring.
    EXPECT_NEAR(bike->engine_speed, overall_ratio() * rate, 0.2 * bike->engine_speed);
}

} // namespace
