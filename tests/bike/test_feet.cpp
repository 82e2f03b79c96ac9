// test_feet.cpp -- rider feet: pegs, dabbing, crash blends and the crashed-foot particles
#include "bike/bike.h"
#include "world/terrain/terrain.h"

#include "bike_test_world.h"

#include <gtest/gtest.h>

#include <math.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace
{

const float GROUND = 2; // height of the flat test field, ft
const float H = 1.0f / 128;

// A frame and a rider body at their rest positions over a flat field at GROUND.
class BikeFeet : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        use_field(new bikefx::TestField(2, 10, [](float, float) { return GROUND; }));
        bike.reset(new Bike{});
        bike->def = *bikedef_find("crf450(2011)");
        const BikeDef &d = bike->def;
        frame = bike->body[BIKE_FRAME] = dBodyCreate(g_ode_world);
        rider = bike->body[BIKE_RIDER] = dBodyCreate(g_ode_world);
        dBodySetPosition(frame, d.frame_pos[0], d.frame_pos[1], d.frame_pos[2]);
        dBodySetPosition(rider, d.rider_rest[0], d.rider_rest[1], d.rider_rest[2]);
        bike_init_settings(bike.get());
    }
    // Frame and rider rolled together about the frame's z axis (positive leans left).
    void roll(double angle)
    {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, angle);
        dBodySetRotation(frame, r);
        dBodySetRotation(rider, r);
    }
    void world_hip(int side, float out[3])
    {
        dVector3 p;
        const float *h = bike->def.hip[side];
        dBodyGetRelPointPos(rider, h[0], h[1], h[2], p);
        for (int i = 0; i < 3; i++)
            out[i] = (float)p[i];
    }
    void feet(float left[3], float &wl, float right[3], float &wr)
    {
        bike_feet_positions(bike.get(), left, &wl, right, &wr);
    }

    dBodyID frame = nullptr, rider = nullptr;
    std::unique_ptr<Bike> bike;
};

#define EXPECT_VEC_NEAR(a, x, y, z, tol)                                                           \
    do {                                                                                           \
        EXPECT_NEAR((a)[0], (x), (tol));                                                           \
        EXPECT_NEAR((a)[1], (y), (tol));                                                           \
        EXPECT_NEAR((a)[2], (z), (tol));                                                           \
    } while (0)

TEST_F(BikeFeet, RidingFeetSitOnThePegs)
{
    float l[3], r[3], wl = -1, wr = -1;
    feet(l, wl, r, wr);
    // Frame at (0, 1.98, 3.6), pegs at (-+0.6, -0.557, 0.584).
    EXPECT_VEC_NEAR(l, -0.6f, 1.423f, 4.184f, 1e-5);
    EXPECT_VEC_NEAR(r, 0.6f, 1.423f, 4.184f, 1e-5);
    EXPECT_EQ(wl, 0);
    EXPECT_EQ(wr, 0);

    // Turned a quarter to the left (facing -x): (x, y, z) in the frame goes to (z, y, -x).
    dMatrix3 q;
    dRFromAxisAndAngle(q, 0, 1, 0, M_PI / 2);
    dBodySetRotation(frame, q);
    bike_feet_positions(bike.get(), l, nullptr, r, nullptr);
    EXPECT_VEC_NEAR(l, 0.584f, 1.423f, 3.6f + 0.6f, 1e-5);
    EXPECT_VEC_NEAR(r, 0.584f, 1.423f, 3.6f - 0.6f, 1e-5);
}

TEST_F(BikeFeet, DabUprightPutsBothFeetOutsideTheHips)
{
    bike->dab_blend = 1;
    float l[3], r[3], wl, wr, hl[3], hr[3];
    world_hip(BIKE_LEFT, hl);
    world_hip(BIKE_RIGHT, hr);
    feet(l, wl, r, wr);
    float half = (hr[0] - hl[0]) / 2;
    EXPECT_VEC_NEAR(l, hl[0] - half, GROUND + 0.125f, hl[2], 1e-5);
    EXPECT_VEC_NEAR(r, hr[0] + half, GROUND + 0.125f, hr[2], 1e-5);
    EXPECT_EQ(wl, 1);
    EXPECT_EQ(wr, 1);
}

