// bikedef.cpp -- the 33 built-in bike definitions and their lookup
//
// Every bike shares one chassis geometry and rider; a row of the table gives what differs:
// masses, spring and damping ranges, gearing, engine figures and the part names. The
// full-throttle curves not written out are the crf450's curve stretched to the bike's maximum
// rpm and scaled to its peak torque, so every curve reaches 0 exactly at its maximum rpm.
#include "bike/bike.h"

#include "foundation/util.h"

#include <math.h>
#include <string.h>

// Setup-menu conversions.
static constexpr float LBFFT_TO_KGMM_FORK = 0.00074408197f; // lbf/ft to kgf/mm, halved per leg
// One lbf/ft is 0.45359 kgf over 304.8 mm, or 0.00148816 kgf/mm. The shock's rate is not split
// between two legs, so this is twice the fork's factor.
static constexpr float LBFFT_TO_KGMM_SHOCK = 0.0014881639f;
static constexpr float FT_TO_MM = 304.8f;

// What one definition does not share with the others.
struct BikeRow {
    // The exact key for bikedef_find, so it should be unique: of two equal names only the first
    // row can be found. The fallback in bikedef_choose also searches this text for "125" and
    // "250f", so the spelling of a name decides which bike stands in for an unknown one.
    const char *name;
    // Not looked at by the lookups here, and not always what the name suggests: the 350sxf is in
    // "450f".
    const char *bike_class;
    // set_assets reads these by fixed index and PARTS_SKIN writes them in the same order, so a
    // change to one needs the same change in the other. Index 1 is an image, the rest are models.
    const char *parts[7]; // frame model, bike skin, fork upper, fork lower, swingarm,
                          // side plates, front plate
    float bike_mass, rider_mass;
    // In lbf/ft for both legs together. A setup position of 0 gives the min and 1 the max, with a
    // straight line between.
    float fork_spring_min, fork_spring_max;
    float fork_compression, fork_rebound;
    float shock_spring_min, shock_spring_max;
    float shock_compression, shock_rebound;
    float swingarm_mass, fork_mass;
    float primary_ratio, front_sprocket, rear_sprocket;
    // The last entry is -1 on the bikes with five ratios; only the rs50 rows fill all six.
    // make_def copies the -1 unchanged, so it must be recognised before it is used as a ratio.
    float gear_ratio[BIKE_GEARS];
    // max_rpm is also where a generated torque curve crosses 0. It must be well above 500, because
    // the curve is stretched by dividing by max_rpm - 500.
    float shift_down_rpm, shift_up_rpm, max_rpm;
    float engine_inertia, drivetrain_stiffness, drivetrain_damping;
    // Has no effect on the curve in a row that supplies full_torque.
    float peak_torque;        // ft*lbf, scales the generated full-throttle curve
    // Must point to at least BIKE_TORQUE_STEPS values, one per 500 rpm from 0, since make_def
    // reads that many.
    const float *full_torque; // written out, or null to generate
};

// The pieces are joined as adjacent string literals, so both arguments must be literals, not
// variables. The skin is separate so that a bike can borrow another's models: ("yz250f",
// "yz250f_se") gives "@yz250f_frame.qm" with "@yz250f_se.png".
#define PARTS_SKIN(base, skin)                                                                     \
    {                                                                                              \
        "@" base "_frame.qm", "@" skin ".png", "@" base "_fork_upper.qm",                          \
            "@" base "_fork_lower.qm", "@" base "_swingarm.qm", "@" base "_side_plates.qm",        \
            "@" base "_front_plate.qm"                                                             \
    }
// For a bike whose skin has the same base name as its models: "cr125" gives "@cr125.png" and
// "@cr125_frame.qm".
#define PARTS(base) PARTS_SKIN(base, base)

// Spring ranges are chosen in the menu's kgf/mm; the physics wants lbf/ft.
#define FORK_KGMM(lo, hi) (lo) / LBFFT_TO_KGMM_FORK, (hi) / LBFFT_TO_KGMM_FORK
// Expands to two initialisers, filling the min and the max field at once, so it only fits where
// those two fields are adjacent. For example (3.6, 7.6) becomes about 2419.1 and 5107.0 lbf/ft.
#define SHOCK_KGMM(lo, hi) (lo) / LBFFT_TO_KGMM_SHOCK, (hi) / LBFFT_TO_KGMM_SHOCK

