// shapes_test.cpp -- the generated collision shapes placed on the shared bike geometry: nothing
// drags at full compression, a fallen bike rests on its bar ends and pegs, a lean clears the
// rider, the rider does not overlap his own bike, and the raised start gate holds a front tyre
#include "tests/gamedata/gamedata_fixture.h"

#include "bike/shape.h"

#include <math.h>

#include <vector>

namespace
{

// Rest positions of the bodies in the bike's frame (the geometry every bike shares), feet.
const float FRAME[3] = {0, 1.98f, 3.6f}, FORK_UPPER[3] = {0, 2.9f, 2.16f},
            FORK_LOWER[3] = {0, 1.77f, 1.59f}, SWINGARM[3] = {0, 1.34f, 4.99f},
            RIDER[3] = {0, 4.5f, 4.12f}, PIVOT[3] = {0, 1.58f, 4.17f};
const float FRONT_AXLE[3] = {0, 1.09f, 1.11f}, REAR_AXLE[3] = {0, 1.04f, 6.0f};
const float FRONT_RING = 0.8333f, REAR_RING = 0.75f, TUBE = 0.3333f;
const float FORK_TRAVEL = 1.0f, SWINGARM_TRAVEL = 0.55f;

struct Ball {
    float p[3], r;
    const char *part;
};

// A body's shape in bike coordinates, moved by an optional fork compression or swingarm
// rotation (both follow the joints: the slider along the steering axis, the hinge about x).
std::vector<Ball> place(const char *name, const float body[3], float fork = 0, float swing = 0)
{
    std::vector<Ball> out;
    const CollisionShape *s = shape_file_load(name);
    if (!s) return out;
    float axis[3] = {FORK_UPPER[0] - FORK_LOWER[0], FORK_UPPER[1] - FORK_LOWER[1],
                     FORK_UPPER[2] - FORK_LOWER[2]};
    float len = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (int i = 0; i < s->sphere_count; i++) {
        const ShapeSphere &sp = s->spheres[i];
        Ball b = {{sp.centre[0] + body[0], sp.centre[1] + body[1], sp.centre[2] + body[2]},
                  sp.radius,
                  name};
        for (int k = 0; k < 3; k++)
            b.p[k] += axis[k] / len * fork;
        if (swing != 0) {
            float y = b.p[1] - PIVOT[1], z = b.p[2] - PIVOT[2];
            b.p[1] = PIVOT[1] + y * cosf(swing) - z * sinf(swing);
            b.p[2] = PIVOT[2] + y * sinf(swing) + z * cosf(swing);
        }
        out.push_back(b);
    }
    return out;
}

void append(std::vector<Ball> *all, const std::vector<Ball> &more)
{
    all->insert(all->end(), more.begin(), more.end());
}

} // namespace

class Shapes : public GameData
{
};

TEST_F(Shapes, FullyCompressedBikeDoesNotDrag)
{
    // both axles at full travel, then the ground under both tyres
    float axis[3] = {0, FORK_UPPER[1] - FORK_LOWER[1], FORK_UPPER[2] - FORK_LOWER[2]};
    float len = sqrtf(axis[1] * axis[1] + axis[2] * axis[2]);
    float front[2] = {FRONT_AXLE[1] + axis[1] / len * FORK_TRAVEL,
                      FRONT_AXLE[2] + axis[2] / len * FORK_TRAVEL};
    float ry = REAR_AXLE[1] - PIVOT[1], rz = REAR_AXLE[2] - PIVOT[2], a = -SWINGARM_TRAVEL;
    float rear[2] = {PIVOT[1] + ry * cosf(a) - rz * sinf(a),
                     PIVOT[2] + ry * sinf(a) + rz * cosf(a)};
    float gf = front[0] - (FRONT_RING + TUBE), gr = rear[0] - (REAR_RING + TUBE);
    ASSERT_LT(rear[0], REAR_AXLE[1] + 1.1f); // the arm did swing up
    std::vector<Ball> parts;
    append(&parts, place("@generic_frame.shp", FRAME));
    append(&parts, place("@generic_fork_upper.shp", FORK_UPPER));
    append(&parts, place("@generic_fork_lower.shp", FORK_LOWER, FORK_TRAVEL));
    append(&parts, place("@generic_swingarm.shp", SWINGARM, 0, a));
    ASSERT_GT(parts.size(), 10u);
    for (const Ball &b : parts) {
        float ground = gf + (gr - gf) * (b.p[2] - front[1]) / (rear[1] - front[1]);
        EXPECT_GT(b.p[1] - b.r - ground, 0.1f) << b.part << " at z " << b.p[2];
    }
}

// Height above flat ground of a bike point when the bike leans left by `lean` radians on its
// tyres (the tube circles under both axles touch the ground).
static float height_leaning(const float p[3], float lean)
{
    float t = (p[2] - FRONT_AXLE[2]) / (REAR_AXLE[2] - FRONT_AXLE[2]);
    float tube_centre = FRONT_AXLE[1] - FRONT_RING +
                        t * ((REAR_AXLE[1] - REAR_RING) - (FRONT_AXLE[1] - FRONT_RING));
    return p[0] * sinf(lean) + (p[1] - tube_centre) * cosf(lean) + TUBE;
}

