// cameras.cpp -- the chase and free cameras, their control from the channels, the keyframe path
#include "frontend/cameras.h"

#include <math.h>
#include <string.h>

#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/rider_slots.h"
#include "foundation/gl/gl.h"
#include "foundation/util.h"
#include "frontend/bindings.h"
#include "frontend/config.h"
#include "frontend/mainloop.h"
#include "frontend/startup_present.h"
#include "frontend/tick_input.h"
#include "present/render.h"
#include "race/race.h"
#include "world/terrain/terrain.h"

// Moves a chase camera and a free camera from the control channels and draws the world through
// them. cameras_install puts controls behind the loop's existing control hook, and controls
// advances the camera that matches the view mode. The drawing hooks then turn the stored state
// into a position and rotation for render_world, so drawing does not move the free camera. The
// keyframe path is an array sorted by tick: adding a key keeps that order, and both deletion and
// keycam_pose rely on it to find the keys around g_tick.
float g_freecam_pos[3];
float g_freecam_yaw, g_freecam_pitch;
float g_freecam_yaw_rate, g_freecam_pitch_rate;
float g_freecam_speed;
GrowArray g_keyframes;
int g_keycam_enabled;
ChaseCamera g_chase_camera = {0, 10, 5, {0, 2.52f, 0.52f}, {0, 0, 1}};

static const float PI = (float)M_PI;

