// bike_controls.cpp -- every value the outside world puts into a bike: controls, settings, setup
//
// Each setter clamps to a fixed range. Settings files and the console can hand in "nan" or
// "inf", which slip through min/max comparisons, so every float setter first replaces a
// non-finite value with the field's default.
#include "bike/bike.h"
#include "bike/fvec.h"

#include <assert.h>
#include <math.h>

// Turns raw numbers into bounded fields of a Bike. Controls are stored as fractions that the
// drivetrain later multiplies by torques. Handling values go into the handling struct in their own
// units, and assists into bits of one byte. The sprocket, fork and shock setters combine their
// arguments with the bike's definition, so def must be filled before they run. bike_init_settings
// sends the setup defaults through the same setters, which keeps a fresh bike and an adjusted one
// under the same rules.
static const float QUARTER_PI = 0.7853982f;
static const float RIDER_SHARE_DEFAULT = 1.0f / 3;
// Floor for both sprockets; it keeps the divisor of final_drive above zero.
static const float MIN_TEETH = 3;

// Handling defaults, stored by bike_init_settings.
static const BikeHandling k_handling_defaults = {
    60,          // roll_damping
    20,          // leveling
    10,          // roll_limit_factor
    QUARTER_PI,  // roll_limit_angle
    45,          // steering_damping
    75,          // steering_strength
    400,         // max_steering_force
    1,           // direct_steering
    0,           // slow_damping_speed
    1,           // slow_damping_factor
    0.25f,       // land_damping_falloff
    2,           // land_damping_factor
    5000,        // auto_clutch_rpms
    250,         // brake_torque
    250,         // rear_brake_torque
    30,          // max_dab_speed: 15 ft/s base plus 15
    10,          // full_lock_speed
    50,          // restricted_lock_speed
    0.08726646f, // restricted_lock, 5 degrees
};

static const unsigned char ASSIST_DEFAULTS =
    BIKE_ASSIST_DIRECT_UNLOADED | BIKE_ASSIST_STOPPIE_CUT | BIKE_ASSIST_FRONT_ANTILOCK;

// For values with no fixed range of their own, such as the sprocket changes.
static float finite_or(float value, float fallback)
{
    return isfinite(value) ? value : fallback;
}

// value clamped to lo..hi; a non-finite value gives fallback.
static float clamp_or(float value, float lo, float hi, float fallback)
{
    // Must come before the comparisons: both are false for a NaN, which would be returned as it
    // is.
    if (!isfinite(value)) return fallback;
    return value < lo ? lo : (value > hi ? hi : value);
}

static float clamp01_or(float value, float fallback)
{
    return clamp_or(value, 0, 1, fallback);
}

// Does not limit t itself; callers pass a t already clamped to 0..1 to stay between a and b.
static float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// A control that reads 0 while the rider is off the bike.
static float riding_only(const Bike *bike, float value)
{
    return bike_crashed(bike) ? 0 : value;
}

// Gear index clamped to 0..5 and walked down past gears the bike lacks.
static int valid_gear(const BikeDef *def, int gear)
{
    // Clamping first keeps the index inside gear_ratio. The walk then stops at a gear with a
    // positive ratio, or at 0, which is accepted untested. With ratios in gears 0 to 4 only, a
    // request for 5 gives 4. The drivetrain divides by the overall ratio, so a gear with ratio 0
    // must not be selected.
    gear = gear < 0 ? 0 : (gear > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : gear);
    while (gear > 0 && !(def->gear_ratio[gear] > 0))
        gear--;
    return gear;
}

static void set_assist(Bike *bike, int bit, int on)
{
    // Only the lowest bit of on counts: 1 and 3 set the assist, 0 and 2 clear it.
    if (on & 1)
        bike->assists |= (unsigned char)bit;
    else
        bike->assists &= (unsigned char)~bit;
}

// Replaces the body's whole mass, inertia included; extents are full side lengths, not halves.
static void set_mass_box(dBodyID body, float total, const float extents[3])
{
    dMass m;
    dMassSetBoxTotal(&m, total, extents[0], extents[1], extents[2]);
    dBodySetMass(body, &m);
}

static void set_mass_sphere(dBodyID body, float total, float radius)
{
    dMass m;
    dMassSetSphereTotal(&m, total, radius);
    dBodySetMass(body, &m);
}

// ---- controls ----

void bike_set_throttle(Bike *bike, float value)
{
    // The crash test is made at the time of the call, so the value has to be set again once the
    // rider is back on.
    bike->throttle = riding_only(bike, clamp01_or(value, 0));
}

