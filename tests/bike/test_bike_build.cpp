// test_bike_build.cpp -- building bikes in a real ODE world: masses, joints, pose, assets, release
#include "bike/bike_dynamics.h"

#include "bike/shape.h"
#include "bike_test_world.h"
#include "foundation/files/files.h"
#include "foundation/util.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace
{

using bikefx::kPi;

// Unit vector of a float triple (the definitions' axes are not normalised).
void unit(const float in[3], double out[3])
{
    // The squares are summed in double so the result is good to well below the 1e-6 tolerances it
    // is compared with. The input must not be all zeros, since the length divides each component.
    // A vector of (0, 3, 4) comes out as (0, 0.6, 0.8).
    double l = sqrt((double)in[0] * in[0] + (double)in[1] * in[1] + (double)in[2] * in[2]);
    for (int k = 0; k < 3; k++)
        out[k] = in[k] / l;
}

// Takes a dReal pointer so that an ODE vector or a position getter's result can be passed
// directly; the fourth, padding element of a dVector3 is ignored. The checks are non-fatal, so one
// call reports every component that is off.
void expect_near3(const dReal *got, const double want[3], double tol, const char *what)
{
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], want[k], tol) << what << " component " << k;
}

// Maps a body index to that body's rest position in the definition. The table below must stay in
// the order of the BIKE_ body constants, because it is indexed by them. The returned pointer leads
// into d and not into the local table, so it stays valid as long as d does.
const float *rest_of(const BikeDef &d, int body)
{
    const float *rest[BIKE_BODY_COUNT] = {d.frame_pos,      d.front_wheel,    d.rear_wheel,
                                          d.fork_upper_pos, d.fork_lower_pos, d.swingarm_pos,
                                          d.rider_rest};
    return rest[body];
}

using BikeBuild = bikefx::BikeTestWorld;

// Builds each definition in turn and compares the bike with sums taken straight from the
// definition, so a new definition is covered as soon as it is in the table.
TEST_F(BikeBuild, EveryDefinitionWeighsItsPartsWithCentresOnTheOrigins)
{
    // The table ends with a null pointer, not a count. The index also serves as the bike's slot
    // number.
    for (int i = 0; g_bike_defs[i]; i++) {
        const BikeDef &d = *g_bike_defs[i];
        SCOPED_TRACE(d.name);
        Bike *bike = bike_create(d.name, i, "1", nullptr, nullptr, nullptr, nullptr);
        // The cast makes the whole sum run in double. fork_mass and swingarm_mass each enter
        // twice. The tolerance below is relative to the sum, one part in ten thousand, so heavy
        // and light bikes are held to the same precision.
        double want = (double)d.bike_mass + d.rider_mass + d.front_hub_mass + d.front_tyre_mass +
                      d.rear_hub_mass + d.rear_tyre_mass + 2.0 * d.fork_mass +
                      2.0 * d.swingarm_mass;
        EXPECT_NEAR(bike->total_mass, want, 1e-4 * want);
        for (int b = 0; b < BIKE_BODY_COUNT; b++) {
            dMass m;
            dBodyGetMass(bike->body[b], &m);
            // ODE treats a body's position as its centre of mass, so any offset has to be gone by
            // the time the mass is set. That is why these are exact comparisons with zero.
            EXPECT_EQ(m.c[0], 0.0) << "body " << b;
            EXPECT_EQ(m.c[1], 0.0) << "body " << b;
            EXPECT_EQ(m.c[2], 0.0) << "body " << b;
            // dMassCheck also demands a positive mass and a positive definite inertia matrix,
            // which a wrong shift of the centre could spoil even with a correct total.
            EXPECT_TRUE(dMassCheck(&m)) << "body " << b;
            const dReal *p = dBodyGetPosition(bike->body[b]);
            const float *r = rest_of(d, b);
            // Exact equality holds only if the builder hands the definition's floats to ODE
            // without any arithmetic in between.
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(p[k], (dReal)r[k]) << "body " << b;
        }
        bike_destroy(bike);
    }
}

