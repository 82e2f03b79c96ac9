// bike_state.cpp -- the compact state record: encoder, decoder, pose rebuild, dead reckoning
//
// Layout of a format-5 record (bytes): 0-8 frame position (3 x 24 bits over the terrain), 9-16
// frame quaternion (4 x 16), 17 steering, 18 swingarm (bit 0 always set), 19 fork slider, 20-25
// rider offset from the frame (3 x 16, +-16 ft), 26-33 rider quaternion, 34-35 front and rear
// axle angles, 36 gear / dab / throttle or the crash countdown, 37-38 engine speed. Format 4
// keeps 0-19, then the rider's place on its suspension axis (20), the axles (21, 22), the state
// byte (23) and the engine speed (24-25).
//
// Every code is the floor of its scaled value, clamped to the field's largest code: a value at
// the top of its range must not wrap round to 0. A decoded value sits on the lower edge of its
// code, and rebuilding a pose (joint angles read back from bodies, a quaternion normalised) moves
// it by a hair either way, so a decoded bike encodes again within one code of the record it came
// from, not always to the same bytes. Nothing re-encodes a decoded record for others to read.
#include "bike/bike_state.h"

#include "bike/fvec.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <assert.h>
#include <math.h>
#include <string.h>

static const float QUARTER_PI = 0.7853982f;
static const float TWO_OVER_PI = 0.63661975f;     // steering: a quarter turn either way
static const float ONE_OVER_TWO_PI = 0.15915494f; // axles: a whole turn
static const float RAD_PER_RPM = 0.10471976f;
static const float RPM_FIELD_MAX = 32768;
static const float RIDER_REACH = 16; // ft: the rider offset covers -16..16 on each axis
static const float DAB_RATE = 8;     // dab blend gained per second while the flag is on
static const float MIN_TURN = 1e-6f; // radians: below this two orientations count as equal
static const uint32_t CODE24 = 16777215, CODE16 = 65535, CODE8 = 255;
static const int CRASHED_GEAR = 7;
static const int GEAR_FIELD_MAX = 6;

// Byte offsets that differ between the formats.
struct StateLayout {
    int front_axle, rear_axle, state, engine;
};
static const StateLayout LAYOUT_V5 = {34, 35, 36, 37};
static const StateLayout LAYOUT_V4 = {21, 22, 23, 24};

// ---- small maths ----

// floor(v) as a code 0..top.
static uint32_t quantise(float v, uint32_t top)
{
    float f = floorf(v);
    if (!(f > 0)) return 0;
    if (f >= (float)top) return top;
    return (uint32_t)f;
}

static uint32_t p24_encode(float a, float lo, float range)
{
    return quantise((clampf(a, lo, lo + range) - lo) / range * (float)CODE24, CODE24);
}
static float p24_decode(uint32_t n, float lo, float range)
{
    return lo + range * (float)n / (float)CODE24;
}
static uint32_t q16_encode(float a)
{
    return quantise((clampf(a, -1, 1) + 1) * 0.5f * (float)CODE16, CODE16);
}
static float q16_decode(uint32_t n)
{
    return (float)n / (float)CODE16 * 2 - 1;
}
static uint32_t a8_encode(float a, float lo, float hi)
{
    return quantise((clampf(a, lo, hi) - lo) / (hi - lo) * (float)CODE8, CODE8);
}
static float a8_decode(uint32_t n, float lo, float hi)
{
    return lo + (hi - lo) * (float)n / (float)CODE8;
}
static uint32_t steer_encode(float angle)
{
    float a = clampf(angle, -QUARTER_PI, QUARTER_PI);
    return quantise((a + QUARTER_PI) * TWO_OVER_PI * (float)CODE8, CODE8);
}
static uint32_t axle_encode(float angle)
{
    float a = clampf(angle, -PI_F, PI_F);
    return quantise((a + PI_F) * ONE_OVER_TWO_PI * (float)CODE8, CODE8);
}
static uint32_t offset_encode(float d)
{
    float a = clampf(d, -RIDER_REACH, RIDER_REACH);
    return quantise((a + RIDER_REACH) * 0.03125f * (float)CODE16, CODE16);
}
static float offset_decode(uint32_t n)
{
    return (float)n / (float)CODE16 * (2 * RIDER_REACH) - RIDER_REACH;
}

