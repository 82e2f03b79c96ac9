// test_hud.cpp -- the needle, the lean band and the pitboard, blue-flag and intro texts
#include "tests/common/gl_test_context.h"
#include "tests/race/race_harness.h"

#include "foundation/texture/texture.h"

#include "bike/bike.h"
#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "foundation/util.h"
#include "present/hud.h"
#include "present/render.h"
#include "race/race.h"
#include "race/standings.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

// Rider slots with bare bike records (no bodies): what the texts read is lap progress.
class HudRace : public ::testing::Test
{
  protected:
    std::vector<Bike *> made;
    int saved_first = 0, saved_normal = 0, saved_checkpoints = 0;
    int *saved_lap_gates = nullptr;
    int lap_gates[7] = {0, 1, 2, 3, 0, 1, 2}; // first lap 3 gates, then laps of 4
    void SetUp() override
    {
        saved_first = g_first_lap_gates, saved_normal = g_normal_lap_gates;
        saved_checkpoints = g_checkpoint_count;
        g_checkpoint_count = 4; // lap progress counts laps only with timing gates
        saved_lap_gates = g_lap_gates;
        g_lap_gates = lap_gates;
        g_first_lap_gates = 3, g_normal_lap_gates = 4;
        g_standing_count = 0;
        g_time_trial = 0;
    }
    // Empties the slots and the standings (a new scripted state within one test).
    void clear_riders()
    {
        for (Bike *b : made) {
            grow_array_free(&b->gate_ticks);
            delete b;
        }
        made.clear();
        for (int s = 0; s < RIDER_SLOTS; s++)
            g_bikes[s] = nullptr;
        g_standing_count = 0;
        g_normal_lap_gates = 4;
    }
    void TearDown() override
    {
        clear_riders();
        g_first_lap_gates = saved_first, g_normal_lap_gates = saved_normal;
        g_checkpoint_count = saved_checkpoints;
        g_lap_gates = saved_lap_gates;
        g_tick = 0;
    }
    // A rider in slot who passed gates at the given ticks; appended to the standings.
    Bike *rider(int slot, const char *number, const std::vector<int> &ticks)
    {
        Bike *b = new Bike{};
        grow_array_init(&b->gate_ticks, (int)sizeof(int));
        snprintf(b->assets.number, sizeof b->assets.number, "%s", number);
        for (size_t i = 0; i < ticks.size(); i++)
            laptime_set_gate_tick(b, (int)i, ticks[i]);
        b->gates_passed = (int)ticks.size();
        g_bikes[slot] = b;
        made.push_back(b);
        StandingEntry e = {slot, (int)ticks.size(), ticks.empty() ? 0 : ticks.back()};
        g_standings[g_standing_count++] = e;
        return b;
    }
    // Gate i passed at 10 s + i x 10 s (a 40 s lap of four gates).
    static std::vector<int> steady(int gates, int offset_ticks = 0)
    {
        std::vector<int> t;
        for (int i = 0; i < gates; i++)
            t.push_back(1280 * (i + 1) + offset_ticks);
        return t;
    }
    struct Board {
        std::string lap_pos, gap, last, best;
    };
    static Board board(int slot)
    {
        char a[64], b[64], c[64], d[64];
        hud_pitboard_texts(slot, a, sizeof a, b, sizeof b, c, sizeof c, d, sizeof d);
        return Board{a, b, c, d};
    }
};

