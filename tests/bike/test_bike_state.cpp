// test_bike_state.cpp -- the compact state record, pose rebuild, velocities and dead reckoning
#include "bike/bike_state.h"

#include "tests/bike/bike_test_world.h"

#include "bike/bike_dynamics.h"
#include "bike/contact_terrain.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <algorithm>
#include <memory>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{

const float H = 1.0f / 128;
using bikefx::kPi;

using bikefx::BikeTestWorld;
using bikefx::TestField;

class BikeState : public BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        use_field(0, 0);
    }
    // A 64 x 64 ft field (S = 2, 16 x 16 tiles): flat at `base`, or rising along x with `slope`.
    void use_field(float base, float slope)
    {
        BikeTestWorld::use_field(
            new TestField(4, 2, [base, slope](float x, float) { return base + slope * x; }));
    }
    Bike *make(const char *name = "crf450(2011)")
    {
        Bike *b = bike_create(name, 0, "7", nullptr, nullptr, nullptr, nullptr);
        bikes.push_back(b);
        return b;
    }
    std::vector<uint8_t> encode(const Bike *b)
    {
        std::vector<uint8_t> out(BIKE_STATE_BYTES);
        bike_encode_state(b, out.data());
        return out;
    }
};

// ---- posing a bike with ODE's own rotations, independent of the decoder ----

void turn_bodies(Bike *b, std::initializer_list<int> which, const double c[3], double ax, double ay,
                 double az, double angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (int k : which) {
        dBodyID body = b->body[k];
        const dReal *p = dBodyGetPosition(body);
        dVector3 d = {p[0] - c[0], p[1] - c[1], p[2] - c[2]}, q;
        dMultiply0_331(q, r, d);
        dBodySetPosition(body, c[0] + q[0], c[1] + q[1], c[2] + q[2]);
        dMatrix3 nr;
        dMultiply0_333(nr, r, dBodyGetRotation(body));
        dBodySetRotation(body, nr);
    }
}

