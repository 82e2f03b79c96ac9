// test_controls.cpp -- control and setting setters: clamps, defaults, shifting, mass split
#include "bike/bike.h"

#include "bike_test_world.h"

#include <gtest/gtest.h>

#include <math.h>
#include <memory>
#include <vector>

namespace
{

// EXPECT_EQ compares this with the stored angle bit for bit in value, so the literal has to round
// to the same float as the default the setter and bike_init_settings use.
const float QUARTER_PI = 0.7853982f;

// A bike record without bodies: enough for every setter except the mass split.
std::unique_ptr<Bike> make_bike(const char *def_name)
{
    // Value-initialising with the braces zeroes the plain members. A bare `new Bike` could leave
    // garbage in fields the tests read before anything sets them.
    std::unique_ptr<Bike> bike(new Bike{});
    const BikeDef *def = bikedef_find(def_name);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns the bike. An unknown name therefore marks the test failed and
    // carries on with an empty definition.
    EXPECT_NE(def, nullptr) << def_name;
    // The definition is copied into the record, so tests take their limits from bike->def and
    // cannot alter the shared table entry.
    if (def) bike->def = *def;
    // Has to follow the copy, because several settings are computed from the definition, such as
    // the fork spring at the middle of its range.
    bike_init_settings(bike.get());
    return bike;
}

// One row is one setter call and the value read back afterwards. Both accessors are plain function
// pointers, so they can hold free functions or lambdas that capture nothing.
struct SetterCase {
    const char *what;
    void (*set)(Bike *, float);
    float (*get)(const Bike *);
    float input;
    // A flag, not a tick count; the test turns it into a full BIKE_CRASH_TICKS timer or 0.
    int crashed;
    float expected;
};

// The argument is pasted after `b->`, so a nested path such as handling.leveling works. The
// lambda's return type is deduced from the field and must be exactly float, or it will not convert
// to the getter pointer.
#define FIELD(expr) [](const Bike *b) { return b->expr; }

// Finite input is clamped, while NaN and either infinity select the default instead of the nearest
// limit: leveling takes 250 to 200 but NaN to 20, and a steering strength of -INFINITY gives 75.
// In a crash the throttle, dab, back up and lean read 0, the clutch reads 1 and steering still
// follows its input. Full lock speed has a lower limit of 1 but lets 1e6 through.
const SetterCase k_setters[] = {
    {"throttle", bike_set_throttle, FIELD(throttle), 0.25f, 0, 0.25f},
    {"throttle", bike_set_throttle, FIELD(throttle), 2, 0, 1},
    {"throttle crashed", bike_set_throttle, FIELD(throttle), 1, 1, 0},
    {"throttle nan", bike_set_throttle, FIELD(throttle), NAN, 0, 0},
    {"clutch crashed", bike_set_clutch, FIELD(clutch), 1, 1, 1},
    {"clutch", bike_set_clutch, FIELD(clutch), -1, 0, 0},
    {"front brake", bike_set_front_brake, FIELD(front_brake), 7, 0, 1},
    {"rear brake", bike_set_rear_brake, FIELD(rear_brake), -0.5f, 0, 0},
    {"steer", bike_set_steer, FIELD(steer), -3, 0, -1},
    {"steer", bike_set_steer, FIELD(steer), 0.5f, 1, 0.5f},
    {"steer inf", bike_set_steer, FIELD(steer), INFINITY, 0, 0},
    {"dab", bike_set_dab, FIELD(dab), 0.5f, 0, 0.5f},
    {"dab crashed", bike_set_dab, FIELD(dab), 1, 1, 0},
    {"back up crashed", bike_set_back_up, FIELD(back_up), 1, 1, 0},
    {"back up", bike_set_back_up, FIELD(back_up), 3, 0, 1},
    {"lean", bike_set_lean, FIELD(lean), -2, 0, -1},
    {"lean crashed", bike_set_lean, FIELD(lean), -1, 1, 0},
    {"leveling", bike_set_leveling, FIELD(handling.leveling), 250, 0, 200},
    {"leveling nan", bike_set_leveling, FIELD(handling.leveling), NAN, 0, 20},
    {"roll damping", bike_set_roll_damping, FIELD(handling.roll_damping), -1, 0, 0},
    {"roll damping inf", bike_set_roll_damping, FIELD(handling.roll_damping), INFINITY, 0, 60},
    {"roll limit angle", bike_set_roll_limit_angle, FIELD(handling.roll_limit_angle), 4, 0,
     3.14159274f},
    {"roll limit angle nan", bike_set_roll_limit_angle, FIELD(handling.roll_limit_angle), NAN, 0,
     QUARTER_PI},
    {"roll limit factor", bike_set_roll_limit_factor, FIELD(handling.roll_limit_factor), 65, 0, 64},
    {"steering damping", bike_set_steering_damping, FIELD(handling.steering_damping), 101, 0, 100},
    {"steering strength", bike_set_steering_strength, FIELD(handling.steering_strength), -INFINITY,
     0, 75},
    {"max steering force", bike_set_max_steering_force, FIELD(handling.max_steering_force), 1e6f, 0,
     1000},
    {"direct steering", bike_set_direct_steering, FIELD(handling.direct_steering), 0.25f, 0, 0.25f},
    {"slow damping speed", bike_set_slow_damping_speed, FIELD(handling.slow_damping_speed), 120, 0,
     100},
    {"slow damping factor", bike_set_slow_damping_factor, FIELD(handling.slow_damping_factor), 0, 0,
     1},
    {"land damping falloff", bike_set_land_damping_falloff, FIELD(handling.land_damping_falloff),
     NAN, 0, 0.25f},
    {"land damping factor", bike_set_land_damping_factor, FIELD(handling.land_damping_factor), 5, 0,
     3},
    {"full lock speed", bike_set_full_lock_speed, FIELD(handling.full_lock_speed), 0.5f, 0, 1},
    {"full lock speed high", bike_set_full_lock_speed, FIELD(handling.full_lock_speed), 1e6f, 0,
     1e6f},
    {"full lock speed inf", bike_set_full_lock_speed, FIELD(handling.full_lock_speed), INFINITY, 0,
     10},
    {"restricted lock speed", bike_set_restricted_lock_speed, FIELD(handling.restricted_lock_speed),
     -3, 0, 1},
    // not clamped: the slip limits stay finite for any lock (a zero divisor there gives an
    // infinity that the clamp after it takes to 0 or 1)
    {"restricted lock low", bike_set_restricted_lock, FIELD(handling.restricted_lock), -1, 0, -1},
    {"restricted lock high", bike_set_restricted_lock, FIELD(handling.restricted_lock), 2, 0, 2},
    {"restricted lock nan", bike_set_restricted_lock, FIELD(handling.restricted_lock), NAN, 0,
     0.08726646f},
    {"auto clutch rpms", bike_set_auto_clutch_rpms, FIELD(handling.auto_clutch_rpms), 6000, 0,
     5000},
    {"brake torque", bike_set_brake_torque, FIELD(handling.brake_torque), 501, 0, 500},
    {"rear brake torque", bike_set_rear_brake_torque, FIELD(handling.rear_brake_torque), NAN, 0,
     250},
    {"max dab speed high", bike_set_max_dab_speed, FIELD(handling.max_dab_speed), 44, 0, 30},
    {"max dab speed low", bike_set_max_dab_speed, FIELD(handling.max_dab_speed), 3, 0, 7},
    {"max dab speed nan", bike_set_max_dab_speed, FIELD(handling.max_dab_speed), NAN, 0, 30},
};

TEST(BikeControls, SetterClampsAndDefaults)
{
    for (const SetterCase &c : k_setters) {
        SCOPED_TRACE(c.what);
        // A new record for each row keeps one setter's result or crash state from leaking into the
        // next.
        auto bike = make_bike("crf450(2011)");
        // Set before either call, since the setters look at the crash state when they are called,
        // not when the value is read.
        bike->crash_timer = c.crashed ? BIKE_CRASH_TICKS : 0;
        // Without this, a setter that ignored bad input would go unnoticed, as the default is
        // already in place from make_bike. With it, an ignored NaN for leveling would read 0.5
        // instead of 20.
        c.set(bike.get(), 0.5f); // a value the case must overwrite
        c.set(bike.get(), c.input);
        EXPECT_EQ(c.get(bike.get()), c.expected);
    }
}

struct ShiftCase {
    const char *what;
    const char *bike;
    // Gears count from 0, so 0 is first, 4 is fifth and 5 is sixth.
    int start_gear;
    int crashed;
    // Fed to bike_shift one call per element, in order, on the same bike.
    std::vector<int> inputs;
    int expected_gear;
};

TEST(BikeControls, ShiftIsEdgeTriggered)
{
    // A shift happens when the input changes to 1 or -1, not while it stays there. From gear 0,
    // {1, 1, 1} ends in 1, and {1, 0, 1} goes 1, 1, 2 because the zero re-arms it. A direct
    // reversal also counts: {1, -1, 1} goes 1, 0, 1. At either end of the gearbox the gear stays
    // where it is.
    const ShiftCase cases[] = {
        {"held up shifts once", "crf450(2011)", 0, 0, {1, 1, 1}, 1},
        {"released between shifts twice", "crf450(2011)", 0, 0, {1, 0, 1}, 2},
        {"down then up", "crf450(2011)", 2, 0, {-1, 0, 1}, 2},
        {"up into a missing sixth", "crf450(2011)", 4, 0, {1}, 4},
        {"six-speed reaches sixth", "rs50cr", 4, 0, {1}, 5},
        {"below first", "crf450(2011)", 0, 0, {-1, 0, -1}, 0},
        {"out of range input", "crf450(2011)", 1, 0, {2, -5}, 1},
        {"up down up without zero", "crf450(2011)", 0, 0, {1, -1, 1}, 1},
        {"crashed ignores", "crf450(2011)", 1, 1, {1, 0, 1}, 1},
    };
    for (const ShiftCase &c : cases) {
        SCOPED_TRACE(c.what);
        auto bike = make_bike(c.bike);
        // Written directly rather than through bike_shift, so no earlier input is remembered and
        // the first element of the row counts as a fresh press.
        bike->gear = c.start_gear;
        bike->crash_timer = c.crashed ? 300 : 0;
        // The whole sequence must go to one bike, as each call is judged against the input before
        // it.
        for (int input : c.inputs)
            bike_shift(bike.get(), input);
        EXPECT_EQ(bike->gear, c.expected_gear);
    }
}

TEST(BikeControls, SetGearWalksPastMissingGears)
{
    struct Case {
        const char *bike;
        int gear, expected;
    } cases[] = {
        {"crf450(2011)", 5, 4}, {"crf450(2011)", 9, 4}, {"crf450(2011)", -3, 0},
        {"rs50cr", 5, 5},       {"rs50cr", 2, 2},
    };
    // A request for a gear the bike lacks ends at the highest one it has: 5 and 9 both give 4 on
    // the five-speed crf450(2011), while the rs50cr really has a 5. Negative requests end at 0.
    for (const Case &c : cases) {
        auto bike = make_bike(c.bike);
        bike_set_gear(bike.get(), c.gear);
        EXPECT_EQ(bike->gear, c.expected) << c.bike << " gear " << c.gear;
    }
    // A crash timer does not stop a direct gear change; a shift after a crash starts fresh.
    auto bike = make_bike("crf450(2011)");
    bike->crash_timer = 10;
    bike_set_gear(bike.get(), 3);
    EXPECT_EQ(bike->gear, 3);
}

TEST(BikeControls, AssistBits)
{
    auto bike = make_bike("crf450(2011)");
    // The getters return a field shifted down to start at bit 0. Stop wheelies is two bits wide
    // and ranges over 0 to 3; the others here give 0 or 1.
    EXPECT_EQ(bike_get_option_bit0(bike.get()), 1);
    EXPECT_EQ(bike_get_stop_wheelies(bike.get()), 2);
    EXPECT_EQ(bike_get_front_antilock(bike.get()), 1);
    EXPECT_EQ(bike_get_rear_antilock(bike.get()), 0);
    EXPECT_EQ(bike_get_auto_shift(bike.get()), 0);
    EXPECT_EQ(bike_get_auto_dab(bike.get()), 0);
    EXPECT_EQ(bike_get_arcade(bike.get()), 0);

    bike_set_stop_wheelies(bike.get(), 7); // low two bits only
    EXPECT_EQ(bike_get_stop_wheelies(bike.get()), 3);
    bike_set_stop_wheelies(bike.get(), 0);
    EXPECT_EQ(bike_get_stop_wheelies(bike.get()), 0);
    // Only the low bit counts, so 3 switches arcade on just as 1 would.
    bike_set_arcade(bike.get(), 3);
    bike_set_auto_shift(bike.get(), 1);
    bike_set_front_antilock(bike.get(), 2); // low bit 0: off
    // Comparing the whole word also catches a setter that disturbs a neighbour's bits. Stop
    // wheelies and front antilock are now clear, and the bit 0 option remains from the defaults.
    EXPECT_EQ(bike->assists,
              BIKE_ASSIST_DIRECT_UNLOADED | BIKE_ASSIST_AUTO_SHIFT | BIKE_ASSIST_ARCADE);
    bike_set_option_bit0(bike.get(), 0);
    bike_set_rear_antilock(bike.get(), 1);
    bike_set_auto_dab(bike.get(), 1);
    bike_set_arcade(bike.get(), 0);
    // The steps build on the state above: bit 0 and arcade are cleared, rear antilock and auto dab
    // are added, and auto shift survives untouched.
    EXPECT_EQ(bike->assists,
              BIKE_ASSIST_REAR_ANTILOCK | BIKE_ASSIST_AUTO_SHIFT | BIKE_ASSIST_AUTO_DAB);
}

TEST(BikeControls, InitSettingsDefaults)
{
    auto bike = make_bike("crf450(2011)");
    const BikeHandling &h = bike->handling;
    // Constants that are stored as they stand are compared exactly; EXPECT_FLOAT_EQ further down
    // is for values that come out of arithmetic and may differ in the last places.
    EXPECT_EQ(h.leveling, 20);
    EXPECT_EQ(h.roll_damping, 60);
    EXPECT_EQ(h.roll_limit_angle, QUARTER_PI);
    EXPECT_EQ(h.roll_limit_factor, 10);
    EXPECT_EQ(h.steering_damping, 45);
    EXPECT_EQ(h.steering_strength, 75);
    EXPECT_EQ(h.max_steering_force, 400);
    EXPECT_EQ(h.direct_steering, 1);
    EXPECT_EQ(h.slow_damping_speed, 0);
    EXPECT_EQ(h.slow_damping_factor, 1);
    EXPECT_EQ(h.land_damping_falloff, 0.25f);
    EXPECT_EQ(h.land_damping_factor, 2);
    EXPECT_EQ(h.full_lock_speed, 10);
    EXPECT_EQ(h.restricted_lock_speed, 50);
    EXPECT_EQ(h.restricted_lock, 0.08726646f);
    EXPECT_EQ(h.auto_clutch_rpms, 5000);
    EXPECT_EQ(h.brake_torque, 250);
    EXPECT_EQ(h.rear_brake_torque, 250);
    EXPECT_EQ(h.max_dab_speed, 30);
    const BikeDef &d = bike->def;
    EXPECT_FLOAT_EQ(bike->final_drive, 48.0f / 13);
    EXPECT_EQ(bike->fork_compression, d.fork_compression);
    EXPECT_EQ(bike->shock_rebound, d.shock_rebound);
    // The defaults sit at different points of their ranges: the spring halfway, the fork oil at
    // its minimum, and the shock preload at half its maximum, counted from zero.
    EXPECT_FLOAT_EQ(bike->fork_spring, (d.fork_spring_min + d.fork_spring_max) / 2);
    EXPECT_EQ(bike->fork_oil_level, d.fork_oil_min);
    EXPECT_FLOAT_EQ(bike->shock_preload, d.shock_preload_max / 2);
    EXPECT_EQ(bike->rider_vertical_spring, 0.5f);
    EXPECT_EQ(bike->rider_forward_damping, 0.5f);
}

TEST(BikeControls, ChassisSetup)
{
    auto bike = make_bike("crf450(2011)");
    const BikeDef &d = bike->def;
    // The first two arguments multiply the definition's damping and are clamped to 0..2, so 3
    // doubles the compression. The other three are positions between a minimum and a maximum,
    // clamped to 0..1: 1.5 gives the stiffest spring, -1 the least preload and 0.5 the middle oil
    // level.
    bike_set_fork_adjustment(bike.get(), 3, 0.5f, 1.5f, -1, 0.5f);
    EXPECT_EQ(bike->fork_compression, 2 * d.fork_compression);
    EXPECT_EQ(bike->fork_rebound, 0.5f * d.fork_rebound);
    EXPECT_EQ(bike->fork_spring, d.fork_spring_max);
    EXPECT_EQ(bike->fork_preload, d.fork_preload_min);
    EXPECT_FLOAT_EQ(bike->fork_oil_level, (d.fork_oil_min + d.fork_oil_max) / 2);

    // Non-finite arguments bring back the defaults, so INFINITY gives a rebound multiplier of 1,
    // not the upper limit of 2.
    bike_set_fork_adjustment(bike.get(), NAN, INFINITY, NAN, NAN, NAN);
    EXPECT_EQ(bike->fork_compression, d.fork_compression);
    EXPECT_EQ(bike->fork_rebound, d.fork_rebound);
    EXPECT_FLOAT_EQ(bike->fork_spring, (d.fork_spring_min + d.fork_spring_max) / 2);
    EXPECT_EQ(bike->fork_oil_level, d.fork_oil_min);

    // Same scheme as the fork without an oil level: -1 becomes 0, 2.5 becomes 2, and the positions
    // 0 and 1 land on the ends of their ranges.
    bike_set_shock_adjustment(bike.get(), -1, 2.5f, 0, 1);
    EXPECT_EQ(bike->shock_compression, 0);
    EXPECT_EQ(bike->shock_rebound, 2 * d.shock_rebound);
    EXPECT_EQ(bike->shock_spring, d.shock_spring_min);
    EXPECT_EQ(bike->shock_preload, d.shock_preload_max);

    // The first argument is added to the 13 teeth of the divisor and the second to the 48 above
    // it, with neither count going below 3. Here 13 - 20 is raised to 3, giving 48 / 3.
    bike_set_sprocket_adjustment(bike.get(), -20, 0);
    EXPECT_FLOAT_EQ(bike->final_drive, 48.0f / 3);
    // Offsets apply to the definition's counts, not to the previous call's result: 48 - 2 over 13
    // + 1.
    bike_set_sprocket_adjustment(bike.get(), 1, -2);
    EXPECT_FLOAT_EQ(bike->final_drive, 46.0f / 14);
    // NaN counts as no change, so the divisor stays 13 while 48 - 100 is raised to 3.
    bike_set_sprocket_adjustment(bike.get(), NAN, -100);
    EXPECT_FLOAT_EQ(bike->final_drive, 3.0f / 13);

    // Each argument is handled by itself: 2 is clamped to 1 while the NaN beside it becomes the
    // default 0.5.
    bike_set_rider_springs(bike.get(), 2, NAN);
    EXPECT_EQ(bike->rider_vertical_spring, 1);
    EXPECT_EQ(bike->rider_forward_spring, 0.5f);
    bike_set_rider_damping(bike.get(), -1, 0.25f);
    EXPECT_EQ(bike->rider_vertical_damping, 0);
    EXPECT_EQ(bike->rider_forward_damping, 0.25f);
}

// A bare record with only the two bodies the split touches; the world releases them.
class BikeMassSplit : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        // Has to run first, as dBodyCreate needs a live world.
        BikeTestWorld::SetUp();
        // The settings are initialised here while the body handles are still empty, so no split
        // has reached the two bodies created below. A test has to set a share, or initialise
        // again, before it checks masses.
        bike = make_bike("crf450(2011)");
        bike->body[BIKE_FRAME] = dBodyCreate(g_ode_world);
        bike->body[BIKE_RIDER] = dBodyCreate(g_ode_world);
    }
    // Asks the physics body itself, so the tests see the mass the solver works with.
    float mass_of(int body)
    {
        dMass m;
        dBodyGetMass(bike->body[body], &m);
        return (float)m.mass;
    }
    std::unique_ptr<Bike> bike;
};