static void put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static void put24(uint8_t *p, uint32_t v)
{
    put16(p, v);
    p[2] = (uint8_t)(v >> 16);
}
static uint32_t get16(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}
static uint32_t get24(const uint8_t *p)
{
    return get16(p) | (uint32_t)p[2] << 16;
}

// Hamilton product a * b (w, x, y, z).
static void quat_mul(const float a[4], const float b[4], float out[4])
{
    float r[4] = {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
                  a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
                  a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
                  a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
    memcpy(out, r, sizeof r);
}

// The turn by angle about the unit axis u.
static void quat_about(FVec u, float angle, float out[4])
{
    float s = sinf(angle * 0.5f);
    out[0] = cosf(angle * 0.5f);
    out[1] = u.x * s;
    out[2] = u.y * s;
    out[3] = u.z * s;
}

static FVec unit(FVec v)
{
    float l = len(v);
    return l > 0 ? v / l : v;
}

static FVec column(const float m[9], int c)
{
    return {m[c], m[3 + c], m[6 + c]};
}

static FVec mat_apply(const float m[9], FVec v)
{
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// ---- bodies in single precision ----

static void body_quat(dBodyID b, float q[4])
{
    const dReal *d = dBodyGetQuaternion(b);
    for (int k = 0; k < 4; k++)
        q[k] = (float)d[k];
}
static void body_set_pose(dBodyID b, FVec p, const float q[4])
{
    dBodySetPosition(b, p.x, p.y, p.z);
    dQuaternion dq = {q[0], q[1], q[2], q[3]};
    dBodySetQuaternion(b, dq); // normalises
}
// A point given in the body's rest frame offset (rest rotations are the identity).
static FVec body_point_q(dBodyID b, FVec local)
{
    float q[4], m[9];
    body_quat(b, q);
    quat_to_matrix(q, m);
    return body_pos(b) + mat_apply(m, local);
}

// ---- encoding ----

static uint8_t state_byte(const Bike *bike)
{
    if (bike->crash_timer > 0) {
        int t = bike->crash_timer < BIKE_CRASH_TICKS * 2 ? bike->crash_timer : BIKE_CRASH_TICKS * 2;
        int left = (t * 15 - 15) / 127;
        if (left > 15) left = 15;
        return (uint8_t)(CRASHED_GEAR | left << 4);
    }
    int gear = bike->gear < 0 ? 0 : bike->gear > GEAR_FIELD_MAX ? GEAR_FIELD_MAX : bike->gear;
    float t = bike->throttle * 15; // a decoded level k / 15 gives k back exactly
    int throttle = t >= 15 ? 15 : t > 0 ? (int)t : 0;
    return (uint8_t)(gear | (bike->dab_blend > 0 ? 8 : 0) | throttle << 4);
}

static void put_quat(uint8_t *p, dBodyID b)
{
    float q[4];
    body_quat(b, q);
    for (int k = 0; k < 4; k++)
        put16(p + 2 * k, q16_encode(q[k]));
}

int bike_state_record_size(int version)
{
    return version == 4 ? BIKE_STATE_BYTES_V4 : version == 5 ? BIKE_STATE_BYTES : 0;
}

void bike_encode_state(const Bike *bike, uint8_t out[BIKE_STATE_BYTES])
{
    assert(bike && out);
    const BikeDef *d = &bike->def;
    float w = g_terrain->world_size, m = g_terrain->min_height;
    FVec f = body_pos(bike->body[BIKE_FRAME]);
    put24(out + 0, p24_encode(f.x, 0, w));
    put24(out + 3, p24_encode(f.y, m, w));
    put24(out + 6, p24_encode(f.z, 0, w));
    put_quat(out + 9, bike->body[BIKE_FRAME]);
    out[17] = (uint8_t)steer_encode((float)dJointGetHingeAngle(bike->joint[BIKE_STEERING]));
    float arm = (float)dJointGetHingeAngle(bike->joint[BIKE_SWINGARM_PIVOT]);
    out[18] = (uint8_t)(a8_encode(arm, -d->swingarm_travel, 0) | 1);
    // Bit 0 of the fork byte carries no flag here: it keeps the slider's finest step.
    float fork = (float)dJointGetSliderPosition(bike->joint[BIKE_FORK_SLIDER]);
    out[19] = (uint8_t)a8_encode(fork, -d->fork_travel, 0);
    FVec r = body_pos(bike->body[BIKE_RIDER]) - f;
    put16(out + 20, offset_encode(r.x));
    put16(out + 22, offset_encode(r.y));
    put16(out + 24, offset_encode(r.z));
    put_quat(out + 26, bike->body[BIKE_RIDER]);
    out[34] = (uint8_t)axle_encode((float)dJointGetHingeAngle(bike->joint[BIKE_FRONT_AXLE]));
    out[35] = (uint8_t)axle_encode((float)dJointGetHingeAngle(bike->joint[BIKE_REAR_AXLE]));
    out[36] = state_byte(bike);
    float rpm = clampf(bike_engine_rpm(bike), 0, RPM_FIELD_MAX);
    put16(out + 37, quantise(rpm / RPM_FIELD_MAX * (float)CODE16, CODE16));
}

// ---- decoding: the pose rebuild ----

static void decode_frame(Bike *bike, const uint8_t *b)
{
    float w = g_terrain->world_size, m = g_terrain->min_height;
    FVec p = {p24_decode(get24(b), 0, w), p24_decode(get24(b + 3), m, w),
              p24_decode(get24(b + 6), 0, w)};
    float q[4];
    for (int k = 0; k < 4; k++)
        q[k] = q16_decode(get16(b + 9 + 2 * k));
    body_set_pose(bike->body[BIKE_FRAME], p, q);
}

// Places child at parent's body point (child rest - parent rest), turned by angle about axis
// (parent body coordinates) relative to the parent.
static void place_turned(Bike *bike, int parent, int child, FVec offset, FVec axis, float angle)
{
    float qp[4], qt[4], q[4];
    body_quat(bike->body[parent], qp);
    quat_about(axis, angle, qt);
    quat_mul(qp, qt, q);
    body_set_pose(bike->body[child], body_point_q(bike->body[parent], offset), q);
}

static void decode_chassis(Bike *bike, const uint8_t *b)
{
    const BikeDef *d = &bike->def;
    FVec frame_rest = fv(d->frame_pos), upper_rest = fv(d->fork_upper_pos);
    FVec lower_rest = fv(d->fork_lower_pos), pivot = fv(d->pivot);

    float steer = a8_decode(b[17], -QUARTER_PI, QUARTER_PI);
    place_turned(bike, BIKE_FRAME, BIKE_FORK_UPPER, upper_rest - frame_rest,
                 unit(upper_rest - lower_rest), steer);

    float s = a8_decode(b[18], -d->swingarm_travel, 0);
    FVec o = fv(d->swingarm_pos) - pivot;
    FVec turned = {o.x, o.y * cosf(s) - o.z * sinf(s), o.y * sinf(s) + o.z * cosf(s)};
    place_turned(bike, BIKE_FRAME, BIKE_SWINGARM, pivot + turned - frame_rest, {1, 0, 0}, s);

    float slide = a8_decode(b[19], -d->fork_travel, 0);
    FVec u = unit(lower_rest - upper_rest);
    place_turned(bike, BIKE_FORK_UPPER, BIKE_FORK_LOWER, lower_rest + u * slide - upper_rest,
                 {1, 0, 0}, 0);
}

static void decode_rider(Bike *bike, const uint8_t *b, int version)
{
    const BikeDef *d = &bike->def;
    dBodyID frame = bike->body[BIKE_FRAME], rider = bike->body[BIKE_RIDER];
    float q[4];
    if (version == 4) {
        float t = a8_decode(b[20], d->rider_travel_min, d->rider_travel_max);
        FVec seat = fv(d->rider_rest) + unit(fv(d->rider_axis)) * t - fv(d->frame_pos);
        body_quat(frame, q);
        body_set_pose(rider, body_point_q(frame, seat), q);
        return;
    }
    FVec off = {offset_decode(get16(b + 20)), offset_decode(get16(b + 22)),
                offset_decode(get16(b + 24))};
    for (int k = 0; k < 4; k++)
        q[k] = q16_decode(get16(b + 26 + 2 * k));
    body_set_pose(rider, body_pos(frame) + off, q);
}

static void decode_wheels(Bike *bike, const uint8_t *b, const StateLayout *at)
{
    const BikeDef *d = &bike->def;
    const FVec back = {-1, 0, 0}; // the axle hinges turn the carrier against the wheel
    place_turned(bike, BIKE_FORK_LOWER, BIKE_FRONT_WHEEL,
                 fv(d->front_wheel) - fv(d->fork_lower_pos), back,
                 a8_decode(b[at->front_axle], -PI_F, PI_F));
    place_turned(bike, BIKE_SWINGARM, BIKE_REAR_WHEEL, fv(d->rear_wheel) - fv(d->swingarm_pos),
                 back, a8_decode(b[at->rear_axle], -PI_F, PI_F));
}

// As a crash does it: the feet leave from where they stood with the rider's velocity there.
static void start_crashed_feet(Bike *bike)
{
    BikeFoot *f = bike->feet;
    bike_feet_positions(bike, f[BIKE_LEFT].pos, nullptr, f[BIKE_RIGHT].pos, nullptr);
    for (int side = 0; side < 2; side++) {
        dVector3 v;
        const float *p = f[side].pos;
        dBodyGetPointVel(bike->body[BIKE_RIDER], p[0], p[1], p[2], v);
        for (int k = 0; k < 3; k++)
            f[side].vel[k] = (float)v[k];
    }
}

static void reattach_rider(Bike *bike)
{
    dBodyID frame = bike->body[BIKE_FRAME], rider = bike->body[BIKE_RIDER];
    float decoded_q[4], frame_q[4];
    FVec decoded_p = body_pos(rider);
    body_quat(rider, decoded_q);
    body_quat(frame, frame_q);
    FVec seat = fv(bike->def.rider_rest) - fv(bike->def.frame_pos);
    body_set_pose(rider, body_point_q(frame, seat), frame_q);
    dJointAttach(bike->joint[BIKE_RIDER_HINGE], rider, frame);
    body_set_pose(rider, decoded_p, decoded_q);
}

// Crash state, gear and throttle from the state byte; returns the dab flag.
static int decode_state_byte(Bike *bike, uint32_t s)
{
    if ((s & 7) == (uint32_t)CRASHED_GEAR) {
        if (bike->crash_timer <= 0) start_crashed_feet(bike);
        dJointAttach(bike->joint[BIKE_RIDER_HINGE], 0, 0);
        bike->throttle = 0;
        bike->crash_timer = (int)(((s >> 4) * 127) / 15 + 1);
        return 1;
    }
    if (bike->crash_timer > 0) reattach_rider(bike);
    bike->crash_timer = 0;
    int gear = (int)(s & 7) < BIKE_GEARS - 1 ? (int)(s & 7) : BIKE_GEARS - 1;
    while (gear > 0 && bike->def.gear_ratio[gear] <= 0)
        gear--;
    bike->gear = gear;
    // 16 throttle levels: the division must not be an integer one.
    bike->throttle = clampf((float)(s >> 4) / 15.0f, 0, 1);
    return (s & 8) != 0;
}

static void set_velocities(Bike *bike, const FVec lin[BIKE_BODY_COUNT],
                           const FVec ang[BIKE_BODY_COUNT])
{
    // A jump no rider can make is a reset somewhere else: arrive at rest.
    int teleport = 0;
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        if (!(len2(lin[k]) <= BIKE_TELEPORT_SPEED * BIKE_TELEPORT_SPEED)) teleport = 1;
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        FVec v = teleport ? FVec{0, 0, 0} : lin[k], w = teleport ? FVec{0, 0, 0} : ang[k];
        dBodySetLinearVel(bike->body[k], v.x, v.y, v.z);
        dBodySetAngularVel(bike->body[k], w.x, w.y, w.z);
    }
}

// Velocities from the last received positions and the quaternions before the change, over n
// ticks; then the new positions become the last received ones.
static void estimate_velocities(Bike *bike, const float old_q[BIKE_BODY_COUNT][4], int n)
{
    float nh = (float)n * (float)g_timestep;
    FVec lin[BIKE_BODY_COUNT], ang[BIKE_BODY_COUNT];
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        float q[4], w[3];
        body_quat(bike->body[k], q);
        lin[k] = (body_pos(bike->body[k]) - fv(bike->last_pos[k])) / nh;
        bike_angular_velocity_from_quats(w, old_q[k], q);
        ang[k] = fv(w) / (float)n;
    }
    set_velocities(bike, lin, ang);
}