// 1 is fully engaged and 0 passes no drive: the drivetrain scales the coupling torque by the
// square of this value. It is kept during a crash, as are the brakes and steer.
void bike_set_clutch(Bike *bike, float value)
{
    bike->clutch = clamp01_or(value, 0);
}
void bike_set_front_brake(Bike *bike, float value)
{
    // A share of handling.brake_torque: 0.5 with the default 250 asks for 125 ft*lbf.
    bike->front_brake = clamp01_or(value, 0);
}
void bike_set_rear_brake(Bike *bike, float value)
{
    bike->rear_brake = clamp01_or(value, 0);
}
void bike_set_steer(Bike *bike, float value)
{
    bike->steer = clamp_or(value, -1, 1, 0);
}
void bike_set_dab(Bike *bike, float value)
{
    bike->dab = riding_only(bike, clamp01_or(value, 0));
}

void bike_set_back_up(Bike *bike, float value)
{
    bike->back_up = riding_only(bike, clamp01_or(value, 0));
}

void bike_set_lean(Bike *bike, float value)
{
    bike->lean = riding_only(bike, clamp_or(value, -1, 1, 0));
}

// One shift per lever movement: last_shift remembers the direction, so a held lever does nothing
// until a different direction arrives. From gear 1, the calls 1, 1, 0, 1 give gears 2, 2, 2, 3. A
// call with 0 changes no valid gear and only rearms the lever. Calls during a crash or with a
// direction outside -1..1 leave the memory untouched.
void bike_shift(Bike *bike, int direction)
{
    if (bike_crashed(bike)) return;
    if (direction == bike->last_shift || direction < -1 || direction > 1) return;
    bike->last_shift = direction;
    bike->gear = valid_gear(&bike->def, bike->gear + direction);
}

// Bypasses the lever memory and the crash test, but the gear still has to exist.
void bike_set_gear(Bike *bike, int gear)
{
    bike->gear = valid_gear(&bike->def, gear);
}

// ---- handling settings ----

#define HANDLING_SETTER(field, lo, hi)                                                             \
    void bike_set_##field(Bike *bike, float value)                                                 \
    {                                                                                              \
        bike->handling.field = clamp_or(value, lo, hi, k_handling_defaults.field);                 \
    }

// Each line defines one bike_set_ function. bike_set_leveling stores 200 for 250, and 20, the
// default, for a NaN. An INFINITY bound means no limit on that side, yet an infinite argument
// still gives the default.
HANDLING_SETTER(leveling, 0, 200)
HANDLING_SETTER(roll_damping, 0, 200)
HANDLING_SETTER(roll_limit_angle, 0, PI_F)
HANDLING_SETTER(roll_limit_factor, 0, 64)
HANDLING_SETTER(steering_damping, 0, 100)
HANDLING_SETTER(steering_strength, 0, 200)
HANDLING_SETTER(max_steering_force, 0, 1000)
HANDLING_SETTER(direct_steering, 0, 1)
HANDLING_SETTER(slow_damping_speed, 0, 100)
HANDLING_SETTER(slow_damping_factor, 1, 10)
HANDLING_SETTER(land_damping_falloff, 0, 1)
HANDLING_SETTER(land_damping_factor, 1, 3)
HANDLING_SETTER(full_lock_speed, 1, INFINITY)
HANDLING_SETTER(restricted_lock_speed, 1, INFINITY)
HANDLING_SETTER(restricted_lock, -INFINITY, INFINITY) // not clamped
HANDLING_SETTER(auto_clutch_rpms, 0, 5000)
HANDLING_SETTER(brake_torque, 0, 500)
HANDLING_SETTER(rear_brake_torque, 0, 500)
HANDLING_SETTER(max_dab_speed, 7, 30)

#undef HANDLING_SETTER

// ---- assist bits ----

void bike_set_option_bit0(Bike *bike, int on)
{
    set_assist(bike, BIKE_ASSIST_DIRECT_UNLOADED, on);
}

void bike_set_stop_wheelies(Bike *bike, int mode)
{
    // The mode takes two bits, 1 and 2 of assists, so both are cleared before the new ones go in.
    // Mode 3 sets both (value 6), mode 0 neither; higher bits of mode are dropped and the other
    // assists survive.
    bike->assists = (unsigned char)((bike->assists & ~6) | ((mode & 3) << 1));
}

void bike_set_front_antilock(Bike *bike, int on)
{
    set_assist(bike, BIKE_ASSIST_FRONT_ANTILOCK, on);
}
void bike_set_rear_antilock(Bike *bike, int on)
{
    set_assist(bike, BIKE_ASSIST_REAR_ANTILOCK, on);
}
void bike_set_auto_shift(Bike *bike, int on)
{
    set_assist(bike, BIKE_ASSIST_AUTO_SHIFT, on);
}
void bike_set_auto_dab(Bike *bike, int on)
{
    set_assist(bike, BIKE_ASSIST_AUTO_DAB, on);
}
void bike_set_arcade(Bike *bike, int on)
{
    set_assist(bike, BIKE_ASSIST_ARCADE, on);
}