// The share is not clamped, but one that would leave the rider or the frame without a positive
// mass is refused (the masses stay): the physics library ends the program on such a body.
TEST_F(BikeMassSplit, ASharePutsTheMassesUnlessABodyWouldHaveNone)
{
    const BikeDef &d = bike->def;
    ASSERT_GT(d.bike_mass, 0.5f * d.rider_mass); // so a share of 1.5 leaves the frame some mass
    struct Case {
        float x, rider_share; // the share the bodies have afterwards (0.5 before each)
    } cases[] = {{1.0f / 3, 1.0f / 3}, {0.5f, 0.5f},    {1, 1},     {1.5f, 1.5f},
                 {0.01f, 0.01f},       {0, 0.5f},       {-4, 0.5f}, {1e6f, 0.5f},
                 {NAN, 0.5f},          {INFINITY, 0.5f}};
    // Mass only moves between the bodies; their sum stays bike_mass + rider_mass. A share of 1.5
    // takes half a rider_mass off the frame, which the assertion above allows. Shares of 0 and -4
    // would leave the rider without mass and 1e6 would make the frame's negative, so those are
    // refused, as are the non-finite ones.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        // Puts a known split back, so a refused share shows up as 0.5 rather than as whatever the
        // previous row left.
        bike_set_rider_mass_distribution(bike.get(), 0.5f);
        bike_set_rider_mass_distribution(bike.get(), c.x);
        EXPECT_NEAR(mass_of(BIKE_RIDER), c.rider_share * d.rider_mass, 1e-4);
        EXPECT_NEAR(mass_of(BIKE_FRAME), d.bike_mass + (1 - c.rider_share) * d.rider_mass, 1e-4);
    }
    // The rider is a sphere of radius 1: I = 2/5 m r^2.
    bike_set_rider_mass_distribution(bike.get(), 0.5f);
    dMass m;
    dBodyGetMass(bike->body[BIKE_RIDER], &m);
    // I[0] is the inertia about the x axis. Checking it shows that the inertia is rebuilt along
    // with the mass and not left at its old value.
    EXPECT_NEAR(m.I[0], 0.4 * m.mass, 1e-6);
}

// What the refusal saves the game from: a massless body ends the program inside the library.
TEST_F(BikeMassSplit, MasslessBodyEndsTheProgramInThePhysicsLibrary)
{
    dBodyID rider = bike->body[BIKE_RIDER];
    // The block runs in a child process, so the abort does not take the test program with it and
    // the rider body here keeps its mass. The text is matched against what the child writes to
    // stderr.
    EXPECT_DEATH(
        {
            dMass m;
            dMassSetSphereTotal(&m, 0, 1);
            dBodySetMass(rider, &m);
        },
        "mass must be > 0");
}

TEST_F(BikeMassSplit, InitSettingsSplitsOneThird)
{
    const BikeDef &d = bike->def;
    // Starts from a share far from the default, so the result below can only come from
    // bike_init_settings splitting the mass again.
    bike_set_rider_mass_distribution(bike.get(), 0.9f);
    bike_init_settings(bike.get());
    EXPECT_NEAR(mass_of(BIKE_RIDER), d.rider_mass / 3, 1e-5);
    // The two thirds of the rider's mass that the rider body does not carry are added to the
    // frame.
    EXPECT_NEAR(mass_of(BIKE_FRAME), d.bike_mass + 2 * d.rider_mass / 3, 1e-5);
}

} // namespace