// The crf450's full-throttle curve; 0 at 12000 rpm (index 24).
static constexpr float k_crf450_full[BIKE_TORQUE_STEPS] = {
    5,     5,   5,     5,     5,     8,     11,    14.1f, 22.2f, 22.5f, 28.1f, 32.7f, 33.5f,
    34.6f, 34,  33.2f, 32.2f, 31.1f, 29.3f, 27.3f, 26.2f, 24.7f, 22,    20,    0,     -10,
    -11,   -12, -13,   -14,   -15,   -16,   -17,   -18,   -19,   -20,   -21,   -22,   -23,
    -24,   -25, -26,   -27,   -28,   -29,   -30,   -31,   -32,   -33,   -34,
};
// Must stay equal to the largest entry above, at index 13 (6500 rpm). Generated curves divide by
// it, so otherwise their peaks would miss peak_torque.
static constexpr float k_crf450_peak = 34.6f;

// Left at -x first.
static constexpr float k_rest_skeleton[9][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},   {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   {0, -0.88f, 0.01f},
};

// With the step's gravity of 32 ft/s^2 the two masses weigh 175 and 150 lbf. The heavier rider
// goes with the "450f" and "250" classes, the lighter one with the rest.
static constexpr float R450 = 5.46875f; // rider masses, slugs
static constexpr float R250 = 4.6875f;