TEST_F(BikeFeet, DabWhileLeaningLowersOnlyThatSide)
{
    struct Case {
        double lean;
        int down; // side that comes to the ground
    } cases[] = {{0.3, BIKE_LEFT}, {-0.3, BIKE_RIGHT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lean);
        roll(c.lean);
        bike->dab_blend = 1;
        float f[2][3], w[2];
        feet(f[BIKE_LEFT], w[BIKE_LEFT], f[BIKE_RIGHT], w[BIKE_RIGHT]);
        int up = 1 - c.down;
        EXPECT_EQ(w[c.down], 1);
        EXPECT_EQ(w[up], 0);
        EXPECT_NEAR(f[c.down][1], GROUND + 0.125f, 1e-5);
        // The other foot stays on its peg.
        dVector3 peg;
        const float *p = bike->def.peg[up];
        dBodyGetRelPointPos(frame, p[0], p[1], p[2], peg);
        EXPECT_VEC_NEAR(f[up], peg[0], peg[1], peg[2], 1e-5);
    }
}

TEST_F(BikeFeet, DabReachesAheadWhenFastAndLeaning)
{
    roll(0.3);
    bike->dab_blend = 1;
    float l[3], r[3], wl, wr, hl[3], hr[3];
    world_hip(BIKE_LEFT, hl);
    world_hip(BIKE_RIGHT, hr);
    float lean = 0.3f, l4 = lean * 4 / (float)M_PI;
    float still_z = hl[2] + (hr[2] - hl[2]) * (0.5f * l4 - 0.5f);
    // Still: slightly behind the hip line (-0.25 x l x 2.5 ahead); at 15 ft/s: 2.5 l ahead.
    feet(l, wl, r, wr);
    EXPECT_NEAR(l[2], still_z + 0.25f * l4 * 2.5f, 1e-4);
    dBodySetLinearVel(frame, 0, 0, -20);
    feet(l, wl, r, wr);
    EXPECT_NEAR(l[2], still_z - l4 * 2.5f, 1e-4);
    EXPECT_NEAR(l[1], GROUND + 0.125f, 1e-5);
}

TEST_F(BikeFeet, PartialDabBlendsFromThePeg)
{
    bike->dab_blend = 0.5f; // k = 0.5: weight 1 - 1 x 0.5
    float l[3], r[3], wl, wr, hl[3], hr[3];
    world_hip(BIKE_LEFT, hl);
    world_hip(BIKE_RIGHT, hr);
    feet(l, wl, r, wr);
    EXPECT_EQ(wl, 0.5f);
    EXPECT_EQ(wr, 0.5f);
    float half = (hr[0] - hl[0]) / 2;
    EXPECT_VEC_NEAR(l, (-0.6f + hl[0] - half) / 2, (1.423f + GROUND + 0.125f) / 2,
                    (4.184f + hl[2]) / 2, 1e-5);
}

