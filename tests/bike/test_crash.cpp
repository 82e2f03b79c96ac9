// test_crash.cpp -- crash triggers at their thresholds, bump timers, recovery, bad states
#include "bike_test_world.h"

#include "bike/bike_state.h"
#include "bike/contact_shapes.h"
#include "foundation/util.h"

#include <gtest/gtest.h>

#include <math.h>

namespace
{
using namespace bikefx;

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class Crash : public BikeTestWorld
{
  protected:
    Bike *standing()
    {
        use_field(flat_field(0));
        return add_bike("crf450(2011)", 128, 128);
    }
    static void set_velocity(Bike *b, int body, float x, float y, float z)
    {
        dBodySetLinearVel(b->body[body], x, y, z);
    }
    static void all_velocities(Bike *b, float x, float y, float z)
    {
        for (int k = 0; k < BIKE_BODY_COUNT; k++)
            set_velocity(b, k, x, y, z);
    }
    static void fill_history(Bike *b)
    {
        const dReal *v = dBodyGetLinearVel(b->body[BIKE_RIDER]);
        for (auto &h : b->rider_vel_history)
            for (int k = 0; k < 3; k++)
                h[k] = (float)v[k];
    }
    static int rider_attached(const Bike *b)
    {
        return dJointGetBody(b->joint[BIKE_RIDER_HINGE], 0) == b->body[BIKE_RIDER];
    }
};

// The rider against the frame (31 ft/s) and the jolt (1376 ft/s^2 without gravity).
TEST_F(Crash, ImpactAndJoltThresholds)
{
    struct Row {
        const char *what;
        int jolt;
        float value;
        int crash;
    };
    const Row rows[] = {{"impact", 0, 30.9f, 0},
                        {"impact", 0, 31.1f, 1},
                        {"jolt", 1, 43.9f, 0},
                        {"jolt", 1, 44.1f, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.what << " " << row.value);
        Bike *b = standing();
        if (!row.jolt) {
            set_velocity(b, BIKE_RIDER, 0, 0, row.value); // frame at rest
            fill_history(b);
        } else {
            // Everything falls together (no impact); four ticks ago it was still.
            all_velocities(b, 0, -row.value, 0);
        }
        bike_impact_crash_test(b);
        EXPECT_EQ(b->crash_timer, row.crash ? BIKE_CRASH_TICKS : 0);
        EXPECT_EQ(rider_attached(b), !row.crash);
        for (Bike *x : bikes)
            bike_destroy(x);
        bikes.clear();
    }
}

// A crash throws the rider off where his feet are, with his velocity at each foot.
TEST_F(Crash, CrashDetachesTheRiderAndLoosensTheFeet)
{
    Bike *b = standing();
    set_velocity(b, BIKE_RIDER, 40, 0, 0);
    dBodySetAngularVel(b->body[BIKE_RIDER], 0, 0, 2);
    fill_history(b);
    float left[3], right[3];
    bike_feet_positions(b, left, nullptr, right, nullptr);
    bike_impact_crash_test(b);
    ASSERT_EQ(b->crash_timer, BIKE_CRASH_TICKS);
    EXPECT_EQ(dJointGetBody(b->joint[BIKE_RIDER_HINGE], 0), nullptr);
    EXPECT_EQ(dJointGetBody(b->joint[BIKE_RIDER_HINGE], 1), nullptr);
    const float *feet[2] = {left, right};
    for (int side = 0; side < 2; side++) {
        dVector3 v;
        const float *p = feet[side];
        dBodyGetPointVel(b->body[BIKE_RIDER], p[0], p[1], p[2], v);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(b->feet[side].pos[k], p[k]);
            EXPECT_FLOAT_EQ(b->feet[side].vel[k], (float)v[k]);
        }
    }
    // A crashed bike is not crashed again: the timer keeps running from where it is.
    b->crash_timer = 300;
    set_velocity(b, BIKE_RIDER, 80, 0, 0);
    bike_impact_crash_test(b);
    EXPECT_EQ(b->crash_timer, 300);
}

// The rider's shape on the ground: upside down above 5 ft/s is a crash; right side up it is
// only a mishap, however fast.
TEST_F(Crash, RiderOnTheGround)
{
    struct Row {
        int upside_down;
        float speed, bump;
        int crash;
    };
    const Row rows[] = {{1, 4.9f, 0, 0}, {1, 5.1f, 0, 1}, {1, 6, -1, 0}, {0, 20, 0, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "upside down " << row.upside_down << " speed "
                                        << row.speed << " bump " << row.bump);
        Bike *b = standing();
        dBodyID rider = b->body[BIKE_RIDER];
        const dReal *p = dBodyGetPosition(rider);
        if (row.upside_down) {
            // The helmet (0.81 ft above the rider's centre, radius 0.42) 0.1 ft into the ground.
            dMatrix3 R;
            dRFromAxisAndAngle(R, 0, 0, 1, M_PI);
            dBodySetRotation(rider, R);
            dBodySetPosition(rider, p[0] + 3, 0.81 + 0.42 - 0.1, p[2]);
        } else {
            // The boots (2.6 ft below, radius 0.17) 0.05 ft into the ground.
            dBodySetPosition(rider, p[0] + 3, 2.6 + 0.17 - 0.05, p[2]);
        }
        set_velocity(b, BIKE_RIDER, row.speed, 0, 0);
        b->bump_timer = row.bump;
        EXPECT_NE(bike_collide_terrain(b) & 1, 0);
        EXPECT_EQ(b->mishap, 1);
        EXPECT_EQ(b->crash_timer, row.crash ? BIKE_CRASH_TICKS : 0);
        for (Bike *x : bikes)
            bike_destroy(x);
        bikes.clear();
    }
}