void shift_bodies(Bike *b, std::initializer_list<int> which, double dx, double dy, double dz)
{
    for (int k : which) {
        const dReal *p = dBodyGetPosition(b->body[k]);
        dBodySetPosition(b->body[k], p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

const std::initializer_list<int> ALL = {BIKE_FRAME,      BIKE_FRONT_WHEEL, BIKE_REAR_WHEEL,
                                        BIKE_FORK_UPPER, BIKE_FORK_LOWER,  BIKE_SWINGARM,
                                        BIKE_RIDER};

struct Pose {
    const char *name;
    double steer;     // radians about the steering axis
    double fork;      // ft the legs slide up (0..fork travel)
    double swingarm;  // radians, 0 .. -swingarm travel
    double front_rot; // wheel turn about its axle
    double roll;      // whole bike about the world z axis
    double yaw;       // whole bike about the world y axis
};

void pose_bike(Bike *b, const Pose &p, const double at[3])
{
    const BikeDef &d = b->def;
    double head[3] = {d.fork_upper_pos[0], d.fork_upper_pos[1], d.fork_upper_pos[2]};
    double axis[3];
    for (int k = 0; k < 3; k++)
        axis[k] = d.fork_upper_pos[k] - d.fork_lower_pos[k];
    double l = sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    shift_bodies(b, {BIKE_FORK_LOWER, BIKE_FRONT_WHEEL}, p.fork * axis[0] / l, p.fork * axis[1] / l,
                 p.fork * axis[2] / l);
    double hub[3];
    const dReal *w = dBodyGetPosition(b->body[BIKE_FRONT_WHEEL]);
    for (int k = 0; k < 3; k++)
        hub[k] = w[k];
    turn_bodies(b, {BIKE_FRONT_WHEEL}, hub, 1, 0, 0, p.front_rot);
    turn_bodies(b, {BIKE_FORK_UPPER, BIKE_FORK_LOWER, BIKE_FRONT_WHEEL}, head, axis[0], axis[1],
                axis[2], p.steer);
    double pivot[3] = {d.pivot[0], d.pivot[1], d.pivot[2]};
    turn_bodies(b, {BIKE_SWINGARM, BIKE_REAR_WHEEL}, pivot, 1, 0, 0, p.swingarm);
    const double origin[3] = {0, 0, 0};
    turn_bodies(b, ALL, origin, 0, 0, 1, p.roll);
    turn_bodies(b, ALL, origin, 0, 1, 0, p.yaw);
    shift_bodies(b, ALL, at[0], at[1], at[2]);
}

double dist(dBodyID a, dBodyID b)
{
    const dReal *p = dBodyGetPosition(a), *q = dBodyGetPosition(b);
    return sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                (p[2] - q[2]) * (p[2] - q[2]));
}

// A record rebuilt from a decoded bike: every quantised field within one code of the original
// (the rebuild reads joint angles back and normalises quaternions, which moves a decoded value
// off its code's lower edge by a hair either way); the state byte exactly. Axle angles are
// circular, and the swingarm byte keeps bit 0 set.
void expect_within_one_code(const std::vector<uint8_t> &x, const std::vector<uint8_t> &y)
{
    ASSERT_EQ(x.size(), y.size());
    const struct {
        const char *name;
        int offset, bytes;
        bool circular;
        int slack;
    } fields[] = {
        {"frame x", 0, 3, false, 1},   {"frame y", 3, 3, false, 1},
        {"frame z", 6, 3, false, 1},   {"frame w", 9, 2, false, 1},
        {"frame qx", 11, 2, false, 1}, {"frame qy", 13, 2, false, 1},
        {"frame qz", 15, 2, false, 1}, {"steering", 17, 1, false, 1},
        {"swingarm", 18, 1, false, 2}, {"fork", 19, 1, false, 1},
        {"rider dx", 20, 2, false, 1}, {"rider dy", 22, 2, false, 1},
        {"rider dz", 24, 2, false, 1}, {"rider w", 26, 2, false, 1},
        {"rider qx", 28, 2, false, 1}, {"rider qy", 30, 2, false, 1},
        {"rider qz", 32, 2, false, 1}, {"front axle", 34, 1, true, 1},
        {"rear axle", 35, 1, true, 1}, {"state", 36, 1, false, 0},
        {"engine", 37, 2, false, 1},
    };
    for (const auto &f : fields) {
        long a = 0, b = 0;
        for (int k = f.bytes - 1; k >= 0; k--) {
            a = a << 8 | x[f.offset + k];
            b = b << 8 | y[f.offset + k];
        }
        long d = labs(a - b);
        if (f.circular) d = std::min(d, (1L << (8 * f.bytes)) - d);
        EXPECT_LE(d, f.slack) << f.name << ": " << a << " then " << b;
    }
    EXPECT_EQ(x[18] & 1, 1) << "swingarm code " << (int)x[18];
    EXPECT_EQ(y[18] & 1, 1) << "swingarm code " << (int)y[18];
}

// ---- golden values ----

TEST_F(BikeState, RecordSizes)
{
    EXPECT_EQ(bike_state_record_size(4), 26);
    EXPECT_EQ(bike_state_record_size(5), 39);
    EXPECT_EQ(bike_state_record_size(3), 0);
    EXPECT_EQ(bike_state_record_size(6), 0);
    EXPECT_EQ(bike_state_record_size(-5), 0);
}

TEST_F(BikeState, PositionAndQuaternionCodes)
{
    Bike *a = make();
    // x exactly at the far edge, z below 0; the frame upright (quaternion 1, 0, 0, 0).
    const BikeDef &d = a->def;
    shift_bodies(a, ALL, 64 - d.frame_pos[0], 10, -5 - d.frame_pos[2]);
    std::vector<uint8_t> r = encode(a);
    const uint8_t top24[3] = {0xff, 0xff, 0xff}, zero24[3] = {0, 0, 0};
    EXPECT_EQ(memcmp(&r[0], top24, 3), 0);
    EXPECT_EQ(memcmp(&r[6], zero24, 3), 0);
    const uint8_t quat[8] = {0xff, 0xff, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x7f};
    EXPECT_EQ(memcmp(&r[9], quat, 8), 0);

    Bike *b = make();
    ASSERT_EQ(bike_decode_state(b, r.data(), 5, 0), 1);
    const dReal *p = dBodyGetPosition(b->body[BIKE_FRAME]);
    EXPECT_EQ((float)p[0], 64.0f);
    EXPECT_EQ((float)p[2], 0.0f);
    const dReal *q = dBodyGetQuaternion(b->body[BIKE_FRAME]);
    EXPECT_NEAR(q[1], -0.0000153, 1e-7);
    EXPECT_NEAR(q[0], 1, 1e-9);

    // Upside down about z: w = 0 codes 32767, z = -1 codes 0.
    Bike *c = make();
    const double origin[3] = {0, 0, 0};
    turn_bodies(c, ALL, origin, 0, 0, 1, -kPi);
    shift_bodies(c, ALL, 30, 20, 30);
    r = encode(c);
    EXPECT_EQ(r[9] | r[10] << 8, 32767);
    EXPECT_TRUE((r[15] | r[16] << 8) == 0 || (r[15] | r[16] << 8) == 65535);
}

TEST_F(BikeState, StateByteAndEngineCodes)
{
    Bike *a = make("rs50cr"), *b = make("rs50cr"); // six gears
    a->crash_timer = 512;
    std::vector<uint8_t> r = encode(a);
    EXPECT_EQ(r[36], 0xF7);
    bike_decode_state(b, r.data(), 5, 0);
    EXPECT_EQ(b->crash_timer, 128);
    EXPECT_EQ(b->throttle, 0.0f);

    // Every crash timer from riding to just after the crash: bits 4-7 count the time left in
    // 127-tick steps, one tick behind (a timer of 1 is the last crashed tick, level 0).
    a->gear = 2;
    a->throttle = 0;
    a->dab_blend = 0;
    for (int t = 0; t <= 512; t++) {
        a->crash_timer = t;
        const int level = t == 0 ? 0 : std::min(15, (t * 15 - 15) / 127);
        const uint8_t want = t == 0 ? 2 : (uint8_t)(7 | level << 4);
        EXPECT_EQ(encode(a)[36], want) << "crash timer " << t;
    }

    a->crash_timer = 0;
    a->gear = 5;
    a->throttle = 0.5f;
    a->dab_blend = 0;
    a->engine_speed = 40000 * 0.10471976f;
    r = encode(a);
    EXPECT_EQ(r[36], 0x75);
    EXPECT_EQ(r[37] | r[38] << 8, 65535);
    bike_decode_state(b, r.data(), 5, 0);
    EXPECT_EQ(b->gear, 5);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_NEAR(bike_engine_rpm(b), 32768, 0.05);

    // Codes are floors: a throttle a sliver below full is level 14, not 15.
    a->throttle = 0.999f;
    EXPECT_EQ(encode(a)[36] >> 4, 14);

    a->throttle = 1;
    a->dab_blend = 0.3f;
    a->gear = 9; // beyond the field: the top gear code
    r = encode(a);
    EXPECT_EQ(r[36], 0xF0 | 8 | 6);
}

// Values at and past the top of every field give the field's largest code, never a wrap to 0.
TEST_F(BikeState, TopsOfEveryFieldGiveTheLargestCode)
{
    use_field(-3.3f, 0); // a lowest height that is not a round number
    Bike *a = make();
    const BikeDef &d = a->def;
    const double at[3] = {64 - d.frame_pos[0], 0, 80};
    pose_bike(a, {"", 0, 0, 0, 0, 0, 0}, at);
    const dReal *f = dBodyGetPosition(a->body[BIKE_FRAME]);
    shift_bodies(a, ALL, 0, -3.3 + 64 - f[1], 0); // y exactly at the top of its range
    shift_bodies(a, {BIKE_FORK_LOWER, BIKE_FRONT_WHEEL}, 0, -0.1, 0); // legs past full length
    const double pivot[3] = {f[0], f[1] - d.frame_pos[1] + d.pivot[1],
                             f[2] - d.frame_pos[2] + d.pivot[2]};
    turn_bodies(a, {BIKE_SWINGARM, BIKE_REAR_WHEEL}, pivot, 1, 0, 0, 0.05); // past the top stop
    const dReal *w = dBodyGetPosition(a->body[BIKE_FRONT_WHEEL]);
    const double hub[3] = {w[0], w[1], w[2]};
    turn_bodies(a, {BIKE_FRONT_WHEEL}, hub, 1, 0, 0, -(kPi - 1e-9)); // axle angle at pi
    shift_bodies(a, {BIKE_RIDER}, 20, 20, 20); // thrown beyond the offset's reach
    a->engine_speed = 1e6f;
    std::vector<uint8_t> r = encode(a);
    const struct {
        int offset, bytes;
        unsigned code;
    } rows[] = {{0, 3, 0xffffff}, {3, 3, 0xffffff}, {6, 3, 0xffffff}, {18, 1, 0xff},
                {19, 1, 0xff},    {20, 2, 0xffff},  {22, 2, 0xffff},  {24, 2, 0xffff},
                {34, 1, 0xff},    {37, 2, 0xffff}};
    for (const auto &row : rows) {
        unsigned v = 0;
        for (int k = row.bytes - 1; k >= 0; k--)
            v = v << 8 | r[row.offset + k];
        EXPECT_EQ(v, row.code) << "offset " << row.offset;
    }
    // Steering past either lock.
    Bike *b = make();
    double axis[3];
    for (int k = 0; k < 3; k++)
        axis[k] = d.fork_upper_pos[k] - d.fork_lower_pos[k];
    const double h2[3] = {d.fork_upper_pos[0], d.fork_upper_pos[1], d.fork_upper_pos[2]};
    turn_bodies(b, {BIKE_FORK_UPPER, BIKE_FORK_LOWER, BIKE_FRONT_WHEEL}, h2, axis[0], axis[1],
                axis[2], 1.2);
    EXPECT_EQ(encode(b)[17], 0xff);
    turn_bodies(b, {BIKE_FORK_UPPER, BIKE_FORK_LOWER, BIKE_FRONT_WHEEL}, h2, axis[0], axis[1],
                axis[2], -2.4);
    EXPECT_EQ(encode(b)[17], 0);
}

// Every one of the 16 throttle levels survives decoding; a missing gear walks down.
TEST_F(BikeState, DecodedThrottleLevelsAndGears)
{
    Bike *a = make(), *b = make(); // crf450 has five gears
    std::vector<uint8_t> r = encode(a);
    for (int level = 0; level < 16; level++) {
        r[36] = (uint8_t)(level << 4 | 2);
        bike_decode_state(b, r.data(), 5, 0);
        EXPECT_FLOAT_EQ(b->throttle, level / 15.0f) << level;
        EXPECT_EQ(b->gear, 2);
    }
    r[36] = 6;
    bike_decode_state(b, r.data(), 5, 0);
    EXPECT_EQ(b->gear, 4);
    EXPECT_EQ(b->dab_blend, 0.0f);
    r[36] = 8 | 1;
    bike_decode_state(b, r.data(), 5, 0);
    EXPECT_FLOAT_EQ(b->dab_blend, 8 * H);
}

// ---- round trips over extreme poses ----

TEST_F(BikeState, EncodeDecodeEncodeOverExtremePoses)
{
    Bike *probe = make();
    const BikeDef &d = probe->def;
    const Pose poses[] = {
        {"rest", 0, 0, 0, 0, 0, 0},
        {"upside down", 0, 0, 0, 0, kPi, 0},
        {"full lock right", kPi / 4, 0, 0, 0, 0, 0},
        {"full lock left", -kPi / 4, 0, 0, 0, 0, 0},
        {"full fork travel", 0, d.fork_travel, 0, 0, 0, 0},
        {"full swingarm travel", 0, 0, -d.swingarm_travel, 0, 0, 0},
        {"everything at once", kPi / 4, d.fork_travel, -d.swingarm_travel, 3.0, kPi, 0},
        {"lock and wheel turned, facing back", -0.3, 0.4, -0.2, -2.5, 0, kPi},
    };
    // Orientations off the axes, where normalising a decoded quaternion matters, anywhere on
    // the field.
    std::vector<Pose> all(poses, poses + sizeof poses / sizeof poses[0]);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 24; i++)
        all.push_back({"tumbling", u(gen) * kPi / 4, (u(gen) + 1) / 2 * d.fork_travel,
                       -(u(gen) + 1) / 2 * d.swingarm_travel, u(gen) * kPi, u(gen) * kPi,
                       u(gen) * kPi});
    for (size_t i = 0; i < all.size(); i++) {
        const Pose &p = all[i];
        SCOPED_TRACE(std::string(p.name) + " #" + std::to_string(i));
        const double at[3] = {20 + 10 * u(gen), 5, 30 + 10 * u(gen)};
        Bike *a = make(), *b = make();
        pose_bike(a, p, at);
        // The posing matches what the joints read.
        EXPECT_NEAR(dJointGetHingeAngle(a->joint[BIKE_STEERING]), p.steer, 1e-6);
        EXPECT_NEAR(dJointGetSliderPosition(a->joint[BIKE_FORK_SLIDER]), -p.fork, 1e-6);
        EXPECT_NEAR(dJointGetHingeAngle(a->joint[BIKE_SWINGARM_PIVOT]), p.swingarm, 1e-6);

        std::vector<uint8_t> x = encode(a);
        ASSERT_EQ(bike_decode_state(b, x.data(), 5, 0), 1);
        expect_within_one_code(x, encode(b));

        // The rebuilt pose holds its joints together and sits where the first bike was.
        EXPECT_NEAR(dJointGetHingeAngle(b->joint[BIKE_STEERING]), p.steer, kPi / 2 / 255 + 1e-6);
        EXPECT_NEAR(dJointGetSliderPosition(b->joint[BIKE_FORK_SLIDER]), -p.fork,
                    d.fork_travel / 255 + 1e-6);
        EXPECT_NEAR(dJointGetHingeAngle(b->joint[BIKE_SWINGARM_PIVOT]), p.swingarm,
                    d.swingarm_travel / 255 * 2 + 1e-6);
        for (int k = 0; k < BIKE_BODY_COUNT; k++)
            EXPECT_LT(dist(a->body[k], b->body[k]), 0.05) << "body " << k;
        dVector3 anchor1, anchor2;
        dJointGetHingeAnchor(b->joint[BIKE_STEERING], anchor1);
        dJointGetHingeAnchor2(b->joint[BIKE_STEERING], anchor2);
        EXPECT_NEAR(anchor1[1], anchor2[1], 1e-4);
        dJointGetHingeAnchor(b->joint[BIKE_FRONT_AXLE], anchor1);
        dJointGetHingeAnchor2(b->joint[BIKE_FRONT_AXLE], anchor2);
        EXPECT_NEAR(anchor1[0], anchor2[0], 1e-4);
        EXPECT_NEAR(anchor1[2], anchor2[2], 1e-4);
    }
}

// An older record places the rider on its suspension axis with the frame's orientation.
TEST_F(BikeState, FormatFourRecords)
{
    Bike *a = make(), *b = make();
    const Pose p = {"", 0.2, 0.3, -0.1, 1.0, 0, 0.7};
    const double at[3] = {25, 3, 25};
    pose_bike(a, p, at);
    std::vector<uint8_t> x = encode(a);
    const BikeDef &d = a->def;
    const struct {
        uint8_t code;
        float t;
    } rows[] = {{0, d.rider_travel_min}, {255, d.rider_travel_max}, {51, -2.0f / 3 + 0.2f * 7 / 6}};
    for (const auto &row : rows) {
        uint8_t old[BIKE_STATE_BYTES_V4];
        memcpy(old, x.data(), 20);
        old[20] = row.code;
        old[21] = x[34];
        old[22] = x[35];
        old[23] = x[36];
        old[24] = x[37];
        old[25] = x[38];
        ASSERT_EQ(bike_decode_state(b, old, 4, 0), 1);
        dBodyID frame = b->body[BIKE_FRAME], rider = b->body[BIKE_RIDER];
        const dReal *rf = dBodyGetRotation(frame), *rr = dBodyGetRotation(rider);
        for (int k = 0; k < 12; k++)
            EXPECT_NEAR(rf[k], rr[k], 1e-6);
        double l = sqrt(d.rider_axis[1] * d.rider_axis[1] + d.rider_axis[2] * d.rider_axis[2]);
        dVector3 want;
        dBodyGetRelPointPos(frame, d.rider_rest[0] - d.frame_pos[0],
                            d.rider_rest[1] + row.t * d.rider_axis[1] / l - d.frame_pos[1],
                            d.rider_rest[2] + row.t * d.rider_axis[2] / l - d.frame_pos[2], want);
        const dReal *got = dBodyGetPosition(rider);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got[k], want[k], 1e-4) << int(row.code);
        // Everything else reads as the newer record does.
        std::vector<uint8_t> y = encode(b);
        memcpy(&y[20], &x[20], 14); // the rider's own fields differ by design
        expect_within_one_code(x, y);
    }
    const dReal before = dBodyGetPosition(b->body[BIKE_FRAME])[0];
    EXPECT_EQ(bike_decode_state(b, x.data(), 7, 0), 0);
    EXPECT_EQ(dBodyGetPosition(b->body[BIKE_FRAME])[0], before);
}

