// autopilot_follow.cpp -- the robot's line follower: target speed, lean, counter-steer, throttle
//
// A bike is balanced by leaning and a lean is steered by counter-steering, so the follower asks
// for roll rates rather than positions: a target lean from the turn radius that reaches a point
// ahead on the line, limited by the ground's grip and tilt; a roll rate toward it; steering by
// the excess of the actual roll rate over the wanted one. The target speed comes from the
// recorded line speeds, cut behind slower riders and where the lean limit bites.
#include "robot/autopilot.h"

#include "bike/bike_dynamics.h"
#include "bike/fvec.h"
#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"

#include <math.h>

static const float G = 32;                  // ft/s^2
static const float POINT_SPACING_S = 0.25f; // line points lie this far apart in time
static const float NO_JUMP_S = 1000000;
static const float RADIUS_CAP_FT = 1000000; // an upright bike turns on this radius
static const float STALL_S = 3;             // without a look-ahead advance: recovery

static FVec point_pos(const LinePoint &p)
{
    return {p.x, p.y, p.z};
}

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The line at fractional index q, clamped to its ends.
static FVec line_at(const LinePoint *L, int n, float q)
{
    if (!(q > 0)) return point_pos(L[0]);
    int i = (int)q;
    if (i >= n - 1) return point_pos(L[n - 1]);
    float f = q - (float)i;
    return point_pos(L[i]) + (point_pos(L[i + 1]) - point_pos(L[i])) * f;
}

static FVec axis_of(const float frame[9], int k)
{
    return {frame[3 * k], frame[3 * k + 1], frame[3 * k + 2]};
}

static FVec body_vector_from_world(dBodyID body, FVec v)
{
    dVector3 r;
    dBodyVectorFromWorld(body, v.x, v.y, v.z, r);
    return {(float)r[0], (float)r[1], (float)r[2]};
}

static FVec body_rates(dBodyID body)
{
    const dReal *w = dBodyGetAngularVel(body);
    return body_vector_from_world(body, {(float)w[0], (float)w[1], (float)w[2]});
}

// Two edges cross in the x/z plane: each one's ends lie on different sides of the other.
static int edges_cross(const float a[3], const float b[3], const float c[3], const float d[3])
{
    return lines_points_straddle(a, b, c, d) && lines_points_straddle(c, d, a, b);
}

static void bike_rectangle(const Bike *bike, float out[4][3], float frame[9])
{
    autopilot_travel_frame(bike, frame);
    float v = len(body_vel(bike->body[BIKE_FRAME]));
    FVec p = body_pos(bike->body[BIKE_FRAME]);
    float centre[3] = {p.x, 0, p.z};
    autopilot_rectangle_corners(out, centre, frame, -2, -(4 + v), 2, 4);
}

// The nearest rider whose rectangle touches this one's and who lies ahead, or null.
static const Bike *rider_ahead(const Bike *bike)
{
    float own[4][3], own_frame[9];
    bike_rectangle(bike, own, own_frame);
    FVec p = body_pos(bike->body[BIKE_FRAME]), b = axis_of(own_frame, 2);
    const Bike *found = nullptr;
    float nearest = 0;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        const Bike *o = g_bikes[s];
        if (!o || o == bike) continue;
        float other[4][3], other_frame[9];
        bike_rectangle(o, other, other_frame);
        int touch = 0;
        for (int u = 0; u < 4 && !touch; u++)
            touch = edges_cross(own[u], own[(u + 1) % 4], other[u], other[(u + 1) % 4]);
        if (!touch) continue;
        FVec q = body_pos(o->body[BIKE_FRAME]), bo = axis_of(other_frame, 2);
        if (!(dot(q - p, b) < dot(p - q, bo))) continue;
        float dx = q.x - p.x, dz = q.z - p.z, d2 = dx * dx + dz * dz;
        if (!found || d2 < nearest) found = o, nearest = d2;
    }
    return found;
}

