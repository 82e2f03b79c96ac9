// rider_pose.h -- the rider's skeleton posed by inverse kinematics: hands on the grips, feet on
// their places, the torso along the spine
//
// One pose for everything that draws a rider: the bike drawing poses each riding rider with it
// every frame, and the tests and benchmarks that draw a rider at rest pose him with the same
// code. Nothing here touches the physics. Every pose is finite: degenerate reaches, cross
// products and poles fall back to the rider frame's own axes.
#pragma once

#include "foundation/vec3.h"

struct BikeDef;

enum { RIDER_POSE_BONES = 9 }; // 0/1 forearms, 2/3 upper arms, 4/5 shins, 6/7 thighs, 8 torso

// A skeleton pose: per bone the pivot's world position and a column-major rotation.
struct RiderPose {
    float pivots[RIDER_POSE_BONES * 3]; // rest pivots of the bike definition's skeleton
    float translations[RIDER_POSE_BONES * 3];
    float rotations[RIDER_POSE_BONES * 9];
};

// What a pose is made from, in world coordinates (ft).
struct RiderPoseInput {
    PFrame rider;         // the rider body's frame as drawn
    PFrame steer;         // the upper fork's frame (the grips ride on it)
    float feet[2][3];     // left and right foot positions
    float foot_weight[2]; // 0..1: how far each shin turns from the hips' line to the leg's plane
    float throttle;       // 0..1: an open throttle drops the right elbow a little
};

// Poses every bone of the rider of d: pivots from d's rest skeleton (0 without one), then arms,
// legs and torso. Always fills the whole pose.
void rider_pose_build(const BikeDef *d, const RiderPoseInput &in, RiderPose *pose);

// The joint of a two-bone limb from root to target bent toward the pole: the reach is held
// within [|first - second|, 0.95 (first + second)], and a pole along the reach (or a target
// at the root) bends along fallback_bend. Always finite.
PVec rider_pose_ik_joint(PVec root, double first, PVec target, double second, PVec pole,
                         PVec fallback_bend);