// ---- crashes carried by the state byte ----

TEST_F(BikeState, CrashAndRecoveryFromRecords)
{
    Bike *a = make(), *b = make();
    const double at[3] = {30, 2, 30};
    const Pose p = {"", 0, 0, 0, 0, 0, 0};
    pose_bike(a, p, at);
    std::vector<uint8_t> riding = encode(a);
    a->crash_timer = 300;
    std::vector<uint8_t> crashed = encode(a);

    bike_decode_state(b, riding.data(), 5, 0);
    float peg[3], dummy[3];
    bike_feet_positions(b, peg, nullptr, dummy, nullptr);
    bike_decode_state(b, crashed.data(), 5, 0);
    EXPECT_GT(b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(b->joint[BIKE_RIDER_HINGE], 0), nullptr);
    EXPECT_EQ(b->throttle, 0.0f);
    // The crashed feet started from the pegs (then one tick of their fall).
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(b->feet[BIKE_LEFT].pos[k], peg[k], 0.05);

    bike_decode_state(b, riding.data(), 5, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(b->joint[BIKE_RIDER_HINGE], 0), b->body[BIKE_RIDER]);
    EXPECT_EQ(dJointGetBody(b->joint[BIKE_RIDER_HINGE], 1), b->body[BIKE_FRAME]);
    EXPECT_LT(dist(a->body[BIKE_RIDER], b->body[BIKE_RIDER]), 0.01);
    // The foot put down while crashed is still coming up: only the dab bit differs.
    EXPECT_GT(b->dab_blend, 0);
    std::vector<uint8_t> again = encode(b);
    again[36] &= ~8;
    expect_within_one_code(riding, again);
}