// Step 9's ground limit at (x, z): the lean within the grip angle of the ground's tilt.
static float ground_limit(dBodyID frame, float x, float z, float phi, float theta)
{
    if (!g_terrain) return theta;
    float n[3];
    terrain_triangle_normal_at(g_terrain, x, z, n);
    FVec nb = body_vector_from_world(frame, fv(n));
    float psi = atan2f(nb.x, nb.y);
    int tile = terrain_tile_at(g_terrain, x, z);
    float alpha = fminf(atanf(g_terrain->friction[tile][0]), 3 * PI_F / 8);
    return clampf(theta, (phi - psi) - alpha, (phi - psi) + alpha);
}

// Public functions.

void autopilot_travel_frame(const Bike *bike, float frame[9])
{
    FVec v = body_vel(bike->body[BIKE_FRAME]);
    float l = len(v);
    FVec b = l > 0 ? v * (-1 / l) : FVec{0, 0, 1};
    const float f[9] = {b.z, 0, -b.x, 0, 1, 0, b.x, b.y, b.z};
    for (int k = 0; k < 9; k++)
        frame[k] = f[k];
}

void autopilot_rectangle_corners(float out[4][3], const float centre[3], const float frame[9],
                                 float s1, float l1, float s2, float l2)
{
    FVec c = fv(centre), a0 = axis_of(frame, 0), a2 = axis_of(frame, 2);
    const float s[4] = {s1, s1, s2, s2}, l[4] = {l1, l2, l2, l1};
    for (int u = 0; u < 4; u++)
        fv_store(out[u], c + a0 * s[u] + a2 * l[u]);
}

float autopilot_line_offset(const Bike *bike, const float X[3], float R, const float frame[9])
{
    FVec d = fv(X) - body_pos(bike->body[BIKE_FRAME]);
    float a = dot(d, axis_of(frame, 0)), l = -dot(d, axis_of(frame, 2));
    if (l <= 0) return a >= 0 ? 10 : -10;
    // The present path: the circle of radius |R| around (R, 0); push the point away from it.
    float da = a - R, dl = l, dn = sqrtf(da * da + dl * dl);
    float qa = a, ql = l;
    if (dn > 0) qa = R + fabsf(R) * da / dn, ql = fabsf(R) * dl / dn;
    float a2 = a + 2 * (a - qa), l2 = l + 2 * (l - ql);
    if (fabsf(a2) < 1e-6f) a2 = a2 < 0 ? -1e-6f : 1e-6f;
    return (a2 * a2 + l2 * l2) / (2 * a2);
}

float autopilot_rider_ahead_test(Bike *bike, float R, const float frame[9], float v, float T,
                                 const Bike *other)
{
    float t = fminf((float)((g_tick - g_race_start_tick) * g_timestep), 100);
    float k = clampf((t - 3) / 2, 0, 1) * clampf((120 - t) / 100, 0, 1);
    FVec p = body_pos(bike->body[BIKE_FRAME]), q = body_pos(other->body[BIKE_FRAME]);
    float D = len(q - p), gap = 8 * k + 12;
    FVec L = q - (p + axis_of(frame, 0) * R), u = body_vel(other->body[BIKE_FRAME]);
    float LL = len2(L);
    FVec around = LL > 0 ? u - L * (dot(u, L) / LL) : u;
    float c = dot(around, axis_of(frame, 2)) < 0 ? len(around) : 0;
    if (D < gap) return fminf((1 - 0.25f * k) * c, T);
    if (c < T) {
        float s = (v - c) / 5, o = (v * s - 2.5f * s * s) - (c * s + D);
        if (o > -gap) {
            T += (c - T) * clampf((o + gap) / 3, 0, 1);
            for (int &id : bike->followed_line_ids)
                id = 0;
        }
    }
    return T;
}

