// bike_step.cpp -- one tick of a bike: crash recovery, assists, rider springs, suspension
//
// Runs after the world step and sets up what the next world step applies: explicit forces,
// joint motors (fork, shock, brakes) and one-step joints in g_contact_group (rider springs,
// tethers, assist motors). The physics library only integrates. The player's dab and brake
// inputs may be overridden by the assists for one tick; they are restored before the step ends.
#include "bike/bike_dynamics.h"

#include "bike/contact_shapes.h"
#include "bike/contact_terrain.h"
#include "bike/fvec.h"
#include "bike/lap_progress.h"
#include "foundation/util.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <math.h>
#include <string.h>

static const float RIDER_SPRING_SCALE = 16.0f / 75; // per slug of rider mass
static const float RIDER_HARD_STOP = 2500;          // lbf/ft and lbf*s/ft beyond the travel
static const float TETHER_SPRING = 5000, TETHER_DAMPER = 500;
static const float MOTOR_REACH = 100;            // ft/s or rad/s a suspension motor never reaches
static const float FORK_AIR = 82.4616928100586f; // lbf of the air gap's spring at rest
static const float AIR_EXPONENT = 1.4f;
static const float SLOW_SPEED = 5;         // ft/s: mishap after the start, dab, back-up
static const float RIDER_STILL_SPEED = 2;  // ft/s: the crash timer holds while faster
static const float DAB_RATE = 8;           // dab blend gained per second
static const float RIGHTING_PUSH = 400;    // lbf at the head height
static const float RIGHTING_TILT = 0.707f; // the frame's up axis above 45 degrees
static const float GRAVITY = 32;

BikeStepHooks g_bike_step_hooks;

struct StepState {
    int reported_bad_state; // a non-finite body state has been logged
};

static StepState s_step; // for the whole run

static void zero_forces(Bike *bike)
{
    for (dBodyID body : bike->body)
        if (body) {
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
}

static int finite4(const dReal *v, int n)
{
    for (int k = 0; k < n; k++)
        if (!isfinite(v[k])) return 0;
    return 1;
}

// A body whose state is not finite must not feed forces or joints into the world.
static int bodies_finite(const Bike *bike)
{
    for (dBodyID body : bike->body) {
        if (!body) continue;
        if (!finite4(dBodyGetPosition(body), 3) || !finite4(dBodyGetQuaternion(body), 4) ||
            !finite4(dBodyGetLinearVel(body), 3) || !finite4(dBodyGetAngularVel(body), 3))
            return 0;
    }
    return 1;
}

// A soft one-step contact joint: pushes first along normal by depth with spring k, damper c.
static void soft_joint(dBodyID first, dBodyID second, FVec pos, FVec normal, float depth, float k,
                       float c)
{
    float h = (float)g_timestep;
    float erp = h * k / (h * k + c), cfm = 1 / (h * k + c);
    one_step_contact(first, second, pos, normal, depth, 0, 0, erp, cfm);
}

// A one-step motor turning the frame about the world's vertical.
static void yaw_motor(dBodyID frame, float velocity, float max_torque)
{
    dJointID m = dJointCreateAMotor(g_ode_world, g_contact_group);
    dJointAttach(m, frame, 0);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, 0, 1, 0);
    dJointSetAMotorParam(m, dParamVel, velocity);
    dJointSetAMotorParam(m, dParamFMax, max_torque);
}

// The rider's seat: the frame's body point at the rider's rest offset.
static FVec seat_offset(const Bike *bike)
{
    return fv(bike->def.rider_rest) - fv(bike->def.frame_pos);
}

static void reattach_rider(Bike *bike)
{
    dBodyID frame = bike->body[BIKE_FRAME], rider = bike->body[BIKE_RIDER];
    FVec seat = body_point(frame, seat_offset(bike));
    dBodySetPosition(rider, seat.x, seat.y, seat.z);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointAttach(bike->joint[BIKE_RIDER_HINGE], rider, frame);
}

// The rider's shape against one part's shape, contact joints.
static void rider_against_part(Bike *bike, int part)
{
    CollisionShape *own = bike->assets.shape[part], *rider = bike->assets.shape[BIKE_RIDER];
    if (!own || !bike->body[part]) return;
    BodyPose p1 = body_pose(bike->body[part]), p2 = body_pose(bike->body[BIKE_RIDER]);
    collide_shapes(own, bike->body[part], p1.pos, p1.rot, rider, bike->body[BIKE_RIDER], p2.pos,
                   p2.rot, CONTACT_MODE_JOINT);
}