// ---- velocity estimates ----

TEST_F(BikeState, VelocitiesFromTheChangeBetweenRecords)
{
    Bike *a = make(), *b = make();
    const double at[3] = {20, 2, 20};
    pose_bike(a, {"", 0, 0, 0, 0, 0, 0}, at);
    std::vector<uint8_t> first = encode(a);
    shift_bodies(a, ALL, 0.5, 0, -0.25); // 32 and -16 ft/s over two ticks
    std::vector<uint8_t> second = encode(a);

    g_tick = 100;
    bike_decode_state(b, first.data(), 5, 0);
    dBodySetLinearVel(b->body[BIKE_FRAME], 1, 2, 3);
    bike_decode_state(b, second.data(), 5, 0); // n = 0: moved, velocities kept
    EXPECT_EQ(dBodyGetLinearVel(b->body[BIKE_FRAME])[0], 1);
    bike_decode_state(b, first.data(), 5, 0);
    bike_decode_state(b, second.data(), 5, 2);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal *v = dBodyGetLinearVel(b->body[k]);
        EXPECT_NEAR(v[0], 32, 0.05) << k;
        EXPECT_NEAR(v[1], 0, 0.05) << k;
        EXPECT_NEAR(v[2], -16, 0.05) << k;
    }
    // The same state again: at rest.
    bike_decode_state(b, second.data(), 5, 1);
    EXPECT_NEAR(dBodyGetLinearVel(b->body[BIKE_FRAME])[0], 0, 1e-6);
    EXPECT_NEAR(dBodyGetAngularVel(b->body[BIKE_FRAME])[1], 0, 1e-6);

    // A reset rider appears 30 ft away in one tick: a teleport, not 3840 ft/s.
    shift_bodies(a, ALL, 30 - 20.5, 0, 0);
    std::vector<uint8_t> moved = encode(a);
    bike_decode_state(b, moved.data(), 5, 1);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal *v = dBodyGetLinearVel(b->body[k]), *w = dBodyGetAngularVel(b->body[k]);
        EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0) << k;
        EXPECT_EQ(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0) << k;
    }
    // At tick 0 nothing is estimated.
    g_tick = 0;
    dBodySetLinearVel(b->body[BIKE_FRAME], 4, 0, 0);
    bike_decode_state(b, first.data(), 5, 1);
    EXPECT_EQ(dBodyGetLinearVel(b->body[BIKE_FRAME])[0], 4);
}

