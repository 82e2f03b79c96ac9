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
    fprintf(stderr, "tick %d start %d crash %d\n", g_tick, g_race_start_tick, g_bikes[0]->crash_timer);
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

TEST_F(WorldFrame, DebugCloseUp)
{
    ASSERT_TRUE(w.start_up(640, 480, 4, 1));
    w.race(5, std::vector<int>(4, LINEUP_ROBOT), 3);
    while (g_tick < g_race_start_tick + 128 * 8) {
        presenttest::ride_to_gates();
        w.h.ticks(1);
        if (g_tick % 128 == 0)
            fprintf(stderr, "t %d mph %f rpm %f gear %d thr %f clutch %f\n", g_tick - g_race_start_tick,
                    bike_speed_mph(g_bikes[0]), bike_engine_rpm(g_bikes[0]), g_bikes[0]->gear,
                    g_bikes[0]->throttle, g_start_gate_drop[0]);
    }
    PFrame f = pframe_of_body(bike_get_frame_body(g_bikes[0]));
    fprintf(stderr, "pos %f %f %f\nx %f %f %f\ny %f %f %f\nz %f %f %f\n", f.pos.x, f.pos.y, f.pos.z,
            f.axis[0].x, f.axis[0].y, f.axis[0].z, f.axis[1].x, f.axis[1].y, f.axis[1].z,
            f.axis[2].x, f.axis[2].y, f.axis[2].z);
    PVec side = f.pos + f.axis[0] * 9 + pv(0, 2, 0);
    float eye[3], target[3], rot[9];
    pstore(side, eye);
    pstore(f.pos + pv(0, 1.5, 0), target);
    presenttest::look_at(eye, target, rot);
    for (int k = 0; k < 40; k++)
        w.frame(eye, rot, -1, -1);
    w.save("present_side");
}