static void remember_positions(Bike *bike)
{
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        fv_store(bike->last_pos[k], body_pos(bike->body[k]));
}

// Steps as the record format fixes them: poses, state, feet, dab, engine, velocities.
int bike_decode_state(Bike *bike, const uint8_t *bytes, int version, int n)
{
    assert(bike && bytes);
    if (!bike_state_record_size(version)) return 0;
    const StateLayout *at = version == 4 ? &LAYOUT_V4 : &LAYOUT_V5;
    float old_q[BIKE_BODY_COUNT][4];
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        body_quat(bike->body[k], old_q[k]);

    decode_frame(bike, bytes);
    decode_chassis(bike, bytes);
    decode_rider(bike, bytes, version);
    decode_wheels(bike, bytes, at);
    int dab = decode_state_byte(bike, bytes[at->state]);
    bike_crashed_feet_step(bike);
    float h = (float)g_timestep;
    if (dab) bike->dab_blend = fminf(bike->dab_blend + DAB_RATE * h, 1);
    bike->engine_speed =
        (float)get16(bytes + at->engine) / (float)CODE16 * RPM_FIELD_MAX * RAD_PER_RPM;
    if (n > 0 && g_tick > 0) estimate_velocities(bike, old_q, n);
    remember_positions(bike);
    return 1;
}