TEST_F(BikeFeet, CrashedFeetFollowTheParticlesThenReturn)
{
    const float pl[3] = {-3, 2.5f, 7}, pr[3] = {4, 2.25f, 1};
    for (int i = 0; i < 3; i++) {
        bike->feet[BIKE_LEFT].pos[i] = pl[i];
        bike->feet[BIKE_RIGHT].pos[i] = pr[i];
    }
    bike->dab_blend = 1; // no dab while the crash is fresh
    float l[3], r[3], wl, wr;
    bike->crash_timer = 512;
    feet(l, wl, r, wr);
    EXPECT_VEC_NEAR(l, pl[0], pl[1], pl[2], 0);
    EXPECT_VEC_NEAR(r, pr[0], pr[1], pr[2], 0);
    EXPECT_EQ(wl, 1);
    EXPECT_EQ(wr, 1);

    // At 96 halfway back to the pegs, spread by 0.25, raised 1.75 and moved back 1.
    bike->dab_blend = 0;
    bike->crash_timer = 96;
    feet(l, wl, r, wr);
    EXPECT_VEC_NEAR(l, (pl[0] - 0.85f) / 2, (pl[1] + 1.423f + 1.75f) / 2, (pl[2] + 5.184f) / 2,
                    1e-5);
    EXPECT_VEC_NEAR(r, (pr[0] + 0.85f) / 2, (pr[1] + 1.423f + 1.75f) / 2, (pr[2] + 5.184f) / 2,
                    1e-5);
    EXPECT_EQ(wl, 1);

    // By 64 all but 1/128 of the way back to the pegs, raised 1.75 and moved back 2/3.
    bike->crash_timer = 64;
    feet(l, wl, r, wr);
    const float peg[3] = {-0.6f, 1.423f + 1.75f, 4.184f + 2.0f / 3};
    EXPECT_VEC_NEAR(l, peg[0] + (pl[0] - peg[0]) / 128, peg[1] + (pl[1] - peg[1]) / 128,
                    peg[2] + (pl[2] - peg[2]) / 128, 1e-5);
}

