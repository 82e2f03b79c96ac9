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

// The bodies' full state of every bike, as bytes.
static std::string bike_states(void)
{
    std::string out;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        if (!g_bikes[s]) continue;
        for (dBodyID body : g_bikes[s]->body) {
            const dReal *parts[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body),
                                     dBodyGetLinearVel(body), dBodyGetAngularVel(body)};
            for (int k = 0; k < 4; k++)
                out.append((const char *)parts[k], (k == 1 ? 4 : 3) * sizeof(dReal));
        }
        out.append((const char *)&g_bikes[s]->crash_timer, sizeof(int));
    }
    return out;
}

// Drawing a frame after every tick (chase and rider's eye, riders leaning back toward the
// grips included) leaves the race exactly as it runs without drawing.
TEST_F(WorldFrame, DrawingEveryTickLeavesTheRaceUnchanged)
{
    std::string drawn, plain;
    for (int draw = 1; draw >= 0; draw--) {
        ASSERT_TRUE(w.start_up(256, 256, 2, 1));
        w.race(17, std::vector<int>(3, LINEUP_ROBOT), 2);
        w.ride(g_race_start_tick - 256 - g_tick); // the last two seconds at the gate on
        int end = g_race_start_tick + 128 * 2, leaned = 0;
        while (g_tick < end) {
            w.ride(1);
            if (!draw) continue;
            for (int s = 0; s < 3; s++) {
                PFrame a = bikedraw_rider_frame(g_bikes[s]);
                PFrame b = pframe_of_body(bike_get_rider_body(g_bikes[s]));
                leaned += plen(a.axis[1] - b.axis[1]) > 1e-6;
            }
            float eye[3], rot[9];
            presenttest::chase_camera(g_bikes[1], 8, 3, eye, rot);
            if (g_tick % 2)
                w.frame(eye, rot, -1, 1);
            else
                w.first_person_frame(0, 1);
        }
        (draw ? drawn : plain) = bike_states();
        if (draw) {
            EXPECT_GT(leaned, 0) << "the lean-back correction was drawn";
        }
        w.shut_down();
    }
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(drawn == plain) << "drawing changed the race";
}

// View mode 5 through the frame's view drawing: the title picture centred on black, the
// version line at the bottom right.
TEST_F(WorldFrame, TitlePictureOnTheLoadingScreen)
{
    ASSERT_TRUE(w.start_up(640, 480, 2, 0));
    ASSERT_NE(g_title_texture, 0u);
    MainLoop loop{};
    loop.view_mode = VIEW_TITLE;
    loop.show_hud = 0;
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    startup_present_draw_view(&loop);
    render_loading_screen("Loading track...");
    w.save("present_title");
    std::vector<unsigned char> px = w.pixels();
    auto rgb = [&](int x, int y) { return &px[((size_t)y * 640 + x) * 4]; };
    EXPECT_LT(rgb(20, 240)[0] + rgb(20, 240)[1], 10) << "black beside the picture";
    const unsigned char *mid = rgb(320, 300); // the title's sky
    EXPECT_GT(mid[0] + mid[1] + mid[2], 200);
}

// Triangles drawn for one bike in each draw mode: mode 1 leaves the rider out; mode 2 hides
// the swingarm and rear wheel unless the rider has crashed.
TEST_F(WorldFrame, DrawModesLeaveOutWhatTheRiderCannotSee)
{
    ASSERT_TRUE(w.start_up(256, 256, 2, 0));
    w.race(5, std::vector<int>(1, LINEUP_ROBOT), 1);
    Bike *b = g_bikes[0];
    ASSERT_NE(b, nullptr);
    float eye[3], rot[9];
    presenttest::chase_camera(b, 6, 2, eye, rot);
    render_set_projection(256, 256, 90);
    memcpy(g_listener.position, eye, sizeof eye);
    auto triangles = [&](int mode, int crashed) {
        b->crash_timer = crashed ? 100 : 0;
        g_drawn_triangles = 0;
        bikedraw_bike(b, mode, eye);
        b->crash_timer = 0;
        return g_drawn_triangles;
    };
    int outside = triangles(BIKEDRAW_MODE_OUTSIDE, 0);
    int hidden = triangles(BIKEDRAW_MODE_HIDDEN_RIDER, 0);
    int hidden_crashed = triangles(BIKEDRAW_MODE_HIDDEN_RIDER, 1);
    int cockpit = triangles(BIKEDRAW_MODE_FIRST_PERSON, 0);
    int cockpit_crashed = triangles(BIKEDRAW_MODE_FIRST_PERSON, 1);
    EXPECT_LT(hidden_crashed, outside) << "no rider, head or back plate in mode 1";
    EXPECT_GT(hidden_crashed, hidden) << "swingarm and rear wheel hidden from the saddle";
    EXPECT_EQ(cockpit_crashed - cockpit, hidden_crashed - hidden);
    EXPECT_GT(cockpit, hidden) << "the first-person body is drawn in mode 2";
    EXPECT_EQ(triangles(BIKEDRAW_MODE_OUTSIDE, 1), outside) << "crashing hides nothing outside";
}