// ---- dead reckoning and the world step ----

void bike_extrapolate(Bike *bike, int n)
{
    assert(bike);
    if (n < 0) n = 0;
    if (n > BIKE_EXTRAPOLATE_MAX) n = BIKE_EXTRAPOLATE_MAX;
    dBodyID frame = bike->body[BIKE_FRAME];
    const dReal *v = dBodyGetLinearVel(frame);
    float th = (float)g_timestep * (float)n;
    FVec d = {(float)v[0] * th, (float)v[1] * th, (float)v[2] * th};
    float q[4], m[9];
    body_quat(frame, q);
    quat_to_matrix(q, m);
    FVec tyre_bottom = column(m, 1) * -bike->def.rear_ring_radius;
    FVec p = fv(bike->last_pos[BIKE_REAR_WHEEL]) + d + tyre_bottom;
    float ground = terrain_height_at(g_terrain, p.x, p.z);
    if (ground > p.y) d.y += ground - p.y;
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        FVec to = fv(bike->last_pos[k]) + d;
        dBodySetPosition(bike->body[k], to.x, to.y, to.z);
    }
}

void bike_save_velocities(Bike *bike)
{
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal *v = dBodyGetLinearVel(bike->body[k]), *w = dBodyGetAngularVel(bike->body[k]);
        for (int c = 0; c < 3; c++) {
            bike->saved_linear[k][c] = (float)v[c];
            bike->saved_angular[k][c] = (float)w[c];
        }
    }
}