void autopilot_speed_control(Bike *bike, float v, float T)
{
    if (bike->wheel[BIKE_REAR].contact.depth > 0) {
        if (v < T - 1)
            bike_set_throttle(bike, 1);
        else if (v < T)
            bike_set_throttle(bike, T - v);
        else
            bike_set_throttle(bike, 0);
        float brake = v >= T ? clampf(v - T, 0, 1) : 0;
        bike_set_front_brake(bike, brake);
        bike_set_rear_brake(bike, brake);
        if (bike->gear > 0) {
            bike_set_clutch(bike, 1);
        } else {
            float rpm = bike->engine_speed * 60 / (2 * PI_F), R = bike->def.shift_down_rpm;
            bike_set_clutch(bike, clampf((rpm - (R - 1000)) / 1000, 0, 1));
        }
        return;
    }
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    dBodyID frame = bike->body[BIKE_FRAME];
    float wx = body_rates(frame).x;
    float front_y = body_pos(bike->body[BIKE_FRONT_WHEEL]).y;
    float rear_y = body_pos(bike->body[BIKE_REAR_WHEEL]).y;
    if ((rear_y <= front_y || wx >= 0) && wx >= -PI_F / 4) {
        bike_set_throttle(bike, 0);
        if (front_y > rear_y + 1 && wx >= -PI_F / 8) {
            bike_set_clutch(bike, 0);
            bike_set_rear_brake(bike, 1); // the nose comes down
        } else {
            bike_set_clutch(bike, 0.125f);
        }
    } else {
        bike_set_throttle(bike, 1); // the spinning wheel lifts the nose
        bike_set_clutch(bike, 0.125f);
    }
}

