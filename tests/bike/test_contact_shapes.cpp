// test_contact_shapes.cpp -- sphere pairs, shapes, wheels and the ground against the real ODE
#include "bike/contact_shapes.h"

#include "foundation/util.h"
#include "bike_test_world.h"

#include <gtest/gtest.h>

#include <math.h>
#include <memory>
#include <string.h>

namespace
{

using bikefx::TestField;

// Free bodies: no gravity, so only the contact forces move them.
class ShapeContact : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        dWorldSetGravity(g_ode_world, 0, 0, 0);
    }
    dBodyID ball(double x, double y, double z, double mass = 1)
    {
        dBodyID b = dBodyCreate(g_ode_world);
        dMass m;
        dMassSetSphereTotal(&m, mass, 0.5);
        dBodySetMass(b, &m);
        dBodySetPosition(b, x, y, z);
        return b;
    }
    static ShapeSphere sphere(float x, float y, float z, float r, float k = 2500, float c = 250)
    {
        return ShapeSphere{{x, y, z}, r, 1, k, c};
    }
};

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(ShapeContact, PairGeometryInTestMode)
{
    // Radius 1 each, centres 1.5 apart along x.
    ShapeSphere a = sphere(0, 0, 0, 1), b = sphere(1.5f, 0, 0, 1);
    dBodyID b1 = ball(0, 0, 0), b2 = ball(1.5, 0, 0);
    dBodySetLinearVel(b1, 0, 2, 0);
    ContactRecord rec;
    memset(&rec, 0xff, sizeof rec);
    EXPECT_EQ(contact_sphere_pair(&a, b1, &b, b2, CONTACT_MODE_TEST, &rec), 1);
    EXPECT_FLOAT_EQ(rec.depth, 0.5f);
    EXPECT_FLOAT_EQ(rec.normal[0], 1);
    EXPECT_FLOAT_EQ(rec.normal[1], 0);
    EXPECT_FLOAT_EQ(rec.point[0], 0.75f);
    EXPECT_FLOAT_EQ(rec.point_vel[1], 2);
    EXPECT_EQ(rec.feedback.f1[0], 0);
    // Test mode makes nothing: no joint, no force.
    EXPECT_EQ(dBodyGetNumJoints(b1), 0);
    EXPECT_EQ(dBodyGetForce(b2)[0], 0);
}

TEST_F(ShapeContact, TouchingIsNoOverlapAndConcentricPushesUp)
{
    ShapeSphere a = sphere(0, 0, 0, 1), b = sphere(2, 0, 0, 1);
    dBodyID b1 = ball(0, 0, 0), b2 = ball(2, 0, 0);
    EXPECT_EQ(contact_sphere_pair(&a, b1, &b, b2, CONTACT_MODE_TEST, nullptr), 0);

    ShapeSphere c = sphere(0, 0, 0, 0.5f);
    ContactRecord rec;
    ASSERT_EQ(contact_sphere_pair(&a, b1, &c, b2, CONTACT_MODE_FORCE, &rec), 1);
    EXPECT_EQ(rec.normal[0], 0);
    EXPECT_EQ(rec.normal[1], 1);
    EXPECT_EQ(rec.normal[2], 0);
    EXPECT_FLOAT_EQ(rec.depth, 1.5f);
    for (int k = 0; k < 3; k++) {
        EXPECT_TRUE(isfinite(rec.point[k]));
        EXPECT_TRUE(isfinite(dBodyGetForce(b2)[k]));
    }
    EXPECT_GT(dBodyGetForce(b2)[1], 0);
}

