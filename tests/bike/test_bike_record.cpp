// test_bike_record.cpp -- accessors and shared helpers on real physics bodies
#include "bike/bike.h"

#include "bike_test_world.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <memory>

namespace
{

using bikefx::kPi;

// One free body in the shared world; the world releases it.
class BikeBodies : public bikefx::BikeTestWorld
{
  protected:
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        body = dBodyCreate(g_ode_world);
    }
    // Rotation = yaw about world y, then pitch about x, then roll about z (applied to the body
    // in that order: R = Ry * Rx * Rz).
    void orient(double yaw, double pitch, double roll)
    {
        dMatrix3 ry, rx, rz, t, r;
        dRFromAxisAndAngle(ry, 0, 1, 0, yaw);
        dRFromAxisAndAngle(rx, 1, 0, 0, pitch);
        dRFromAxisAndAngle(rz, 0, 0, 1, roll);
        dMultiply0(t, rx, rz, 3, 3, 3);
        dMultiply0(r, ry, t, 3, 3, 3); // rows padded to four, as dMatrix3 is
        dBodySetRotation(body, r);
    }
    dBodyID body = nullptr;
};

TEST_F(BikeBodies, LeanAngle)
{
    struct Case {
        const char *what;
        double yaw, pitch, roll;
        float expected;
    } cases[] = {
        {"upright", 0, 0, 0, 0},
        {"leaning left", 0, 0, 0.3, 0.3f},
        {"leaning right", 0, 0, -0.5, -0.5f},
        {"heading turned", 2.0, 0, 0.3, 0.3f},
        {"nose down", 0, -0.4, 0.3, 0.3f},
        {"on its left side", 1.0, 0, kPi / 2, (float)(kPi / 2)},
        {"on its right side", 0, 0, -kPi / 2, (float)(-kPi / 2)},
        {"upside down", 0.5, 0, kPi, 0}, // top pointing down measures as upright roll
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        orient(c.yaw, c.pitch, c.roll);
        EXPECT_NEAR(bike_lean_angle(body), c.expected, 2e-6);
    }
}

// A frame pointing straight up or down has no horizontal heading: the lean must stay finite
// and is measured against the body's own x axis.
TEST_F(BikeBodies, LeanAngleOfVerticalBodyIsFinite)
{
    const double pitches[] = {kPi / 2, -kPi / 2, kPi / 2 + 1e-12};
    const double rolls[] = {0, 0.3, -1.2};
    for (double pitch : pitches)
        for (double roll : rolls) {
            orient(0.7, pitch, roll);
            float lean = bike_lean_angle(body);
            EXPECT_TRUE(isfinite(lean)) << pitch << " " << roll;
            EXPECT_NEAR(lean, 0, 1e-5) << pitch << " " << roll;
        }
}

TEST_F(BikeBodies, HorizontalDrag)
{
    struct Case {
        float vel[3], ref[3], limit;
        float force[3];
    } cases[] = {
        {{0, 0.2f, 0}, {0, 0, 0}, 1000, {0, 0, 0}},    // under 1/4 ft/s
        {{3, 4, 0}, {0, 0, 0}, 1000, {-600, 0, 0}},    // k = 1; y counts in |d| only
        {{0.5f, 0, 0}, {0, 0, 0}, 1000, {-200, 0, 0}}, // k = 0.2
        {{5, 0, 5}, {5, 0, 1}, 2000, {0, 0, -2000}},   // relative to the reference
        {{0, 0, 0}, {0, 0, 4}, 2000, {0, 0, 2000}},    // walked backwards by the reference
    };
    for (const Case &c : cases) {
        dBodySetLinearVel(body, c.vel[0], c.vel[1], c.vel[2]);
        dBodySetForce(body, 0, 0, 0);
        bike_apply_horizontal_drag(body, c.limit, c.ref);
        const dReal *f = dBodyGetForce(body);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(f[i], c.force[i], 1e-3) << c.vel[0] << " axis " << i;
    }
}

TEST_F(BikeBodies, SpeedRpmAndMishap)
{
    std::unique_ptr<Bike> bike(new Bike{});
    bike->body[BIKE_FRAME] = body;
    dBodySetLinearVel(body, 0, 3, -22);
    EXPECT_NEAR(bike_speed_mph(bike.get()), 15, 1e-5);
    orient(kPi / 2, 0, 0); // facing -x
    dBodySetLinearVel(body, -44, 0, 10);
    EXPECT_NEAR(bike_speed_mph(bike.get()), 30, 1e-4);
    dBodySetLinearVel(body, 22, 0, 0);
    EXPECT_NEAR(bike_speed_mph(bike.get()), -15, 1e-4);
    EXPECT_EQ(bike_get_frame_body(bike.get()), body);

    bike->engine_speed = (float)(2 * kPi * 100);
    EXPECT_NEAR(bike_engine_rpm(bike.get()), 6000, 1e-2);

    EXPECT_EQ(bike_had_mishap(bike.get()), 0);
    bike->mishap = 2;
    EXPECT_NE(bike_had_mishap(bike.get()), 0);
    bike->finished = 1;
    EXPECT_EQ(bike_had_mishap(bike.get()), 0);
}

const char *fake_texture_name(unsigned id)
{
    return id == 7 ? "@crf450.png" : nullptr;
}

TEST(BikeRecord, TextureNamesGoThroughTheHook)
{
    std::unique_ptr<Bike> bike(new Bike{});
    bike->assets.bike_tex[0] = 7;
    EXPECT_EQ(bike_get_bike_texture_name(bike.get()), nullptr); // no hook yet
    g_bike_hooks.texture_name = fake_texture_name;
    EXPECT_STREQ(bike_get_bike_texture_name(bike.get()), "@crf450.png");
    EXPECT_EQ(bike_get_wheel_texture_name(bike.get()), nullptr); // id 0: none
    g_bike_hooks.texture_name = nullptr;
}

TEST(BikeRecord, ReplaceSuffix)
{
    struct Case {
        const char *text, *suffix, *replacement, *expected;
    } cases[] = {
        {"@crf450-red.png", ".png", "_norm.png", "@crf450-red_norm.png"},
        {"@a.png.png", ".png", "_spec.seq", "@a.png_spec.seq"},
        {"@a.ppm", ".png", "_norm.png", nullptr},
        {"png", ".png", "x", nullptr},
        {"abc", "", "d", "abcd"},
        {".png", ".png", "", ""},
    };
    for (const Case &c : cases) {
        char *out = str_replace_suffix(c.text, c.suffix, c.replacement);
        if (!c.expected)
            EXPECT_EQ(out, nullptr) << c.text;
        else
            EXPECT_STREQ(out, c.expected) << c.text;
        free(out);
    }
}

} // namespace