// A hub sphere and 16 tube spheres on a ring: moments computed from the sphere formula and the
// parallel-axis rule, independently of how the ring is summed.
TEST_F(BikeBuild, WheelMassIsAHubAndARingOfSpheres)
{
    // The last row differs from the others in every value, the tube and hub radii included, which
    // the first two rows share. A formula that mixed up two of the arguments would show there.
    struct Case {
        float ring, tube, tyre, hub_r, hub_m;
    } cases[] = {{0.8333f, 0.3333f, 0.40625f, 0.5f, 0.15625f},
                 {0.75f, 0.3333f, 0.46875f, 0.5f, 0.3125f},
                 {1.37f, 0.21f, 0.9f, 0.31f, 0.05f}};
    for (const Case &c : cases) {
        // A bare body is enough here, because bike_wheel_mass needs no bike around it. It is
        // destroyed at the end of each pass.
        dBodyID body = dBodyCreate(g_ode_world);
        bike_wheel_mass(body, c.ring, c.tube, c.tyre, c.hub_r, c.hub_m);
        dMass m;
        dBodyGetMass(body, &m);
        // A solid sphere has the moment 2/5 m r² about any axis through its centre. For the first
        // row this gives 0.4 * 0.15625 * 0.25 = 0.015625.
        double hub = 0.4 * c.hub_m * c.hub_r * c.hub_r;
        // The spheres share the tyre mass equally, so their own moments add up to 0.4 * tyre *
        // tube² whatever their number. The first row gives about 0.0181.
        double ball = 0.4 * (double)c.tyre * c.tube * c.tube;
        // The parallel-axis part: each sphere's centre lies at distance ring from the spin axis,
        // so the whole tyre mass counts at ring². The first row gives about 0.282, and with the
        // hub and the balls about 0.316 about the spin axis.
        double ring2 = (double)c.tyre * c.ring * c.ring;
        EXPECT_NEAR(m.mass, (double)c.hub_m + c.tyre, 1e-6);
        // ODE stores a 3x3 matrix in rows of four, so element (r, c) is at r * 4 + c. About an
        // axis across the wheel the squared distances of evenly spaced spheres average half of
        // ring², hence ring2 / 2 in the next two checks.
        EXPECT_NEAR(m.I[0 * 4 + 0], hub + ball + ring2, 1e-6);     // the spin axis
        EXPECT_NEAR(m.I[1 * 4 + 1], hub + ball + ring2 / 2, 1e-6); // across the wheel
        EXPECT_NEAR(m.I[2 * 4 + 2], hub + ball + ring2 / 2, 1e-6);
        // Products of inertia cancel when the spheres are spaced evenly round the ring; an uneven
        // spacing would leave a remainder here.
        EXPECT_NEAR(m.I[0 * 4 + 1], 0, 1e-6);
        EXPECT_NEAR(m.I[1 * 4 + 2], 0, 1e-6);
        EXPECT_EQ(m.c[0], 0.0);
        EXPECT_EQ(m.c[1], 0.0);
        EXPECT_EQ(m.c[2], 0.0);
        dBodyDestroy(body);
    }
}