// A fixed object hitting the rider: 20 ft/s relative speed is the limit.
TEST_F(Crash, ObjectHitsTheRider)
{
    for (float speed : {19.0f, 21.0f}) {
        SCOPED_TRACE(speed);
        Bike *b = standing();
        CollisionShape *statue = dir->shape("statue.shp", {{0, 0, 0, 1, 0.5f, 5000, 300}});
        ASSERT_NE(statue, nullptr);
        // Beside the rider's chest sphere (0.42 ft): 1.3 ft from its centre.
        dVector3 chest;
        dBodyGetRelPointPos(b->body[BIKE_RIDER], 0, 0.2, -0.27, chest);
        const float pos[3] = {(float)chest[0] + 1.3f, (float)chest[1], (float)chest[2]};
        set_velocity(b, BIKE_RIDER, speed, 0, 0);
        int bits = bike_collide_object(b, statue, nullptr, pos, kIdentity);
        EXPECT_NE(bits & 0x40, 0);
        EXPECT_EQ(b->crash_timer, speed > 20 ? BIKE_CRASH_TICKS : 0);
        free(statue);
        for (Bike *x : bikes)
            bike_destroy(x);
        bikes.clear();
    }
}

// Falling 6 ft on both wheels is a landing, not a crash.
TEST_F(Crash, SixFootDropUprightIsNoCrash)
{
    use_field(flat_field(0));
    Bike *b = add_bike("crf450(2011)", 128, 128);
    bike_translate(b, 0, 6, 0);
    OdeMessageCount ode;
    int worst = 0;
    for (int t = 0; t < 3 * 128; t++) {
        run(1);
        worst = b->crash_timer > worst ? b->crash_timer : worst;
    }
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(ode.messages(), 0) << "the solver failed in the fall or the landing";
    EXPECT_GT(b->wheel[0].contact.depth, 0);
    EXPECT_GT(b->wheel[1].contact.depth, 0);
    EXPECT_LT(fabsf(bike_lean_angle(b->body[BIKE_FRAME])), 0.05f);
}

// After a crash the timer runs down once the rider lies still and he is seated again at 0.
TEST_F(Crash, RecoveryReseatsTheRider)
{
    Bike *b = standing();
    run(64);
    set_velocity(b, BIKE_RIDER, 0, 40, 0);
    fill_history(b);
    bike_impact_crash_test(b);
    ASSERT_EQ(b->crash_timer, BIKE_CRASH_TICKS);
    int last = b->crash_timer;
    for (int t = 0; t < 30 * 128 && b->crash_timer > 0; t++) {
        run(1);
        ASSERT_LE(b->crash_timer, last);
        last = b->crash_timer;
    }
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_TRUE(rider_attached(b));
    dVector3 seat;
    const float *rr = b->def.rider_rest, *fr = b->def.frame_pos;
    dBodyGetRelPointPos(b->body[BIKE_FRAME], rr[0] - fr[0], rr[1] - fr[1], rr[2] - fr[2], seat);
    const dReal *p = dBodyGetPosition(b->body[BIKE_RIDER]);
    EXPECT_NEAR(p[0], seat[0], 1e-4); // the seat is computed in floats
    EXPECT_NEAR(p[1], seat[1], 1e-4);
    run(128);
    EXPECT_EQ(b->crash_timer, 0);
}

// ---- bike against bike ----

class Bump : public Crash
{
  protected:
    // Moves b by (dx, 0, dz) per try until the pair first touches; the touching test's bits.
    int approach(Bike *a, Bike *b, float dx, float dz)
    {
        for (int i = 0; i < 400; i++) {
            int r = bike_collide_bikes(a, b, 0);
            if (r) return r;
            bike_translate(b, dx, 0, dz);
        }
        return 0;
    }
};

TEST_F(Bump, HeadOnBothAt12)
{
    use_field(flat_field(0));
    Bike *a = add_bike("crf450(2011)", 128, 128);
    Bike *b = add_bike("crf450(2011)", 128, 127.5f, (float)M_PI); // facing a, tyres 0.4 ft apart
    all_velocities(a, 0, 0, -12);
    all_velocities(b, 0, 0, 12);
    int r = approach(a, b, 0, 0.01f);
    EXPECT_NE(r & 2, 0);
    EXPECT_EQ(a->bump_timer, 192);
    EXPECT_EQ(b->bump_timer, 192);
    EXPECT_EQ(a->last_bike_contact_tick, g_tick);
}

