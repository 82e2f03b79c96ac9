// test_cameras.cpp -- the chase and free cameras against their rules: where the chase camera
// looks, a bike standing on its tail, the free camera's rate and speed limits, tracking a
// passing rider, the keyframe path, and the smoothed ground height
#include "frontend/cameras.h"

#include <math.h>

#include "bike/bike.h"
#include "bike/rider_slots.h"
#include "foundation/util.h"
#include "frontend/bindings.h"
#include "frontend/config.h"
#include "present/render.h"
#include "race/race.h"
#include "world/terrain/terrain.h"
#include "tests/bike/bike_test_world.h"

#include <gtest/gtest.h>

namespace
{

class Cameras : public bikefx::BikeTestWorld
{
  protected:
    Bike *bike = nullptr;
    float ch[CHANNEL_COUNT] = {};
    void SetUp() override
    {
        BikeTestWorld::SetUp();
        use_field(bikefx::flat_field());
        bike = add_bike("crf450(2011)", 60, 60, 0.7f);
        ASSERT_NE(bike, nullptr);
        g_bikes[0] = bike;
        g_bike_kinds[0] = RIDER_LOCAL;
        g_view_slot = 0;
        config_set_defaults();
        g_chase_camera = ChaseCamera{0, 10, 5, {0, 2.52f, 0.52f}, {0, 0, 1}};
        g_freecam_yaw = g_freecam_pitch = g_freecam_yaw_rate = g_freecam_pitch_rate = 0;
        g_freecam_speed = 0;
        g_freecam_pos[0] = g_freecam_pos[1] = g_freecam_pos[2] = 0;
        keycam_clear();
        g_tick = 0;
    }
    void TearDown() override
    {
        g_bikes[0] = nullptr;
        BikeTestWorld::TearDown();
    }
    // The point p seen from the camera: (right, up, forward) components of p - camera.
    static void in_camera(const float cam[3], const float rot[9], const float p[3], float out[3])
    {
        float d[3] = {p[0] - cam[0], p[1] - cam[1], p[2] - cam[2]};
        for (int col = 0; col < 3; col++)
            out[col] = d[0] * rot[col] + d[1] * rot[3 + col] + d[2] * rot[6 + col];
        out[2] = -out[2]; // the camera looks along minus its back axis
    }
    void chase_centre(float p[3])
    {
        dVector3 w;
        const float *c = g_chase_camera.center;
        dBodyGetRelPointPos(bike_get_frame_body(bike), c[0], c[1], c[2], w);
        for (int k = 0; k < 3; k++)
            p[k] = (float)w[k];
    }
};

} // namespace

// The look-at point projects onto the view axis (the window's centre): its sideways and
// vertical offsets in the camera's frame are far below a pixel's worth at 1024 x 768.
TEST_F(Cameras, ChaseCentreIsOnTheViewAxis)
{
    for (int local = 0; local < 2; local++) {
        for (float yaw : {0.0f, 1.0f, -2.5f}) {
            g_chase_camera.yaw = yaw;
            float cam[3], rot[9], p[3], v[3];
            ASSERT_EQ(chase_camera_pose(local, cam, rot), 1);
            chase_centre(p);
            in_camera(cam, rot, p, v);
            ASSERT_GT(v[2], 1.0f);
            // one pixel of a 110-degree, 1024 wide view at the target's depth
            float pixel = 2 * tanf(55 * (float)M_PI / 180) * v[2] / 1024;
            EXPECT_LT(fabsf(v[0]), pixel) << local << " " << yaw;
            EXPECT_LT(fabsf(v[1]), pixel) << local << " " << yaw;
        }
    }
}

// The local rider's camera sits behind the bike (along its +z) at the settings' distance and
// above it by the height, its orientation right-handed.
TEST_F(Cameras, ChaseCameraOfTheLocalRiderSitsBehindIt)
{
    g_rigid_camera_choice.current = 1;
    float cam[3], rot[9], p[3];
    ASSERT_EQ(chase_camera_pose(1, cam, rot), 1);
    chase_centre(p);
    const dReal *r = dBodyGetRotation(bike_get_frame_body(bike));
    float back[2] = {(float)r[2], (float)r[10]}, len = hypotf(back[0], back[1]);
    float dist = (float)g_third_person_distance_slider.value;
    EXPECT_NEAR(cam[0], p[0] + back[0] / len * dist, 1e-3);
    EXPECT_NEAR(cam[2], p[2] + back[1] / len * dist, 1e-3);
    EXPECT_NEAR(cam[1], p[1] + (float)g_third_person_height_slider.value, 1e-3);
    // right x up = back
    float cx = rot[3] * rot[7] - rot[6] * rot[4];
    float cy = rot[6] * rot[1] - rot[0] * rot[7];
    float cz = rot[0] * rot[4] - rot[3] * rot[1];
    EXPECT_NEAR(cx, rot[2], 1e-5);
    EXPECT_NEAR(cy, rot[5], 1e-5);
    EXPECT_NEAR(cz, rot[8], 1e-5);
}

