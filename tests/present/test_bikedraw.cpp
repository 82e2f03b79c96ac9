// test_bikedraw.cpp -- the two-bone joint: reach limits, bend toward the pole, degenerate cases
#include "bike/rider_pose.h"

#include <gtest/gtest.h>

#include <math.h>

namespace
{

struct IkCase {
    const char *name;
    PVec target;
    PVec pole;
    double reach; // the distance root to target the joint is built for
};

// Upper arm 1.0, forearm 1.2 from the origin; the pole below.
TEST(IkJoint, LengthsKeptBentTowardThePoleAndAlwaysFinite)
{
    const double first = 1.0, second = 1.2;
    const PVec root = pv(0, 0, 0), down = pv(0, -1, 0);
    IkCase cases[] = {
        {"inside", pv(1.5, 0, 0), pv(0.5, -3, 0), 1.5},
        {"past 0.95", pv(5, 0, 0), pv(0.5, -3, 0), 0.95 * (first + second)},
        {"at the root", pv(0, 0, 0), pv(0.5, -3, 0), fabs(first - second)},
        {"under |first - second|", pv(0.05, 0, 0), pv(0.5, -3, 0), fabs(first - second)},
        {"pole along the reach", pv(1.5, 0, 0), pv(3, 0, 0), 1.5},
        {"NaN target", pv(NAN, 0, 0), pv(0.5, -3, 0), fabs(first - second)},
    };
    for (const IkCase &c : cases) {
        SCOPED_TRACE(c.name);
        PVec j = rider_pose_ik_joint(root, first, c.target, second, c.pole, down);
        ASSERT_TRUE(isfinite(j.x) && isfinite(j.y) && isfinite(j.z));
        EXPECT_NEAR(plen(j - root), first, 1e-9) << "upper bone keeps its length";
        // the far end of the second bone lies on the reach direction at the limited distance
        PVec dir = plen(c.target - root) > 1e-9 && isfinite(c.target.x)
                       ? pnorm(c.target - root, pv(1, 0, 0))
                       : pnorm(j - root, pv(1, 0, 0));
        if (plen(c.target - root) > 1e-9 && isfinite(c.target.x)) {
            PVec end = root + dir * c.reach;
            EXPECT_NEAR(plen(end - j), second, 1e-9) << "lower bone keeps its length";
            EXPECT_GT(plen(end - j) + plen(j - root) - c.reach, 1e-6) << "never straight";
        }
        if (c.name[0] == 'i' || (c.name[0] == 'p' && c.name[1] == 'a')) {
            EXPECT_LT(j.y, 0) << "bent toward the pole";
        }
    }
    // a pole along the reach bends along the fallback
    PVec j = rider_pose_ik_joint(root, first, pv(1.5, 0, 0), second, pv(3, 0, 0), down);
    EXPECT_LT(j.y, -0.1);
}

} // namespace