// While the rider still tumbles his hands hold the bars (and, right after the crash, his hips
// the bike's front); he bounces off the frame and the fork. Once he lies still the timer runs.
static void crash_recovery(Bike *bike)
{
    const BikeDef *def = &bike->def;
    dBodyID rider = bike->body[BIKE_RIDER], fork = bike->body[BIKE_FORK_UPPER];
    if (len(body_vel(rider)) >= RIDER_STILL_SPEED) {
        float arm = 0.875f * (def->upper_arm + def->forearm);
        if (fork)
            for (int side = 0; side < 2; side++)
                bike_soft_tether(rider, def->shoulder[side], fork, def->grip[side], arm);
        if (fork && bike->crash_timer == BIKE_CRASH_TICKS) {
            const float hip[3] = {0, def->hip[BIKE_RIGHT][1], def->hip[BIKE_RIGHT][2]};
            const float bar[3] = {0, def->grip[BIKE_RIGHT][1], def->grip[BIKE_RIGHT][2] + 10};
            bike_soft_tether(rider, hip, fork, bar, 8);
        }
        if (bike->assets.shape[BIKE_RIDER]) {
            rider_against_part(bike, BIKE_FRAME);
            rider_against_part(bike, BIKE_FORK_UPPER);
        }
    } else {
        bike->crash_timer--;
    }
    if (bike->crash_timer < BIKE_CRASH_TICKS) bike_crash_tethers(bike);
    if (bike->crash_timer == 0) reattach_rider(bike);
}

static int throttle_or_clutch_shut(const Bike *bike)
{
    return bike->throttle == 0 || bike->clutch == 0;
}

// Auto dab near a stop, or walking the bike backwards while backing up.
static void dab_and_back_up(Bike *bike)
{
    dBodyID frame = bike->body[BIKE_FRAME];
    FVec v = body_vel(frame);
    float s2 = len2(v), max_dab = bike->handling.max_dab_speed;
    if (bike->back_up <= 0 || s2 >= SLOW_SPEED * SLOW_SPEED) {
        if (!(bike->assists & BIKE_ASSIST_AUTO_DAB) || s2 > max_dab * max_dab) return;
        if (!(throttle_or_clutch_shut(bike) || s2 < SLOW_SPEED * SLOW_SPEED ||
              fabsf(bike_lean_angle(frame)) > PI_F / 16))
            return;
        float want = clampf(1 - len(v) / max_dab, 0, 1);
        bike->dab = bike_crashed(bike) ? 0 : clampf(maxf(want, bike->dab), 0, 1);
        if (s2 < SLOW_SPEED * SLOW_SPEED && throttle_or_clutch_shut(bike) &&
            wheel_touching(&bike->wheel[BIKE_FRONT]) && wheel_touching(&bike->wheel[BIKE_REAR])) {
            bike->front_brake = bike->rear_brake = 1;
            const float still[3] = {0, 0, 0};
            bike_apply_horizontal_drag(frame, 1000, still);
        }
        return;
    }
    // One push a second; before the first whole second after the start only every fourth.
    float w = (1 - cosf((float)(g_tick % 128) * 2 * PI_F / 127)) / 2;
    int first_second = ((g_race_start_tick + 128) / 128) * 128;
    if (g_tick < first_second && (g_tick / 128) % 4 != 0) w = 0;
    bike->dab = bike_crashed(bike) ? 0 : 1;
    FVec back = body_axis(frame, 2) * (4 * w);
    const float ref[3] = {back.x, back.y, back.z};
    bike_apply_horizontal_drag(frame, 2000, ref);
    yaw_motor(frame, -bike->steer * w * PI_F / 2, 2000);
}