// Bone frames of riding riders are rotations; a hand a forearm's length down the rest arm
// lands on its grip, a foot a shin's length down the rest leg on the foot position.
TEST_F(WorldFrame, PosedHandsOnTheGripsAndFeetOnTheirPlaces)
{
    ASSERT_TRUE(w.start_up(256, 256, 2, 0));
    w.race(9, std::vector<int>(4, LINEUP_ROBOT), 1);
    int checked = 0, hands = 0, feet_checked = 0;
    for (int step = 0; step < 6; step++) {
        w.ride(step == 0 ? g_race_start_tick - g_tick + 64 : 128);
        for (int s = 0; s < 4; s++) {
            Bike *b = g_bikes[s];
            if (!b || b->crash_timer) continue;
            PFrame F = bikedraw_rider_frame(b);
            RiderPose pose;
            bikedraw_rider_pose(b, F, &pose);
            for (int bone = 0; bone < RIDER_POSE_BONES; bone++) {
                const float *r = pose.rotations + 9 * bone;
                PVec c[3] = {pv(r), pv(r + 3), pv(r + 6)};
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++)
                        ASSERT_NEAR(pdot(c[i], c[j]), i == j, 1e-4) << "bone " << bone;
                ASSERT_NEAR(pdot(pcross(c[0], c[1]), c[2]), 1, 1e-4) << "bone " << bone;
            }
            auto posed = [&](int bone, PVec v) {
                const float *r = pose.rotations + 9 * bone;
                PVec d = v - pv(pose.pivots + 3 * bone);
                return pv(pose.translations + 3 * bone) + pv(r) * d.x + pv(r + 3) * d.y +
                       pv(r + 6) * d.z;
            };
            PFrame steer = pframe_of_body(b->body[BIKE_FORK_UPPER]);
            for (int side = 0; side < 2; side++) {
                PVec elbow = pv(pose.pivots + 3 * side),
                     shoulder = pv(pose.pivots + 3 * (2 + side));
                PVec hand = elbow + pnorm(elbow - shoulder, pv(1, 0, 0)) * b->def.forearm;
                PVec grip = pframe_point(steer, pv(b->def.grip[side]));
                PVec sh = pframe_point(F, pv(b->def.shoulder[side]));
                if (plen(grip - sh) < 0.95 * (b->def.upper_arm + b->def.forearm)) {
                    hands++;
                    EXPECT_LT(plen(posed(side, hand) - grip), 1e-3) << "grip " << side;
                }
                PVec knee = pv(pose.pivots + 3 * (4 + side)),
                     hip = pv(pose.pivots + 3 * (6 + side));
                PVec foot = knee + pnorm(knee - hip, pv(0, -1, 0)) * b->def.shin;
                float feet[2][3];
                bike_feet_positions(b, feet[0], nullptr, feet[1], nullptr);
                PVec hip_w = pframe_point(F, pv(b->def.hip[side]));
                if (plen(pv(feet[side]) - hip_w) < 0.95 * (b->def.thigh + b->def.shin)) {
                    feet_checked++;
                    EXPECT_LT(plen(posed(4 + side, foot) - pv(feet[side])), 1e-3)
                        << "foot " << side;
                }
            }
            checked++;
        }
    }
    EXPECT_GT(checked, 10);
    EXPECT_GT(hands, 10) << "reaches inside the limit";
    EXPECT_GT(feet_checked, 10);
}