TEST_F(HudRace, PitboardTextsOfScriptedLapStates)
{
    rider(0, "12", {});
    Board lone = board(0);
    EXPECT_EQ(lone.lap_pos, "L1 P1");
    EXPECT_EQ(lone.gap, "+0.0 ") << "a lone rider's gap keeps its sign";
    EXPECT_EQ(lone.last, "");
    clear_riders();
    rider(0, "12", steady(3)); // exactly the first lap
    Board one = board(0);
    EXPECT_EQ(one.lap_pos, "L2 P1");
    EXPECT_EQ(one.last, "") << "the first lap is never shown";
    EXPECT_EQ(one.best, "");
    clear_riders();
    rider(0, "12", steady(7));         // two laps: the second took 40 s
    rider(1, "7", steady(6, 128 * 3)); // behind by a gate
    Board two = board(0);
    EXPECT_EQ(two.lap_pos, "L3 P1");
    EXPECT_EQ(two.last, "Last - 0:40.0 ");
    EXPECT_EQ(two.best, "Best - 0:40.0");
    // the leader compared with the second at the second's last gate: 3 s ahead
    EXPECT_EQ(two.gap, "+3.0 ");
    EXPECT_EQ(board(1).gap, "-3.0 ");
    // the results table: the second's deficit, and nothing for the leader
    EXPECT_FLOAT_EQ(hud_results_gap(1), 3.0f);
    EXPECT_EQ(hud_results_gap(0), 0.0f);
    EXPECT_EQ(board(1).lap_pos, "L2 P2");
    g_time_trial = 1, g_last_lap_ticks = 128 * 61 + 64, g_best_lap_ticks = 128 * 59;
    Board tt = board(0);
    EXPECT_EQ(tt.lap_pos, "P1");
    EXPECT_EQ(tt.last, "Last - 1:01.5 ");
    EXPECT_EQ(tt.best, "Best - 0:59.0");
    g_time_trial = 0;
}