// Springs that hold the rider on the seat: fore-aft (shifted by lean input and dab) and vertical,
// each a one-step contact joint toward the rest point, hard beyond the rider's travel.
static void rider_coupling(Bike *bike)
{
    dBodyID frame = bike->body[BIKE_FRAME], rider = bike->body[BIKE_RIDER];
    float q = bike->def.rider_mass * RIDER_SPRING_SCALE;
    FVec U = body_axis(frame, 1), Z = body_axis(frame, 2);
    FVec P = body_pos(rider), d = body_point(frame, seat_offset(bike)) - P;
    float a = dot(d, Z), b = dot(d, U), dab = bike->dab;

    float e = a - clampf((0.5f + 0.5f * dab) * b - bike->lean, -0.75f, 0.75f);
    float k, c;
    if (a < -0.75f || a > 0.75f)
        k = c = RIDER_HARD_STOP;
    else
        k = fabsf(e) * 100 + bike->rider_forward_spring * 600, c = 0;
    if (k * q > 0) soft_joint(rider, frame, P, e < 0 ? -Z : Z, fabsf(e), k * q, c * q);

    float f = b + 0.125f - 0.5f * dab;
    if (b > 0.5f || b < -0.75f)
        k = c = RIDER_HARD_STOP;
    else
        k = bike->rider_vertical_spring * 400, c = bike->rider_vertical_damping * 100;
    if (k * q + c * q > 0) soft_joint(rider, frame, P, f < 0 ? -U : U, fabsf(f), k * q, c * q);

    dJointID hinge = bike->joint[BIKE_RIDER_HINGE];
    dJointSetHinge2Param(hinge, dParamSuspensionERP, 0);
    dJointSetHinge2Param(hinge, dParamSuspensionCFM,
                         1 / ((bike->rider_forward_damping * 30 + 5) * q));
}

// A suspension force through a motor: full force toward extension, or a brake on the motion.
static void suspension_motor(dJointID joint, int slider, float F)
{
    float vel = F >= 0 ? MOTOR_REACH : 0, fmax = fabsf(F);
    if (slider) {
        dJointSetSliderParam(joint, dParamVel, vel);
        dJointSetSliderParam(joint, dParamFMax, fmax);
    } else {
        dJointSetHingeParam(joint, dParamVel, vel);
        dJointSetHingeParam(joint, dParamFMax, fmax);
    }
}

static void fork_force(Bike *bike)
{
    dJointID slider = bike->joint[BIKE_FORK_SLIDER];
    float x = (float)dJointGetSliderPosition(slider),
          r = (float)dJointGetSliderPositionRate(slider);
    float T = bike->def.fork_travel, L = T + bike->fork_oil_level;
    float c = r < 0 ? bike->fork_compression : bike->fork_rebound;
    float air = FORK_AIR * (powf(L / (L - clampf(-x, 0, T)), AIR_EXPONENT) - 1);
    float F =
        (air + bike->fork_spring * (bike->fork_preload - x) - c * r) * clampf(-32 * x / T, 0, 1);
    suspension_motor(slider, 1, F);
}

static void shock_force(Bike *bike)
{
    dJointID hinge = bike->joint[BIKE_SWINGARM_PIVOT];
    float theta = (float)dJointGetHingeAngle(hinge), w = (float)dJointGetHingeAngleRate(hinge);
    float T = bike->def.swingarm_travel;
    float A = bike->def.shock_leverage_start, B = bike->def.shock_leverage_end;
    float fr = -theta / T, D = (B - A) * fr / T;
    float lever = A + D, stroke = A * fr + 0.5f * fr * D;
    float c = w < 0 ? bike->shock_compression : bike->shock_rebound;
    float F =
        (bike->shock_spring * (stroke + bike->shock_preload) * lever - c * w * lever * lever) *
        clampf(32 * fr, 0, 1);
    suspension_motor(hinge, 0, F);
}

// The speed's lean limit of the dab assist: steeper than the steering's below 15 ft/s.
static float dab_lean_limit(const Bike *bike, float s2)
{
    float limit = bike->handling.roll_limit_angle, max_dab = bike->handling.max_dab_speed;
    float m2 = max_dab * max_dab;
    if (s2 <= 0) return 0;
    if (s2 >= m2) return 2 * PI_F;
    if (s2 <= 225) {
        float u = clampf(s2 / m2, 0, 1);
        return limit * (1 - powf(1 - u, 32));
    }
    return limit + (2 * PI_F - limit) * clampf((s2 - 225) / (m2 - 225), 0, 1);
}

// The foot pivot: near a stop the rider turns the bike on his foot toward the robot line's
// target point. 1 when the step is over (the bike is turned and lifted), else 0.
static int dab_pivot(Bike *bike)
{
    dBodyID frame = bike->body[BIKE_FRAME];
    float target[3];
    if (!g_bike_step_hooks.target_point || !g_bike_step_hooks.target_point(bike, target)) return 0;
    FVec z = body_axis(frame, 2);
    float bx = z.x, bz = z.z, l2 = bx * bx + bz * bz;
    if (l2 <= 1.0f / 1024) return 0;
    float l1 = sqrtf(l2);
    bx /= l1, bz /= l1;
    FVec d = fv(target) - body_pos(frame);
    float o = d.x * bx + d.z * bz, l = d.x * bz - d.z * bx; // o > 0: the target is behind
    float rate = l >= 0 ? -PI_F / 2 : PI_F / 2, M = bike->total_mass * 320;
    if (o >= 0 || fabsf(l) >= -0.25f * o) {
        yaw_motor(frame, rate, M);
        for (const WheelContact &w : bike->wheel)
            if (w.contact.depth > 0) dBodyAddForce(w.body, 0, bike->total_mass * GRAVITY, 0);
        return 1;
    }
    yaw_motor(frame, rate, fabsf(l / (0.25f * o)) * M);
    return 0;
}