TEST_F(BikeState, TurningRecordsGiveTheTurnRate)
{
    Bike *a = make(), *b = make();
    const double at[3] = {30, 2, 30};
    pose_bike(a, {"", 0, 0, 0, 0, 0, 0.3}, at);
    std::vector<uint8_t> first = encode(a);
    const dReal *f = dBodyGetPosition(a->body[BIKE_FRAME]);
    const double c[3] = {f[0], f[1], f[2]};
    turn_bodies(a, ALL, c, 0, 1, 0, 0.05); // 0.05 rad in 4 ticks: 1.6 rad/s about y
    std::vector<uint8_t> second = encode(a);
    g_tick = 50;
    bike_decode_state(b, first.data(), 5, 0);
    bike_decode_state(b, second.data(), 5, 4);
    const dReal *w = dBodyGetAngularVel(b->body[BIKE_FRAME]);
    EXPECT_NEAR(w[0], 0, 0.02);
    EXPECT_NEAR(w[1], 1.6, 0.02);
    EXPECT_NEAR(w[2], 0, 0.02);
}

// Against rotations made by ODE: every axis, including ones along a matrix column, large and
// vanishing turns.
TEST(BikeStateMaths, AngularVelocityFromQuaternions)
{
    const struct {
        double ax, ay, az, from, angle;
    } rows[] = {
        {1, 0, 0, 0, 0.01},   {0, 1, 0, 0.4, 0.02}, {0, 0, 1, 0, 0.03}, {0, 0, 1, 1.0, -0.5},
        {1, 1, 1, 0.2, 0.1},  {-1, 2, 0.5, 2, 1.2}, {0, 1, 0, 0, 3.0},  {1, 0, 0, 0.7, 1e-3},
        {0, 1, 0, 0.3, 1e-4}, // a slow turn (0.0128 rad/s) still reads as one
    };
    for (const auto &r : rows) {
        dQuaternion d1, d2, dr;
        dQFromAxisAndAngle(d1, r.ay, r.az, r.ax, r.from); // some start orientation
        dQFromAxisAndAngle(dr, r.ax, r.ay, r.az, r.angle);
        dQMultiply0(d2, dr, d1); // turned in world coordinates
        float q1[4], q2[4], w[3];
        for (int k = 0; k < 4; k++)
            q1[k] = (float)d1[k], q2[k] = (float)d2[k];
        bike_angular_velocity_from_quats(w, q1, q2);
        double l = sqrt(r.ax * r.ax + r.ay * r.ay + r.az * r.az);
        const double want[3] = {r.ax / l * r.angle * 128, r.ay / l * r.angle * 128,
                                r.az / l * r.angle * 128};
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(isfinite(w[k]));
            EXPECT_NEAR(w[k], want[k], 0.02 * fabs(r.angle) * 128 + 0.001) << r.angle << " " << k;
        }
    }
    float q[4] = {0.5f, 0.5f, 0.5f, 0.5f}, w[3] = {9, 9, 9};
    bike_angular_velocity_from_quats(w, q, q);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
    float near_q[4] = {0.5f, 0.5f, 0.5f, 0.50000006f};
    bike_angular_velocity_from_quats(w, q, near_q);
    for (int k = 0; k < 3; k++)
        EXPECT_TRUE(isfinite(w[k]) && fabsf(w[k]) < 0.05f);
}

