// test_bikedef.cpp -- the built-in bike table: order, given rows, invariants, lookups
#include "bike/bike.h"
#include "foundation/util.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <string>

namespace
{

// The position in this list is the expected index in g_bike_defs, and expected_class reads the
// same positions, so inserting or moving a name means moving the class limits below with it.
const char *const k_names[BIKEDEF_COUNT] = {
    "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)",    "450sxf(2011)",
    "350sxf(2011)", "250sx(2012)",  "cr250(2007)",  "kx250(2006)",     "rm250(2008)",
    "yz250(2012)",  "crf250(2009)", "kx250f(2009)", "rmz250(2009)",    "yz250f(2009)",
    "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)",    "cr125",
    "kx125",        "rm125",        "yz125",        "125sx",           "crf250(2007)",
    "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)", "rs50cr",
    "rs50kx",       "rs50rm",       "rs50yz",
};

// The limits are positions in k_names, not engine sizes. The 250f class covers two separate runs,
// 11 to 18 and 24 to 28, because the 2007 and older 250f bikes come after the 125s. The
// 350sxf(2011) at position 5 counts as a 450f.
const char *expected_class(int i)
{
    if (i < 6) return "450f";
    if (i < 11) return "250";
    if (i < 19) return "250f";
    if (i < 24) return "125";
    if (i < 29) return "250f";
    return "50";
}

// Torque of a curve at an engine speed, read between table steps as the engine does.
float torque_at(const float *curve, float rpm)
{
    // One table step is 500 rpm, so 12250 rpm gives x = 24.5, halfway between entries 24 and 25.
    float x = rpm * 0.002f;
    // Below 0 rpm the first entry holds, and from 24500 rpm upward the last one does.
    x = x < 0 ? 0 : (x > 49 ? 49 : x);
    int i = (int)x;
    // At x = 49 there is no next entry, so j stays on the last one and the read never leaves the
    // 50 values.
    int j = i + 1 > 49 ? 49 : i + 1;
    return curve[i] + (curve[j] - curve[i]) * (x - (float)i);
}

// Returns a std::string so that EXPECT_EQ against a C string compares the text and not the
// pointers.
std::string newest_message()
{
    // The newest line lies one slot before next. Adding MSG_RING_LINES - 1 instead of subtracting
    // 1 keeps the index from going negative when next is 0.
    int i = (g_msg_ring.next + MSG_RING_LINES - 1) % MSG_RING_LINES;
    return g_msg_ring.lines[i];
}

TEST(BikeDefTable, NamesAndClassesInOrder)
{
    for (int i = 0; i < BIKEDEF_COUNT; i++) {
        // ASSERT and not EXPECT, because the lines after it read through the pointer.
        ASSERT_NE(g_bike_defs[i], nullptr) << i;
        EXPECT_STREQ(g_bike_defs[i]->name, k_names[i]) << i;
        EXPECT_STREQ(g_bike_defs[i]->bike_class, expected_class(i)) << k_names[i];
    }
    // The array holds one slot more than BIKEDEF_COUNT, and that last slot is a null end marker.
    EXPECT_EQ(g_bike_defs[BIKEDEF_COUNT], nullptr);
}

// The rows of k_given are filled by position, so the order of these fields is part of the data:
// swapping two floats here would still compile but compare the wrong figures. A gear of -1 stands
// for one the bike does not have.
struct GivenRow {
    const char *name;
    float bike_mass, rider_mass, fork_lo, fork_hi, fork_c, fork_r, shock_lo, shock_hi, shock_c,
        shock_r, swingarm_mass, primary, front, rear;
    float gears[6];
    float down, up, max_rpm, inertia, k, c;
};

// One row from each of the five classes: 450f, 250, 250f, 125 and 50.
const GivenRow k_given[] = {
    {"crf450(2011)", 4.735f, 5.46875f, 376.3026f,
     913.8778f,      60,     32,       2486.2852f,
     5174.1611f,     800,    650,      0.5025f,
     2.739f,         13,     48,       {1.8f, 1.4706f, 1.2353f, 1.05f, 0.9091f, -1},
     6000,           10500,  12000,    0.00885f,
     7500,           0.75f},
    {"yz250(2012)", 4.3656f, 5.46875f, 322.5451f,
     860.1203f,     60,      30,       2083.1038f,
     4770.9795f,    800,     600,      0.5894f,
     3.0f,          14,      50,       {1.929f, 1.533f, 1.278f, 1.091f, 0.952f, -1},
     6000,          9000,    10500,    0.0068f,
     7500,          0.75f},
    {"crf250(2009)", 4.24f, 4.6875f, 335.9845f,
     873.5597f,      60,    30,      2217.4976f,
     4905.3735f,     800,   600,     0.5044f,
     3.167f,         13,    51,      {2.143f, 1.75f, 1.45f, 1.227f, 1.042f, -1},
     8000,           12500, 13250,   0.0049f,
     7500,           0.75f},
    {"cr125",    3.6537f, 4.6875f, 322.5451f,
     860.1203f,  60,      30,      1814.3163f,
     4502.1919f, 800,     600,     0.5419f,
     3.15f,      13,      52,      {2.357f, 1.867f, 1.579f, 1.294f, 1.133f, -1},
     9400,       12000,   12750,   0.0049f,
     7500,       0.75f},
    {"rs50cr",   3.3412f, 4.6875f, 309.1057f,
     846.6809f,  60,      30,      1814.3163f,
     4502.1919f, 800,     600,     0.5419f,
     3.714f,     12,      55,      {3.091f, 2.0f, 1.5f, 1.2f, 1.045f, 0.957f},
     9400,       12000,   12750,   0.0012f,
     1200,       1.0f},
};

TEST(BikeDefTable, GivenRowsExact)
{
    // A name that is not found ends the whole test at the ASSERT, so the rows after it go
    // unchecked in that run.
    for (const GivenRow &g : k_given) {
        SCOPED_TRACE(g.name);
        const BikeDef *d = bikedef_find(g.name);
        ASSERT_NE(d, nullptr);
        // The comparisons are exact, without a tolerance. That works because both sides are float;
        // a figure rounded differently in the table fails here.
        EXPECT_EQ(d->bike_mass, g.bike_mass);
        EXPECT_EQ(d->rider_mass, g.rider_mass);
        EXPECT_EQ(d->fork_spring_min, g.fork_lo);
        EXPECT_EQ(d->fork_spring_max, g.fork_hi);
        EXPECT_EQ(d->fork_compression, g.fork_c);
        EXPECT_EQ(d->fork_rebound, g.fork_r);
        EXPECT_EQ(d->shock_spring_min, g.shock_lo);
        EXPECT_EQ(d->shock_spring_max, g.shock_hi);
        EXPECT_EQ(d->shock_compression, g.shock_c);
        EXPECT_EQ(d->shock_rebound, g.shock_r);
        EXPECT_EQ(d->swingarm_mass, g.swingarm_mass);
        EXPECT_EQ(d->primary_ratio, g.primary);
        EXPECT_EQ(d->front_sprocket, g.front);
        EXPECT_EQ(d->rear_sprocket, g.rear);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(d->gear_ratio[i], g.gears[i]) << "gear " << i;
        EXPECT_EQ(d->shift_down_rpm, g.down);
        EXPECT_EQ(d->shift_up_rpm, g.up);
        EXPECT_EQ(d->max_rpm, g.max_rpm);
        EXPECT_EQ(d->engine_inertia, g.inertia);
        EXPECT_EQ(d->drivetrain_stiffness, g.k);
        EXPECT_EQ(d->drivetrain_damping, g.c);
    }
}

TEST(BikeDefTable, Crf450Curves)
{
    // Entry i is the torque at 500 * i rpm. The 0 at entry 24 falls on 12000 rpm, this bike's
    // max_rpm, and from there on the engine brakes.
    const float full[50] = {5,     5,     5,     5,     5,   8,     11,    14.1f, 22.2f, 22.5f,
                            28.1f, 32.7f, 33.5f, 34.6f, 34,  33.2f, 32.2f, 31.1f, 29.3f, 27.3f,
                            26.2f, 24.7f, 22,    20,    0,   -10,   -11,   -12,   -13,   -14,
                            -15,   -16,   -17,   -18,   -19, -20,   -21,   -22,   -23,   -24,
                            -25,   -26,   -27,   -28,   -29, -30,   -31,   -32,   -33,   -34};
    // The 0 at entry 3 is 1500 rpm, the speed at which the closed throttle neither pulls nor
    // brakes.
    const float closed[50] = {2,   2,   1,   0,   -1,  -1,  -2,  -2,  -3,  -3,  -4,  -4,  -5,
                              -5,  -6,  -6,  -7,  -7,  -8,  -8,  -9,  -9,  -10, -10, -11, -11,
                              -12, -12, -13, -13, -14, -14, -15, -15, -16, -16, -17, -17, -18,
                              -18, -19, -19, -20, -20, -21, -21, -22, -22, -23, -23};
    // Index 0 is crf450(2011), as fixed by the order in k_names.
    const BikeDef *d = g_bike_defs[0];
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(d->full_torque[i], full[i]) << i;
        EXPECT_EQ(d->closed_torque[i], closed[i]) << i;
    }
}