// Public functions.

void bike_soft_tether(dBodyID body1, const float point1[3], dBodyID body2, const float point2[3],
                      float slack)
{
    FVec P1 = body_point(body1, fv(point1)), P2 = body_point(body2, fv(point2));
    FVec d = P2 - P1;
    if (len2(d) <= slack * slack) return;
    // The gap vector itself is the normal: the row grows with the gap, so a point far from its
    // mate is pulled back harder than the spring alone would.
    soft_joint(body1, body2, P1, d, len(d) - slack, TETHER_SPRING, TETHER_DAMPER);
}

void bike_crash_tethers(Bike *bike)
{
    if (bike->crash_timer >= BIKE_CRASH_TICKS) return;
    dBodyID frame = bike->body[BIKE_FRAME], rider = bike->body[BIKE_RIDER];
    float s = 5 * clampf((bike->crash_timer - 128) / 384.0f, 0, 1);
    FVec o = seat_offset(bike);
    // Three far-apart point pairs pull position and orientation back onto the seat.
    static const FVec arms[3] = {{0, 0, 0}, {-5, 10, 0}, {5, 10, 0}};
    for (FVec arm : arms) {
        const float p1[3] = {o.x + arm.x, o.y + arm.y, o.z + arm.z};
        const float p2[3] = {arm.x, arm.y, arm.z};
        bike_soft_tether(frame, p1, rider, p2, s);
    }
    if (bike->crash_timer > 319) return;
    // Swing the leg on the high side back over the bike.
    int side = bike_lean_angle(frame) < 0 ? BIKE_LEFT : BIKE_RIGHT;
    const float *peg = bike->def.peg[side];
    FVec target = body_point(frame, {peg[0], peg[1] + 3, peg[2] + 1});
    BikeFoot *foot = &bike->feet[side];
    FVec d = (target - fv(foot->pos)) * 32;
    float l = len(d);
    if (l == 0) return;
    if (l > 1) d = d / l;
    fv_store(foot->vel, d * 4);
}

void bike_joint_feedback_correction(Bike *bike)
{
    if (g_tick <= 1 || bike_crashed(bike)) return;
    dBodyID frame = bike->body[BIKE_FRAME];
    const dReal *o = dBodyGetPosition(frame);
    double F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    for (int j = 0; j < BIKE_JOINT_COUNT; j++) {
        dBodyID b1 = dJointGetBody(bike->joint[j], 0), b2 = dJointGetBody(bike->joint[j], 1);
        if (!b1 || !b2) return;
        const dJointFeedback *fb = &bike->feedback[j];
        const dReal *x1 = dBodyGetPosition(b1), *x2 = dBodyGetPosition(b2);
        double p1[3], p2[3];
        for (int k = 0; k < 3; k++)
            p1[k] = x1[k] - o[k], p2[k] = x2[k] - o[k];
        for (int k = 0; k < 3; k++) {
            int u = (k + 1) % 3, v = (k + 2) % 3;
            F[k] += fb->f1[k] + fb->f2[k];
            T[k] += fb->t1[k] + (p1[u] * fb->f1[v] - p1[v] * fb->f1[u]) + fb->t2[k] +
                    (p2[u] * fb->f2[v] - p2[v] * fb->f2[u]);
        }
    }
    dBodyAddForce(frame, -F[0], -F[1], -F[2]);
    dBodyAddTorque(frame, -T[0], -T[1], -T[2]);
}