TEST_F(BikeBuild, JointsJoinTheirBodiesAtTheirAnchorsWithTheirStops)
{
    // d refers to the copy of the definition inside the bike, and the table below keeps pointers
    // into it, so neither may be used after bike_destroy.
    Bike *bike = bike_create("crf450(2011)", 0, "7", nullptr, nullptr, nullptr, nullptr);
    const BikeDef &d = bike->def;
    dBodyID *b = bike->body;
    float rake_f[3];
    for (int k = 0; k < 3; k++)
        rake_f[k] = d.fork_upper_pos[k] - d.fork_lower_pos[k];
    // The rake direction runs from the lower fork to the upper one. ODE returns joint axes at unit
    // length, so the expected axis has to be normalised before the comparison.
    double rake[3], x_axis[3] = {1, 0, 0};
    unit(rake_f, rake);
    const double inf = dInfinity;

    // The order of the two bodies is part of what is expected: ODE measures a hinge angle of body
    // 1 against body 2, so swapping them turns the sign round. With stops of -0.55 and 0.001 a
    // swapped swingarm would have its travel on the wrong side.
    struct Hinge {
        int joint, body1, body2;
        const float *anchor;
        const double *axis;
        double lo, hi;
    } hinges[] = {
        {BIKE_FRONT_AXLE, BIKE_FORK_LOWER, BIKE_FRONT_WHEEL, d.front_wheel, x_axis, -inf, inf},
        {BIKE_REAR_AXLE, BIKE_SWINGARM, BIKE_REAR_WHEEL, d.rear_wheel, x_axis, -inf, inf},
        {BIKE_STEERING, BIKE_FORK_UPPER, BIKE_FRAME, d.fork_upper_pos, rake, -kPi / 4, kPi / 4},
        {BIKE_SWINGARM_PIVOT, BIKE_SWINGARM, BIKE_FRAME, d.pivot, x_axis, -0.55, 1e-3},
    };
    for (const Hinge &h : hinges) {
        SCOPED_TRACE(h.joint);
        dJointID j = bike->joint[h.joint];
        // Fatal on purpose of type: the hinge getters that follow are valid only on a hinge joint.
        ASSERT_EQ(dJointGetType(j), dJointTypeHinge);
        EXPECT_EQ(dJointGetBody(j, 0), b[h.body1]);
        EXPECT_EQ(dJointGetBody(j, 1), b[h.body2]);
        dVector3 p, a;
        dJointGetHingeAnchor(j, p);
        double anchor[3] = {h.anchor[0], h.anchor[1], h.anchor[2]};
        expect_near3(p, anchor, 1e-6, "anchor");
        dJointGetHingeAxis(j, a);
        expect_near3(a, h.axis, 1e-6, "axis");
        // Infinite stops mean a wheel that spins freely. They need an exact comparison, because
        // infinity minus infinity is not a number and a tolerance check would fail. Testing lo
        // alone is enough, as the table pairs it with an infinite hi.
        if (isinf(h.lo)) {
            EXPECT_EQ(dJointGetHingeParam(j, dParamLoStop), h.lo);
            EXPECT_EQ(dJointGetHingeParam(j, dParamHiStop), h.hi);
        } else {
            EXPECT_NEAR(dJointGetHingeParam(j, dParamLoStop), h.lo, 1e-6);
            EXPECT_NEAR(dJointGetHingeParam(j, dParamHiStop), h.hi, 1e-6); // hair of free play
        }
    }
    // Without bounce a swingarm that reaches a stop ends its motion there instead of being thrown
    // back.
    EXPECT_EQ(dJointGetHingeParam(bike->joint[BIKE_SWINGARM_PIVOT], dParamBounce), 0);

    dJointID slider = bike->joint[BIKE_FORK_SLIDER];
    ASSERT_EQ(dJointGetType(slider), dJointTypeSlider);
    EXPECT_EQ(dJointGetBody(slider, 0), b[BIKE_FORK_UPPER]);
    EXPECT_EQ(dJointGetBody(slider, 1), b[BIKE_FORK_LOWER]);
    dVector3 a;
    dJointGetSliderAxis(slider, a);
    expect_near3(a, rake, 1e-6, "slider axis");
    // Body 1 is the upper fork and the axis points up, so the slider position grows as the fork
    // extends and goes negative as it is compressed. Full compression is therefore the low stop,
    // at -fork_travel.
    EXPECT_NEAR(dJointGetSliderParam(slider, dParamLoStop), -d.fork_travel, 1e-6);
    // A hair of free extension keeps an unloaded fork off its stop (see the solver test).
    EXPECT_GT(dJointGetSliderParam(slider, dParamHiStop), 0);
    EXPECT_LE(dJointGetSliderParam(slider, dParamHiStop), 0.002);
    EXPECT_EQ(dJointGetSliderParam(slider, dParamBounce), 0);
    // ODE takes the pose at the moment the axis is set as position zero, so this holds only if
    // both fork bodies were already at rest positions by then.
    EXPECT_NEAR(dJointGetSliderPosition(slider), 0, 1e-9);

    dJointID rider = bike->joint[BIKE_RIDER_HINGE];
    ASSERT_EQ(dJointGetType(rider), dJointTypeHinge2);
    EXPECT_EQ(dJointGetBody(rider, 0), b[BIKE_RIDER]);
    EXPECT_EQ(dJointGetBody(rider, 1), b[BIKE_FRAME]);
    dVector3 p;
    dJointGetHinge2Anchor(rider, p);
    // The anchor is 50 ft ahead of the origin at the rider's height. Turning about an x axis that
    // far away moves a rider near the origin almost straight up and down: 0.01 rad is about half a
    // foot.
    double anchor[3] = {0, d.rider_rest[1], -50};
    expect_near3(p, anchor, 1e-6, "rider anchor");
    // This axis is at right angles to the second one, as their dot product is zero; ODE cannot
    // build a hinge-2 joint from parallel axes.
    double axis1[3] = {0, sqrt(0.5), sqrt(0.5)};
    dJointGetHinge2Axis1(rider, a);
    expect_near3(a, axis1, 1e-6, "rider axis 1");
    dJointGetHinge2Axis2(rider, a);
    expect_near3(a, x_axis, 1e-6, "rider axis 2");
    // Both stops at zero lock the rotation about axis 1, which leaves axis 2 as the free rotation.
    EXPECT_EQ(dJointGetHinge2Param(rider, dParamLoStop), 0);
    EXPECT_EQ(dJointGetHinge2Param(rider, dParamHiStop), 0);

    // ODE writes each joint's forces through this pointer on every step, so the feedback structs
    // have to live as long as the joints. Keeping them inside the bike ties the two lifetimes
    // together.
    for (int k = 0; k < BIKE_JOINT_COUNT; k++)
        EXPECT_EQ(dJointGetFeedback(bike->joint[k]), &bike->feedback[k]);
    // Finite rotation mode updates the orientation more exactly for a body that turns a long way
    // in one step, as a spinning wheel does. It costs more, and the frame is checked to do without
    // it.
    EXPECT_TRUE(dBodyGetFiniteRotationMode(b[BIKE_FRONT_WHEEL]));
    EXPECT_TRUE(dBodyGetFiniteRotationMode(b[BIKE_REAR_WHEEL]));
    EXPECT_FALSE(dBodyGetFiniteRotationMode(b[BIKE_FRAME]));
    // Wheel 0 is the front one and wheel 1 the rear. A contact depth of zero is the state of a
    // wheel that touches nothing.
    for (int w = 0; w < 2; w++) {
        EXPECT_EQ(bike->wheel[w].body, b[w == 0 ? BIKE_FRONT_WHEEL : BIKE_REAR_WHEEL]);
        EXPECT_EQ(bike->wheel[w].axle[0], 1);
        EXPECT_EQ(bike->wheel[w].contact.depth, 0);
    }
    EXPECT_FLOAT_EQ(bike->wheel[BIKE_FRONT].ring_radius, d.front_ring_radius);
    EXPECT_FLOAT_EQ(bike->wheel[BIKE_REAR].tube_radius, d.rear_tube_radius);
    EXPECT_EQ(bike->engine_inertia, d.engine_inertia);
    bike_destroy(bike);
}

// Rider's position in the frame's coordinates.
void rider_offset(const Bike *bike, dVector3 offset)
{
    // Working in frame coordinates makes the result independent of where the bike has travelled
    // and how it has turned, so offsets taken before and after a ride can be compared.
    const dReal *r = dBodyGetPosition(bike->body[BIKE_RIDER]);
    dBodyGetPosRelPoint(bike->body[BIKE_FRAME], r[0], r[1], r[2], offset);
}

