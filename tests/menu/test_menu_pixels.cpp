// test_menu_pixels.cpp -- pages drawn on real GL: the availability marks of the advanced
// graphics page and the suspension readouts over the slider bars

#include "tests/common/menu_pixels.h"

#include "foundation/gl/gl.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/net_udp.h"
#include "race/series.h"

namespace
{

using vltest::GlFrame;

using MenuPixels = vltest::MenuPixelTest;

// The mark box beside a row: red for "Not Available", green for "Available".
TEST_F(MenuPixels, AvailabilityMarksFollowTheDriver)
{
    GlFrame frame(w, h);
    int saved_fbo = g_gl_has_fbo, saved_f = g_gl_has_fragment_shader,
        saved_v = g_gl_has_vertex_shader;
    struct Case {
        const char *method;
        int fbo;
        int red; // 1 when the row's mark is "Not Available"
    } cases[] = {
        {"Hardware/Direct", 0, 1},
        {"Hardware/Direct", 1, 0},
        {"Shaders/Direct", 0, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ui_choice_set(&g_render_texture_choice, c.method), 1);
        g_gl_has_fbo = c.fbo;
        g_gl_has_fragment_shader = g_gl_has_vertex_shader = 1;
        std::vector<unsigned char> px = draw(PAGE_ADVANCED_GRAPHICS);
        const UiRect &r = g_render_texture_choice.rect;
        float ppu = (r.x1 - r.x0) / 31.67f; // pixels per unit
        const unsigned char *p = at(px, r.x1 + (int)(ppu * 1.0f), (r.y0 + r.y1) / 2);
        EXPECT_EQ(p[0] > p[1], c.red == 1) << c.method << " fbo " << c.fbo;
        if (c.red) vltest::save_screenshot("menu_marks_not_available", px, w, h);
    }
    g_gl_has_fbo = saved_fbo;
    g_gl_has_fragment_shader = saved_f;
    g_gl_has_vertex_shader = saved_v;
}

// The readout is drawn over the right half of its row (the bar), and only on rows that have one.
TEST_F(MenuPixels, SuspensionReadoutsOverTheBarHalf)
{
    GlFrame frame(w, h);
    for (UiSlider *s : g_suspension_sliders)
        s->value = s->min; // empty bars: only the readouts light the right halves
    std::vector<unsigned char> px = draw(PAGE_SUSPENSION);
    auto lit = [&](const UiRect &r) {
        int n = 0;
        int mid = (r.x0 + r.x1) / 2;
        for (int y = r.y0 + 2; y < r.y1 - 2; y++)
            for (int x = mid + (r.x1 - mid) / 3; x < r.x1 - (r.x1 - mid) / 3; x++) {
                const unsigned char *p = at(px, x, y);
                n += p[0] > 90 && p[0] < 200 && abs(p[0] - p[2]) < 12;
            }
        return n;
    };
    EXPECT_GT(lit(g_suspension_sliders[2]->rect), 20);  // "Fork Spring Rate"
    EXPECT_GT(lit(g_suspension_sliders[10]->rect), 20); // "Rear Sprocket"
    EXPECT_LT(lit(g_suspension_sliders[0]->rect), 5);   // "Fork Compression Damping": none
    vltest::save_screenshot("menu_suspension", px, w, h);
}

// The rider table shows only racing online, a line for each player and remote rider.
TEST_F(MenuPixels, RiderTableOnlyWhileRacingOnline)
{
    GlFrame frame(w, h);
    for (int slot = 0; slot < RIDER_SLOTS; slot++)
        g_net_lineup[slot] = slot < 6 ? (slot == 2 ? 1 : 5) : 0;
    snprintf(g_net_rider_info[0].name, sizeof g_net_rider_info[0].name, "Anna");
    snprintf(g_net_rider_info[0].bike, sizeof g_net_rider_info[0].bike, "kx125");
    auto table_lit = [&](const std::vector<unsigned char> &px) {
        const UiRect &r = g_server_field.rect;
        int n = 0;
        for (int y = r.y1 + (r.y1 - r.y0) * 3; y < r.y1 + (r.y1 - r.y0) * 6 && y < h; y++)
            for (int x = 0; x < w; x++)
                n += at(px, x, y)[0] > 200;
        return n;
    };
    EXPECT_LT(table_lit(draw(PAGE_MULTIPLAYER)), 10); // offline: no table
    g_net_socket = net_udp_open();
    g_net_state = NET_RACING;
    std::vector<unsigned char> px = draw(PAGE_MULTIPLAYER);
    EXPECT_GT(table_lit(px), 100);
    vltest::save_screenshot("menu_multiplayer_riders", px, w, h);
    net_client_reset();
    for (int &k : g_net_lineup)
        k = 0;
}

// A standings page with two rounds of motos run, for a person to look at.
TEST_F(MenuPixels, StandingsPageOfARunSeries)
{
    GlFrame frame(w, h);
    static std::vector<SeriesEvent> events(4);
    static Series s{};
    s.title = "Hollowmere Cup";
    s.opponents = 9;
    for (int k = 0; k < 9; k++)
        s.numbers[k] = 21 + 6 * k;
    for (int i = 0; i < 4; i++) {
        SeriesEvent &e = events[i];
        e.name = i == 3 ? "Moto 4" : "Moto";
        for (int p = 0; p < SERIES_ENTRANTS; p++) {
            e.moto_points[p] = p < 20 ? 25 - p : 0;
            e.series_points[p] = i % 2 ? e.moto_points[p] : 0;
            e.finish[p] = (p * 3 + i) % 10;
            e.round_position[p] = -1;
        }
    }
    s.events = events.data();
    s.event_count = 4;
    s.completed = 3;
    series_compute_round_positions(&s);
    g_series = &s;
    g_series_count = 1;
    g_series_selected = 0;
    std::vector<unsigned char> px = draw(PAGE_SERIES_STANDINGS);
    vltest::save_screenshot("menu_series_standings", px, w, h);
    g_series = nullptr;
    g_series_count = 0;
    // The heading box and the rows are drawn under the buttons.
    int lit = 0;
    for (int y = h / 3; y < h / 2; y++)
        for (int x = w / 2; x < w * 3 / 4; x++)
            lit += at(px, x, y)[0] > 60; // the shaded rows reach across the table
    EXPECT_GT(lit, 1000);
}

} // namespace
