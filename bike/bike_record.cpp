// bike_record.cpp -- read-only bike accessors and the small helpers the bike code shares
#include "bike/bike.h"

#include "foundation/util.h"

#include <assert.h>
#include <math.h>
#include <string.h>

// Reads values out of a Bike without changing it, and defines the tick counter and hook table the
// bike code shares. Most getters return a stored field; the speed getter and bike_lean_angle
// compute from the ODE body's current velocity or rotation, so their results follow the
// simulation. Texture getters go through texture_name and the single-bit assist getters through
// assist_bit. Of the helpers at the end, only bike_apply_horizontal_drag alters the simulation, by
// adding force to its body.
static const float MPH_PER_FTS = 15.0f / 22.0f;
static const float RPM_PER_RADS = 9.549296f; // 60 / 2 pi
static const float HALF_PI = 1.5707964f;

// While this is 0, decoding a record or applying a snapshot estimates no velocities.
int g_tick;
BikeHooks g_bike_hooks;

// Id 0 means no texture; that and an unset hook both give null, so callers must accept null.
static const char *texture_name(unsigned id)
{
    if (!id || !g_bike_hooks.texture_name) return nullptr;
    return g_bike_hooks.texture_name(id);
}

static int assist_bit(const Bike *bike, int bit)
{
    assert(bike);
    // Reduced to 0 or 1, whatever the position of the bit.
    return (bike->assists & bit) ? 1 : 0;
}

// ---- accessors ----

const char *bike_get_model_name(const Bike *bike)
{
    return bike->def.name;
}
const char *bike_get_class(const Bike *bike)
{
    return bike->def.bike_class;
}
const char *bike_get_number(const Bike *bike)
{
    return bike->assets.number;
}
dBodyID bike_get_frame_body(const Bike *bike)
{
    return bike->body[BIKE_FRAME];
}
dBodyID bike_get_rider_body(const Bike *bike)
{
    return bike->body[BIKE_RIDER];
}
int bike_get_gear(const Bike *bike)
{
    return bike->gear;
}
float bike_get_throttle(const Bike *bike)
{
    return bike->throttle;
}
float bike_get_clutch(const Bike *bike)
{
    return bike->clutch;
}
float bike_get_max_rpm(const Bike *bike)
{
    return bike->def.max_rpm;
}