// In the order of the dab steps: reach, speed, blend, pivot, righting push.
void bike_dab_step(Bike *bike)
{
    float h = (float)g_timestep;
    if (bike_crashed(bike)) {
        bike->dab_blend = minf(bike->dab_blend + DAB_RATE * h, 1);
        return;
    }
    if (bike->dab == 0) return;
    dBodyID frame = bike->body[BIKE_FRAME];
    if (!wheel_touching(&bike->wheel[BIKE_FRONT])) {
        float point[3], normal[3], depth;
        FVec r = body_pos(bike->body[BIKE_RIDER]);
        const float centre[3] = {r.x, r.y, r.z};
        if (!collide_sphere_terrain(g_terrain, centre, bike->def.rider_rest[1] + 1, point, normal,
                                    &depth))
            return;
    }
    float s2 = len2(body_vel(frame)), max_dab = bike->handling.max_dab_speed;
    if (s2 > max_dab * max_dab) return;
    float lean = bike_lean_angle(frame), w = fabsf(lean);
    if (s2 > 15 * 15 && !(wheel_touching(&bike->wheel[BIKE_FRONT]) &&
                          wheel_touching(&bike->wheel[BIKE_REAR]) && w >= 0.5890486f))
        return;
    bike->dab_blend = minf(bike->dab_blend + DAB_RATE * h, 1);
    if ((bike->assists & BIKE_ASSIST_ARCADE) || bike->bump_timer > 0) return;

    if (s2 < SLOW_SPEED * SLOW_SPEED && w > PI_F / 8 && w < 1.0995574f && g_checkpoint_count > 0 &&
        bike->gates_passed >= 1 && !bike->finished && !laptime_update_finished(bike) &&
        (bike->assists & BIKE_ASSIST_AUTO_DAB) && bike->back_up <= 0.125f) {
        if (dab_pivot(bike)) return;
    }

    FVec omega;
    dVector3 wb;
    const dReal *wa = dBodyGetAngularVel(frame);
    dBodyVectorFromWorld(frame, wa[0], wa[1], wa[2], wb);
    omega = to_fvec(wb);
    float roll = omega.z;
    float F = lean >= 0 ? -PI_F / 8 : PI_F / 8;
    if (w < PI_F / 16) F *= w * 16 / PI_F;
    float g = 0;
    if (F > 0 && roll < F) g = -RIGHTING_PUSH;
    if (F < 0 && roll > F) g = RIGHTING_PUSH;
    if (w < PI_F / 32) g *= w * 32 / PI_F;
    if (bike->back_up < 0.125f) {
        float Lm = dab_lean_limit(bike, s2) * 1.25f;
        float s = F >= 0 ? -bike->steer : bike->steer;
        float J = clampf(2 * (s - 0.5f), 0, 1), K = clampf((w - Lm) / 0.25f, 0, 1);
        g *= K + J * (1 - K);
    }
    if (g == 0) return;
    if (body_axis(frame, 1).y >= RIGHTING_TILT) {
        dBodyAddForceAtRelPos(frame, 0, fabsf(g) / 8, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, g, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, fabsf(g), 0, 0, 4, 0);
    }
}

// In the order of the step: slow mishap, remote bikes, bump timer, impact test, crash
// recovery, assists, rider springs, fork, shock, steering and drivetrain, restore, feet.
void bike_step(Bike *bike, int simulate)
{
    float h = (float)g_timestep;
    dBodyID frame = bike->body[BIKE_FRAME], rider = bike->body[BIKE_RIDER];
    if (bike->mishap == 0 && (float)g_race_start_tick * h + 2 < (float)g_tick * h &&
        len(body_vel(frame)) < SLOW_SPEED)
        bike->mishap = 1;
    if (!simulate) {
        zero_forces(bike);
        return;
    }
    if (!bodies_finite(bike)) {
        if (!s_step.reported_bad_state) {
            vokl_log("bike in slot %d: body state is not finite; its forces are skipped\n",
                     bike->slot);
            s_step.reported_bad_state = 1;
        }
        zero_forces(bike);
        return;
    }
    bike->bump_timer = bike->bump_timer > 1 ? bike->bump_timer - 1 : 0;
    bike_impact_crash_test(bike);
    if (bike_crashed(bike)) crash_recovery(bike);

    float saved_dab = bike->dab, saved_front = bike->front_brake, saved_rear = bike->rear_brake;
    dab_and_back_up(bike);
    rider_coupling(bike);
    fork_force(bike);
    shock_force(bike);
    if (!bike_crashed(bike)) bike_steering_step(bike);
    bike_drivetrain_step(bike);
    bike_steering_damper(bike, bike->handling.steering_damping);
    bike_joint_feedback_correction(bike);
    bike_dab_step(bike);
    bike->dab = saved_dab, bike->front_brake = saved_front, bike->rear_brake = saved_rear;

    bike_crashed_feet_step(bike);
    fv_store(bike->rider_vel_history[g_tick & 3], body_vel(rider));
}