// Takes out whole turns to the nearest multiple, so 3 pi / 2 becomes -pi / 2. An infinite or NaN
// angle becomes 0, which keeps it from spreading through the stored yaw.
float camera_wrap_angle(float a)
{
    if (!isfinite(a)) return 0;
    return remainderf(a, 2 * PI);
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// v moved towards 0 by step without passing it.
static float towards_zero(float v, float step)
{
    if (v > 0) return v > step ? v - step : 0;
    return v < -step ? v + step : 0;
}

// Null for a slot out of range as well as for an empty one, so callers need only the one test.
static Bike *viewed_bike(void)
{
    return g_view_slot >= 0 && g_view_slot < RIDER_SLOTS ? g_bikes[g_view_slot] : nullptr;
}

// Without terrain the result is so low that the callers' minimum heights never take effect.
static float ground_under(float x, float z)
{
    return g_terrain && g_terrain->heights ? terrain_smoothed_height(g_terrain, x, z, 10) : -1e30f;
}

// ---- keyframes ----

static int keyframe_count(void)
{
    // An element size of 0 means the array was never set up; it then counts as empty and must not
    // be indexed.
    return g_keyframes.element_size ? g_keyframes.count : 0;
}

static CameraKeyframe *keyframe(int i)
{
    return (CameraKeyframe *)grow_array_at(&g_keyframes, i);
}

// The first key whose tick is later than g_tick, or the count.
static int first_later_key(void)
{
    int n = keyframe_count(), i = 0;
    // Keys at g_tick itself are passed over: with ticks 10, 20, 20, 30 and g_tick 20 the result is
    // 3. A new key therefore lands behind its equals.
    while (i < n && keyframe(i)->tick <= g_tick)
        i++;
    return i;
}

void keycam_add_key(void)
{
    if (!g_keyframes.element_size) grow_array_init(&g_keyframes, sizeof(CameraKeyframe));
    CameraKeyframe k;
    memcpy(k.pos, g_freecam_pos, sizeof k.pos);
    // Half angles, as a quaternion needs: the four products below are a yaw about y combined with
    // a pitch about x, and have unit length without normalising.
    float cy = cosf(g_freecam_yaw / 2), sy = sinf(g_freecam_yaw / 2);
    float cp = cosf(g_freecam_pitch / 2), sp = sinf(g_freecam_pitch / 2);
    k.rot[0] = cy * sp;
    k.rot[1] = sy * cp;
    k.rot[2] = -sy * sp;
    k.rot[3] = cy * cp;
    k.fov = (float)g_fov_slider.value;
    k.tick = g_tick;
    // The place is looked up before the append, while the array is still sorted and without the
    // new key.
    int at = first_later_key();
    grow_array_append(&g_keyframes, &k);
    // The append serves to make room for one more element, so the base is taken after it. With
    // three keys and at = 1 the count is now 4 and two keys move up, overwriting the appended
    // copy; the key is then written into the gap.
    CameraKeyframe *base = keyframe(0);
    memmove(base + at + 1, base + at, sizeof k * (size_t)(g_keyframes.count - 1 - at));
    base[at] = k;
}

static void remove_key(int i)
{
    CameraKeyframe *base = keyframe(0);
    memmove(base + i, base + i + 1, sizeof *base * (size_t)(g_keyframes.count - 1 - i));
    g_keyframes.count--;
}

void keycam_delete_key(void)
{
    int n = keyframe_count();
    if (n < 2) {
        keycam_clear();
        return;
    }
    // At either end of the path there is only one neighbour, and it goes. In between the nearer
    // one goes: for keys at 100 and 160 and g_tick 140 the distances are 40 and 20, so the later
    // key is removed.
    int i = first_later_key();
    if (i == 0) {
        remove_key(0);
    } else if (i == n) {
        remove_key(n - 1);
    } else {
        long before = (long)g_tick - keyframe(i - 1)->tick, after = (long)keyframe(i)->tick - g_tick;
        remove_key(after < before ? i : i - 1);
    }
}

void keycam_clear(void)
{
    if (g_keyframes.element_size) grow_array_clear(&g_keyframes);
}

// Before the first key and after the last the pose holds still at that end key. Between two keys
// everything is blended linearly by tick, and the blended quaternion is brought back to unit
// length. The outputs are left untouched when there is no key.
int keycam_pose(float pos[3], float rotation[9], float *fov)
{
    int n = keyframe_count();
    if (n == 0) return 0;
    int i = first_later_key();
    CameraKeyframe k;
    if (i == 0 || i == n) {
        k = *keyframe(i == 0 ? 0 : n - 1);
    } else {
        const CameraKeyframe &a = *keyframe(i - 1), &b = *keyframe(i);
        // For keys at 100 and 200 and g_tick 125, t is 0.25, so a field of view going from 60 to
        // 80 is 65.
        float t = b.tick == a.tick ? 0 : (float)(g_tick - a.tick) / (float)(b.tick - a.tick);
        t = clampf(t, 0, 1);
        for (int c = 0; c < 3; c++)
            k.pos[c] = a.pos[c] + (b.pos[c] - a.pos[c]) * t;
        float q[4], dot = 0;
        // A quaternion and its negative are the same rotation. A negative dot product means the
        // straight blend would go the long way, so the first one is negated.
        for (int c = 0; c < 4; c++)
            dot += a.rot[c] * b.rot[c];
        for (int c = 0; c < 4; c++) // the shorter way round
            q[c] = dot < 0 ? -a.rot[c] : a.rot[c];
        float len = 0;
        for (int c = 0; c < 4; c++) {
            q[c] += (b.rot[c] - q[c]) * t;
            len += q[c] * q[c];
        }
        len = sqrtf(len);
        for (int c = 0; c < 4; c++)
            k.rot[c] = len > 0 ? q[c] / len : a.rot[c];
        k.fov = a.fov + (b.fov - a.fov) * t;
    }
    memcpy(pos, k.pos, sizeof k.pos);
    // The keys store w last, while this call takes it first.
    render_matrix_from_quaternion(rotation, k.rot[3], k.rot[0], k.rot[1], k.rot[2]);
    for (int c = 0; c < 3; c++) { // the key's matrix turns +z forward; the camera looks along -z
        // Two rows change sign, not one, so the result stays a rotation and does not become a
        // mirror image.
        rotation[c] = -rotation[c];
        rotation[6 + c] = -rotation[6 + c];
    }
    *fov = k.fov;
    return 1;
}

// ---- the chase camera ----

int chase_camera_pose(int local, float pos[3], float rotation[9])
{
    Bike *bike = viewed_bike();
    if (!bike) return 0;
    dBodyID frame = bike_get_frame_body(bike);
    ChaseCamera &cc = g_chase_camera;
    dVector3 pw;
    dBodyGetRelPointPos(frame, cc.center[0], cc.center[1], cc.center[2], pw);
    float p[3] = {(float)pw[0], (float)pw[1], (float)pw[2]};
    float o[3], distance, height;
    if (local) {
        const dReal *r = dBodyGetRotation(frame); // row-major 3 x 4: column 2 is the z axis
        float d[3] = {-(float)r[2], 0, -(float)r[10]};
        // Unless the choice is 1, the direction swings from the bike's heading to its travel as
        // speed grows: heading alone up to 10 ft/s, a weight of 0.5 at 20, travel alone from 30.
        // The velocity is not normalised before the blend, so it dominates well before the weight
        // reaches 1.
        if (g_rigid_camera_choice.current != 1) {
            const dReal *lv = dBodyGetLinearVel(frame);
            float v[3] = {(float)lv[0], 0, (float)lv[2]};
            float speed = sqrtf(v[0] * v[0] + v[2] * v[2]);
            if (speed < 30) {
                float w = clampf((speed - 10) * 0.05f, 0, 1);
                for (int c = 0; c < 3; c += 2)
                    d[c] += (v[c] - d[c]) * w;
            } else {
                d[0] = v[0];
                d[2] = v[2];
            }
        }
        o[0] = -d[0];
        o[1] = 0;
        o[2] = -d[2];
        distance = (float)g_third_person_distance_slider.value;
        height = (float)g_third_person_height_slider.value;
    } else {
        // For another rider the yaw is a world direction, so the camera does not swing round when
        // that bike turns.
        o[0] = sinf(cc.yaw);
        o[1] = 0;
        o[2] = cosf(cc.yaw);
        distance = cc.distance;
        height = cc.height;
    }
    // A bike on its tail (or a blend that cancels out) has no horizontal direction: the camera
    // keeps the last one rather than a NaN position.
    float len = sqrtf(o[0] * o[0] + o[2] * o[2]);
    if (len > 1e-6f && isfinite(len)) {
        cc.last_dir[0] = o[0] / len;
        cc.last_dir[2] = o[2] / len;
    }
    pos[0] = p[0] + cc.last_dir[0] * distance;
    pos[2] = p[2] + cc.last_dir[2] * distance;
    // The height is measured under the camera, not under the bike, so a slope behind the bike
    // cannot swallow the camera.
    float ground = ground_under(pos[0], pos[2]) + 5;
    pos[1] = p[1] + height > ground ? p[1] + height : ground;
    float f[3] = {p[0] - pos[0], p[1] - pos[1], p[2] - pos[2]};
    float horiz = sqrtf(f[0] * f[0] + f[2] * f[2]);
    // With a distance of 0 the camera is straight above or below the point and has no heading of
    // its own; it then faces against the last direction.
    float heading = horiz > 0 ? atan2f(f[0], f[2]) : atan2f(cc.last_dir[0], cc.last_dir[2]) + PI;
    float pitch = atan2f(f[1], horiz);
    render_camera_from_angles(rotation, pitch, heading);
    return 1;
}

static void draw_chase_camera(void)
{
    float pos[3], rot[9];
    int local = g_bike_kinds[g_view_slot] == RIDER_LOCAL;
    if (!chase_camera_pose(local, pos, rot)) return;
    // The listener's velocity is zero while the world is rendered and takes the bike's velocity
    // only afterwards.
    memset(g_listener.velocity, 0, sizeof g_listener.velocity);
    render_world(pos, rot, (float)g_fov_slider.value, -1);
    const dReal *v = dBodyGetLinearVel(bike_get_frame_body(viewed_bike()));
    for (int c = 0; c < 3; c++)
        g_listener.velocity[c] = (float)v[c];
}

// Yaw and distance change by a fixed amount per call, whatever the timestep: full steer needs 1024
// calls for a whole turn. Height does use the timestep, at 1 ft/s. Distance has a lower limit but
// no upper one.
void chase_camera_control(const float *ch)
{
    ChaseCamera &cc = g_chase_camera;
    cc.yaw = camera_wrap_angle(cc.yaw + ch[CHANNEL_STEER] * PI / 512);
    if (ch[CHANNEL_THROTTLE] > 0.5f) {
        cc.distance -= 1.0f / 64;
        if (cc.distance < 0.25f) cc.distance = 0.25f;
    }
    if (ch[CHANNEL_FRONT_BRAKE] > 0.5f) cc.distance += 1.0f / 64;
    cc.height += (float)g_timestep * ch[CHANNEL_SHIFT];
}

// ---- the free camera ----

static void draw_free_camera(void)
{
    float pos[3], rot[9], fov;
    memset(g_listener.velocity, 0, sizeof g_listener.velocity);
    // With the path enabled but empty, keycam_pose returns 0 and the manual camera is drawn
    // instead.
    if (g_keycam_enabled && keycam_pose(pos, rot, &fov)) {
        render_world(pos, rot, fov, -1);
        return;
    }
    render_camera_from_angles(rot, g_freecam_pitch, g_freecam_yaw);
    render_world(g_freecam_pos, rot, (float)g_fov_slider.value, -1);
}

// The rate follows the input with at most pi rad/s^2 of change.
static float follow_rate(float rate, float input, float dt)
{
    // The gap to the input shrinks and is added back, so the rate lands on the input without
    // overshooting. From 0 towards 1 with dt 0.01 the first step gives about 0.031.
    return towards_zero(rate - input, PI * dt) + input;
}

// The input is turned into wanted turning rates, the real rates follow them with limited
// acceleration, and the angles follow the rates. The paused flag only takes the bike's own motion
// out of the tracking; turning and flying carry on.
void free_camera_control(const float *ch, int paused)
{
    const float dt = (float)g_timestep;
    float yaw_in, pitch_in;
    Bike *bike = viewed_bike();
    if (ch[CHANNEL_DAB] > 0.125f && bike) { // track the viewed rider
        dBodyID frame = bike_get_frame_body(bike);
        const dReal *bp = dBodyGetPosition(frame), *bv = dBodyGetLinearVel(frame);
        float r[3], rn[3];
        for (int c = 0; c < 3; c++) {
            r[c] = (float)bp[c] - g_freecam_pos[c];
            rn[c] = (float)(bp[c] + bv[c] * dt) - g_freecam_pos[c];
        }
        float h0 = atan2f(r[0], r[2]), h1 = atan2f(rn[0], rn[2]);
        // The wanted rate starts as the speed at which the bike's bearing changes, found from its
        // position now and one step ahead.
        yaw_in = paused ? 0 : clampf(camera_wrap_angle(h1 - h0) / dt, -2 * PI, 2 * PI);
        float e = camera_wrap_angle(h0 - g_freecam_yaw);
        // If the camera is already ahead of the bike, following its motion would widen the error,
        // so only the correction below remains.
        if ((yaw_in > 0 && e < 0) || (yaw_in < 0 && e > 0)) yaw_in = 0;
        yaw_in += clampf(e, -PI / 2, PI / 2);
        float el0 = atan2f(r[1], sqrtf(r[0] * r[0] + r[2] * r[2]));
        float el1 = atan2f(rn[1], sqrtf(rn[0] * rn[0] + rn[2] * rn[2]));
        pitch_in = paused ? 0 : clampf((el1 - el0) / dt, -2 * PI, 2 * PI);
        // No wrapping is needed here: both elevations lie within a quarter turn of level.
        float ep = el0 - g_freecam_pitch;
        if ((pitch_in > 0 && ep < 0) || (pitch_in < 0 && ep > 0)) pitch_in = 0;
        pitch_in += ep * PI / 4;
    } else {
        yaw_in = ch[CHANNEL_STEER] * 3 * PI / 8;
        pitch_in = ch[CHANNEL_SHIFT] * PI / 4;
    }
    g_freecam_yaw_rate = follow_rate(g_freecam_yaw_rate, yaw_in, dt);
    g_freecam_yaw = camera_wrap_angle(g_freecam_yaw + g_freecam_yaw_rate * dt);
    g_freecam_pitch_rate = follow_rate(g_freecam_pitch_rate, pitch_in, dt);
    g_freecam_pitch = clampf(g_freecam_pitch + g_freecam_pitch_rate * dt, -PI / 2, PI / 2);

    float s = g_freecam_speed;
    if (ch[CHANNEL_THROTTLE] > 0.5f) s = fminf(g_freecam_speed + 80 * dt, 100);
    if (ch[CHANNEL_FRONT_BRAKE] > 0.5f) s = fmaxf(s - 80 * dt, -100);
    // Drag acts even under throttle, so speeding up from rest gains 80 - 60 = 20 ft/s each second.
    // It also comes after the cap: with dt 0.01 the top speed settles at 99.4, not 100.
    g_freecam_speed = towards_zero(s, 60 * dt);
    // The ground limit applies only while the camera is moving; one at rest stays where it was
    // put.
    if (fabsf(g_freecam_speed) > 0.0001f) {
        float cp = cosf(g_freecam_pitch), step = g_freecam_speed * dt;
        g_freecam_pos[0] += sinf(g_freecam_yaw) * cp * step;
        g_freecam_pos[1] += sinf(g_freecam_pitch) * step;
        g_freecam_pos[2] += cosf(g_freecam_yaw) * cp * step;
        float ground = ground_under(g_freecam_pos[0], g_freecam_pos[2]) + 2;
        if (g_freecam_pos[1] < ground) g_freecam_pos[1] = ground;
    }
}

// ---- hooks ----

static void (*s_loop_controls)(MainLoop *loop);

static void controls(MainLoop *loop)
{
    if (s_loop_controls) s_loop_controls(loop);
    // In the local view neither camera takes the channels.
    if (loop->local_view) return;
    const float *ch = g_tick_input.channels;
    if (loop->view_mode == VIEW_CHASE)
        chase_camera_control(ch);
    else if (loop->view_mode == VIEW_FREE)
        free_camera_control(ch, loop->paused);
}

// Only the position changes; heading, turning rates and speed carry over.
static void place_free_camera(const float pos[3])
{
    memcpy(g_freecam_pos, pos, sizeof g_freecam_pos);
}

void cameras_install(MainLoop *loop, const float center[3])
{
    memcpy(g_chase_camera.center, center, sizeof g_chase_camera.center);
    g_present_camera_hooks.chase_camera = draw_chase_camera;
    g_present_camera_hooks.free_camera = draw_free_camera;
    g_race_hooks.free_camera_place = place_free_camera;
    // On a repeated install the hook is already controls; saving it would make controls call
    // itself without end.
    if (loop->hooks.apply_controls != controls) s_loop_controls = loop->hooks.apply_controls;
    loop->hooks.apply_controls = controls;
}
