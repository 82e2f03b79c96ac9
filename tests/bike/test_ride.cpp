// test_ride.cpp -- bikes riding the real ODE: at rest, engine, gears, brakes, steering, a soak
#include "bike_test_world.h"

#include "foundation/ripemd160.h"
#include "foundation/rng.h"
#include "foundation/util.h"

#include <gtest/gtest.h>

#include <string.h>

namespace
{
using namespace bikefx;

// Heavy runs are shortened under the address sanitizer, never dropped.
#if defined(__SANITIZE_ADDRESS__)
const int kSoakSeconds = 15;
#else
const int kSoakSeconds = 60;
#endif

class Ride : public BikeTestWorld
{
  protected:
    // 2048 ft square and flat: room to reach top speed.
    void use_long_flat()
    {
        use_field(new TestField(8, 4, [](float, float) { return 0.0f; }));
    }
    void drop_bikes()
    {
        for (Bike *b : bikes)
            bike_destroy(b);
        bikes.clear();
    }
    static double speed(const Bike *b) { return vel(b->body[BIKE_FRAME]).norm(); }
    static double rear_tyre_radius(const Bike *b)
    {
        return b->def.rear_ring_radius + b->def.rear_tube_radius;
    }
    // Every body rolling forward (-z) at v ft/s, the rider's history included so the jolt test
    // sees no jump.
    static void launch(Bike *b, float v)
    {
        for (dBodyID body : b->body)
            dBodySetLinearVel(body, 0, 0, -v);
        dBodySetAngularVel(b->body[BIKE_FRONT_WHEEL],
                           -v / (b->def.front_ring_radius + b->def.front_tube_radius), 0, 0);
        dBodySetAngularVel(b->body[BIKE_REAR_WHEEL], -v / rear_tyre_radius(b), 0, 0);
        for (auto &h : b->rider_vel_history) {
            h[0] = h[1] = 0;
            h[2] = -v;
        }
    }
};

// Standing still with auto dab: the ground carries the whole weight, both ends sag inside
// their travel, nothing creeps.
TEST_F(Ride, RestsOnFlatGroundWithAutoDab)
{
    for (const char *name : {"crf450(2011)", "yz250(2012)", "crf250(2009)", "cr125", "rs50cr"}) {
        SCOPED_TRACE(name);
        use_field(flat_field(0));
        Bike *b = add_bike(name, 128, 128);
        bike_set_auto_dab(b, 1);
        run(3 * 128);
        double fy = b->wheel[0].contact.feedback.f1[1] + b->wheel[1].contact.feedback.f1[1];
        EXPECT_GT(b->wheel[0].contact.depth, 0);
        EXPECT_GT(b->wheel[1].contact.depth, 0);
        EXPECT_NEAR(fy, b->total_mass * 32, 0.03 * b->total_mass * 32);
        double fork = dJointGetSliderPosition(b->joint[BIKE_FORK_SLIDER]);
        double shock = dJointGetHingeAngle(b->joint[BIKE_SWINGARM_PIVOT]);
        EXPECT_LT(fork, -0.02);
        EXPECT_GT(fork, -b->def.fork_travel);
        EXPECT_LT(shock, -0.01);
        EXPECT_GT(shock, -b->def.swingarm_travel);
        // The bike stands still; the rider keeps a sway of well under an inch on his springs.
        for (int k = 0; k < BIKE_BODY_COUNT; k++)
            EXPECT_LT(vel(b->body[k]).norm(), k == BIKE_RIDER ? 0.25 : 0.05) << "body " << k;
        EXPECT_LT(fabsf(bike_lean_angle(b->body[BIKE_FRAME])), 0.02f);
        EXPECT_EQ(b->crash_timer, 0);
        drop_bikes();
    }
}

// Clutch pulled in: closed throttle settles where the closed curve crosses zero (1500 rpm on
// every curve), full throttle where the full curve does (the maximum rpm).
TEST_F(Ride, FreeRevvingSettlesAtIdleAndMaximum)
{
    use_field(flat_field(0));
    for (int i = 0; g_bike_defs[i]; i++) {
        SCOPED_TRACE(g_bike_defs[i]->name);
        Bike *b = add_bike(g_bike_defs[i]->name, 128, 128);
        bike_set_auto_dab(b, 1);
        for (float throttle : {1.0f, 0.0f}) {
            // The closed curve flattens toward idle: give it five seconds to get there.
            for (int t = 0; t < (throttle > 0 ? 192 : 640); t++) {
                bike_set_clutch(b, 0);
                bike_set_throttle(b, throttle);
                run(1);
            }
            float want = throttle > 0 ? b->def.max_rpm : 1500;
            EXPECT_NEAR(bike_engine_rpm(b), want, 0.03f * want) << "throttle " << throttle;
        }
        drop_bikes();
    }
}

// In first gear with the wheelie cut, full throttle runs into the maximum rpm: the speed
// plateau is max rpm / overall ratio x the rear tyre's radius.
TEST_F(Ride, HeldGearPlateausAtMaximumRpm)
{
    for (const char *name : {"crf450(2011)", "yz250(2012)", "cr125"}) {
        SCOPED_TRACE(name);
        use_long_flat();
        Bike *b = add_bike(name, 1024, 1900);
        bike_set_stop_wheelies(b, 3);
        bike_set_gear(b, 0);
        double before = 0;
        for (int t = 0; t < 12 * 128; t++) {
            bike_set_clutch(b, 1);
            bike_set_throttle(b, 1);
            run(1);
            if (t == 11 * 128) before = speed(b);
        }
        const BikeDef &d = b->def;
        double G = d.primary_ratio * d.gear_ratio[0] * d.rear_sprocket / d.front_sprocket;
        double plateau = d.max_rpm * 2 * M_PI / 60 / G * rear_tyre_radius(b);
        EXPECT_NEAR(speed(b), plateau, 0.03 * plateau);
        EXPECT_NEAR(speed(b), before, 0.005 * plateau); // levelled off
        EXPECT_EQ(b->crash_timer, 0);
        drop_bikes();
    }
}

TEST_F(Ride, AutomaticShiftingReachesTopGearOnEvery32ndTick)
{
    for (const char *name : {"crf450(2011)", "yz250(2012)"}) {
        SCOPED_TRACE(name);
        use_long_flat();
        Bike *b = add_bike(name, 1024, 1950);
        bike_set_stop_wheelies(b, 3);
        bike_set_auto_shift(b, 1);
        int top = BIKE_GEARS - 1;
        while (b->def.gear_ratio[top] <= 0)
            top--;
        int shifts = 0;
        for (int t = 0; t < 16 * 128 && b->gear < top; t++) {
            bike_set_clutch(b, 1);
            bike_set_throttle(b, 1);
            int gear = b->gear, tick = g_tick;
            run(1);
            if (b->gear != gear) {
                shifts++;
                EXPECT_EQ(tick % 32, 0) << "shift at tick " << tick;
                EXPECT_EQ(b->gear, gear + 1);
            }
        }
        EXPECT_EQ(b->gear, top);
        EXPECT_EQ(shifts, top);
        drop_bikes();
    }
}

// From 40 ft/s, clutch in: the stop takes about v^2 / 2a, a from the brake torques at the tyre
// radius or the grip (mu 1), whichever is smaller. Antilock may lengthen a locked rear's stop.
TEST_F(Ride, BrakesStopNearTheirDecelerationAndStayUpright)
{
    struct Row {
        int front, rear, antilock;
        double hi; // the band's upper factor
    };
    const Row rows[] = {{1, 0, 0, 1.3}, {0, 1, 0, 1.3}, {1, 1, 0, 1.5},
                        {1, 0, 1, 1.3}, {0, 1, 1, 2.5}, {1, 1, 1, 1.6}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "front " << row.front << " rear " << row.rear
                                        << " antilock " << row.antilock);
        use_long_flat();
        Bike *b = add_bike("crf450(2011)", 1024, 1024);
        bike_set_front_antilock(b, row.antilock);
        bike_set_rear_antilock(b, row.antilock);
        run(128);
        const float v0 = 40;
        launch(b, v0);
        double z0 = dBodyGetPosition(b->body[BIKE_FRAME])[2];
        int t = 0;
        for (; t < 10 * 128 && speed(b) > 0.5; t++) {
            bike_set_clutch(b, 0);
            bike_set_front_brake(b, (float)row.front);
            bike_set_rear_brake(b, (float)row.rear);
            run(1);
        }
        double force = row.front * b->handling.brake_torque /
                           (b->def.front_ring_radius + b->def.front_tube_radius) +
                       row.rear * b->handling.rear_brake_torque / rear_tyre_radius(b);
        double a = std::min(force / b->total_mass, 32.0);
        double expect = v0 * v0 / (2 * a);
        double dist = z0 - dBodyGetPosition(b->body[BIKE_FRAME])[2];
        EXPECT_LT(speed(b), 0.5);
        EXPECT_GT(dist, 0.8 * expect);
        EXPECT_LT(dist, row.hi * expect);
        EXPECT_LT(fabsf(bike_lean_angle(b->body[BIKE_FRAME])), 0.1f);
        EXPECT_EQ(b->crash_timer, 0);
        drop_bikes();
    }
}

