// test_rider_batch.cpp -- the opaque riders drawn together, grouped by texture and program, give
// the picture of drawing them one by one; the distance levels change it only a little
#include "tests/present/present_world.h"

#include <gtest/gtest.h>

using presenttest::DrawnRace;

namespace
{

using Pixels = std::vector<unsigned char>;

class RiderBatch : public ::testing::Test
{
  protected:
    DrawnRace w;
    float eye[3], rot[9];
    std::vector<Bike *> bikes;
    void SetUp() override
    {
        if (!vltest::gl_test_context()) GTEST_SKIP() << "no OpenGL context";
    }
    // Twelve robots strung out down the first straight, seen from behind the last of them.
    int width = 640, height = 360;
    void start(int shaders)
    {
        ASSERT_TRUE(w.start_up(width, height, 2, shaders));
        if (shaders && !g_use_shaders) GTEST_SKIP() << "no shader programs";
        w.race(5, std::vector<int>(12, LINEUP_ROBOT), 3);
        w.ride(g_race_start_tick - g_tick + 128 * 4);
        for (Bike *b : g_bikes)
            if (b) bikes.push_back(b);
        ASSERT_EQ(bikes.size(), 12u);
        Bike *last = g_bikes[g_standings[g_standing_count - 1].slot];
        presenttest::chase_camera(last, 25, 10, eye, rot);
    }
    // The riders alone over a cleared sky colour, in the world frame's state at its rider pass
    // (view, sun, depth and alpha tests): all at once, or one after the other.
    Pixels riders(bool together)
    {
        render_set_projection((float)width, (float)height, (float)g_render_settings.fov->value);
        float view[16] = {rot[0], rot[1], rot[2], 0, rot[3], rot[4], rot[5], 0,
                          rot[6], rot[7], rot[8], 0, 0,      0,      0,      1};
        glLoadMatrixf(view);
        if (g_use_shaders) gl_set_envmat(rot);
        memcpy(g_listener.position, eye, sizeof g_listener.position);
        memcpy(g_listener.orientation, rot, sizeof g_listener.orientation);
        glClearColor(0.55f, 0.7f, 0.85f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.75f);
        glTranslatef(-eye[0], -eye[1], -eye[2]);
        float sun[4] = {0.5f, 0.8f, 0.4f, 0}, amb[4] = {0.45f, 0.45f, 0.5f, 1};
        float dif[4] = {0.75f, 0.72f, 0.66f, 1}, spc[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
        glLightfv(GL_LIGHT0, GL_SPECULAR, spc);
        std::vector<int> modes(bikes.size(), BIKEDRAW_MODE_OUTSIDE);
        int switches = g_shader_switches;
        if (together)
            bikedraw_riders(bikes.data(), modes.data(), (int)bikes.size(), eye);
        else
            for (Bike *b : bikes)
                bikedraw_bike(b, BIKEDRAW_MODE_OUTSIDE, eye);
        last_switches = g_shader_switches - switches;
        glDisable(GL_ALPHA_TEST);
        glDepthFunc(GL_LESS);
        return w.pixels();
    }
    int last_switches = 0;
};

// Pixels whose colour differs by more than `by` (summed over r, g, b).
int differing(const Pixels &a, const Pixels &b, int by)
{
    int n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        n += abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > by;
    return n;
}

// The picture averaged over blocks of 4 x 4 pixels, about what the eye makes of a rider a few
// dozen pixels tall.
Pixels blocks(const Pixels &a, int width, int height)
{
    Pixels out((size_t)(width / 4) * (height / 4) * 4, 0);
    for (int y = 0; y + 4 <= height; y += 4)
        for (int x = 0; x + 4 <= width; x += 4)
            for (int k = 0; k < 3; k++) {
                int sum = 0;
                for (int dy = 0; dy < 4; dy++)
                    for (int dx = 0; dx < 4; dx++)
                        sum += a[((size_t)(y + dy) * width + x + dx) * 4 + k];
                out[((size_t)(y / 4) * (width / 4) + x / 4) * 4 + k] = (unsigned char)(sum / 16);
            }
    return out;
}

int not_sky(const Pixels &a)
{
    int n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        n += abs(a[i] - 140) + abs(a[i + 1] - 178) + abs(a[i + 2] - 217) > 12;
    return n;
}

} // namespace

TEST_F(RiderBatch, GroupedRidersDrawTheSamePictureAsOneByOne)
{
    for (int shaders : {0, 1}) {
        SCOPED_TRACE(shaders ? "shaders on" : "shaders off");
        start(shaders);
        if (HasFatalFailure() || IsSkipped()) return;
        Pixels one_by_one = riders(false);
        int switches_one_by_one = last_switches;
        Pixels together = riders(true);
        int switches_together = last_switches;
        vltest::gl_write_ppm(shaders ? "riders_one_by_one_shaders.ppm" : "riders_one_by_one.ppm",
                             one_by_one, 640, 360);
        vltest::gl_write_ppm(shaders ? "riders_together_shaders.ppm" : "riders_together.ppm",
                             together, 640, 360);
        EXPECT_GT(not_sky(together), 640 * 360 / 50) << "the riders are in the picture";
        EXPECT_LE(differing(one_by_one, together, 3), 20);
        if (shaders) {
            EXPECT_LE(switches_together, 8);
            EXPECT_GT(switches_one_by_one, 4 * switches_together);
        }
        // every model at its full detail, drawn one by one, as the riders were drawn before
        // they had distance levels: the levels change only a few pixels' colours a little
        g_lod_scale = 0;
        Pixels full = riders(false);
        g_lod_scale = 1;
        vltest::gl_write_ppm(shaders ? "riders_full_detail_shaders.ppm" : "riders_full_detail.ppm",
                             full, 640, 360);
        int riders_px = not_sky(full);
        EXPECT_LE(differing(full, together, 96), riders_px / 8);
        EXPECT_NEAR(not_sky(together), riders_px, riders_px / 20) << "same outline";
        w.shut_down();
        bikes.clear();
    }
}

// One rider seen from a quarter behind at 1280 x 720 from 10, 30 and 80 ft (the screenshots),
// and at each level distance just before and just after the switch: the switch changes few
// of the rider's pixels, and those only a little, so a player does not see it pop.
TEST_F(RiderBatch, LevelSwitchesBarelyChangeARider)
{
    width = 1280, height = 720;
    start(1);
    if (HasFatalFailure() || IsSkipped()) return;
    Bike *b = bikes[0];
    bikes.assign(1, b);
    PFrame f = pframe_of_body(bike_get_frame_body(b));
    PVec dir = pnorm(f.axis[2] * 0.8 + f.axis[0] * 0.5 + pv(0, 0.35, 0), pv(0, 1, 0));
    PVec centre = f.pos + pv(0, 0.8, 0);
    // the nearest and farthest points of the bike's parts from the camera
    auto place = [&](double d, double *near_ft, double *far_ft) {
        pstore(centre + dir * d, eye);
        float target[3];
        pstore(centre, target);
        presenttest::look_at(eye, target, rot);
        *near_ft = 1e9, *far_ft = 0;
        for (int k = 0; k < BIKE_BODY_COUNT; k++) {
            const dReal *p = dBodyGetPosition(b->body[k]);
            double r = plen(pv(p[0], p[1], p[2]) - pv(eye));
            *near_ft = fmin(*near_ft, r), *far_ft = fmax(*far_ft, r);
        }
        PFrame F = bikedraw_rider_frame(b);
        double h = plen(pframe_point(F, pv(b->def.head_point)) - pv(eye));
        *near_ft = fmin(*near_ft, h), *far_ft = fmax(*far_ft, h);
    };
    double lo, hi;
    for (int feet : {10, 30, 80}) {
        place(feet, &lo, &hi);
        Pixels px = riders(true);
        EXPECT_GT(not_sky(px), 100) << feet << " ft";
        vltest::gl_write_ppm("rider_at_" + std::to_string(feet) + "ft.ppm", px, width, height);
    }
    for (float level : {16.0f, 32.0f, 64.0f, 128.0f}) {
        place(level, &lo, &hi);
        g_lod_scale = (float)((level - 0.01) / hi); // every part just short of the level
        Pixels before = riders(true);
        g_lod_scale = (float)((level + 0.01) / lo); // every part just past it
        Pixels after = riders(true);
        g_lod_scale = 1;
        int px = not_sky(before);
        EXPECT_GT(px, 50) << level << " ft";
        // a far rider is a few dozen pixels: a handful of them may come or go at any level
        EXPECT_NEAR(not_sky(after), px, px / 20 + 4) << level << " ft";
        Pixels b0 = blocks(before, width, height), b1 = blocks(after, width, height);
        int seen = not_sky(b0), changed = differing(b0, b1, 64);
        printf("%g ft: %d pixels of %d changed, %d blocks of %d\n", level,
               differing(before, after, 96), px, changed, seen);
        EXPECT_LE(changed, seen / 10 + 2) << level << " ft";
        std::string name = "rider_level_" + std::to_string((int)level) + "ft_";
        vltest::gl_write_ppm(name + "before.ppm", before, width, height);
        vltest::gl_write_ppm(name + "after.ppm", after, width, height);
    }
}