// A bike on its tail has no horizontal heading: the camera stays finite, at the last
// direction it had.
TEST_F(Cameras, BikeOnItsTailKeepsTheCameraFinite)
{
    g_rigid_camera_choice.current = 1;
    float cam0[3], rot[9], p0[3];
    ASSERT_EQ(chase_camera_pose(1, cam0, rot), 1);
    chase_centre(p0);
    dMatrix3 up;
    dRFromAxisAndAngle(up, 1, 0, 0, M_PI / 2); // the frame's z axis now points straight up
    dBodySetRotation(bike_get_frame_body(bike), up);
    float cam[3];
    ASSERT_EQ(chase_camera_pose(1, cam, rot), 1);
    for (float v : cam)
        EXPECT_TRUE(isfinite(v));
    for (float v : rot)
        EXPECT_TRUE(isfinite(v));
    float p[3];
    chase_centre(p);
    float d0[2] = {cam0[0] - p0[0], cam0[2] - p0[2]}, d1[2] = {cam[0] - p[0], cam[2] - p[2]};
    // the same horizontal direction from the centre as before
    EXPECT_NEAR(atan2f(d1[0], d1[1]), atan2f(d0[0], d0[1]), 1e-3);
}

// Steering held: the yaw rate grows by pi rad/s^2 to the input's 3 pi / 8 in 48 ticks.
// Throttle held: the speed settles at 100 less one tick of friction; released, it stops
// 213 ticks later.
TEST_F(Cameras, FreeCameraRateAndSpeedLimits)
{
    g_bikes[0] = nullptr; // nothing to track
    ch[CHANNEL_STEER] = 1;
    for (int i = 0; i < 47; i++)
        free_camera_control(ch, 0);
    EXPECT_LT(g_freecam_yaw_rate, 3 * M_PI / 8 - 1e-4);
    free_camera_control(ch, 0);
    EXPECT_NEAR(g_freecam_yaw_rate, 3 * M_PI / 8, 1e-5);
    free_camera_control(ch, 0);
    EXPECT_NEAR(g_freecam_yaw_rate, 3 * M_PI / 8, 1e-5);
    ch[CHANNEL_STEER] = 0;

    g_freecam_pos[1] = 50;
    ch[CHANNEL_THROTTLE] = 1;
    for (int i = 0; i < 2000; i++)
        free_camera_control(ch, 0);
    EXPECT_FLOAT_EQ(g_freecam_speed, 99.53125f);
    ch[CHANNEL_THROTTLE] = 0;
    int ticks = 0;
    while (g_freecam_speed != 0 && ticks < 1000) {
        free_camera_control(ch, 0);
        ticks++;
    }
    EXPECT_EQ(ticks, 213);
    // the camera never goes below the ground plus 2 ft
    EXPECT_GE(g_freecam_pos[1], 2.0f);
}

// Tracking: a rider passing 100 ft off at 30 ft/s is held within 1 degree after 8 s.
TEST_F(Cameras, TrackingHoldsAPassingRider)
{
    dBodyID frame = bike_get_frame_body(bike);
    g_freecam_pos[0] = 0;
    g_freecam_pos[1] = 5;
    g_freecam_pos[2] = 0;
    g_freecam_yaw = -2.0f; // looking well away at first
    ch[CHANNEL_DAB] = 1;
    for (int i = 0; i < 8 * 128; i++) {
        float z = -120 + 30.0f * (float)(i * g_timestep);
        dBodySetPosition(frame, 100, 5, z);
        dBodySetLinearVel(frame, 0, 0, 30);
        free_camera_control(ch, 0);
    }
    const dReal *p = dBodyGetPosition(frame);
    float heading = atan2f((float)p[0] - g_freecam_pos[0], (float)p[2] - g_freecam_pos[2]);
    EXPECT_LT(fabsf(camera_wrap_angle(heading - g_freecam_yaw)), M_PI / 180);
    EXPECT_LT(fabsf(g_freecam_pitch), M_PI / 180);
}