TEST_F(Shapes, LeaningClearsEveryPartAndTheRider)
{
    std::vector<Ball> all;
    append(&all, place("@generic_frame.shp", FRAME));
    append(&all, place("@generic_fork_upper.shp", FORK_UPPER));
    append(&all, place("@generic_fork_lower.shp", FORK_LOWER));
    append(&all, place("@generic_swingarm.shp", SWINGARM));
    append(&all, place("@generic_rider.shp", RIDER));
    const float leans[] = {0.5f, 0.8f, 1.05f}; // radians: about 29, 46 and 60 degrees
    for (float lean : leans)
        for (const Ball &b : all)
            EXPECT_GT(height_leaning(b.p, lean) - b.r, 0.05f) << b.part << " lean " << lean;
    // the helmet stays well up at a hard lean
    std::vector<Ball> rider = place("@generic_rider.shp", RIDER);
    ASSERT_FALSE(rider.empty());
    float top = -1e9f;
    for (const Ball &b : rider)
        top = fmaxf(top, height_leaning(b.p, 1.05f) - b.r);
    EXPECT_GT(top, 2.0f);
}

TEST_F(Shapes, FallenBikeRestsOnBarEndsAndPegs)
{
    struct {
        const char *name;
        const float *body;
    } parts[] = {{"@generic_frame.shp", FRAME},
                 {"@generic_fork_upper.shp", FORK_UPPER},
                 {"@generic_fork_lower.shp", FORK_LOWER},
                 {"@generic_swingarm.shp", SWINGARM}};
    // lying on its left side: what sticks out furthest to -x touches first
    float bar = 0, peg = 0, rest = 0;
    for (const auto &part : parts)
        for (const Ball &b : place(part.name, part.body)) {
            float out = -b.p[0] + b.r;
            bool is_bar = strstr(part.name, "fork_upper") && b.p[1] > 3.9f;
            bool is_peg = strstr(part.name, "frame") && b.p[1] < 1.6f && b.p[0] < -0.3f;
            float &slot = is_bar ? bar : is_peg ? peg : rest;
            slot = fmaxf(slot, out);
        }
    EXPECT_GT(bar, peg);
    EXPECT_GT(peg, rest) << "the engine or another part would carry the bike, not the peg";
    EXPECT_GT(peg, TUBE + 0.2f); // clear of the tyres' width
    // the rider reaches out as far as the pegs, so he too takes the ground
    float rider = 0;
    for (const Ball &b : place("@generic_rider.shp", RIDER))
        rider = fmaxf(rider, -b.p[0] + b.r);
    EXPECT_GT(rider, peg);
}

TEST_F(Shapes, RiderDoesNotOverlapHisBike)
{
    std::vector<Ball> bike;
    append(&bike, place("@generic_frame.shp", FRAME));
    append(&bike, place("@generic_fork_upper.shp", FORK_UPPER));
    std::vector<Ball> rider = place("@generic_rider.shp", RIDER);
    ASSERT_FALSE(rider.empty());
    for (const Ball &r : rider)
        for (const Ball &b : bike) {
            float d = sqrtf((r.p[0] - b.p[0]) * (r.p[0] - b.p[0]) +
                            (r.p[1] - b.p[1]) * (r.p[1] - b.p[1]) +
                            (r.p[2] - b.p[2]) * (r.p[2] - b.p[2]));
            EXPECT_GT(d, r.r + b.r) << b.part << " at y " << b.p[1];
        }
}

TEST_F(Shapes, RaisedGateHoldsTheFrontTyreAndDropsPastIt)
{
    const CollisionShape *gate = shape_file_load("@startgate.shp");
    ASSERT_TRUE(gate);
    // a row-0 bike stands 10/16 ft behind the gate point, the gate's hinge 3 ft ahead of it;
    // in the gate's frame the front axle is then here:
    float axle_z = 3 + 0.625f + FRONT_AXLE[2], axle_y = FRONT_AXLE[1];
    float outer = FRONT_RING + TUBE;
    float nearest_raised = 1e9f, nearest_sweep = 1e9f;
    for (int step = 0; step <= 32; step++) {
        float v = step / 32.0f, a = v * 0.5890486f; // the gate's raise, 1 = up
        for (int i = 0; i < gate->sphere_count; i++) {
            const ShapeSphere &s = gate->spheres[i];
            float y = s.centre[1] * cosf(a) + s.centre[2] * sinf(a);
            float z = -s.centre[1] * sinf(a) + s.centre[2] * cosf(a);
            float d =
                sqrtf((y - axle_y) * (y - axle_y) + (z - axle_z) * (z - axle_z)) - s.radius - outer;
            nearest_sweep = fminf(nearest_sweep, d);
            if (step == 32) nearest_raised = fminf(nearest_raised, d);
        }
    }
    EXPECT_GT(nearest_sweep, 0.0f) << "the falling gate would strike a waiting tyre";
    EXPECT_LT(nearest_raised, 1.2f) << "a bike could roll too far before the raised gate holds it";
}