// ---- dead reckoning ----

TEST_F(BikeState, DeadReckoningAlongTheLastVelocity)
{
    Bike *a = make(), *b = make();
    const double at[3] = {10, 0.5, 20}; // the tyres just above the flat ground at 0
    pose_bike(a, {"", 0, 0, 0, 0, 0, -kPi / 2}, at);
    std::vector<uint8_t> first = encode(a);
    shift_bodies(a, ALL, 0.125, 0, 0); // 16 ft/s along +x
    std::vector<uint8_t> second = encode(a);
    g_tick = 200;
    bike_decode_state(b, first.data(), 5, 0);
    bike_decode_state(b, second.data(), 5, 1);
    bike_disable(b);
    float start[3];
    memcpy(start, b->last_pos[BIKE_FRAME], sizeof start);

    // The race tick: save, world step, restore, then reckon ahead of the last record.
    for (int n = 1; n <= 32; n++) {
        bike_save_velocities(b);
        dWorldStep(g_ode_world, H);
        bike_restore_velocities(b);
        bike_extrapolate(b, n);
        const dReal *p = dBodyGetPosition(b->body[BIKE_FRAME]);
        EXPECT_NEAR(p[0], start[0] + 16 * H * n, 0.01) << n;
        EXPECT_NEAR(p[1], start[1], 0.01) << n;
        EXPECT_NEAR(p[2], start[2], 0.01) << n;
        EXPECT_NEAR(dBodyGetLinearVel(b->body[BIKE_FRAME])[0], 16, 0.05);
    }
    // Reckoning again from the same record does not add up.
    bike_extrapolate(b, 8);
    bike_extrapolate(b, 8);
    EXPECT_NEAR(dBodyGetPosition(b->body[BIKE_FRAME])[0], start[0] + 16 * H * 8, 0.01);
    // At most 64 ticks ahead.
    bike_extrapolate(b, 1000);
    EXPECT_NEAR(dBodyGetPosition(b->body[BIKE_FRAME])[0], start[0] + 16 * H * 64, 0.01);
}