TEST(BikeDefTable, SharedGeometryAndRider)
{
    for (int i = 0; i < BIKEDEF_COUNT; i++) {
        const BikeDef *d = g_bike_defs[i];
        SCOPED_TRACE(d->name);
        EXPECT_EQ(d->front_wheel[1], 1.09f);
        EXPECT_EQ(d->front_wheel[2], 1.11f);
        EXPECT_EQ(d->rear_wheel[2], 6.0f);
        EXPECT_EQ(d->front_ring_radius, 0.8333f);
        EXPECT_EQ(d->rear_ring_radius, 0.75f);
        EXPECT_EQ(d->pivot[1], 1.58f);
        // The oil figures run downward: the min end is the larger number, so no min < max check
        // may be applied to them as it is to the springs.
        EXPECT_EQ(d->fork_oil_min, 0.4167f);
        EXPECT_EQ(d->fork_oil_max, 0.25f);
        EXPECT_EQ(d->shock_leverage_start, 0.615385f);
        EXPECT_EQ(d->rider_travel_min, -2.0f / 3);
        EXPECT_EQ(d->peg[BIKE_LEFT][0], -0.6f);
        EXPECT_EQ(d->peg[BIKE_RIGHT][0], 0.6f);
        EXPECT_EQ(d->hip[BIKE_LEFT][0], -0.269f);
        // Only the sum of the two lengths is compared, so a change that shifts length from thigh
        // to shin passes.
        EXPECT_EQ(d->thigh + d->shin, 1.328f + 1.701f);
        ASSERT_NE(d->rest_skeleton, nullptr);
        EXPECT_EQ(d->rest_skeleton[0][0], -1.456f);
        EXPECT_EQ(d->rest_skeleton[8][1], -0.88f);
        EXPECT_STREQ(d->frame_shape, "@generic_frame.shp");
        EXPECT_STREQ(d->rider_fp_model, "@rider_body_fp.qm");
        EXPECT_STREQ(d->rider_plate_model, "@rider_plate.qm");
    }
}