TEST_F(BikeBuild, ResetAfterACrashSeatsTheRiderAndClearsTheRun)
{
    // Each field that is checked after the reset is first given a value that differs from its
    // reset value, so a field the reset forgot cannot pass by accident.
    Bike *bike = bike_create("yz250(2012)", 3, "12", nullptr, nullptr, nullptr, nullptr);
    const BikeDef &d = bike->def;
    // A crash: the rider thrown off, the bike tumbling.
    dJointAttach(bike->joint[BIKE_RIDER_HINGE], nullptr, nullptr);
    // With the hinge detached the rider can be put far away without the joint pulling on the
    // frame.
    dBodySetPosition(bike->body[BIKE_RIDER], 30, 2, -8);
    dBodySetLinearVel(bike->body[BIKE_FRAME], 5, 1, 9);
    dBodySetAngularVel(bike->body[BIKE_FRONT_WHEEL], 40, 0, 0);
    bike->crash_timer = BIKE_CRASH_TICKS;
    bike->throttle = bike->front_brake = bike->steer = 1;
    bike->gear = 3;
    bike->engine_speed = 900;
    bike->landing_damping = 2;
    bike->mishap = 1;
    bike->bump_timer = 100;
    bike->last_bike_contact_tick = 55;
    bike->rut_write = 17;
    int tick = 12;
    grow_array_append(&bike->gate_ticks, &tick);
    bike->gates_passed = 1;

    bike_reset_pose(bike);
    // The reset has to attach the rider's joint again, with the bodies in the same order as at
    // creation; otherwise the sense of its axes would change.
    EXPECT_EQ(dJointGetBody(bike->joint[BIKE_RIDER_HINGE], 0), bike->body[BIKE_RIDER]);
    EXPECT_EQ(dJointGetBody(bike->joint[BIKE_RIDER_HINGE], 1), bike->body[BIKE_FRAME]);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_EQ(bike->throttle + bike->front_brake + bike->steer, 0);
    EXPECT_EQ(bike->gear, 0);
    EXPECT_EQ(bike->engine_speed, 0);
    // Not all fields go back to zero: landing_damping rests at 1, and last_bike_contact_tick below
    // at -1, which no tick counted from zero can equal. Clearing the struct to zeros would break
    // both.
    EXPECT_EQ(bike->landing_damping, 1);
    EXPECT_EQ(bike->mishap, 0);
    EXPECT_EQ(bike->bump_timer, 0);
    EXPECT_EQ(bike->last_bike_contact_tick, -1);
    EXPECT_EQ(bike->rut_write, 0);
    EXPECT_EQ(bike->gate_ticks.count, 0);
    EXPECT_EQ(bike->gates_passed, 0);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        const dReal *p = dBodyGetPosition(bike->body[k]);
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(p[c], (dReal)rest_of(d, k)[c]) << "body " << k;
            // The remembered positions must move with the bodies. If they kept the crash site,
            // anything comparing them with the current pose would see the bike jump in a single
            // tick.
            EXPECT_EQ(bike->last_pos[k][c], rest_of(d, k)[c]) << "body " << k;
        }
        const dReal *v = dBodyGetLinearVel(bike->body[k]);
        const dReal *w = dBodyGetAngularVel(bike->body[k]);
        // The sum of absolute values is zero only if all six components are, whereas a plain sum
        // could cancel out.
        EXPECT_EQ(fabs(v[0]) + fabs(v[1]) + fabs(v[2]) + fabs(w[0]) + fabs(w[1]) + fabs(w[2]), 0);
    }
    // The settings survive the reset.
    EXPECT_EQ(bike->handling.brake_torque, 250);
    EXPECT_EQ(bike->slot, 3);

    // Joint anchors agree on both bodies, and a sideways shove of the frame carries the rider
    // (a loose rider would be left 2.5 ft behind).
    dVector3 a1, a2;
    // The first getter works out the anchor from body 1 and the second from body 2. They meet only
    // when the joint is satisfied, so a gap would mean that the bodies and the joint were put back
    // in different poses.
    dJointGetHinge2Anchor(bike->joint[BIKE_RIDER_HINGE], a1);
    dJointGetHinge2Anchor2(bike->joint[BIKE_RIDER_HINGE], a2);
    double a2d[3] = {a2[0], a2[1], a2[2]};
    expect_near3(a1, a2d, 1e-9, "anchors");
    dVector3 before, after;
    rider_offset(bike, before);
    dBodySetLinearVel(bike->body[BIKE_FRAME], 5, 0, 0);
    // 128 steps of g_timestep make one second, long enough for a rider who is not held to drift
    // clearly out of the 0.1 tolerance.
    for (int i = 0; i < 128; i++)
        dWorldStep(g_ode_world, g_timestep);
    rider_offset(bike, after);
    EXPECT_NEAR(after[0], before[0], 0.1);
    bike_destroy(bike);
}

TEST_F(BikeBuild, RotateAndTranslatePlaceTheRestPose)
{
    Bike *bike = bike_create("kx125", 0, "3", nullptr, nullptr, nullptr, nullptr);
    const BikeDef &d = bike->def;
    // The rotation goes first because it turns the bike about the world origin. After a
    // translation it would swing the offset round as well, taking (10, 2, 5) to (5, 2, -10).
    bike_rotate(bike, 0, 1, 0, (float)(kPi / 2));
    bike_translate(bike, 10, 2, 5);
    dVector3 forward;
    // The bike faces -z in its rest pose, so a positive quarter turn about y leaves it facing -x.
    dBodyVectorToWorld(bike->body[BIKE_FRAME], 0, 0, -1, forward);
    double minus_x[3] = {-1, 0, 0};
    expect_near3(forward, minus_x, 1e-6, "forward");
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        // A quarter turn about y takes (x, y, z) to (z, y, -x).
        const float *r = rest_of(d, k);
        double want[3] = {r[2] + 10.0, r[1] + 2.0, -r[0] + 5.0};
        expect_near3(dBodyGetPosition(bike->body[k]), want, 1e-5, "position");
    }
    // The joints still fit: without gravity nothing moves.
    dWorldSetGravity(g_ode_world, 0, 0, 0);
    dVector3 frame_before;
    // dBodyGetPosition returns a pointer to ODE's live data, so the position has to be copied
    // before stepping; otherwise the frame would be compared with itself.
    memcpy(frame_before, dBodyGetPosition(bike->body[BIKE_FRAME]), sizeof frame_before);
    // Joints that were out of line after the move would be pulled together by ODE's error
    // correction, and that would show as motion of the frame within these 64 steps.
    for (int i = 0; i < 64; i++)
        dWorldStep(g_ode_world, g_timestep);
    double was[3] = {frame_before[0], frame_before[1], frame_before[2]};
    expect_near3(dBodyGetPosition(bike->body[BIKE_FRAME]), was, 1e-4, "frame after steps");
    bike_destroy(bike);
}

