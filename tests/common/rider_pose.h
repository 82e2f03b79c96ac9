// rider_pose.h -- the rider posed on a bike at rest by the game's own pose (hands on the grips,
// feet on the pegs), for tests and benchmarks that draw a rider without the drawing code
#pragma once

#include "bike/bike.h"
#include "bike/rider_pose.h"
#include "foundation/vec3.h"

#include <math.h>
#include <string.h>

namespace vltest
{

typedef Vec3<float> Vec;

inline Vec norm(Vec a)
{
    return a * (1 / sqrtf(pdot(a, a)));
}

// The 9-bone pose (pivots, translations, column-major rotations) of the rider at the bike's
// rest pose: bodies unturned at their rest positions, hands on the grips, feet on the pegs,
// throttle shut.
inline void rider_rest_pose(const BikeDef *d, float piv[27], float tr[27], float rot[81])
{
    const PFrame unturned = {pv(0, 0, 0), {pv(1, 0, 0), pv(0, 1, 0), pv(0, 0, 1)}};
    RiderPoseInput in;
    in.rider = in.steer = unturned;
    in.rider.pos = pv(d->rider_rest);
    in.steer.pos = pv(d->fork_upper_pos);
    for (int s = 0; s < 2; s++) {
        for (int k = 0; k < 3; k++)
            in.feet[s][k] = d->frame_pos[k] + d->peg[s][k];
        in.foot_weight[s] = 0; // the shins turn about the hips' line
    }
    in.throttle = 0;
    RiderPose pose;
    rider_pose_build(d, in, &pose);
    memcpy(piv, pose.pivots, sizeof pose.pivots);
    memcpy(tr, pose.translations, sizeof pose.translations);
    memcpy(rot, pose.rotations, sizeof pose.rotations);
}

} // namespace vltest