TEST(BikeDefTable, OwnPartNames)
{
    // Bikes may share parts: rs50cr uses the cr125 models and skin, while yz250f_se(2006) has the
    // yz250f frame with a skin of its own.
    struct Case {
        const char *bike, *frame, *skin, *front_plate;
    } cases[] = {
        {"crf450(2011)", "@crf450_frame.qm", "@crf450.png", "@crf450_front_plate.qm"},
        {"yz250f_se(2006)", "@yz250f_frame.qm", "@yz250f_se.png", "@yz250f_front_plate.qm"},
        {"rs50cr", "@cr125_frame.qm", "@cr125.png", "@cr125_front_plate.qm"},
        {"rs50yz", "@yz125_frame.qm", "@yz125.png", "@yz125_front_plate.qm"},
        {"crf250(2007)", "@crf250_frame.qm", "@crf250.png", "@crf250_front_plate.qm"},
    };
    for (const Case &c : cases) {
        const BikeDef *d = bikedef_find(c.bike);
        ASSERT_NE(d, nullptr) << c.bike;
        EXPECT_STREQ(d->frame_model, c.frame);
        EXPECT_STREQ(d->bike_skin, c.skin);
        EXPECT_STREQ(d->front_plate_model, c.front_plate);
    }
}

// What every definition must satisfy for the engine, gearbox and suspension to work.
TEST(BikeDefTable, Invariants)
{
    for (int n = 0; n < BIKEDEF_COUNT; n++) {
        const BikeDef *d = g_bike_defs[n];
        SCOPED_TRACE(d->name);
        EXPECT_GT(d->fork_oil_min, 0);
        EXPECT_GT(d->fork_oil_max, 0);
        EXPECT_GT(d->gear_ratio[0], 0);
        // Gears fall in ratio, and missing gears only at the top, so a walk down finds one.
        for (int g = 1; g < BIKE_GEARS; g++) {
            if (d->gear_ratio[g] > 0) {
                // This also catches a gear above a gap: after a missing gear of -1, a positive
                // ratio cannot be the smaller one.
                EXPECT_LT(d->gear_ratio[g], d->gear_ratio[g - 1]) << "gear " << g;
            } else if (g + 1 < BIKE_GEARS) {
                // The test on g + 1 keeps the read inside the array when the top gear is the
                // missing one.
                EXPECT_LE(d->gear_ratio[g + 1], 0) << "gear " << g;
            }
        }
        EXPECT_GT(d->fork_mass, 0);
        EXPECT_GT(d->swingarm_mass, 0);
        EXPECT_GT(d->bike_mass, 0);
        EXPECT_GT(d->engine_inertia, 0);
        EXPECT_LE(d->drivetrain_stiffness, 7500);
        EXPECT_GT(d->drivetrain_stiffness, 0);
        EXPECT_LT(d->shift_down_rpm, d->shift_up_rpm);
        EXPECT_LT(d->shift_up_rpm, d->max_rpm);
        EXPECT_LT(d->fork_spring_min, d->fork_spring_max);
        EXPECT_LT(d->shock_spring_min, d->shock_spring_max);
        // Full throttle: pulling below the maximum rpm, 0 at it, braking above it.
        EXPECT_NEAR(torque_at(d->full_torque, d->max_rpm), 0, 1e-4);
        // A step exactly at max_rpm matches neither branch, since the check before the loop covers
        // it. max_rpm may also fall between steps: 13250 rpm is x = 26.5, so entry 26 must pull,
        // entry 27 must brake, and the two must be equal in size for the interpolated torque to be
        // 0.
        for (int i = 0; i < BIKE_TORQUE_STEPS; i++) {
            float rpm = 500.0f * (float)i;
            if (rpm < d->max_rpm) {
                EXPECT_GT(d->full_torque[i], 0) << "step " << i;
            } else if (rpm > d->max_rpm) {
                EXPECT_LT(d->full_torque[i], 0) << "step " << i;
            }
        }
        // One rpm to either side shows that the curve really crosses 0 at max_rpm and does not lie
        // flat there.
        EXPECT_GT(torque_at(d->full_torque, d->max_rpm - 1), 0);
        EXPECT_LT(torque_at(d->full_torque, d->max_rpm + 1), 0);
        // Closed throttle settles at 1500 rpm.
        EXPECT_NEAR(torque_at(d->closed_torque, 1500), 0, 1e-5);
        // On the crf450 curve 1400 rpm is x = 2.8, between 1 and 0, which gives 0.2; 1600 rpm
        // gives -0.2. The idle speed therefore pulls the engine back from both sides.
        EXPECT_GT(torque_at(d->closed_torque, 1400), 0);
        EXPECT_LT(torque_at(d->closed_torque, 1600), 0);
    }
}