TEST_F(BikeFeet, ParticleStep)
{
    bike->crash_timer = 300;
    float hl[3];
    world_hip(BIKE_LEFT, hl);
    struct Case {
        const char *what;
        float pos[3], vel[3];
        float expected_pos[3], expected_vel[3];
    } cases[] = {
        {"below the ground: put on it, stopped",
         {hl[0], 1, hl[2]},
         {0, -3, 0},
         {hl[0], GROUND + 0.25f, hl[2]},
         {0, 0, 0}},
        {"in the air: falls and drags",
         {hl[0], 2.6f, hl[2]},
         {0, 0, 0},
         {hl[0], 2.6f, hl[2]},
         {0, -0.25f * 0.9375f, 0}},
        {"moving sideways",
         {hl[0], 2.6f, hl[2]},
         {-1.28f, 0, 0},
         {hl[0] - 0.01f, 2.6f, hl[2]},
         {-1.2f, -0.25f * 0.9375f, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BikeFoot &f = bike->feet[BIKE_LEFT];
        for (int i = 0; i < 3; i++) {
            f.pos[i] = c.pos[i];
            f.vel[i] = c.vel[i];
        }
        bike_crashed_feet_step(bike.get());
        EXPECT_VEC_NEAR(f.pos, c.expected_pos[0], c.expected_pos[1], c.expected_pos[2], 1e-5);
        EXPECT_VEC_NEAR(f.vel, c.expected_vel[0], c.expected_vel[1], c.expected_vel[2], 1e-5);
    }
}

TEST_F(BikeFeet, ParticlesStayWithinLegReach)
{
    std::fill(field->heights.begin(), field->heights.end(), 0.0f); // ground well below the reach
    field->t->min_height = field->t->max_height = 0;
    bike->crash_timer = 300;
    dBodySetLinearVel(rider, 2, 0, 0);
    BikeFoot &f = bike->feet[BIKE_LEFT];
    float hl[3];
    world_hip(BIKE_LEFT, hl);
    // 5 ft out and down from the hip, moving further out.
    f.pos[0] = hl[0] - 4;
    f.pos[1] = hl[1] - 3;
    f.pos[2] = hl[2];
    f.vel[0] = -3;
    f.vel[1] = f.vel[2] = 0;
    bike_crashed_feet_step(bike.get());
    float d[3] = {f.pos[0] - hl[0], f.pos[1] - hl[1], f.pos[2] - hl[2]};
    float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float leg = bike->def.thigh + bike->def.shin;
    EXPECT_NEAR(len, leg, 1e-5);
    EXPECT_NEAR(d[0] / len, -0.8f, 5e-3); // the tick's own motion turns it a little
    // Along the leg the foot now moves with the hip (2 ft/s in x).
    float along = (f.vel[0] * d[0] + f.vel[1] * d[1] + f.vel[2] * d[2]) / len;
    EXPECT_NEAR(along, 2 * d[0] / len, 1e-5);
}

// The hip plane acts after the reach: a foot level with the hips is pushed down to a foot
// below them along the rider's own down axis.
TEST_F(BikeFeet, ParticlesStayBelowTheHips)
{
    bike->crash_timer = 300;
    BikeFoot &f = bike->feet[BIKE_RIGHT];
    float hl[3], hr[3];
    world_hip(BIKE_LEFT, hl);
    world_hip(BIKE_RIGHT, hr);
    f.pos[0] = hr[0] + 1;
    f.pos[1] = hr[1];
    f.pos[2] = hr[2];
    f.vel[0] = f.vel[1] = f.vel[2] = 0;
    bike_crashed_feet_step(bike.get());
    EXPECT_NEAR(f.pos[1], hl[1] - 1, 1e-5);
    EXPECT_NEAR(f.vel[1], 0, 1e-6); // the still rider's velocity along the plane normal
}

TEST_F(BikeFeet, DabBlendFallsEveryStep)
{
    bike->dab_blend = 1;
    bike_crashed_feet_step(bike.get());
    EXPECT_EQ(bike->dab_blend, 1 - 4 * H);
    bike->dab_blend = 0.01f;
    bike->feet[BIKE_LEFT].pos[1] = -50; // riding: particles are left alone
    bike_crashed_feet_step(bike.get());
    EXPECT_EQ(bike->dab_blend, 0);
    EXPECT_EQ(bike->feet[BIKE_LEFT].pos[1], -50);
}

// The constraints take the rider's velocity at a point, so a spinning rider shows whether
// the right point is used: about z at 1 rad/s, the point (x, y, 0) moves at (-y, x, 0).
TEST_F(BikeFeet, ConstraintsUseTheRiderPointVelocity)
{
    dBodySetPosition(rider, 0, 0, 0);
    dBodySetAngularVel(rider, 0, 0, 1);
    struct Case {
        const char *what;
        int plane; // 0 leg constraint, 1 plane constraint
        float foot[3], vel[3];
        float expected_foot[3], expected_vel[3];
    } cases[] = {
        // Hip (0, 2, 0) moves at (-2, 0, 0); leg 1.
        {"inside reach", 0, {0, 1.5f, 0}, {5, 6, 7}, {0, 1.5f, 0}, {5, 6, 7}},
        {"beyond reach", 0, {3, 2, 0}, {5, 6, 7}, {1, 2, 0}, {-2, 6, 7}},
        // Plane y >= 1 (normal up, point (0, 1, 0)).
        {"above the plane", 1, {3, 1.5f, 0}, {5, 6, 7}, {3, 1.5f, 0}, {5, 6, 7}},
        {"below the plane", 1, {3, 0.5f, 4}, {5, 6, 7}, {3, 1, 4}, {5, 3, 7}},
    };
    const float hip[3] = {0, 2, 0}, up[3] = {0, 1, 0}, point[3] = {0, 1, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        float foot[3] = {c.foot[0], c.foot[1], c.foot[2]};
        float vel[3] = {c.vel[0], c.vel[1], c.vel[2]};
        if (c.plane)
            bike_foot_plane_constraint(rider, up, point, foot, vel);
        else
            bike_foot_leg_constraint(rider, hip, 1, foot, vel);
        EXPECT_VEC_NEAR(foot, c.expected_foot[0], c.expected_foot[1], c.expected_foot[2], 1e-6);
        EXPECT_VEC_NEAR(vel, c.expected_vel[0], c.expected_vel[1], c.expected_vel[2], 1e-6);
    }
}

} // namespace