// a's front wheel into b's side: the rammer a is weakened.
TEST_F(Bump, FrontWheelIntoTheSide)
{
    use_field(flat_field(0));
    Bike *a = add_bike("crf450(2011)", 128, 128);
    all_velocities(a, 0, 0, -15);
    // b across a's path just ahead of a's front tyre, its engine in a's way, facing -x.
    Bike *b = add_bike("crf450(2011)", 124.6f, 127, (float)M_PI / 2);
    all_velocities(b, -8, 0, 0);
    int r = approach(a, b, 0, 0.01f);
    ASSERT_NE(r, 0);
    EXPECT_EQ(r & 0x12, 0); // b's front end was not touched
    EXPECT_EQ(a->bump_timer, 256);
    EXPECT_EQ(b->bump_timer, 0);
}

// b's front wheel (15 ft/s) into a's back (8 ft/s): b is the rammer.
TEST_F(Bump, RammedFromBehindTheSide)
{
    use_field(flat_field(0));
    Bike *a = add_bike("crf450(2011)", 128, 128);
    all_velocities(a, 0, 0, -8);
    // b facing +x, its front wheel 3 ft left of a's swingarm.
    Bike *b = add_bike("crf450(2011)", 128 - 3, 128 + 4.9f, -(float)M_PI / 2);
    all_velocities(b, 15, 0, 0);
    int r = approach(a, b, 0.01f, 0);
    ASSERT_NE(r, 0);
    EXPECT_NE(r & 0x12, 0);
    EXPECT_EQ(b->bump_timer, 256);
    EXPECT_EQ(a->bump_timer, 0);
}

// ---- states the step must not pass on ----

TEST_F(Crash, RemoteBikeGetsNoForcesAndNoJoints)
{
    Bike *b = standing();
    int joints = dBodyGetNumJoints(b->body[BIKE_FRAME]);
    for (dBodyID body : b->body)
        dBodyAddForce(body, 1, 2, 3);
    bike_step(b, 0);
    for (dBodyID body : b->body)
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(dBodyGetForce(body)[k], 0);
            EXPECT_EQ(dBodyGetTorque(body)[k], 0);
        }
    EXPECT_EQ(dBodyGetNumJoints(b->body[BIKE_FRAME]), joints);
}

TEST_F(Crash, NonFiniteStateIsStoppedAtTheStep)
{
    use_field(flat_field(0));
    Bike *good = add_bike("crf450(2011)", 60, 60);
    Bike *bad = add_bike("crf450(2011)", 180, 180);
    run(32);
    int joints = dBodyGetNumJoints(bad->body[BIKE_FRAME]);
    dBodySetLinearVel(bad->body[BIKE_SWINGARM], NAN, 0, 0);
    dBodyAddForce(bad->body[BIKE_FRAME], 5, 5, 5);
    bike_step(bad, 1);
    EXPECT_EQ(dBodyGetNumJoints(bad->body[BIKE_FRAME]), joints);
    for (dBodyID body : bad->body)
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(dBodyGetForce(body)[k], 0);
            EXPECT_EQ(dBodyGetTorque(body)[k], 0);
        }
    // The bad bike touches nothing; the good one rides on unharmed.
    bike_disable(bad);
    run(128);
    for (dBodyID body : good->body)
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(isfinite(dBodyGetPosition(body)[k]));
    EXPECT_GT(good->wheel[0].contact.depth, 0);
    EXPECT_EQ(good->crash_timer, 0);
}

} // namespace

// A remote rider reset somewhere else arrives at the new place with the velocity of the jump
// (30 ft in a tick: nearly 4000 ft/s) unless the decoder takes the jump for a teleport. Beside
// the local bike the contact joint wakes the remote bodies for the world step, and the local
// bike would be flung away at that speed.
TEST_F(Bump, RemoteRiderResetBesideUsDoesNotFlingUs)
{
    use_field(flat_field(0));
    Bike *me = add_bike("crf450(2011)", 128, 128);
    Bike *src = add_bike("crf450(2011)", 97.2f, 128); // the remote rider's own bike
    uint8_t before[BIKE_STATE_BYTES], after[BIKE_STATE_BYTES];
    bike_encode_state(src, before);
    bike_translate(src, 30, 0, 0); // reset to 0.8 ft beside us
    bike_encode_state(src, after);
    bike_translate(src, 0, 0, 500); // out of the way
    Bike *remote = add_bike("crf450(2011)", 40, 40);
    bike_disable(remote);
    g_tick = 100;
    bike_decode_state(remote, before, 5, 0);
    bike_decode_state(remote, after, 5, 1);

    // one online tick: the remote velocities are kept across the world step
    bike_save_velocities(remote);
    bike_collide_terrain(me);
    ASSERT_NE(bike_collide_bikes(me, remote, 1), 0);
    dWorldStep(g_ode_world, g_timestep);
    dJointGroupEmpty(g_contact_group);
    bike_restore_velocities(remote);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal *v = dBodyGetLinearVel(me->body[k]);
        double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        EXPECT_LT(speed, 30) << "body " << k; // a shove, not a launch
    }
}
