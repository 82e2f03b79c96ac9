// rider_pose.cpp -- the rider's skeleton posed by inverse kinematics (arms, legs, torso)
//
// The skeleton is posed in world coordinates each call; nothing persists between calls.
#include "bike/rider_pose.h"

#include "bike/bike.h"

#include <math.h>

static const double ARM_REACH_SHARE = 0.95; // a limb never straightens fully

// A unit vector perpendicular to a (a unit vector).
static PVec any_perpendicular(PVec a)
{
    PVec axis = fabs(a.x) < 0.6 ? pv(1, 0, 0) : pv(0, 1, 0);
    return pnorm(pcross(a, axis), pv(0, 0, 1));
}

// n(a x b), else n(a x c), else any perpendicular of a: a zero cross product never reaches a
// bone frame.
static PVec cross_dir(PVec a, PVec b, PVec c)
{
    PVec r = pnorm(pcross(a, b), pv(0, 0, 0));
    if (plen(r) > 0) return r;
    r = pnorm(pcross(a, c), pv(0, 0, 0));
    if (plen(r) > 0) return r;
    return any_perpendicular(pnorm(a, pv(1, 0, 0)));
}

static void set_bone(RiderPose *pose, int bone, PVec c0, PVec c1, PVec c2)
{
    float *r = pose->rotations + 9 * bone;
    pstore(c0, r), pstore(c1, r + 3), pstore(c2, r + 6);
}

static void set_pivot_position(RiderPose *pose, int bone, PVec p)
{
    pstore(p, pose->translations + 3 * bone);
}

PVec rider_pose_ik_joint(PVec root, double first, PVec target, double second, PVec pole,
                         PVec fallback_bend)
{
    PVec D = target - root;
    double d = plen(D);
    PVec u = pnorm(D, any_perpendicular(pnorm(fallback_bend, pv(0, 1, 0))));
    double lo = fabs(first - second), hi = ARM_REACH_SHARE * (first + second);
    if (lo < 1e-6) lo = 1e-6;
    if (!(d >= lo)) d = lo; // also a target at the root or a NaN reach
    if (d > hi) d = hi;
    double a = (first * first + d * d - second * second) / (2 * d);
    PVec p = pole - root;
    p = p - u * pdot(p, u);
    PVec fb = fallback_bend - u * pdot(fallback_bend, u);
    p = pnorm(p, pnorm(fb, any_perpendicular(u)));
    double h2 = first * first - a * a;
    return root + u * a + p * sqrt(h2 > 0 ? h2 : 0);
}

// Hands on the grips, elbows bent toward poles below and outside the shoulders.
static void upper_body(const BikeDef *d, const RiderPoseInput &in, RiderPose *pose)
{
    const PFrame &F = in.rider;
    PVec sh[2], grip[2];
    for (int s = 0; s < 2; s++) {
        sh[s] = pframe_point(F, pv(d->shoulder[s]));
        grip[s] = pframe_point(in.steer, pv(d->grip[s]));
    }
    PVec hip_c = (pv(d->hip[0]) + pv(d->hip[1])) * 0.5;
    PVec sh_c = (pv(d->shoulder[0]) + pv(d->shoulder[1])) * 0.5;
    PVec spine = pframe_vector(F, sh_c - hip_c);
    PVec g = grip[1] - grip[0];
    double h = sh[1].y - sh[0].y;
    const float *L = d->shoulder[0], *R = d->shoulder[1];
    PVec pole_l = pframe_point(F, pv(L[0] - 0.5, L[1] - (1.5 * fmax(0, h) + 1), L[2] + 2.0)) - g;
    PVec pole_r =
        pframe_point(
            F, pv(R[0] + 0.5, R[1] - (1.5 * fmax(0, -h) + 0.125 * in.throttle + 0.9), R[2] + 2.0)) +
        g;
    PVec down = F.axis[1] * -1;
    PVec el[2] = {rider_pose_ik_joint(sh[0], d->upper_arm, grip[0], d->forearm, pole_l, down),
                  rider_pose_ik_joint(sh[1], d->upper_arm, grip[1], d->forearm, pole_r, down)};
    for (int s = 0; s < 2; s++) {
        set_pivot_position(pose, s, el[s]);
        set_pivot_position(pose, 2 + s, sh[s]);
    }
    PVec x = F.axis[0], z = F.axis[2];
    PVec c0 = pnorm(sh[0] - el[0], x), c2 = cross_dir(c0, spine, z);
    set_bone(pose, 2, c0, pcross(c2, c0), c2);
    c0 = pnorm(el[0] - grip[0], x);
    PVec c1 = cross_dir(g * -1, c0, z);
    set_bone(pose, 0, c0, c1, pcross(c0, c1));
    c0 = pnorm(el[1] - sh[1], x), c2 = cross_dir(c0, spine, z);
    set_bone(pose, 3, c0, pcross(c2, c0), c2);
    c0 = pnorm(grip[1] - el[1], x);
    c1 = cross_dir(g, c0, z);
    set_bone(pose, 1, c0, c1, pcross(c0, c1));
}