TEST_F(Cameras, KeyframePath)
{
    float pos[3], rot[9], fov;
    EXPECT_EQ(keycam_pose(pos, rot, &fov), 0);

    // one key holds the camera at that key, before and after its tick
    g_freecam_pos[0] = 10;
    g_freecam_pos[1] = 20;
    g_freecam_pos[2] = 30;
    g_freecam_yaw = 0.5f;
    g_freecam_pitch = 0.25f;
    g_tick = 100;
    keycam_add_key();
    float want[9];
    render_camera_from_angles(want, 0.25f, 0.5f);
    for (int t : {0, 100, 5000}) {
        g_tick = t;
        ASSERT_EQ(keycam_pose(pos, rot, &fov), 1);
        EXPECT_FLOAT_EQ(pos[0], 10);
        EXPECT_FLOAT_EQ(pos[2], 30);
        EXPECT_FLOAT_EQ(fov, (float)g_fov_slider.value);
        for (int k = 0; k < 9; k++) // the key's rotation is the free camera's own
            EXPECT_NEAR(rot[k], want[k], 1e-5) << t << " " << k;
    }

    // a second key at tick 300: halfway the position is halfway
    g_freecam_pos[0] = 30;
    g_tick = 300;
    keycam_add_key();
    g_tick = 200;
    keycam_pose(pos, rot, &fov);
    EXPECT_FLOAT_EQ(pos[0], 20);

    // keys stay sorted: one added at tick 50 goes first, one at 300 after the other 300
    g_tick = 50;
    g_freecam_pos[0] = 1;
    keycam_add_key();
    g_tick = 300;
    g_freecam_pos[0] = 2;
    keycam_add_key();
    ASSERT_EQ(g_keyframes.count, 4);
    const CameraKeyframe *k = (const CameraKeyframe *)g_keyframes.data;
    EXPECT_EQ(k[0].tick, 50);
    EXPECT_EQ(k[1].tick, 100);
    EXPECT_EQ(k[2].tick, 300);
    EXPECT_FLOAT_EQ(k[2].pos[0], 30);
    EXPECT_FLOAT_EQ(k[3].pos[0], 2);

    // deleting just after a key and long before the next removes the earlier key
    g_tick = 110;
    keycam_delete_key();
    ASSERT_EQ(g_keyframes.count, 3);
    k = (const CameraKeyframe *)g_keyframes.data;
    EXPECT_EQ(k[0].tick, 50);
    EXPECT_EQ(k[1].tick, 300);
    // equally near: the earlier one
    g_tick = 175;
    keycam_delete_key();
    ASSERT_EQ(g_keyframes.count, 2);
    EXPECT_EQ(((const CameraKeyframe *)g_keyframes.data)[0].tick, 300);
    // before the first: the first; past the last: the last; under two: all
    g_tick = 0;
    keycam_delete_key();
    ASSERT_EQ(g_keyframes.count, 1);
    EXPECT_FLOAT_EQ(((const CameraKeyframe *)g_keyframes.data)[0].pos[0], 2);
    keycam_delete_key();
    EXPECT_EQ(g_keyframes.count, 0);
}

// The rotation between two keys follows the shorter way round and stays a rotation.
TEST_F(Cameras, KeyframeRotationTakesTheShorterWay)
{
    g_tick = 0;
    g_freecam_yaw = 3.0f;
    keycam_add_key();
    g_tick = 100;
    g_freecam_yaw = -3.0f; // 0.28 rad further on through pi
    keycam_add_key();
    g_tick = 50;
    float pos[3], rot[9], fov, want[9];
    ASSERT_EQ(keycam_pose(pos, rot, &fov), 1);
    render_camera_from_angles(want, 0, (float)M_PI);
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(rot[k], want[k], 1e-4) << k;
}

// On a sloping plane the smoothed height at inner samples is the plane itself; far outside
// the field it is the clamped edge, never a read out of the samples.
TEST_F(Cameras, SmoothedHeightOfAPlane)
{
    bikefx::TestField plane(5, 2, [](float x, float z) { return 0.25f * x - 0.1f * z + 3; });
    struct {
        float x, z, r;
    } cases[] = {{60, 60, 10}, {34, 72, 10}, {64, 64, 3}, {50, 40, 0.5f}};
    for (auto c : cases)
        EXPECT_NEAR(terrain_smoothed_height(plane.t.get(), c.x, c.z, c.r),
                    0.25f * c.x - 0.1f * c.z + 3, 1e-3)
            << c.x << " " << c.z;
    float far = terrain_smoothed_height(plane.t.get(), -1e9f, -1e9f, 10);
    EXPECT_FLOAT_EQ(far, 3);
    EXPECT_TRUE(isfinite(terrain_smoothed_height(plane.t.get(), NAN, 0, 10)));
}