// At 30 ft/s a steer input turns the heading its way and the bike leans into the turn; arcade
// physics rolls it to pi/4 x the input.
TEST_F(Ride, SteeringTurnsAndLeansTheWayAsked)
{
    struct Row {
        int arcade;
        float steer;
    };
    const Row rows[] = {{0, 0.1f}, {0, -0.1f}, {1, 0.5f}, {1, -0.5f}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "arcade " << row.arcade << " steer " << row.steer);
        use_long_flat();
        Bike *b = add_bike("crf450(2011)", 1024, 1024);
        bike_set_arcade(b, row.arcade);
        bike_set_gear(b, 1);
        for (int t = 0; t < 5 * 128; t++) {
            bike_set_clutch(b, 1);
            bike_set_throttle(b, speed(b) < 30 ? 0.6f : 0.2f);
            bike_set_steer(b, t > 3 * 128 ? row.steer : 0);
            run(1);
        }
        const dReal *r = dBodyGetRotation(b->body[BIKE_FRAME]);
        double forward_x = -r[2]; // world x of the frame's -z axis; right is +x
        float lean = bike_lean_angle(b->body[BIKE_FRAME]);
        EXPECT_GT(forward_x * row.steer, 0.2 * fabs(row.steer));
        EXPECT_LT(lean * row.steer, -0.1f * fabsf(row.steer)); // leaning right is negative
        EXPECT_LT(fabsf(lean), 1.0f);
        if (row.arcade) {
            EXPECT_NEAR(lean, -0.7853982f * row.steer, 0.03f);
        }
        EXPECT_GT(speed(b), 20);
        EXPECT_EQ(b->crash_timer, 0);
        drop_bikes();
    }
}