TEST_F(BikeBuild, DisableAndEnableEveryBody)
{
    // No step is taken between the calls, since a world step can wake a disabled body joined to an
    // enabled one and blur the result.
    Bike *bike = bike_create("rm125", 0, "3", nullptr, nullptr, nullptr, nullptr);
    bike_disable(bike);
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        EXPECT_FALSE(dBodyIsEnabled(bike->body[k])) << k;
    bike_enable(bike);
    for (int k = 0; k < BIKE_BODY_COUNT; k++)
        EXPECT_TRUE(dBodyIsEnabled(bike->body[k])) << k;
    bike_destroy(bike);
}

// ---- assets through fake caches ----

struct FakeCaches {
    // An id of 0 stands for a texture that was not found, so the entries use ids from 1 up.
    std::map<std::string, unsigned> textures; // name -> id
    std::map<unsigned, std::string> infos;
    std::map<std::string, int> models; // name -> index into meshes
    // One entry per release in the form id/bytes, so a single comparison checks the id, the size
    // and the number of releases.
    std::vector<std::string> released;
    int shaders = 0;
    std::string plate_text;
    int plate_w = 0, plate_h = 0;
    unsigned char plate_bg[3] = {}, plate_fg[3] = {};
    // Plate ids start far above the texture ids the tests hand out, so a plate cannot be confused
    // with a loaded skin.
    unsigned next_plate = 900;
    std::vector<std::string> loads; // every texture and model asked for, in order
};
// The hooks are plain functions without a context argument, so they reach the running test's state
// through this pointer. It must be set whenever the hooks are installed.
FakeCaches *g_fake;
char g_meshes[64]; // model handles are addresses of these bytes

ModelMesh *fake_model(const char *name)
{
    // The request is logged before the lookup, so names that are not found appear in the log too.
    g_fake->loads.push_back(std::string("model ") + name);
    auto it = g_fake->models.find(name);
    return it == g_fake->models.end() ? nullptr : (ModelMesh *)&g_meshes[it->second];
}
unsigned fake_texture(const char *name)
{
    g_fake->loads.push_back(std::string("texture ") + name);
    auto it = g_fake->textures.find(name);
    return it == g_fake->textures.end() ? 0 : it->second;
}
const char *fake_info(unsigned id)
{
    auto it = g_fake->infos.find(id);
    // The text belongs to the map entry and stays valid only until that entry is changed.
    return it == g_fake->infos.end() ? nullptr : it->second.c_str();
}
unsigned fake_from_text(const char *text, int w, int h, const unsigned char bg[3],
                        const unsigned char fg[3])
{
    // Only the latest plate's text, size and colours are kept; a second plate would overwrite
    // them.
    g_fake->plate_text = text;
    g_fake->plate_w = w, g_fake->plate_h = h;
    memcpy(g_fake->plate_bg, bg, 3);
    memcpy(g_fake->plate_fg, fg, 3);
    return g_fake->next_plate++;
}
void fake_release(unsigned id, unsigned long bytes)
{
    g_fake->released.push_back(std::to_string(id) + "/" + std::to_string(bytes));
}
int fake_shaders(void)
{
    return g_fake->shaders;
}

class BikeAssets : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        // The base world comes first, then the fake and then the hooks, so no hook can run before
        // g_fake is set. The hook list is filled by position and must follow the order of the
        // struct's members.
        BikeTestWorld::SetUp();
        g_fake = &fake;
        g_bike_asset_hooks = {fake_model,     fake_texture, fake_info,
                              fake_from_text, fake_release, fake_shaders};
        unsigned id = 1;
        // These names get the ids 1 to 4 in list order, so the bike skin is 1 and the wheel skin
        // 2.
        for (const char *t : {"@crf450.png", "@wheels.png", "@rider_body.png", "@rider_head.png"})
            fake.textures[t] = id++;
        const BikeDef &d = *bikedef_find("crf450(2011)");
        const char *plain[] = {d.frame_model,       d.side_plates_model, d.fork_upper_model,
                               d.front_plate_model, d.fork_lower_model,  d.swingarm_model,
                               d.front_wheel_model, d.rear_wheel_model,  d.rider_plate_model,
                               d.rider_model,       d.rider_fp_model,    d.head_model};
        for (const char *m : plain)
            add_model(m);
        // Clears what setting up may have logged, so that messages() returns the test's own lines.
        msg_ring_clear();
    }
    void TearDown() override
    {
        // The hooks are removed before g_fake is cleared, as a call in between would go through a
        // null pointer. Other tests in the program then build bikes without assets again.
        g_bike_asset_hooks = {};
        g_fake = nullptr;
        BikeTestWorld::TearDown();
    }
    void add_model(const std::string &name)
    {
        // The index is the current size of the map. Handles stay distinct only while each name is
        // new and nothing has been erased before a later add.
        int n = (int)fake.models.size();
        ASSERT_LT(n, (int)sizeof g_meshes);
        fake.models[name] = n;
    }
    // Goes through fake_model, so each call adds a line to loads. A test that checks the load
    // order has to read loads first.
    ModelMesh *mesh(const std::string &name) { return fake_model(name.c_str()); }
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (int i = 0; i < g_msg_ring.next; i++)
            out.push_back(g_msg_ring.lines[i]);
        return out;
    }
    Bike *build(const char *bike_skin, const char *number = "5")
    {
        // The four skins come in the order rider, head, bike, wheels. A null one means the
        // definition's own skin.
        return bike_create("crf450(2011)", 0, number, nullptr, nullptr, bike_skin, nullptr);
    }
    FakeCaches fake;
};