TEST(BikeDefLookup, Find)
{
    const BikeDef *cr125 = bikedef_find("cr125");
    ASSERT_NE(cr125, nullptr);
    EXPECT_STREQ(cr125->name, "cr125");
    // A lookup needs the full name in the same case. The table's cr125 carries no year, so adding
    // one finds nothing, and empty or null names give null instead of a crash.
    EXPECT_EQ(bikedef_find("cr125(2007)"), nullptr);
    EXPECT_EQ(bikedef_find("CR125"), nullptr);
    EXPECT_EQ(bikedef_find(""), nullptr);
    EXPECT_EQ(bikedef_find(nullptr), nullptr);
}

TEST(BikeDefLookup, ChooseFallsBackWithMessage)
{
    // In these cases an unknown name containing 125 gets cr125 and the others get kx250f(2009).
    // The message shows at most the first 20 characters of the wanted name, and a null name
    // appears as empty.
    struct Case {
        const char *wanted, *chosen, *message;
    } cases[] = {
        {"yz125(2013)", "cr125", "bike info for 'yz125(2013)' not found using 'cr125' instead"},
        {"quad400", "kx250f(2009)",
         "bike info for 'quad400' not found using 'kx250f(2009)' instead"},
        {"a125-with-a-very-long-name", "cr125",
         "bike info for 'a125-with-a-very-lon' not found using 'cr125' instead"},
        {nullptr, "kx250f(2009)", "bike info for '' not found using 'kx250f(2009)' instead"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted ? c.wanted : "(null)");
        // The marker becomes the newest line first, so a message found afterwards must come from
        // this call and not from the case before.
        msg_print("%s", "marker");
        const BikeDef *d = bikedef_choose(c.wanted);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, c.chosen);
        EXPECT_EQ(newest_message(), c.message);
    }
    msg_print("%s", "marker");
    EXPECT_STREQ(bikedef_choose("rs50rm")->name, "rs50rm");
    EXPECT_EQ(newest_message(), "marker"); // an exact name says nothing
}