// clang-format off
static constexpr BikeRow k_rows[BIKEDEF_COUNT] = {
    {"crf450(2011)", "450f", PARTS("crf450"), 4.735f, R450, 376.3026f, 913.8778f, 60, 32,
     2486.2852f, 5174.1611f, 800, 650, 0.5025f, 0.36f, 2.739f, 13, 48,
     {1.8f, 1.4706f, 1.2353f, 1.05f, 0.9091f, -1}, 6000, 10500, 12000, 0.00885f, 7500, 0.75f,
     k_crf450_peak, k_crf450_full},
    {"kx450f(2011)", "450f", PARTS("kx450f"), 4.78f, R450, FORK_KGMM(0.27f, 0.67f), 60, 32,
     SHOCK_KGMM(3.6f, 7.6f), 800, 650, 0.515f, 0.37f, 2.78f, 13, 50,
     {1.786f, 1.444f, 1.211f, 1.038f, 0.913f, -1}, 6000, 10250, 11750, 0.009f, 7500, 0.75f,
     35.2f, nullptr},
    {"rmz450(2011)", "450f", PARTS("rmz450"), 4.8f, R450, FORK_KGMM(0.27f, 0.67f), 60, 32,
     SHOCK_KGMM(3.7f, 7.7f), 800, 650, 0.52f, 0.37f, 2.8f, 13, 49,
     {1.857f, 1.5f, 1.235f, 1.041f, 0.92f, -1}, 6000, 10250, 11500, 0.0092f, 7500, 0.75f, 34,
     nullptr},
    {"yz450f(2011)", "450f", PARTS("yz450f"), 4.83f, R450, FORK_KGMM(0.28f, 0.68f), 60, 32,
     SHOCK_KGMM(3.7f, 7.7f), 800, 650, 0.51f, 0.38f, 2.75f, 13, 49,
     {1.786f, 1.466f, 1.235f, 1.052f, 0.913f, -1}, 6000, 10500, 11500, 0.0088f, 7500, 0.75f, 35,
     nullptr},
    {"450sxf(2011)", "450f", PARTS("450sxf"), 4.62f, R450, FORK_KGMM(0.27f, 0.67f), 60, 32,
     SHOCK_KGMM(3.6f, 7.6f), 800, 650, 0.505f, 0.35f, 2.95f, 13, 48,
     {1.867f, 1.5f, 1.235f, 1.05f, 0.917f, -1}, 6000, 10500, 12000, 0.0082f, 7500, 0.75f, 34.8f,
     nullptr},
    {"350sxf(2011)", "450f", PARTS("350sxf"), 4.55f, R450, FORK_KGMM(0.26f, 0.66f), 60, 32,
     SHOCK_KGMM(3.5f, 7.5f), 800, 650, 0.5f, 0.35f, 3, 13, 50,
     {2, 1.625f, 1.333f, 1.105f, 0.955f, -1}, 7000, 11750, 13000, 0.0068f, 7500, 0.75f, 28,
     nullptr},

    {"250sx(2012)", "250", PARTS("250sx"), 4.3f, R450, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(3.1f, 7.1f), 800, 600, 0.58f, 0.34f, 3.05f, 14, 50,
     {2, 1.588f, 1.313f, 1.111f, 0.96f, -1}, 6000, 9250, 10500, 0.0066f, 7500, 0.75f, 31,
     nullptr},
    {"cr250(2007)", "250", PARTS("cr250"), 4.4f, R450, FORK_KGMM(0.25f, 0.65f), 60, 30,
     SHOCK_KGMM(3.2f, 7.2f), 800, 600, 0.59f, 0.35f, 3.1f, 14, 52,
     {1.929f, 1.533f, 1.278f, 1.091f, 0.952f, -1}, 6000, 9000, 10500, 0.007f, 7500, 0.75f,
     30.5f, nullptr},
    {"kx250(2006)", "250", PARTS("kx250"), 4.36f, R450, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(3.0f, 7.0f), 800, 600, 0.585f, 0.35f, 3.05f, 14, 51,
     {2, 1.562f, 1.294f, 1.118f, 0.96f, -1}, 6000, 9000, 10000, 0.0069f, 7500, 0.75f, 31.5f,
     nullptr},
    {"rm250(2008)", "250", PARTS("rm250"), 4.34f, R450, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(3.1f, 7.1f), 800, 600, 0.58f, 0.34f, 3, 14, 50,
     {1.933f, 1.563f, 1.294f, 1.105f, 0.955f, -1}, 6000, 9250, 10500, 0.0067f, 7500, 0.75f, 30,
     nullptr},
    {"yz250(2012)", "250", PARTS("yz250"), 4.3656f, R450, 322.5451f, 860.1203f, 60, 30,
     2083.1038f, 4770.9795f, 800, 600, 0.5894f, 0.34f, 3.0f, 14, 50,
     {1.929f, 1.533f, 1.278f, 1.091f, 0.952f, -1}, 6000, 9000, 10500, 0.0068f, 7500, 0.75f, 31,
     nullptr},

    {"crf250(2009)", "250f", PARTS("crf250"), 4.24f, R250, 335.9845f, 873.5597f, 60, 30,
     2217.4976f, 4905.3735f, 800, 600, 0.5044f, 0.33f, 3.167f, 13, 51,
     {2.143f, 1.75f, 1.45f, 1.227f, 1.042f, -1}, 8000, 12500, 13250, 0.0049f, 7500, 0.75f,
     20.8f, nullptr},
    {"kx250f(2009)", "250f", PARTS("kx250f"), 4.28f, R250, FORK_KGMM(0.25f, 0.65f), 60, 30,
     SHOCK_KGMM(3.3f, 7.3f), 800, 600, 0.51f, 0.33f, 3.35f, 13, 50,
     {2.142f, 1.75f, 1.45f, 1.227f, 1.041f, -1}, 8000, 12500, 13500, 0.005f, 7500, 0.75f, 20.5f,
     nullptr},
    {"rmz250(2009)", "250f", PARTS("rmz250"), 4.3f, R250, FORK_KGMM(0.25f, 0.65f), 60, 30,
     SHOCK_KGMM(3.2f, 7.2f), 800, 600, 0.515f, 0.33f, 3.3f, 13, 49,
     {2.143f, 1.765f, 1.444f, 1.2f, 1.042f, -1}, 8000, 12250, 13250, 0.0051f, 7500, 0.75f, 20,
     nullptr},
    {"yz250f(2009)", "250f", PARTS("yz250f"), 4.33f, R250, FORK_KGMM(0.26f, 0.66f), 60, 30,
     SHOCK_KGMM(3.3f, 7.3f), 800, 600, 0.505f, 0.34f, 3.35f, 13, 49,
     {2.2f, 1.75f, 1.444f, 1.227f, 1.041f, -1}, 8000, 12500, 13500, 0.0049f, 7500, 0.75f, 20.3f,
     nullptr},
    {"crf250(2008)", "250f", PARTS("crf250"), 4.26f, R250, FORK_KGMM(0.25f, 0.65f), 60, 30,
     SHOCK_KGMM(3.3f, 7.3f), 800, 600, 0.505f, 0.33f, 3.167f, 13, 50,
     {2.143f, 1.75f, 1.45f, 1.227f, 1.042f, -1}, 8000, 12250, 13000, 0.0049f, 7500, 0.75f, 19.8f,
     nullptr},
    {"kx250f(2008)", "250f", PARTS("kx250f"), 4.29f, R250, FORK_KGMM(0.25f, 0.65f), 60, 30,
     SHOCK_KGMM(3.2f, 7.2f), 800, 600, 0.51f, 0.33f, 3.35f, 13, 50,
     {2.142f, 1.75f, 1.45f, 1.227f, 1.041f, -1}, 8000, 12250, 13250, 0.005f, 7500, 0.75f, 19.9f,
     nullptr},
    {"rmz250(2008)", "250f", PARTS("rmz250"), 4.31f, R250, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(3.2f, 7.2f), 800, 600, 0.515f, 0.33f, 3.3f, 13, 49,
     {2.143f, 1.765f, 1.444f, 1.2f, 1.042f, -1}, 8000, 12000, 13000, 0.0051f, 7500, 0.75f, 19.5f,
     nullptr},
    {"yz250f(2008)", "250f", PARTS("yz250f"), 4.34f, R250, FORK_KGMM(0.25f, 0.65f), 60, 30,
     SHOCK_KGMM(3.2f, 7.2f), 800, 600, 0.505f, 0.34f, 3.35f, 13, 49,
     {2.2f, 1.75f, 1.444f, 1.227f, 1.041f, -1}, 8000, 12250, 13250, 0.0049f, 7500, 0.75f, 19.7f,
     nullptr},

    {"cr125", "125", PARTS("cr125"), 3.6537f, R250, 322.5451f, 860.1203f, 60, 30, 1814.3163f,
     4502.1919f, 800, 600, 0.5419f, 0.3f, 3.15f, 13, 52,
     {2.357f, 1.867f, 1.579f, 1.294f, 1.133f, -1}, 9400, 12000, 12750, 0.0049f, 7500, 0.75f,
     15.5f, nullptr},
    {"kx125", "125", PARTS("kx125"), 3.67f, R250, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(2.8f, 6.8f), 800, 600, 0.545f, 0.3f, 3.2f, 13, 51,
     {2.385f, 1.875f, 1.562f, 1.3f, 1.136f, -1}, 9400, 12000, 12750, 0.0048f, 7500, 0.75f, 15.5f,
     nullptr},
    {"rm125", "125", PARTS("rm125"), 3.66f, R250, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(2.7f, 6.7f), 800, 600, 0.54f, 0.3f, 3.15f, 13, 52,
     {2.357f, 1.867f, 1.579f, 1.294f, 1.133f, -1}, 9250, 11750, 12500, 0.0049f, 7500, 0.75f, 15,
     nullptr},
    {"yz125", "125", PARTS("yz125"), 3.7f, R250, FORK_KGMM(0.25f, 0.65f), 60, 30,
     SHOCK_KGMM(2.8f, 6.8f), 800, 600, 0.55f, 0.31f, 3.25f, 13, 50,
     {2.385f, 1.882f, 1.588f, 1.316f, 1.143f, -1}, 9400, 12000, 13000, 0.0047f, 7500, 0.75f,
     15.8f, nullptr},
    {"125sx", "125", PARTS("125sx"), 3.6f, R250, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(2.7f, 6.7f), 800, 600, 0.535f, 0.3f, 3.3f, 13, 50,
     {2.333f, 1.857f, 1.562f, 1.294f, 1.125f, -1}, 9500, 12250, 13000, 0.0046f, 7500, 0.75f,
     16.2f, nullptr},

    {"crf250(2007)", "250f", PARTS("crf250"), 4.27f, R250, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(3.2f, 7.2f), 800, 600, 0.505f, 0.33f, 3.167f, 13, 51,
     {2.143f, 1.75f, 1.45f, 1.227f, 1.042f, -1}, 8000, 12000, 13000, 0.0049f, 7500, 0.75f, 19.2f,
     nullptr},
    {"kx250f(2007)", "250f", PARTS("kx250f"), 4.3f, R250, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(3.1f, 7.1f), 800, 600, 0.51f, 0.33f, 3.35f, 13, 50,
     {2.142f, 1.75f, 1.45f, 1.227f, 1.041f, -1}, 8000, 12000, 13000, 0.005f, 7500, 0.75f, 19.3f,
     nullptr},
    {"rmz250(2007)", "250f", PARTS("rmz250"), 4.32f, R250, FORK_KGMM(0.24f, 0.64f), 60, 30,
     SHOCK_KGMM(3.1f, 7.1f), 800, 600, 0.515f, 0.33f, 3.3f, 13, 49,
     {2.143f, 1.765f, 1.444f, 1.2f, 1.042f, -1}, 8000, 11750, 12750, 0.0051f, 7500, 0.75f, 19,
     nullptr},
    {"yz250f(2007)", "250f", PARTS("yz250f"), 4.35f, R250, FORK_KGMM(0.25f, 0.65f), 60, 30,
     SHOCK_KGMM(3.1f, 7.1f), 800, 600, 0.505f, 0.34f, 3.35f, 13, 49,
     {2.2f, 1.75f, 1.444f, 1.227f, 1.041f, -1}, 8000, 12000, 13000, 0.0049f, 7500, 0.75f, 19.1f,
     nullptr},
    {"yz250f_se(2006)", "250f", PARTS_SKIN("yz250f", "yz250f_se"), 4.33f, R250,
     FORK_KGMM(0.25f, 0.65f), 60, 30, SHOCK_KGMM(3.2f, 7.2f), 800, 600, 0.505f, 0.34f, 3.35f, 13,
     50, {2.2f, 1.75f, 1.444f, 1.227f, 1.041f, -1}, 8000, 12000, 13000, 0.0049f, 7500, 0.75f,
     19.4f, nullptr},

    {"rs50cr", "50", PARTS("cr125"), 3.3412f, R250, 309.1057f, 846.6809f, 60, 30, 1814.3163f,
     4502.1919f, 800, 600, 0.5419f, 0.28f, 3.714f, 12, 55,
     {3.091f, 2.0f, 1.5f, 1.2f, 1.045f, 0.957f}, 9400, 12000, 12750, 0.0012f, 1200, 1.0f, 4.7f,
     nullptr},
    {"rs50kx", "50", PARTS("kx125"), 3.36f, R250, FORK_KGMM(0.23f, 0.63f), 60, 30,
     SHOCK_KGMM(2.7f, 6.7f), 800, 600, 0.545f, 0.28f, 3.714f, 12, 54,
     {3.0f, 1.938f, 1.474f, 1.182f, 1.04f, 0.955f}, 9400, 12000, 12750, 0.0012f, 1200, 1.0f,
     4.8f, nullptr},
    {"rs50rm", "50", PARTS("rm125"), 3.35f, R250, FORK_KGMM(0.23f, 0.63f), 60, 30,
     SHOCK_KGMM(2.7f, 6.7f), 800, 600, 0.54f, 0.28f, 3.65f, 12, 55,
     {3.091f, 2.0f, 1.5f, 1.2f, 1.045f, 0.957f}, 9250, 11750, 12500, 0.0012f, 1200, 1.0f, 4.6f,
     nullptr},
    {"rs50yz", "50", PARTS("yz125"), 3.37f, R250, FORK_KGMM(0.23f, 0.63f), 60, 30,
     SHOCK_KGMM(2.8f, 6.8f), 800, 600, 0.55f, 0.28f, 3.7f, 12, 54,
     {3.083f, 1.941f, 1.471f, 1.19f, 1.042f, 0.958f}, 9400, 12000, 13000, 0.0013f, 1200, 1.0f,
     4.9f, nullptr},
};
// clang-format on

