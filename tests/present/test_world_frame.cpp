// test_world_frame.cpp -- hollowmere mid-race drawn from the chase camera and the rider's eye
#include "tests/present/present_world.h"

#include <gtest/gtest.h>

using presenttest::DrawnRace;

namespace
{

class WorldFrame : public ::testing::Test
{
  protected:
    DrawnRace w;
    void SetUp() override
    {
        if (!vltest::gl_test_context()) GTEST_SKIP() << "no OpenGL context";
    }
};

// Mean and spread of one channel over a pixel rectangle (rows bottom-up).
struct Stats {
    double mean[3], var;
};
Stats region(const std::vector<unsigned char> &px, int width, int x0, int y0, int x1, int y1)
{
    double sum[3] = {0, 0, 0}, sum2 = 0;
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char *p = &px[((size_t)y * width + x) * 4];
            for (int k = 0; k < 3; k++)
                sum[k] += p[k];
            sum2 += (double)p[1] * p[1];
            n++;
        }
    Stats s;
    for (int k = 0; k < 3; k++)
        s.mean[k] = sum[k] / n;
    s.var = sum2 / n - s.mean[1] * s.mean[1];
    return s;
}

} // namespace

TEST_F(WorldFrame, HollowmereMidRaceFromChaseAndRiderEye)
{
    ASSERT_TRUE(w.start_up(1280, 720, 4, 1));
    w.race(5, std::vector<int>(20, LINEUP_ROBOT), 3);
    ASSERT_NE(g_bikes[0], nullptr);
    w.ride(g_race_start_tick - g_tick + 128 * 20); // twenty seconds into the race
    g_view_slot = 0;
    float eye[3], rot[9];
    for (int k = 0; k < 60; k++) { // the ground textures fill in over a few frames
        w.ride(2);
        presenttest::chase_camera(g_bikes[0], 12, 5, eye, rot);
        w.frame(eye, rot, -1, 0);
    }
    w.save("present_chase");
    std::vector<unsigned char> px = w.pixels();
    // sky above, a textured course below
    Stats sky = region(px, 1280, 0, 640, 1280, 720);
    Stats ground = region(px, 1280, 200, 40, 1080, 300);
    EXPECT_GT(sky.mean[2], sky.mean[0]) << "blue sky at the top";
    EXPECT_GT(ground.var, 40) << "the ground is not one colour";
    for (int k = 0; k < 30; k++) {
        w.ride(2);
        w.first_person_frame(0, 1);
    }
    w.save("present_rider_eye");
}

// A riding bike from its right side and from the front: the rider sits on the saddle with
// his hands on the grips and his boots on the pegs.
TEST_F(WorldFrame, RiderCloseUp)
{
    ASSERT_TRUE(w.start_up(640, 480, 4, 1));
    w.race(5, std::vector<int>(4, LINEUP_ROBOT), 3);
    w.ride(g_race_start_tick - g_tick + 128 * 3);
    Bike *b = g_bikes[0];
    ASSERT_EQ(b->crash_timer, 0);
    PFrame f = pframe_of_body(bike_get_frame_body(b));
    static const double SIDES[2][3] = {{9, 1.5, 0}, {0, 2, -10}};
    static const char *const NAMES[2] = {"present_rider_side", "present_rider_front"};
    for (int k = 0; k < 2; k++) {
        PVec at = f.pos + pv(0, 1.5, 0);
        PVec eye = at + f.axis[0] * SIDES[k][0] + pv(0, SIDES[k][1], 0) + f.axis[2] * SIDES[k][2];
        float e[3], t[3], rot[9];
        pstore(eye, e);
        pstore(at, t);
        presenttest::look_at(e, t, rot);
        g_render_settings.fov->value = 60;
        for (int n = 0; n < 30; n++)
            w.frame(e, rot, -1, -1);
        g_render_settings.fov->value = 110;
        w.save(NAMES[k]);
    }
}