// Signed: rolling backwards is negative, and sideways sliding adds nothing. 22 ft/s straight ahead
// gives 15.
float bike_speed_mph(const Bike *bike)
{
    dBodyID frame = bike->body[BIKE_FRAME];
    assert(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    const dReal *r = dBodyGetRotation(frame);
    // -z body axis in the world: minus the third column of the row-major 3x4 matrix.
    double forward = -(v[0] * r[2] + v[1] * r[6] + v[2] * r[10]);
    return (float)forward * MPH_PER_FTS;
}

float bike_engine_rpm(const Bike *bike)
{
    return bike->engine_speed * RPM_PER_RADS;
}

int bike_had_mishap(const Bike *bike)
{
    return bike->mishap != 0 && !bike->finished;
}

const char *bike_get_rider_texture_name(const Bike *bike)
{
    return texture_name(bike->assets.rider_tex[0]);
}
const char *bike_get_head_texture_name(const Bike *bike)
{
    return texture_name(bike->assets.head_tex[0]);
}
const char *bike_get_bike_texture_name(const Bike *bike)
{
    return texture_name(bike->assets.bike_tex[0]);
}
const char *bike_get_wheel_texture_name(const Bike *bike)
{
    return texture_name(bike->assets.wheel_tex[0]);
}

float bike_get_leveling(const Bike *bike)
{
    return bike->handling.leveling;
}
float bike_get_max_steering_force(const Bike *bike)
{
    return bike->handling.max_steering_force;
}
float bike_get_roll_damping(const Bike *bike)
{
    return bike->handling.roll_damping;
}
float bike_get_roll_limit_angle(const Bike *bike)
{
    return bike->handling.roll_limit_angle;
}
float bike_get_roll_limit_factor(const Bike *bike)
{
    return bike->handling.roll_limit_factor;
}
float bike_get_steering_damping(const Bike *bike)
{
    return bike->handling.steering_damping;
}
float bike_get_steering_strength(const Bike *bike)
{
    return bike->handling.steering_strength;
}
// Blend weight in normal steering: 1 uses the rider's input directly, 0 leaves it all to
// counter-steering.
float bike_get_direct_steering(const Bike *bike)
{
    return bike->handling.direct_steering;
}
// In ft/s, unlike bike_speed_mph.
float bike_get_slow_damping_speed(const Bike *bike)
{
    return bike->handling.slow_damping_speed;
}
float bike_get_slow_damping_factor(const Bike *bike)
{
    return bike->handling.slow_damping_factor;
}

int bike_get_option_bit0(const Bike *bike)
{
    return assist_bit(bike, BIKE_ASSIST_DIRECT_UNLOADED);
}
int bike_get_stop_wheelies(const Bike *bike)
{
    // A two-bit level from bits 1 and 2, so 0..3 and not a flag: assists 4 gives 2.
    return (bike->assists >> 1) & 3;
}
int bike_get_front_antilock(const Bike *bike)
{
    return assist_bit(bike, BIKE_ASSIST_FRONT_ANTILOCK);
}
int bike_get_rear_antilock(const Bike *bike)
{
    return assist_bit(bike, BIKE_ASSIST_REAR_ANTILOCK);
}
int bike_get_auto_shift(const Bike *bike)
{
    return assist_bit(bike, BIKE_ASSIST_AUTO_SHIFT);
}
int bike_get_auto_dab(const Bike *bike)
{
    return assist_bit(bike, BIKE_ASSIST_AUTO_DAB);
}
int bike_get_arcade(const Bike *bike)
{
    return assist_bit(bike, BIKE_ASSIST_ARCADE);
}

// ---- shared helpers ----

float bike_lean_angle(dBodyID body)
{
    assert(body);
    const dReal *r = dBodyGetRotation(body);
    // Body axes in the world are the columns of the row-major 3x4 rotation.
    double up[3] = {r[1], r[5], r[9]};
    double fx = -r[2], fz = -r[10]; // forward (-z) laid flat
    double sx, sz, len = sqrt(fx * fx + fz * fz);
    if (len > 1e-6) {
        sx = -fz / len; // right side: forward turned a quarter to the right
        sz = fx / len;
    } else {
        // Pointing straight up or down: the x axis is then horizontal and is the right side.
        sx = r[0];
        sz = r[8];
        len = sqrt(sx * sx + sz * sz);
        // No horizontal direction to measure against, so report no lean rather than divide by
        // zero.
        if (len <= 0) return 0;
        sx /= len;
        sz /= len;
    }
    // Positive when the top of the body tips right. Leaning left by 30 degrees gives -0.5, and
    // acos(-0.5) - pi/2 = +0.52 rad.
    double o = up[0] * sx + up[2] * sz;
    // Rounding can push the product just past 1, where acos would return NaN.
    if (o > 1) o = 1;
    if (o < -1) o = -1;
    return (float)acos(o) - HALF_PI;
}

void bike_apply_horizontal_drag(dBodyID body, float force_limit, const float reference[3])
{
    assert(body && reference);
    const dReal *v = dBodyGetLinearVel(body);
    float d[3] = {(float)v[0] - reference[0], (float)v[1] - reference[1],
                  (float)v[2] - reference[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(d2 >= 1.0f / 16)) // also skips a non-finite difference
        return;
    float len = sqrtf(d2);
    // Ramps from 0 at 0.25 ft/s to full force at 1.5 ft/s: a difference of 1 ft/s gives 0.6.
    float k = (len - 0.25f) * 0.8f;
    k = k < 0 ? 0 : (k > 1 ? 1 : k);
    float s = -k * force_limit / len;
    // The vertical difference counts in len but gets no force, so it weakens the horizontal pull.
    dBodyAddForce(body, d[0] * s, 0, d[2] * s);
}

// Returns a new string the caller owns, or null if text does not end in suffix. An empty suffix
// matches, which appends the replacement.
char *str_replace_suffix(const char *text, const char *suffix, const char *replacement)
{
    assert(text && suffix && replacement);
    size_t n = strlen(text), ns = strlen(suffix), nr = strlen(replacement);
    // The length test comes first: a longer suffix would put the compare before the start of text.
    if (ns > n || strcmp(text + n - ns, suffix) != 0) return nullptr;
    char *out = (char *)xmalloc(n - ns + nr + 1);
    memcpy(out, text, n - ns);
    // The extra byte copies the terminator.
    memcpy(out + n - ns, replacement, nr + 1);
    return out;
}