static constexpr void set3(float *out, float x, float y, float z)
{
    // Arrays cannot be assigned as a whole, hence the element-wise store; out must have room for
    // three floats.
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// The crf450 curve read between its table entries; rpm 0..11500.
static constexpr float crf450_full_at(float rpm)
{
    // One table entry per 500 rpm: 6250 rpm gives x = 12.5, halfway between 33.5 and 34.6, so
    // 34.05.
    float x = rpm / 500;
    // The cast cuts toward zero, which is the entry below only while rpm is not negative.
    int i = (int)x;
    // Holds the value at 11500 rpm (20) from there on. Without it, an rpm rounded slightly past
    // 11500 would already slide toward the 0 at index 24, and a much larger one would read past
    // the table.
    if (i >= 23) return k_crf450_full[23];
    return k_crf450_full[i] + (k_crf450_full[i + 1] - k_crf450_full[i]) * (x - (float)i);
}

// Full-throttle torque at one table step. Up to 500 rpm below the maximum: the crf450's shape
// stretched and scaled. From there a straight line through 0 at the maximum that runs on to
// the same depth 500 rpm above it, so the two table entries around a maximum between steps
// still cross 0 right at it. Beyond: falling by one scaled ft*lbf per 500 rpm.
static constexpr float generated_full_torque(const BikeRow &row, int step)
{
    // Torque only is scaled here, the rpm axis is stretched separately below. The kx450f gets 35.2
    // / 34.6 = 1.017.
    float scale = row.peak_torque / k_crf450_peak;
    float rpm = (float)step * 500;
    // The knee corresponds to the crf450's 11500 rpm, the last table step before its own drop to
    // 0.
    float knee = row.max_rpm - 500;
    // The scaled torque at the knee, 20 times scale. All three pieces use it, so they meet without
    // a jump: a at the knee, -a at 500 rpm above the maximum.
    float a = scale * crf450_full_at(11500);
    // Maps 0..knee onto 0..11500. For the kx450f the knee is 11250, so 5000 rpm reads the crf450
    // at 5111 rpm, which is 29.12, and scaling makes it 29.63.
    if (rpm <= knee) return scale * crf450_full_at(rpm * 11500 / knee);
    // The kx450f's maximum of 11750 lies between two steps. With a = 20.35 the entry at 11500 rpm
    // is 10.17 and the one at 12000 is -10.17, so linear reading between them gives 0 at 11750.
    // Clamping the second entry to 0 would move the crossing.
    if (rpm <= row.max_rpm + 500) return a * (row.max_rpm - rpm) / 500;
    // Continues from -a. For the kx450f at 12500 rpm this is 250 rpm past the line's end, so
    // -20.35 - 0.51 = -20.86.
    return -a - scale * (rpm - row.max_rpm - 500) / 500;
}

// Throttle shut: 2, 2, 1, 0, then falling by 1 every second step (-1, -1, -2, -2, ...).
static constexpr float closed_torque(int step)
{
    // Steps 0 and 1 give 2, step 2 gives 1 and step 3 gives 0.
    if (step < 4) return (float)(step < 2 ? 2 : 3 - step);
    // The division must stay an integer one, as it makes steps share values in pairs: 4 and 5 give
    // -1, 6 and 7 give -2, and step 24 (12000 rpm) gives -11.
    return (float)(-((step - 4) / 2 + 1));
}

// Lengths are in feet and masses in slugs, with y up and z growing toward the rear: the front
// wheel is at z 1.11, the rear one at 6. The part positions share one origin, so moving one part
// changes its offset to the others.
static constexpr void set_shared_chassis(BikeDef &d)
{
    set3(d.front_wheel, 0, 1.09f, 1.11f);
    d.front_ring_radius = 0.8333f;
    d.front_tube_radius = 0.3333f;
    d.front_tyre_mass = 0.40625f;
    d.front_hub_radius = 0.5f;
    d.front_hub_mass = 0.15625f;
    set3(d.rear_wheel, 0, 1.04f, 6);
    d.rear_ring_radius = 0.75f;
    d.rear_tube_radius = 0.3333f;
    d.rear_tyre_mass = 0.46875f;
    d.rear_hub_radius = 0.5f;
    d.rear_hub_mass = 0.3125f;
    // The step takes the seat as rider_rest minus this point, (0, 2.52, 0.52) in the frame's own
    // axes, so changing either one moves the seat on the bike.
    set3(d.frame_pos, 0, 1.98f, 3.6f);
    set3(d.frame_box, 0.8333f, 1.6667f, 1.6667f);
    set3(d.fork_upper_pos, 0, 2.9f, 2.16f);
    set3(d.swingarm_pos, 0, 1.34f, 4.99f);
    set3(d.pivot, 0, 1.58f, 4.17f);
    set3(d.fork_lower_pos, 0, 1.77f, 1.59f);
    d.fork_spacing = 0.8333f;
    d.fork_length = 3;
    d.fork_preload_min = 0;
    d.fork_preload_max = 0.0833f;
    // The min position holds the larger value on purpose of the range: this length is added to the
    // travel to give the air column, so less of it means a stiffer end of stroke. With 1 ft of
    // travel, full compression squeezes the air 1.4167 / 0.4167 = 3.4 times at one end and 1.25 /
    // 0.25 = 5 times at the other. At 0 the column would vanish and the force divide by zero.
    d.fork_oil_min = 0.4167f;
    d.fork_oil_max = 0.25f;
    // fork_force divides by this, so it must not be 0; it also bounds the compression used for the
    // air spring.
    d.fork_travel = 1;
    d.shock_preload_min = 0;
    d.shock_preload_max = 0.0275f;
    // An angle in radians, not a length: shock_force divides the pivot's hinge angle by it to get
    // the used fraction of the travel. It must not be 0.
    d.swingarm_travel = 0.55f;
    // Equal start and end make the leverage constant, so the shock's stroke grows in proportion to
    // the swingarm angle. Different values would make it progressive or falling.
    d.shock_leverage_start = 0.615385f;
    d.shock_leverage_end = 0.615385f;
}

// The limb points are not in one common space. The step takes shoulder and hip in the rider's
// body, grip in the upper fork's and peg in the frame's, so the numbers cannot be compared
// directly.
static constexpr void set_shared_rider(BikeDef &d)
{
    set3(d.rider_axis, 0, 1.0f / 12, 1.0f / 12);
    // In the same space as frame_pos. Its height also sets how far the dab reaches when the front
    // wheel is off the ground: 4.5 + 1 = 5.5 ft around the rider.
    set3(d.rider_rest, 0, 4.5f, 4.12f);
    d.rider_travel_min = -2.0f / 3;
    d.rider_travel_max = 0.5f;
    set3(d.head_point, 0, 0.808383f, -0.943369f);
    for (int side = 0; side < 2; side++) {
        // Left is -x, as in the rest skeleton. Only x is mirrored, so both sides stay symmetric.
        float s = side == BIKE_LEFT ? -1.0f : 1.0f;
        set3(d.shoulder[side], s * 0.556f, 0.580375f, -0.654514f);
        set3(d.hip[side], s * 0.269f, -0.570887f, 0.670607f);
        set3(d.grip[side], s * 1.097f, 1.145f, 0.753f);
        set3(d.peg[side], s * 0.6f, -0.557f, 0.584f);
    }
    // Together with the forearm this sets the slack of the hand tethers after a crash: 0.875 *
    // (0.9 + 1.15) = 1.79 ft.
    d.upper_arm = 0.9f;
    d.forearm = 1.15f;
    d.thigh = 1.328f;
    d.shin = 1.701f;
    // A pointer to the one shared table, not a copy, so an edit there changes every bike.
    d.rest_skeleton = k_rest_skeleton;
}

// Stores pointers only; the strings are literals and live as long as the program.
static constexpr void set_assets(BikeDef &d, const BikeRow &row)
{
    d.frame_model = row.parts[0];
    d.bike_skin = row.parts[1];
    d.fork_upper_model = row.parts[2];
    d.fork_lower_model = row.parts[3];
    d.swingarm_model = row.parts[4];
    d.side_plates_model = row.parts[5];
    d.front_plate_model = row.parts[6];
    // Collision shapes are the same for every row, so bikes with different models still touch the
    // world alike.
    d.frame_shape = "@generic_frame.shp";
    d.fork_upper_shape = "@generic_fork_upper.shp";
    d.fork_lower_shape = "@generic_fork_lower.shp";
    d.swingarm_shape = "@generic_swingarm.shp";
    d.front_wheel_model = "@front_wheel.qm";
    d.front_wheel_shape = "@front_wheel.shp";
    d.rear_wheel_model = "@rear_wheel.qm";
    d.rear_wheel_shape = "@rear_wheel.shp";
    d.wheel_skin = "@wheels.png";
    d.head_model = "@rider_head.qm";
    d.head_skin = "@rider_head.png";
    d.rider_model = "@rider_body.qm";
    d.rider_fp_model = "@rider_body_fp.qm";
    d.rider_shape = "@generic_rider.shp";
    d.rider_skin = "@rider_body.png";
    d.rider_plate_model = "@rider_plate.qm";
}

// Runs at compile time for the table below, so everything it calls must stay constexpr.
static constexpr BikeDef make_def(const BikeRow &row)
{
    // The braces zero every field first, so one that nothing below sets is 0 or null instead of
    // indeterminate.
    BikeDef d{};
    d.name = row.name;
    d.bike_class = row.bike_class;
    set_shared_chassis(d);
    set_shared_rider(d);
    set_assets(d, row);
    d.bike_mass = row.bike_mass;
    d.rider_mass = row.rider_mass;
    d.fork_mass = row.fork_mass;
    d.fork_spring_min = row.fork_spring_min;
    d.fork_spring_max = row.fork_spring_max;
    d.fork_compression = row.fork_compression;
    d.fork_rebound = row.fork_rebound;
    d.swingarm_mass = row.swingarm_mass;
    d.shock_spring_min = row.shock_spring_min;
    d.shock_spring_max = row.shock_spring_max;
    d.shock_compression = row.shock_compression;
    d.shock_rebound = row.shock_rebound;
    d.primary_ratio = row.primary_ratio;
    d.front_sprocket = row.front_sprocket;
    d.rear_sprocket = row.rear_sprocket;
    for (int g = 0; g < BIKE_GEARS; g++)
        d.gear_ratio[g] = row.gear_ratio[g];
    d.engine_inertia = row.engine_inertia;
    d.drivetrain_stiffness = row.drivetrain_stiffness;
    d.drivetrain_damping = row.drivetrain_damping;
    for (int i = 0; i < BIKE_TORQUE_STEPS; i++) {
        d.closed_torque[i] = closed_torque(i);
        // A written-out curve is taken as it stands, without scaling by peak_torque; a null
        // pointer selects the generated one.
        d.full_torque[i] = row.full_torque ? row.full_torque[i] : generated_full_torque(row, i);
    }
    d.shift_down_rpm = row.shift_down_rpm;
    d.shift_up_rpm = row.shift_up_rpm;
    d.max_rpm = row.max_rpm;
    return d;
}

// Built by hand, row by row: a new bike needs a larger BIKEDEF_COUNT, a row, an entry here and a
// pointer below. An entry forgotten here would be all zero with a null name, which the string
// searches cannot take.
static constexpr BikeDef k_defs[BIKEDEF_COUNT] = {
    make_def(k_rows[0]),  make_def(k_rows[1]),  make_def(k_rows[2]),  make_def(k_rows[3]),
    make_def(k_rows[4]),  make_def(k_rows[5]),  make_def(k_rows[6]),  make_def(k_rows[7]),
    make_def(k_rows[8]),  make_def(k_rows[9]),  make_def(k_rows[10]), make_def(k_rows[11]),
    make_def(k_rows[12]), make_def(k_rows[13]), make_def(k_rows[14]), make_def(k_rows[15]),
    make_def(k_rows[16]), make_def(k_rows[17]), make_def(k_rows[18]), make_def(k_rows[19]),
    make_def(k_rows[20]), make_def(k_rows[21]), make_def(k_rows[22]), make_def(k_rows[23]),
    make_def(k_rows[24]), make_def(k_rows[25]), make_def(k_rows[26]), make_def(k_rows[27]),
    make_def(k_rows[28]), make_def(k_rows[29]), make_def(k_rows[30]), make_def(k_rows[31]),
    make_def(k_rows[32]),
};

// The extra last element is null and ends the searches, which do not use the count. A pointer
// missing in the middle of the list would shift the later ones up, and one replaced by null would
// hide every bike after it.
const BikeDef *const g_bike_defs[BIKEDEF_COUNT + 1] = {
    &k_defs[0],  &k_defs[1],  &k_defs[2],  &k_defs[3],  &k_defs[4],  &k_defs[5],  &k_defs[6],
    &k_defs[7],  &k_defs[8],  &k_defs[9],  &k_defs[10], &k_defs[11], &k_defs[12], &k_defs[13],
    &k_defs[14], &k_defs[15], &k_defs[16], &k_defs[17], &k_defs[18], &k_defs[19], &k_defs[20],
    &k_defs[21], &k_defs[22], &k_defs[23], &k_defs[24], &k_defs[25], &k_defs[26], &k_defs[27],
    &k_defs[28], &k_defs[29], &k_defs[30], &k_defs[31], &k_defs[32], nullptr,
};

// First definition whose name contains the text, or null.
static const BikeDef *first_containing(const char *text)
{
    // Table order decides between several matches: "125" finds cr125 and "250f" finds
    // kx250f(2009), because "crf250" does not contain "250f".
    for (int i = 0; g_bike_defs[i]; i++)
        if (strstr(g_bike_defs[i]->name, text)) return g_bike_defs[i];
    return nullptr;
}

// Setting position t clamped to 0..1; a non-finite t is the min end.
static float position01(float t)
{
    // The finite test is needed for NaN, which fails both range comparisons and would otherwise be
    // returned. It also sends positive infinity to 0, not to 1.
    if (!isfinite(t) || t < 0) return 0;
    return t > 1 ? 1 : t;
}

// The ends may be in descending order, as the oil level's are; only t is clamped.
static float lerp(float a, float b, float t)
{
    return a + (b - a) * position01(t);
}

// ---- public ----

const BikeDef *bikedef_find(const char *name)
{
    // strcmp cannot take null, so a missing name counts as not found.
    if (!name) return nullptr;
    // The whole name must match, case and year included: "crf450" does not find "crf450(2011)".
    for (int i = 0; g_bike_defs[i]; i++)
        if (strcmp(g_bike_defs[i]->name, name) == 0) return g_bike_defs[i];
    return nullptr;
}

const BikeDef *bikedef_choose(const char *name)
{
    // Unlike bikedef_find this does not return null, so callers get a usable bike for any name. An
    // exact match returns without a message.
    const BikeDef *def = bikedef_find(name);
    if (def) return def;
    // strstr and the message need a real string. A null name contains no "125" and so takes the
    // "250f" branch.
    const char *wanted = name ? name : "";
    if (strstr(wanted, "125"))
        def = first_containing("125");
    else
        def = first_containing("250f");
    // Both texts occur in the present table; this keeps the result non-null if those names are
    // ever changed.
    if (!def) def = g_bike_defs[0];
    // The precision cuts each name to 20 characters, so a long requested name cannot flood the
    // message. The longest built-in name has 15.
    msg_print("bike info for '%.20s' not found using '%.20s' instead", wanted, def->name);
    return def;
}

// The rate per leg. The crf450 runs from 0.28 to 0.68 kgf/mm, so t = 0.5 shows 0.48.
float bikedef_fork_spring_rate_kgmm(const BikeDef *def, float t)
{
    return lerp(def->fork_spring_min, def->fork_spring_max, t) * LBFFT_TO_KGMM_FORK;
}

float bikedef_fork_preload_mm(const BikeDef *def, float t)
{
    return lerp(def->fork_preload_min, def->fork_preload_max, t) * FT_TO_MM;
}

// Falls as t rises: 127 mm at 0, 101.6 at 0.5 and 76.2 at 1.
float bikedef_fork_oil_level_mm(const BikeDef *def, float t)
{
    return lerp(def->fork_oil_min, def->fork_oil_max, t) * FT_TO_MM;
}

// The crf450 runs from 3.7 to 7.7 kgf/mm, so t = 0.5 shows 5.7.
float bikedef_shock_spring_rate_kgmm(const BikeDef *def, float t)
{
    return lerp(def->shock_spring_min, def->shock_spring_max, t) * LBFFT_TO_KGMM_SHOCK;
}

// From 0 to 0.0275 ft, which is 8.4 mm.
float bikedef_shock_preload_mm(const BikeDef *def, float t)
{
    return lerp(def->shock_preload_min, def->shock_preload_max, t) * FT_TO_MM;
}

// Tooth counts are kept as float, so dividing rear by front keeps the fraction: 48 / 13 is 3.69,
// not 3.
float bikedef_front_sprocket(const BikeDef *def)
{
    return def->front_sprocket;
}

float bikedef_rear_sprocket(const BikeDef *def)
{
    return def->rear_sprocket;
}