TEST(BikeSkinVariant, Names)
{
    // The variant is the text between the first two dashes of the skin's file name, without its
    // folder. It is put after the path's stem, and the suffix replaces the path's extension:
    // "@crf450_frame.qm" with "@crf450-red-fox.png" gives the stem "@crf450_frame", then "-red",
    // then ".qm". Two dashes in a row give an empty variant, which still counts as one.
    struct Case {
        const char *path, *skin, *suffix, *want; // want null: no variant
    } cases[] = {
        {"@crf450_frame.qm", "@crf450-red-fox.png", ".qm", "@crf450_frame-red.qm"},
        {"@crf450_frame.qm", "@crf450-blue-x.png", ".qm", "@crf450_frame-blue.qm"},
        {"@crf450.png", "@crf450-red-fox.png", ".foo", "@crf450-red.foo"},
        {"@crf450_frame.qm", "skins/crf450-a-b-c.png", ".qm", "@crf450_frame-a.qm"},
        {"@crf450_frame.qm", "@crf450-red.png", ".qm", nullptr},     // one "-"
        {"@crf450_frame.qm", "my-skins/crf450.png", ".qm", nullptr}, // "-" only in the folder
        {"@crf450_frame", "@crf450-red-fox.png", ".qm", nullptr},    // no extension
        {"@v1.2/frame", "@crf450-red-fox.png", ".qm", nullptr},      // "." only in a folder
        {"@crf450_frame.qm", "@crf450--x.png", ".qm", "@crf450_frame-.qm"},
    };
    for (const Case &c : cases) {
        char *got = bike_skin_variant(c.path, c.skin, c.suffix);
        if (c.want)
            EXPECT_STREQ(got, c.want) << c.path << " " << c.skin;
        else
            EXPECT_EQ(got, nullptr) << c.path << " " << c.skin;
        // The caller owns the returned string. Freeing the null result of the cases without a
        // variant does nothing.
        free(got);
    }
}

TEST_F(BikeAssets, MissingVariantModelsFallBackToTheDefinitionSkin)
{
    // Only the blue texture is registered and none of the blue models, so each of the six lookups
    // fails.
    fake.textures["@crf450-blue-x.png"] = 50;
    Bike *bike = build("@crf450-blue-x.png");
    const BikeDef &d = bike->def;
    std::vector<std::string> want = {
        "Warning: Can't load @crf450_frame-blue.qm",
        "Warning: Can't load @crf450_side_plates-blue.qm",
        "Warning: Can't load @crf450_fork_upper-blue.qm",
        "Warning: Can't load @crf450_front_plate-blue.qm",
        "Warning: Can't load @crf450_fork_lower-blue.qm",
        "Warning: Can't load @crf450_swingarm-blue.qm",
    };
    // Comparing the whole list also proves that the wheel, rider and head groups, which use their
    // own skins, warned about nothing.
    EXPECT_EQ(messages(), want);
    // Skin and models change together: the blue texture did load, as id 50, but it is dropped for
    // the definition's id 1 so that it is not laid over plain models.
    EXPECT_EQ(bike->assets.bike_tex[0], fake.textures["@crf450.png"]);
    EXPECT_EQ(bike->assets.frame_model, mesh(d.frame_model));
    EXPECT_EQ(bike->assets.swingarm_model, mesh(d.swingarm_model));
    EXPECT_EQ(bike->assets.front_wheel_model, mesh(d.front_wheel_model));
    EXPECT_EQ(bike->assets.wheel_tex[0], fake.textures["@wheels.png"]);
    EXPECT_EQ(bike->assets.rider_tex[0], fake.textures["@rider_body.png"]);
    EXPECT_EQ(bike->assets.head_tex[0], fake.textures["@rider_head.png"]);
    bike_destroy(bike);
}