// Reckoned up a rise the rear tyre's bottom follows the ground and the bike is lifted whole.
TEST_F(BikeState, DeadReckoningStaysOnTheGround)
{
    use_field(0, 0.5f); // rises 0.5 ft per ft of x
    Bike *a = make(), *b = make();
    const BikeDef &d = a->def;
    // Facing +x with the rear tyre's ring bottom on the ground at x = 10.
    const double origin[3] = {0, 0, 20};
    pose_bike(a, {"", 0, 0, 0, 0, 0, -kPi / 2}, origin);
    const dReal *rw = dBodyGetPosition(a->body[BIKE_REAR_WHEEL]);
    shift_bodies(a, ALL, 10 - rw[0], 5 + d.rear_ring_radius - rw[1], 0);
    std::vector<uint8_t> first = encode(a);
    shift_bodies(a, ALL, 0.25, 0, 0); // 32 ft/s level, into the rise
    std::vector<uint8_t> second = encode(a);
    g_tick = 10;
    bike_decode_state(b, first.data(), 5, 0);
    bike_decode_state(b, second.data(), 5, 1);
    float last[BIKE_BODY_COUNT][3];
    memcpy(last, b->last_pos, sizeof last);
    for (int n : {4, 16, 40}) {
        bike_extrapolate(b, n);
        const dReal *w = dBodyGetPosition(b->body[BIKE_REAR_WHEEL]);
        float bottom = (float)w[1] - d.rear_ring_radius;
        EXPECT_NEAR(bottom, terrain_height_at(g_terrain, (float)w[0], (float)w[2]), 1e-3) << n;
        // Every body moved by the same lifted step.
        const dReal *f = dBodyGetPosition(b->body[BIKE_FRAME]);
        EXPECT_NEAR(f[1] - last[BIKE_FRAME][1], w[1] - last[BIKE_REAR_WHEEL][1], 1e-4);
        EXPECT_NEAR(f[0] - last[BIKE_FRAME][0], 32 * H * n, 0.01);
    }
}