// ---- setup ----

void bike_set_sprocket_adjustment(Bike *bike, float front_change, float rear_change)
{
    // The arguments are teeth added to the definition's sprockets, not totals, so repeated calls
    // do not accumulate.
    const BikeDef *def = &bike->def;
    float front = def->front_sprocket + finite_or(front_change, 0);
    float rear = def->rear_sprocket + finite_or(rear_change, 0);
    // Rear over front: 50 and 13 teeth give about 3.85, and one more tooth in front lowers it to
    // about 3.57.
    bike->final_drive = fmaxf(MIN_TEETH, rear) / fmaxf(MIN_TEETH, front);
}

// Damping arguments are multipliers, with 1 meaning the definition's own value. Spring, preload
// and oil level are positions between the definition's minimum and maximum.
void bike_set_fork_adjustment(Bike *bike, float compression, float rebound, float spring,
                              float preload, float oil_level)
{
    const BikeDef *def = &bike->def;
    bike->fork_compression = clamp_or(compression, 0, 2, 1) * def->fork_compression;
    bike->fork_rebound = clamp_or(rebound, 0, 2, 1) * def->fork_rebound;
    // With a range of 40 to 60, a spring setting of 0.25 gives 45.
    bike->fork_spring = lerp(def->fork_spring_min, def->fork_spring_max, clamp01_or(spring, 0.5f));
    bike->fork_preload =
        lerp(def->fork_preload_min, def->fork_preload_max, clamp01_or(preload, 0.5f));
    bike->fork_oil_level = lerp(def->fork_oil_min, def->fork_oil_max, clamp01_or(oil_level, 0));
}

void bike_set_shock_adjustment(Bike *bike, float compression, float rebound, float spring,
                               float preload)
{
    const BikeDef *def = &bike->def;
    bike->shock_compression = clamp_or(compression, 0, 2, 1) * def->shock_compression;
    bike->shock_rebound = clamp_or(rebound, 0, 2, 1) * def->shock_rebound;
    bike->shock_spring =
        lerp(def->shock_spring_min, def->shock_spring_max, clamp01_or(spring, 0.5f));
    bike->shock_preload =
        lerp(def->shock_preload_min, def->shock_preload_max, clamp01_or(preload, 0.5f));
}

// Stored as plain 0..1 fractions, not scaled by the definition here.
void bike_set_rider_springs(Bike *bike, float vertical, float forward)
{
    bike->rider_vertical_spring = clamp01_or(vertical, 0.5f);
    bike->rider_forward_spring = clamp01_or(forward, 0.5f);
}

void bike_set_rider_damping(Bike *bike, float vertical, float forward)
{
    bike->rider_vertical_damping = clamp01_or(vertical, 0.5f);
    bike->rider_forward_damping = clamp01_or(forward, 0.5f);
}

// x is the share of the rider's mass carried by the rider body; the rest is added to the frame, so
// the total stays the same. With a bike of 7 and a rider of 6, a share of 1/3 gives the frame 11
// and the rider 2. The share itself is not stored.
void bike_set_rider_mass_distribution(Bike *bike, float x)
{
    const BikeDef *def = &bike->def;
    float frame_mass = def->bike_mass + (1 - x) * def->rider_mass, rider_mass = x * def->rider_mass;
    // The physics library aborts the program on a body without a positive, finite mass: a share
    // that would leave the rider (x <= 0) or the frame without one is refused, the masses stay.
    if (!(frame_mass > 0 && rider_mass > 0) || !isfinite(frame_mass) || !isfinite(rider_mass))
        return;
    // A body that does not exist is skipped, and it will not pick up this split later unless the
    // function is called again.
    if (bike->body[BIKE_FRAME]) set_mass_box(bike->body[BIKE_FRAME], frame_mass, def->frame_box);
    if (bike->body[BIKE_RIDER]) set_mass_sphere(bike->body[BIKE_RIDER], rider_mass, 1);
}

// Needs bike->def filled, and the frame and rider bodies created if the mass split is to take
// effect. Overwrites earlier handling, assists and setup, but leaves the controls and the gear
// alone.
void bike_init_settings(Bike *bike)
{
    assert(bike);
    bike->handling = k_handling_defaults;
    bike->assists = ASSIST_DEFAULTS;
    bike_set_sprocket_adjustment(bike, 0, 0);
    bike_set_fork_adjustment(bike, 1, 1, 0.5f, 0.5f, 0);
    bike_set_shock_adjustment(bike, 1, 1, 0.5f, 0.5f);
    bike_set_rider_springs(bike, 0.5f, 0.5f);
    bike_set_rider_damping(bike, 0.5f, 0.5f);
    bike_set_rider_mass_distribution(bike, RIDER_SHARE_DEFAULT);
}