TEST_F(HudRace, BlueFlagListsOnlyRidersAboutToLap)
{
    struct Case {
        double behind; // s the lapping rider is behind on track
        const char *text;
    } cases[] = {{2.5, " 55 (2.5) "}, {3.5, ""}, {0, ""}};
    for (const Case &c : cases) {
        clear_riders();
        // the leader is a lap ahead: his 11th gate comes c.behind after my 7th
        std::vector<int> lead = steady(11, 0), me = steady(7);
        int at = me.back() + (int)(c.behind * 128);
        for (int i = 0; i < 11; i++)
            lead[i] = at - 1280 * (10 - i) + (i < 10 ? -5 : 0);
        lead[10] = at;
        rider(3, "55", lead);
        rider(4, "12", me);
        char text[1024];
        hud_blue_flag_text(4, text, sizeof text);
        EXPECT_EQ(std::string(text), c.text) << c.behind;
    }
    clear_riders();
    rider(3, "55", steady(8)); // a gate ahead in the same lap
    rider(4, "12", steady(7, 64));
    char text[1024];
    hud_blue_flag_text(4, text, sizeof text);
    EXPECT_STREQ(text, "");
    g_normal_lap_gates = 0; // an edited layout without a normal lap
    hud_blue_flag_text(4, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(HudRace, IntroTitlesFadeBetweenTwoAndThreeSeconds)
{
    const char *saved_name = g_track_long_name;
    g_track_long_name = "Hollowmere";
    struct Case {
        int limit_minutes, laps;
        double t;
        int shown;
        float alpha;
        const char *length;
    } cases[] = {
        {0, 5, 1.0, 1, 1, "5 laps"},
        {0, 5, 2.5, 1, 0.5f, "5 laps"},
        {10, 0, 0.0, 1, 1, "10 minutes"},
        {10, 2, 2.0, 1, 1, "10 minutes + 2 laps"},
        {0, 5, 3.0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        g_time_limit_ticks = c.limit_minutes * 60 * 128, g_race_laps = c.laps;
        g_tick = (int)(c.t * 128);
        char title[256], length[64];
        float alpha = -1;
        EXPECT_EQ(hud_intro_texts(title, sizeof title, length, sizeof length, &alpha), c.shown);
        if (!c.shown) continue;
        EXPECT_STREQ(title, "Hollowmere");
        EXPECT_STREQ(length, c.length);
        EXPECT_FLOAT_EQ(alpha, c.alpha);
    }
    g_time_limit_ticks = 0;
    g_track_long_name = saved_name;
}

// ---- drawn ----

class HudDrawn : public vltest::GlTest
{
  protected:
    Bike bike{};
    void SetUp() override
    {
        vltest::GlTest::SetUp();
        if (!gl) return;
        g_screen_size[0] = gl->width, g_screen_size[1] = gl->height;
        render_set_projection((float)gl->width, (float)gl->height, 90);
        grow_array_init(&bike.gate_ticks, (int)sizeof(int));
        g_bikes[0] = &bike;
        g_tick = 128 * 100; // past the intro titles
    }
    void TearDown() override
    {
        g_bikes[0] = nullptr;
        grow_array_free(&bike.gate_ticks);
        g_tick = 0;
    }
    std::vector<unsigned char> clear_and(void (*draw)(void *), void *user)
    {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(user);
        return vltest::gl_read_pixels(gl->width, gl->height);
    }
    const unsigned char *at(const std::vector<unsigned char> &px, double x, double y)
    {
        double hw = g_view_half_extent[0], hh = g_view_half_extent[1];
        int ix = (int)((x / hw * 0.5 + 0.5) * gl->width),
            iy = (int)((y / hh * 0.5 + 0.5) * gl->height);
        return &px[((size_t)iy * gl->width + ix) * 4];
    }
};

// 0 rpm points 135 degrees left of up, 8000 straight up, 16000 135 degrees right.
TEST_F(HudDrawn, NeedlePointsAtTheRpm)
{
    UiChoice *lean = g_render_settings.lean_indicator;
    int saved = lean->current;
    lean->current = 0;
    double hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    double s = 0.23340251273656992 * hh, cx = hw - s, cy = -hh + s;
    struct Case {
        float rpm;
        double degrees; // clockwise from up
    } cases[] = {{0, -135}, {8000, 0}, {16000, 135}, {4000, -67.5}};
    for (const Case &c : cases) {
        bike.engine_speed = c.rpm * (float)(2 * M_PI / 60);
        std::vector<unsigned char> px = clear_and([](void *) { hud_draw(0); }, nullptr);
        double a = c.degrees * M_PI / 180;
        for (double off : {0.0, 40.0}) {
            double b = a + off * M_PI / 180, r = 0.45 * s;
            const unsigned char *p = at(px, cx + r * sin(b), cy + r * cos(b));
            bool red = p[0] > 150 && p[1] < 60 && p[2] < 60;
            EXPECT_EQ(red, off == 0) << c.rpm << " rpm, " << off << " degrees off";
        }
    }
    lean->current = saved;
}

TEST_F(HudDrawn, LeanBandTurnsRedOnlyBeyondThirtySixDegrees)
{
    struct Case {
        double lean;
        bool red;
    } cases[] = {{0.3, false},
                 {0.6283185307179586, false},
                 {0.62832, true},
                 {-0.7, true},
                 {-0.6283185307179586, false}};
    double hh = g_view_half_extent[1], s = 0.9336100509462797 * hh;
    for (const Case &c : cases) {
        static double lean;
        lean = c.lean;
        std::vector<unsigned char> px = clear_and([](void *) { hud_lean_band(lean); }, nullptr);
        // a point inside the band: between the upright and the lean, at radius 0.9
        double a = c.lean >= 0 ? c.lean / 2 - M_PI / 2 : M_PI / 2 + c.lean / 2, r = 0.9 * s;
        const unsigned char *p = at(px, r * sin(a), r * cos(a));
        EXPECT_LT(p[1], 240) << "the band shows at " << c.lean;
        EXPECT_EQ(p[0] > p[1] + 30, c.red) << c.lean;
    }
}

// The overlay's frame rate divides by the longest frame, 0 before the first frame: "FPS - 0".
TEST_F(HudDrawn, FrameRateLineBeforeTheFirstFrameShowsZero)
{
    g_frame_time_max = 0;
    g_draw_fps = 1;
    hud_overlay_draw(0);
    EXPECT_EQ(g_frame_time_max, 0);
    EXPECT_EQ(g_frame_time_min, 1);
    g_draw_fps = 0;
}

} // namespace

namespace
{

// The gear square of the HUD against frames that draw only one atlas cell in its place: the
// cell of the bike's gear matches best.
TEST_F(HudDrawn, GearSquareShowsTheAtlasCellOfTheGear)
{
    racetest::RaceHarness data; // the generated game data as the data folder
    ASSERT_TRUE(data.start_up());
    g_bikes[0] = &bike; // the start-up emptied the slots
    g_texture_generation = 0;
    unsigned atlas = texture_load("!@shifter.png");
    ASSERT_NE(atlas, 0u);
    g_hud_shifter_texture = atlas;
    UiChoice *lean = g_render_settings.lean_indicator;
    int saved = lean->current;
    lean->current = 0;
    double hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    double s = 0.23340251273656992 * hh;
    // the inner part of the square (clear of the needle's base), in pixels
    auto px_of = [&](double x, double y, int *ix, int *iy) {
        *ix = (int)((x / hw * 0.5 + 0.5) * gl->width),
        *iy = (int)((y / hh * 0.5 + 0.5) * gl->height);
    };
    int x0, y0, x1, y1;
    px_of(hw - s - 0.2 * s, -hh + s - 0.2 * s, &x0, &y0);
    px_of(hw - s + 0.2 * s, -hh + s + 0.2 * s, &x1, &y1);
    auto region = [&](const std::vector<unsigned char> &px) {
        std::vector<int> r;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                for (int k = 0; k < 3; k++)
                    r.push_back(px[((size_t)y * gl->width + x) * 4 + k]);
        return r;
    };
    std::vector<std::vector<int>> cells;
    for (int k = 0; k < 9; k++) {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef((float)hw, (float)-hh, -1);
        glScalef((float)s, (float)s, (float)s);
        glTranslatef(-1, 1, 0);
        float u = (float)(k % 3) / 3, v = (float)(k / 3) / 3, t = 1.0f / 3;
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, atlas);
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(u, v), glVertex2f(-t, t);
        glTexCoord2f(u, v + t), glVertex2f(-t, -t);
        glTexCoord2f(u + t, v + t), glVertex2f(t, -t);
        glTexCoord2f(u + t, v), glVertex2f(t, t);
        glEnd();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        cells.push_back(region(vltest::gl_read_pixels(gl->width, gl->height)));
    }
    for (int g = 0; g < 6; g++) {
        bike.gear = g;
        std::vector<unsigned char> px = clear_and([](void *) { hud_draw(0); }, nullptr);
        std::vector<int> shown = region(px);
        int best = -1;
        long best_d = -1;
        for (int k = 0; k < 9; k++) {
            long d = 0;
            for (size_t i = 0; i < shown.size(); i++)
                d += labs((long)shown[i] - cells[k][i]);
            if (best < 0 || d < best_d) best = k, best_d = d;
        }
        EXPECT_EQ(best, g) << "gear index " << g;
    }
    g_hud_shifter_texture = 0;
    lean->current = saved;
    texture_cache_shutdown();
    g_bikes[0] = nullptr; // not the harness's to free
    data.shut_down();
}

} // namespace

namespace
{

// Riders' dots on the map where world x runs right and z down: the leader's green dot on the
// black one of its bike, the viewed rider's arrow red.
TEST_F(HudDrawn, MapDotsWhereTheRidersAre)
{
    ASSERT_NE(g_terrain, nullptr);
    float saved_size = g_terrain->world_size;
    int saved_map = g_track_map_texture, saved_view = g_view_slot;
    static const uint8_t GREY[4 * 4 * 3] = {};
    g_track_map_texture = (int)texture_upload_single(GREY, 4, 4, 3);
    g_terrain->world_size = 1024;
    dWorldID world = dWorldCreate();
    bike.body[BIKE_FRAME] = dBodyCreate(world);
    dBodySetPosition(bike.body[BIKE_FRAME], 300, 0, 700);
    g_standings[0] = StandingEntry{0, 0, 0};
    g_standing_count = 1;
    g_view_slot = -1;
    UiChoice *lean = g_render_settings.lean_indicator;
    int saved = lean->current;
    lean->current = 0;
    std::vector<unsigned char> px = clear_and([](void *) { hud_draw(0); }, nullptr);
    double hw = g_view_half_extent[0], hh = g_view_half_extent[1], m = 0.46680502547313985 * hh;
    double f = 1.0 / 1024;
    const unsigned char *dot = at(px, hw + m * (300 * f - 1), hh - m * 700 * f);
    EXPECT_TRUE(dot[0] < 40 && dot[1] > 200 && dot[2] < 40) << "green leader dot";
    const unsigned char *off = at(px, hw + m * (300 * f - 1) + m * 0.05, hh - m * 700 * f);
    EXPECT_LT(off[1], 40) << "the map, not a dot, beside it";
    // the viewed rider gets the arrow (tip toward its heading): red at its centre
    g_view_slot = 0;
    px = clear_and([](void *) { hud_draw(0); }, nullptr);
    dot = at(px, hw + m * (300 * f - 1), hh - m * 700 * f);
    EXPECT_TRUE(dot[0] > 200 && dot[1] < 40) << "red arrow";
    lean->current = saved;
    g_standing_count = 0;
    g_view_slot = saved_view;
    g_track_map_texture = saved_map;
    g_terrain->world_size = saved_size;
    dWorldDestroy(world);
    bike.body[BIKE_FRAME] = nullptr;
}

} // namespace