void bike_restore_velocities(Bike *bike)
{
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const float *v = bike->saved_linear[k], *w = bike->saved_angular[k];
        dBodySetLinearVel(bike->body[k], v[0], v[1], v[2]);
        dBodySetAngularVel(bike->body[k], w[0], w[1], w[2]);
    }
}

// ---- rotation maths ----

void quat_to_matrix(const float q[4], float m[9])
{
    float w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

float quat_angle_axis(const float m1[9], const float m2[9], float axis[3])
{
    FVec a = unit(fv(axis));
    if (!(len2(a) > 0)) return 0;
    fv_store(axis, a);
    // A column nearly along the axis projects to noise: measure on the longest projection.
    int best = 0;
    float best_len2 = -1;
    for (int c = 0; c < 3; c++) {
        FVec col = column(m1, c);
        float l2 = len2(col - a * dot(col, a));
        if (l2 > best_len2) best = c, best_len2 = l2;
    }
    FVec c1 = column(m1, best), c2 = column(m2, best);
    FVec p1 = unit(c1 - a * dot(c1, a)), p2 = unit(c2 - a * dot(c2, a));
    FVec turn = cross(p1, p2);
    // The angle from both its sine and cosine: the cosine alone (acos) cannot tell turns below
    // about 3e-4 rad apart from none in single precision, 0.04 rad/s over one tick.
    float angle = atan2f(len(turn), dot(p1, p2));
    if (!(angle >= MIN_TURN)) return 0;
    if (dot(turn, a) < 0) fv_store(axis, -a);
    return angle;
}

void bike_angular_velocity_from_quats(float out[3], const float q1[4], const float q2[4])
{
    float m1[9], m2[9];
    quat_to_matrix(q1, m1);
    quat_to_matrix(q2, m2);
    FVec d[3];
    for (int c = 0; c < 3; c++)
        d[c] = column(m2, c) - column(m1, c);
    // Each column moves perpendicular to the axis; the crosses of their moves lie along it.
    FVec candidate[3] = {cross(d[0], d[1]), cross(d[1], d[2]), cross(d[2], d[0])};
    FVec axis = candidate[0];
    for (int k = 1; k < 3; k++)
        if (len2(candidate[k]) > len2(axis)) axis = candidate[k];
    out[0] = out[1] = out[2] = 0;
    if (!(len2(axis) > 0)) return;
    float a[3];
    fv_store(a, axis);
    float angle = quat_angle_axis(m1, m2, a);
    float k = angle / (float)g_timestep;
    for (int c = 0; c < 3; c++)
        out[c] = a[c] * k;
}

// ---- snapshots ----

void bike_snapshot_get(const Bike *bike, float out[BIKE_SNAPSHOT_FLOATS])
{
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        fv_store(out + 7 * k, body_pos(bike->body[k]));
        body_quat(bike->body[k], out + 7 * k + 3);
    }
    out[49] = bike->throttle;
    out[50] = bike_engine_rpm(bike);
}

void bike_snapshot_apply(Bike *bike, const float in[BIKE_SNAPSHOT_FLOATS])
{
    float old_q[BIKE_BODY_COUNT][4];
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        body_quat(bike->body[k], old_q[k]);
        body_set_pose(bike->body[k], fv(in + 7 * k), in + 7 * k + 3);
    }
    if (g_tick > 0) estimate_velocities(bike, old_q, 1);
    remember_positions(bike);
    bike->throttle = bike->crash_timer > 0 ? 0 : clampf(in[49], 0, 1);
    bike->engine_speed = in[50] * RAD_PER_RPM;
}