// ---- the soak ----

struct Snapshot {
    std::vector<double> values;
};

class Soak : public Ride
{
  protected:
    // Eight bikes over the hills with random controls changed every quarter second.
    Snapshot ride(uint32_t seed, int seconds)
    {
        use_field(hill_field());
        const char *names[8] = {"crf450(2011)", "kx450f(2011)", "yz250(2012)", "cr250(2007)",
                                "crf250(2009)", "kx125",        "cr125",       "rs50cr"};
        for (int i = 0; i < 8; i++) {
            Bike *b = add_bike(names[i], 60.0f + 18 * (i % 4), 80.0f + 40 * (i / 4));
            bike_set_auto_dab(b, (i & 1) != 0);
            bike_set_auto_shift(b, i < 4);
            bike_set_arcade(b, i == 7);
        }
        rng_seed(seed);
        auto unit = [] { return (float)(rng_next() >> 8) / 16777216.0f; };
        for (int t = 0; t < seconds * 128; t++) {
            if (t % 32 == 0)
                for (Bike *b : bikes) {
                    bike_set_throttle(b, unit());
                    bike_set_clutch(b, unit() < 0.9f ? 1 : 0);
                    bike_set_steer(b, (unit() - 0.5f) * 0.6f);
                    bike_set_front_brake(b, unit() < 0.2f ? unit() : 0);
                    bike_set_rear_brake(b, unit() < 0.2f ? unit() : 0);
                    bike_set_lean(b, unit() - 0.5f);
                    bike_set_back_up(b, unit() < 0.05f ? 1 : 0);
                    bike_shift(b, (int)(unit() * 3) - 1);
                }
            run(1);
            if (t % 16 == 0)
                for (Bike *b : bikes)
                    check(b, t);
        }
        Snapshot s;
        for (Bike *b : bikes) {
            for (dBodyID body : b->body) {
                const dReal *parts[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body),
                                         dBodyGetLinearVel(body), dBodyGetAngularVel(body)};
                for (int p = 0; p < 4; p++)
                    for (int k = 0; k < (p == 1 ? 4 : 3); k++)
                        s.values.push_back(parts[p][k]);
            }
            s.values.push_back(b->engine_speed);
            s.values.push_back(b->crash_timer);
        }
        return s;
    }
    void check(const Bike *b, int t)
    {
        for (int k = 0; k < BIKE_BODY_COUNT; k++) {
            dBodyID body = b->body[k];
            const dReal *p = dBodyGetPosition(body);
            for (int c = 0; c < 3; c++)
                ASSERT_TRUE(isfinite(p[c]) && isfinite(dBodyGetLinearVel(body)[c]))
                    << "slot " << b->slot << " body " << k << " tick " << t;
            // Each body's centre stays above the ground (a sunk wheel keeps its axle up).
            float ground = terrain_height_at(g_terrain, (float)p[0], (float)p[2]);
            ASSERT_GT(p[1], ground) << "slot " << b->slot << " body " << k << " tick " << t;
        }
        // The physics library's stops are soft: a hard landing may pass one for a tick or two.
        const double ft = 0.08, rad = 0.06;
        double fork = dJointGetSliderPosition(b->joint[BIKE_FORK_SLIDER]);
        EXPECT_GT(fork, -b->def.fork_travel - ft);
        EXPECT_LT(fork, ft);
        double shock = dJointGetHingeAngle(b->joint[BIKE_SWINGARM_PIVOT]);
        EXPECT_GT(shock, -b->def.swingarm_travel - rad);
        EXPECT_LT(shock, rad);
        double steer = dJointGetHingeAngle(b->joint[BIKE_STEERING]);
        EXPECT_LT(fabs(steer), M_PI / 4 + rad);
    }
};