// All four skins are loaded before any model, all models before any fallback; so the warnings
// of every group's own skin come before those of the fallbacks.
TEST_F(BikeAssets, SkinsThenModelsThenFallbacks)
{
    const BikeDef &d = *bikedef_find("crf450(2011)");
    fake.models.erase(d.frame_model); // the fallback's frame is missing too
    fake.textures["@crf450-blue-x.png"] = 50;
    fake.textures["@wheels-gold-x.png"] = 51;
    Bike *bike = bike_create("crf450(2011)", 0, "5", "@rider_body.png", "@rider_head.png",
                             "@crf450-blue-x.png", "@wheels-gold-x.png");
    std::vector<std::string> textures;
    // The size of the log serves as "no model seen yet"; the loop replaces it once, at the first
    // entry that is not a texture.
    size_t first_model = fake.loads.size();
    for (size_t i = 0; i < fake.loads.size(); i++) {
        // rfind with position 0 matches only at the start of the string, and substr(8) cuts off
        // the eight characters of "texture ".
        if (fake.loads[i].rfind("texture ", 0) == 0)
            textures.push_back(fake.loads[i].substr(8));
        else if (first_model == fake.loads.size())
            first_model = i;
    }
    // The load order is bike, wheels, rider, head, which differs from the order of the arguments
    // to bike_create. The last two entries are the fallbacks of the two groups whose variant
    // models are missing.
    std::vector<std::string> want_textures = {"@crf450-blue-x.png", "@wheels-gold-x.png",
                                              "@rider_body.png",    "@rider_head.png",
                                              "@crf450.png",        "@wheels.png"};
    // Has to be fatal, because resize on a shorter list would pad it with empty strings.
    ASSERT_GE(textures.size(), want_textures.size());
    textures.resize(want_textures.size()); // the map probes may follow
    EXPECT_EQ(textures, want_textures);
    // Four texture requests came before the first model, so its index in the log is 4.
    EXPECT_EQ(first_model, 4u);
    std::vector<std::string> want = {
        "Warning: Can't load @crf450_frame-blue.qm",
        "Warning: Can't load @crf450_side_plates-blue.qm",
        "Warning: Can't load @crf450_fork_upper-blue.qm",
        "Warning: Can't load @crf450_front_plate-blue.qm",
        "Warning: Can't load @crf450_fork_lower-blue.qm",
        "Warning: Can't load @crf450_swingarm-blue.qm",
        "Warning: Can't load @front_wheel-gold.qm",
        "Warning: Can't load @rear_wheel-gold.qm",
        "Warning: Can't load @crf450_frame.qm",
    };
    EXPECT_EQ(messages(), want);
    EXPECT_EQ(bike->assets.wheel_tex[0], fake.textures["@wheels.png"]);
    // Nothing comes after the definition's own model, so when that is missing too the part stays
    // null.
    EXPECT_EQ(bike->assets.frame_model, nullptr);
    bike_destroy(bike);
}

TEST_F(BikeAssets, SkinWithoutAVariantLoadsThePlainModelsSilently)
{
    // With a single dash the name has no variant part, so the plain model names are used at once
    // and there is nothing to warn about.
    fake.textures["@crf450-red.png"] = 60;
    Bike *bike = build("@crf450-red.png");
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(bike->assets.bike_tex[0], 60u);
    EXPECT_EQ(bike->assets.frame_model, mesh("@crf450_frame.qm"));
    EXPECT_EQ(bike->assets.rider_fp_model, mesh("@rider_body_fp.qm"));
    bike_destroy(bike);
}

TEST_F(BikeAssets, VariantFoundInTheSkinsOwnFolder)
{
    fake.textures["skins/crf450-red-fox.png"] = 70;
    // The frame is the only variant model that exists, and only beside the skin; the "@" name is
    // tried as well, which is why the warning checked below lists two paths.
    add_model("skins/crf450_frame-red.qm");
    Bike *bike = build("skins/crf450-red-fox.png");
    EXPECT_EQ(bike->assets.bike_tex[0], 70u);
    EXPECT_EQ(bike->assets.frame_model, mesh("skins/crf450_frame-red.qm"));
    // The other parts have no variant anywhere and stay undrawn (no plain fallback).
    EXPECT_EQ(bike->assets.swingarm_model, nullptr);
    std::vector<std::string> m = messages();
    // Six parts look for a variant and the frame finds one, which leaves five warnings. The check
    // is fatal because m[0] is read next.
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0], "Warning: Can't load @crf450_side_plates-red.qm or "
                    "skins/crf450_side_plates-red.qm");
    bike_destroy(bike);
}

TEST_F(BikeAssets, MissingHooksBuildWithoutAssetsOrWarnings)
{
    // Each hook is now a null pointer, so the build has to test a hook before calling it. The
    // number is kept all the same, as it needs no hook.
    g_bike_asset_hooks = {};
    Bike *bike = build("@crf450-blue-x.png");
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(bike->assets.frame_model, nullptr);
    EXPECT_EQ(bike->assets.bike_tex[0], 0u);
    EXPECT_EQ(bike->assets.plate_tex, 0u);
    EXPECT_STREQ(bike->assets.number, "5");
    bike_destroy(bike);
}

TEST_F(BikeAssets, PlateColoursFromTheSkinsInfoText)
{
    // Each component is clamped to 0..1, multiplied by 255 and cut to a whole number: 0.2 gives
    // 51, 1.5 gives 255, -1 gives 0, and 0.5 gives 127 because 127.5 is not rounded up. A nan
    // counts as 0. An entry with only two numbers is ignored as a whole, which leaves the default
    // of white behind black.
    struct Case {
        const char *info;
        unsigned char bg[3], fg[3];
    } cases[] = {
        {"[numberbackground:0.2,1.5,-1]", {51, 255, 0}, {0, 0, 0}},
        {"[numberbackground:0.2,0.4]", {255, 255, 255}, {0, 0, 0}},
        {"x [numberforeground:1,0.5,0.25] [numberbackground:0,0,0]", {0, 0, 0}, {255, 127, 63}},
        {"[numberbackground:nan,0.5,1]", {0, 127, 255}, {0, 0, 0}},
        {"no colours here", {255, 255, 255}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.info);
        // The info text is looked up by the id of the bike skin's texture, so it has to be in
        // place before the bike is built.
        fake.infos[fake.textures["@crf450.png"]] = c.info;
        Bike *bike = build(nullptr);
        EXPECT_EQ(memcmp(bike->assets.plate_background, c.bg, 3), 0);
        EXPECT_EQ(memcmp(bike->assets.plate_foreground, c.fg, 3), 0);
        // The colours are checked twice, as stored in the bike and as passed to the plate
        // renderer, so the two cannot drift apart.
        EXPECT_EQ(memcmp(fake.plate_bg, c.bg, 3), 0);
        EXPECT_EQ(memcmp(fake.plate_fg, c.fg, 3), 0);
        bike_destroy(bike);
    }
}