// In the order of the steps (stall test, line speed, jump, load, riders ahead, steering point,
// lean, ground limits, grip, low speed, take-off, roll rate, steering, speed, throttle).
void autopilot_follow_line(Bike *bike)
{
    if ((g_tick - bike->last_advance_tick) * g_timestep > STALL_S) {
        bike->recovery = 3;
        return;
    }
    const LinePoint *L = (const LinePoint *)bike->robot_line.data;
    int n = bike->robot_line.count;
    if (n <= 0) return;
    dBodyID frame = bike->body[BIKE_FRAME];
    bike_set_dab(bike, 0);
    float q = autopilot_advance_on_line(bike);
    int i = clampi((int)q, 0, n - 1), i1 = clampi(i + 1, 0, n - 1);
    FVec p = body_pos(frame);
    float v = len(body_vel(frame)), phi = bike_lean_angle(frame);
    float sL = fabsf(L[i].speed) + (fabsf(L[i1].speed) - fabsf(L[i].speed)) * (q - (float)i);

    int j = -1;
    int jump_end = (i + 20 < n ? i + 20 : n) - 1;
    for (int k = i; k < jump_end && j < 0; k++)
        if (L[k].speed < 0 && L[k + 1].speed < 0) j = k;
    float tau = NO_JUMP_S;
    if (j >= 0 && v > 0) tau = (float)(j - i) * POINT_SPACING_S + len(point_pos(L[i]) - p) / v;

    float Fy = 0;
    for (const WheelContact &w : bike->wheel)
        if (w.contact.depth > 0) Fy += (float)w.contact.feedback.f1[1];
    float Gl = Fy / (G * bike->total_mass), gp = fmaxf(1, Gl - 1);
    if (!isfinite(gp)) gp = 1;
    float rho = PI_F / gp;
    float denom = G * gp * tanf(phi);
    float R0 = -v * v / denom;
    if (!(fabsf(R0) <= RADIUS_CAP_FT)) R0 = signbit(denom) ? RADIUS_CAP_FT : -RADIUS_CAP_FT;

    float frame_axes[9];
    autopilot_travel_frame(bike, frame_axes);
    if (const Bike *ahead = rider_ahead(bike))
        sL = autopilot_rider_ahead_test(bike, R0, frame_axes, v, sL, ahead);

    FVec X;
    float gain = 4;
    if (bike->gates_passed < 1) {
        X = line_at(L, n, q + 4);
    } else {
        FVec b = axis_of(frame_axes, 2), a0 = axis_of(frame_axes, 0);
        int m = 0, last = (i + 7 < n ? i + 7 : n) - 1;
        for (int k = i + 1; k <= last; k++) {
            FVec d = point_pos(L[k]) - p;
            d.y = 0;
            float db = dot(d, b);
            if (!(db < 0 && fabsf(dot(d, a0)) <= -db / 8)) break;
            m++;
        }
        float w = clampf((20 - (float)m) / 17, 0, 1);
        gain = 4 * w;
        rho *= w;
        if (tau >= 2) {
            X = line_at(L, n, q + (m > 4 && fabsf(phi) < PI_F / 8 ? 3 : 2));
        } else {
            float h = clampf(2 * (2 - tau), 0, 1);
            FVec Pi3 = point_pos(L[clampi(i + 3, 0, n - 1)]);
            FVec Pj3 = point_pos(L[clampi(j + 3, 0, n - 1)]), Pj = point_pos(L[j]);
            X = Pi3 + (Pj3 + p - Pj - Pi3) * h;
        }
    }
    float Xa[3];
    fv_store(Xa, X);
    float Rt = autopilot_line_offset(bike, Xa, R0, frame_axes);
    float theta = atan2f(-v * v / Rt, G * gp);

    float theta0 = theta;
    for (int k = i + 4; k >= i; k--) {
        const LinePoint &pt = L[clampi(k, 0, n - 1)];
        theta = ground_limit(frame, pt.x, pt.z, phi, theta);
    }
    FVec fw =
        body_pos(bike->body[BIKE_FRONT_WHEEL]) + body_vel(bike->body[BIKE_FRONT_WHEEL]) * 0.25f;
    theta = ground_limit(frame, fw.x, fw.z, phi, theta);
    if (theta != theta0) {
        sL = fminf(sL, sqrtf(tanf(fabsf(theta)) * gp * fabsf(Rt) * G));
        bike->lean_limit_tick = g_tick;
    }

    float u = len(fv(bike->wheel[BIKE_FRONT].contact.point_vel));
    float gamma = clampf((16 - u) / 16, 0, 1);
    if (v < 7.5f) {
        theta = 0, gamma = 1;
    } else if (v < 10) {
        float f = 0.4f * (v - 7.5f);
        theta *= f;
        gamma = 1 - (1 - gamma) * f;
    }
    if (tau < 3) {
        float f = clampf((3 - tau) / 2, 0, 1), lim = PI_F / 2 - f * 7 * PI_F / 16;
        gamma += (1 - gamma) * f;
        sL += (fmaxf(v, fabsf(L[i].speed) + 2) - sL) * f;
        theta = clampf(theta, -lim, lim);
        rho += (PI_F / 8 - rho) * clampf((3 - tau) / 3, 0, 1);
    }

    float e = (theta - phi) * gain;
    float limit = (phi >= 0 && e < 0) || (phi < 0 && e >= 0) ? 2 * rho : rho;
    e = clampf(e, -limit, limit);
    float wz = body_rates(frame).z;
    float c = clampf(e - wz, -0.125f, 0.125f);
    float s = 4 * (wz - e + c);
    float base = bike_steer_control(bike, bike_front_slip_angle(bike));
    if (bike->wheel[BIKE_FRONT].contact.depth > 0) {
        float lambda = clampf((4 - u) / 4, 0, 1);
        bike_set_steer(bike, clampf(base + (s - base) * lambda, -1, 1));
    } else {
        bike_set_steer(bike, clampf(base, -1, 1));
    }

    autopilot_speed_control(bike, v, sL);
    float t = gamma * bike->throttle, state = bike->throttle_state, next;
    if ((g_tick - bike->lean_limit_tick) * g_timestep >= 0.125) {
        next = fminf(fmaxf(t, state - 1.0f / 32), 1);
    } else {
        next = fminf(t, state + 1.0f / 32);
        if (t < 0) next = 0;
    }
    if (!isfinite(next)) next = 0; // a NaN kept here would hold the throttle shut all race
    bike->throttle_state = next;
    bike_set_throttle(bike, clampf(next, 0, 1));
}