// Feet on their places, knees bent forward and outward; a shin turns from the hips' line
// toward the leg's own plane by its foot weight.
static void lower_body(const BikeDef *d, const RiderPoseInput &in, RiderPose *pose)
{
    const PFrame &F = in.rider;
    PVec hip[2] = {pframe_point(F, pv(d->hip[0])), pframe_point(F, pv(d->hip[1]))};
    PVec H = hip[1] - hip[0];
    static const double SIDE[2] = {-0.5, 0.5};
    for (int s = 0; s < 2; s++) {
        PVec foot = pv(in.feet[s]);
        PVec pole = pframe_point(F, pv(d->hip[s][0] + SIDE[s], d->hip[s][1], d->hip[s][2] - 2.0));
        PVec knee = rider_pose_ik_joint(hip[s], d->thigh, foot, d->shin, pole, F.axis[2] * -1);
        set_pivot_position(pose, 6 + s, hip[s]);
        set_pivot_position(pose, 4 + s, knee);
        PVec c1 = pnorm(hip[s] - knee, F.axis[1]);
        PVec c2 = cross_dir(H, c1, F.axis[0]);
        set_bone(pose, 6 + s, pcross(c1, c2), c1, c2);
        c1 = pnorm(knee - foot, F.axis[1]);
        PVec N = pcross(hip[s] - knee, foot - knee);
        PVec side = pdot(N, N) >= 0.001 ? H + (N - H) * in.foot_weight[s] : H;
        c2 = cross_dir(side, c1, F.axis[0]);
        set_bone(pose, 4 + s, pcross(c1, c2), c1, c2);
    }
}

// The torso from the hips' centre along the spine.
static void torso(const BikeDef *d, const RiderPoseInput &in, RiderPose *pose)
{
    const PFrame &F = in.rider;
    PVec hip_c = (pv(d->hip[0]) + pv(d->hip[1])) * 0.5;
    PVec sh_c = (pv(d->shoulder[0]) + pv(d->shoulder[1])) * 0.5;
    set_pivot_position(pose, 8, pframe_point(F, hip_c));
    PVec c0 = F.axis[0], c1 = pnorm(pframe_vector(F, sh_c - hip_c), F.axis[1]);
    set_bone(pose, 8, c0, c1, pcross(c0, c1));
}

void rider_pose_build(const BikeDef *d, const RiderPoseInput &in, RiderPose *pose)
{
    for (int b = 0; b < RIDER_POSE_BONES; b++)
        for (int k = 0; k < 3; k++)
            pose->pivots[3 * b + k] = d->rest_skeleton ? d->rest_skeleton[b][k] : 0;
    upper_body(d, in, pose);
    lower_body(d, in, pose);
    torso(d, in, pose);
}