// ---- velocities across the world step, snapshots ----

TEST_F(BikeState, VelocitiesSurviveTheWorldStep)
{
    Bike *b = make();
    bike_disable(b);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dBodySetLinearVel(b->body[k], k, 2 * k, -k);
        dBodySetAngularVel(b->body[k], 0.5 * k, 0, 1);
    }
    bike_save_velocities(b);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        dBodySetLinearVel(b->body[k], 0, 0, 0);
        dBodySetAngularVel(b->body[k], 0, 0, 0);
    }
    bike_restore_velocities(b);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        EXPECT_EQ(dBodyGetLinearVel(b->body[k])[1], 2 * k);
        EXPECT_EQ(dBodyGetAngularVel(b->body[k])[0], 0.5 * k);
    }
}

TEST_F(BikeState, SnapshotsCarryTheFullPose)
{
    Bike *a = make(), *b = make();
    const double at[3] = {12, 4, 40};
    pose_bike(a, {"", 0.3, 0.2, -0.3, 1.5, 0.4, 1.0}, at);
    a->throttle = 0.6f;
    a->engine_speed = 9000 * 0.10471976f;
    float snap[BIKE_SNAPSHOT_FLOATS], again[BIKE_SNAPSHOT_FLOATS];
    bike_snapshot_get(a, snap);
    bike_snapshot_apply(b, snap); // tick 0: no velocities
    EXPECT_EQ(dBodyGetLinearVel(b->body[BIKE_FRAME])[0], 0);
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        snap[7 * k] += 0.1f; // 12.8 ft/s
    g_tick = 5;
    bike_snapshot_apply(b, snap);
    bike_snapshot_get(b, again);
    for (int k = 0; k < BIKE_SNAPSHOT_FLOATS - 1; k++)
        EXPECT_NEAR(again[k], snap[k], 1e-5) << k;
    EXPECT_NEAR(again[50], 9000, 0.01);
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        EXPECT_NEAR(dBodyGetLinearVel(b->body[k])[0], 12.8, 0.01);
    EXPECT_NEAR(dJointGetHingeAngle(b->joint[BIKE_STEERING]), 0.3, 1e-5);
    b->crash_timer = 10;
    snap[49] = 1;
    bike_snapshot_apply(b, snap);
    EXPECT_EQ(b->throttle, 0.0f);
}

} // namespace