TEST_F(BikeAssets, NumberPlateKeepsSevenCharactersAndIsReleasedWithTheBike)
{
    Bike *bike = build(nullptr, "123456789");
    EXPECT_STREQ(bike->assets.number, "1234567");
    EXPECT_EQ(fake.plate_text, "1234567");
    EXPECT_EQ(fake.plate_w, 128);
    EXPECT_EQ(fake.plate_h, 128);
    // The id is copied out because the bike is gone by the time the release is checked.
    unsigned plate = bike->assets.plate_tex;
    EXPECT_NE(plate, 0u);
    bike_destroy(bike);
    std::vector<std::string> want = {std::to_string(plate) + "/87381"};
    EXPECT_EQ(fake.released, want);
}

TEST_F(BikeAssets, NormalAndSpecularMapsPreferTheSkinThenItsVariantBase)
{
    fake.textures["@crf450-red-fox.png"] = 80;
    // With all six red models present the group keeps its own skin. Were they missing, the bike
    // would fall back to the definition's skin and the map names would be built from that instead.
    for (const char *part :
         {"frame", "side_plates", "fork_upper", "front_plate", "fork_lower", "swingarm"})
        add_model(std::string("@crf450_") + part + "-red.qm");
    fake.textures["@crf450-red_norm.png"] = 81;     // the variant's base
    fake.textures["@crf450-red-fox_spec.ppm"] = 82; // the skin itself
    fake.textures["@crf450-red_spec.seq"] = 83;     // loses to the skin's own
    fake.textures["@wheels_norm.seq"] = 84;         // the definition's wheel skin
    fake.textures["@wheels_norm.png"] = 85;         // ".seq" comes first
    // Without shaders the maps are left at 0 even though the textures exist. Slot 1 of each
    // texture set holds the normal map and slot 2 the specular map.
    for (int shaders = 0; shaders <= 1; shaders++) {
        fake.shaders = shaders;
        Bike *bike = build("@crf450-red-fox.png");
        EXPECT_EQ(bike->assets.bike_tex[0], 80u);
        EXPECT_EQ(bike->assets.frame_model, mesh("@crf450_frame-red.qm"));
        EXPECT_EQ(bike->assets.bike_tex[1], shaders ? 81u : 0u);
        // The skin's own name wins over the variant's base whatever the extensions are: its .ppm
        // is taken although the base has a .seq. The order of extensions matters only between
        // files of the same base name.
        EXPECT_EQ(bike->assets.bike_tex[2], shaders ? 82u : 0u);
        EXPECT_EQ(bike->assets.wheel_tex[1], shaders ? 84u : 0u);
        EXPECT_EQ(bike->assets.wheel_tex[2], 0u);
        bike_destroy(bike);
    }
    // A map that is not found is normal and gives no warning, unlike a missing model.
    EXPECT_TRUE(messages().empty());
}

// The real collision shapes from the generated game data, one copy per part and bike.
TEST_F(BikeBuild, ShapeCopiesFromTheGameData)
{
    std::string data = VL_BINARY_DIR "/bin/";
    // Skips before the temporary folder is made and the environment is changed, so nothing has to
    // be undone on this path.
    if (access((data + "zzzz.saf").c_str(), R_OK) != 0) GTEST_SKIP() << "no game data built";
    char home[] = "/tmp/vl_bike_home_XXXXXX";
    // mkdtemp writes the real folder name over the X characters, so home must be a writable array,
    // and from here on it holds the name to delete.
    ASSERT_NE(mkdtemp(home), nullptr);
    setenv("XDG_DATA_HOME", home, 1);
    setenv("VL_HOME", data.c_str(), 1);
    // Comes after both variables are set and before the first shape is loaded, so that file
    // lookups do not carry on with earlier state.
    files_shutdown();

    Bike *a = bike_create("crf450(2011)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    Bike *b = bike_create("cr125", 1, "2", nullptr, nullptr, nullptr, nullptr);
    for (int k = 0; k < BIKE_BODY_COUNT; k++) {
        ASSERT_NE(a->assets.shape[k], nullptr) << k;
        ASSERT_NE(b->assets.shape[k], nullptr) << k;
        // Each bike has its own shape object while both point to one shared source. The last check
        // is needed because two null sources would also compare equal.
        EXPECT_NE(a->assets.shape[k], b->assets.shape[k]);
        EXPECT_EQ(a->assets.shape[k]->source, b->assets.shape[k]->source);
        EXPECT_NE(a->assets.shape[k]->source, nullptr);
    }
    EXPECT_STREQ(shape_name(a->assets.shape[BIKE_FRAME]), "@generic_frame.shp");
    EXPECT_STREQ(shape_name(a->assets.shape[BIKE_RIDER]), "@generic_rider.shp");
    EXPECT_STREQ(shape_name(a->assets.shape[BIKE_REAR_WHEEL]), "@rear_wheel.shp");
    // The bikes give up their shapes while the file system that supplied them is still in use; it
    // is shut down only afterwards.
    bike_destroy(a);
    bike_destroy(b);

    files_shutdown();
    unsetenv("VL_HOME");
    std::string cmd = std::string("rm -rf '") + home + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

} // namespace