TEST_F(ShapeContact, ForcePairIsCappedAndSkipsDisabledBodies)
{
    // Overlap 1.5 ft at 2500 lbf/ft would be 3750 lbf: capped at 1000.
    ShapeSphere a = sphere(0, 0, 0, 1), b = sphere(0.5f, 0, 0, 1);
    dBodyID b1 = ball(0, 0, 0), b2 = ball(0.5, 0, 0);
    ASSERT_EQ(contact_sphere_pair(&a, b1, &b, b2, CONTACT_MODE_FORCE, nullptr), 1);
    EXPECT_NEAR(dBodyGetForce(b2)[0], 1000, 1e-3);
    EXPECT_NEAR(dBodyGetForce(b1)[0], -1000, 1e-3);
    EXPECT_EQ(dBodyGetNumJoints(b1), 0);

    // A shallow pair stays below the cap: k*depth plus c times the closing speed.
    ShapeSphere s = sphere(0, 0, 0, 0.5f), t = sphere(0.9f, 0, 0, 0.5f);
    dBodyID c1 = ball(0, 5, 0), c2 = ball(0.9, 5, 0);
    dBodySetLinearVel(c1, 1, 0, 0); // closing at 1 ft/s
    ASSERT_EQ(contact_sphere_pair(&s, c1, &t, c2, CONTACT_MODE_FORCE, nullptr), 1);
    EXPECT_NEAR(dBodyGetForce(c2)[0], 2500 * 0.1 + 250 * 1, 1e-2);

    dBodyDisable(b1);
    dBodySetForce(b2, 0, 0, 0);
    contact_sphere_pair(&a, b1, &b, b2, CONTACT_MODE_FORCE, nullptr);
    EXPECT_NEAR(dBodyGetForce(b2)[0], 1000, 1e-3);
    EXPECT_EQ(dBodyGetForce(b1)[0], -1000); // unchanged from the first call
}

TEST_F(ShapeContact, JointPushesTheSecondSphereAlongTheNormal)
{
    ShapeSphere a = sphere(0, 0, 0, 1), b = sphere(1.5f, 0, 0, 1);
    dBodyID b1 = ball(0, 0, 0), b2 = ball(1.5, 0, 0);
    ASSERT_EQ(contact_sphere_pair(&a, b1, &b, b2, CONTACT_MODE_JOINT, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(b1), 1);
    dWorldStep(g_ode_world, g_timestep);
    EXPECT_GT(dBodyGetLinearVel(b2)[0], 0);
    EXPECT_LT(dBodyGetLinearVel(b1)[0], 0);
    // Momentum is conserved by the pair.
    EXPECT_NEAR(dBodyGetLinearVel(b1)[0] + dBodyGetLinearVel(b2)[0], 0, 1e-9);
    dJointGroupEmpty(g_contact_group);

    // Against a fixed object (no body 2) the joint pushes body 1 away from sphere 2.
    dBodyID b3 = ball(10, 0, 0);
    ShapeSphere c = sphere(10, 0, 0, 1), d = sphere(11.5f, 0, 0, 1);
    ASSERT_EQ(contact_sphere_pair(&c, b3, &d, 0, CONTACT_MODE_JOINT, nullptr), 1);
    dWorldStep(g_ode_world, g_timestep);
    EXPECT_LT(dBodyGetLinearVel(b3)[0], 0);
}

TEST_F(ShapeContact, PlacingMatchesTheBodyTransform)
{
    CollisionShape *s = dir->shape(
        "place.shp", {{1, 2, 3, 0.5f, 1, 2500, 250}, {-0.5f, 0, 0.25f, 0.3f, 1, 2500, 250}});
    ASSERT_NE(s, nullptr);
    dBodyID body = ball(4, 5, 6);
    dMatrix3 R;
    dRFromEulerAngles(R, 0.3, -0.7, 1.1);
    dBodySetRotation(body, R);
    float pos[3], rot[9];
    bikefx::body_pose(body, pos, rot);
    shape_place(s, pos, rot);
    for (int i = 0; i < s->sphere_count; i++) {
        const float *c = s->source->spheres[i].centre;
        dVector3 w;
        dBodyGetRelPointPos(body, c[0], c[1], c[2], w);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(s->spheres[i].centre[k], w[k], 1e-5);
        EXPECT_EQ(s->spheres[i].radius, s->source->spheres[i].radius);
    }
    free(s);
}

TEST_F(ShapeContact, ShapesOutOfReachAreNotPlaced)
{
    CollisionShape *s1 = dir->shape("far1.shp", {{0, 0, 0, 1, 1, 2500, 250}});
    CollisionShape *s2 = dir->shape("far2.shp", {{0, 0, 0, 1, 1, 2500, 250}});
    ASSERT_TRUE(s1 && s2);
    s1->spheres[0].centre[0] = 123;
    const float p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0}, p3[3] = {1.5f, 0, 0};
    EXPECT_EQ(collide_shapes(s1, 0, p1, kIdentity, s2, 0, p2, kIdentity, CONTACT_MODE_TEST), 0);
    EXPECT_EQ(s1->spheres[0].centre[0], 123); // the bounding test came first
    EXPECT_EQ(collide_shapes(s1, 0, p1, kIdentity, s2, 0, p3, kIdentity, CONTACT_MODE_TEST), 1);
    EXPECT_EQ(s1->spheres[0].centre[0], 0);
    EXPECT_EQ(s2->spheres[0].centre[0], 1.5f);
    free(s1);
    free(s2);
}