TEST_F(Soak, EightBikesOverHillsStayFiniteAndRepeatBitForBit)
{
    OdeMessageCount ode;
    Snapshot first = ride(20240611, kSoakSeconds);
    if (HasFatalFailure()) return;
    EXPECT_EQ(ode.messages(), 0) << "the solver failed during the ride";
    drop_bikes();
    physics_world_destroy();
    physics_world_create();
    g_tick = 0;
    Snapshot second = ride(20240611, kSoakSeconds);
    ASSERT_EQ(first.values.size(), second.values.size());
    EXPECT_EQ(
        memcmp(first.values.data(), second.values.data(), first.values.size() * sizeof(double)), 0);
}

// ---- the contact search on several threads ----

#if defined(__SANITIZE_ADDRESS__)
const int kCrowdTicks = 300;
#else
const int kCrowdTicks = 2000;
#endif

class Crowd : public Ride
{
  protected:
    // 40 bikes in a grid over the hills, random throttle and steering every half second; the
    // RIPEMD-160 of every body's position, rotation and velocities at the end.
    std::string ride(int threads)
    {
        physics_world_set_threads(threads);
        use_field(hill_field());
        for (int i = 0; i < 40; i++)
            add_bike(g_bike_defs[i % BIKEDEF_COUNT]->name, 40.0f + 12 * (i % 8),
                     200.0f - 20 * (i / 8));
        rng_seed(777);
        auto unit = [] { return (float)(rng_next() >> 8) / 16777216.0f; };
        for (int t = 0; t < kCrowdTicks; t++) {
            if (t % 64 == 0)
                for (Bike *b : bikes) {
                    bike_set_clutch(b, 1);
                    bike_set_throttle(b, 0.3f + 0.6f * unit());
                    bike_set_steer(b, (unit() - 0.5f) * 0.5f);
                }
            run(1);
        }
        Ripemd160Ctx ctx;
        ripemd160_init(&ctx);
        for (Bike *b : bikes)
            for (dBodyID body : b->body) {
                const dReal *parts[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body),
                                         dBodyGetLinearVel(body), dBodyGetAngularVel(body)};
                for (int p = 0; p < 4; p++)
                    ripemd160_update(&ctx, parts[p], (p == 1 ? 4 : 3) * sizeof(dReal));
            }
        ripemd160_final(&ctx);
        drop_bikes();
        physics_world_destroy();
        physics_world_create();
        g_tick = 0;
        physics_world_set_threads(0);
        return std::string((const char *)ctx.digest, sizeof ctx.digest);
    }
};

TEST_F(Crowd, FortyBikesRideTheSameOnAnyThreadCount)
{
    std::string one = ride(1);
    for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(ride(threads) == one);
    }
}

} // namespace