TEST(BikeDefLookup, SetupFigures)
{
    const BikeDef *d = bikedef_find("crf450(2011)");
    ASSERT_NE(d, nullptr);
    // A setting runs from 0 to 1 and 2 is held at 1. The stored 913.8778 lbf/ft divided by 671.97
    // lbf/ft per kg/mm is 1.36, and half of that, the share of one fork leg, is 0.68.
    EXPECT_NEAR(bikedef_fork_spring_rate_kgmm(d, 2), 0.68f, 1e-5);
    EXPECT_EQ(bikedef_fork_spring_rate_kgmm(d, 2), bikedef_fork_spring_rate_kgmm(d, 1));
    EXPECT_NEAR(bikedef_fork_spring_rate_kgmm(d, 0), 0.28f, 1e-5);
    // NaN counts as setting 0, so it does not spread into the result.
    EXPECT_EQ(bikedef_fork_spring_rate_kgmm(d, NAN), bikedef_fork_spring_rate_kgmm(d, 0));
    // Halfway between 2486.2852 and 5174.1611 is 3830.2232, and divided by 671.97 that gives 5.7.
    // The shock figure is not halved as the fork's is.
    EXPECT_NEAR(bikedef_shock_spring_rate_kgmm(d, 0.5f), 5.7f, 1e-4);
    // Lengths are stored in feet and 304.8 turns them into millimetres, so 0.0833 ft is about 25.4
    // mm.
    EXPECT_NEAR(bikedef_fork_preload_mm(d, 1), 0.0833f * 304.8f, 1e-4);
    EXPECT_NEAR(bikedef_fork_oil_level_mm(d, 0), 0.4167f * 304.8f, 1e-3);
    // A setting below the range is held at 0 and gives the same level as the line before.
    EXPECT_NEAR(bikedef_fork_oil_level_mm(d, -5), 0.4167f * 304.8f, 1e-3);
    EXPECT_NEAR(bikedef_shock_preload_mm(d, 1), 0.0275f * 304.8f, 1e-4);
    EXPECT_EQ(bikedef_front_sprocket(d), 13);
    EXPECT_EQ(bikedef_rear_sprocket(d), 48);
}

} // namespace