// A wheel of ring 0.8333 and tube 0.3333 at the origin, axle along x.
struct Wheel {
    WheelContact w{};
    explicit Wheel(dBodyID body)
    {
        w.body = body;
        w.axle[0] = 1;
        w.ring_radius = 0.8333f;
        w.tube_radius = 0.3333f;
    }
};

TEST_F(ShapeContact, ShapeAgainstWheelStandsInOnlyForAWheelInTheAir)
{
    CollisionShape *s = dir->shape("wheel.shp", {{0, 0, 0, 0.5f, 1, 2500, 250}});
    ASSERT_NE(s, nullptr);
    dBodyID wb = ball(0, 0, 0), sb = ball(0, 0, -1.4);
    Wheel wheel(wb);
    // The sphere sits ahead of the tyre's front (ring point (0, 0, -0.8333)), 0.5667 ft from
    // the tube's centre line: overlap 0.3333 + 0.5 - 0.5667.
    const float pos[3] = {0, 0, -1.4f};
    EXPECT_EQ(collide_shape_wheel(s, sb, pos, kIdentity, &wheel.w, CONTACT_MODE_TEST), 1);
    EXPECT_NEAR(wheel.w.contact.depth, 0.3333f + 0.5f - (1.4f - 0.8333f), 1e-5);
    EXPECT_NEAR(wheel.w.contact.normal[2], -1, 1e-6); // from the wheel toward the sphere
    EXPECT_EQ(dBodyGetNumJoints(wb), 0);

    // A wheel on the ground keeps its ground contact, but the joint is still made.
    Wheel grounded(wb);
    grounded.w.contact.depth = 0.05f;
    grounded.w.contact.normal[1] = 1;
    EXPECT_EQ(collide_shape_wheel(s, sb, pos, kIdentity, &grounded.w, CONTACT_MODE_JOINT), 1);
    EXPECT_EQ(grounded.w.contact.depth, 0.05f);
    EXPECT_EQ(grounded.w.contact.normal[1], 1);
    EXPECT_EQ(dBodyGetNumJoints(wb), 1);

    // Beyond ring + tube + bounding radius nothing is tested.
    const float away[3] = {0, 0, -1.67f};
    Wheel clear(wb);
    EXPECT_EQ(collide_shape_wheel(s, sb, away, kIdentity, &clear.w, CONTACT_MODE_TEST), 0);
    free(s);
}

// The ground holds a resting ball on 2500 lbf/ft whatever the sphere's own stiffness: the
// settled depth is m*g/2500.
TEST_F(ShapeContact, GroundUsesItsOwnSpring)
{
    dWorldSetGravity(g_ode_world, 0, -32, 0);
    std::unique_ptr<TestField> field(bikefx::flat_field(0));
    CollisionShape *s = dir->shape("ground.shp", {{0, 0, 0, 0.5f, 0.8f, 10000, 1000}});
    ASSERT_NE(s, nullptr);
    const double mass = 2;
    dBodyID b = ball(20, 0.5, 20, mass);
    int touched = 0;
    for (int tick = 0; tick < 512; tick++) {
        float pos[3], rot[9];
        bikefx::body_pose(b, pos, rot);
        touched |= collide_shape_terrain(s, b, pos, rot, field->t.get());
        dWorldStep(g_ode_world, g_timestep);
        dJointGroupEmpty(g_contact_group);
    }
    EXPECT_TRUE(touched);
    double depth = 0.5 - dBodyGetPosition(b)[1];
    EXPECT_NEAR(depth, mass * 32 / 2500, 0.03 * mass * 32 / 2500);
    EXPECT_NEAR(dBodyGetLinearVel(b)[1], 0, 1e-3);

    // Without a body it only tests.
    float pos[3] = {20, 0.4f, 20};
    EXPECT_EQ(collide_shape_terrain(s, 0, pos, kIdentity, field->t.get()), 1);
    pos[1] = 0.6f;
    EXPECT_EQ(collide_shape_terrain(s, 0, pos, kIdentity, field->t.get()), 0);
    free(s);
}

} // namespace
