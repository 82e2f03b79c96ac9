// test_ui_draw.cpp -- widget frames, boxes and stored rectangles drawn on real GL at three sizes
#include "foundation/ui/ui.h"
#include "tests/common/game_fonts.h"

#include <math.h>
#include <string.h>

namespace
{

using vltest::FontTest;

enum { K_LEFT = 0x114B, K_RIGHT = 0x114D, K_MOUSE = 0x2000 };

// The projection the world frame sets: a frustum whose plane z = -1 spans the window, with the
// half extents there stored for the widgets.
void projection(int w, int h)
{
    g_screen_size[0] = w;
    g_screen_size[1] = h;
    g_view_half_extent[1] = 0.75f;
    g_view_half_extent[0] = 0.75f * w / h;
    const float n = 0.5f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-g_view_half_extent[0] * n, g_view_half_extent[0] * n, -g_view_half_extent[1] * n,
              g_view_half_extent[1] * n, n, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Red of the window pixel (x, y from the top-left).
int red_at(const std::vector<unsigned char> &px, int w, int h, int x, int y)
{
    return px[((size_t)(h - 1 - y) * w + x) * 4];
}

struct Size {
    int w, h;
};
const Size SIZES[] = {{640, 480}, {1280, 720}, {600, 800}};

TEST_F(FontTest, ButtonRectangleBoundsItsBoxAndTheBorderIsBlendedTwice)
{
    for (const Size &s : SIZES) {
        vltest::GlFrame frame(s.w, s.h);
        ASSERT_TRUE(frame.complete());
        projection(s.w, s.h);
        UiVec2 pos, scale;
        ui_begin_screen(20, 0, 0, &pos, &scale);
        ui_advance(&pos, 3, -5);
        UiButton button = {"OK", {}};
        ui_button(&button, 0, pos, scale, UI_STANDARD_WIDTH, 0.5f);
        ui_end();
        std::vector<unsigned char> px = frame.pixels();
        const UiRect &r = button.rect;
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        // 4:3 area 20 lines high: pixels per unit
        float unit = s.w * 3 > s.h * 4 ? s.h / 20.0f : s.w / (20 * 4 / 3.0f);
        EXPECT_NEAR(r.x1 - r.x0, UI_STANDARD_WIDTH * unit, 1.5);
        EXPECT_NEAR(r.y1 - r.y0, unit, 1.5);
        int border = (int)(UI_FRAME * unit);
        ASSERT_GE(border, 2);
        // inside: one layer of (0.5, 0.5, 0.5, 0.25) over black
        const int inner = 32, twice = 56;
        int ym = (r.y0 + r.y1) / 2, xm = r.x0 + 2;
        EXPECT_NEAR(red_at(px, s.w, s.h, xm, ym), inner, 2);
        EXPECT_NEAR(red_at(px, s.w, s.h, r.x1 - 3, ym), inner, 2);
        EXPECT_NEAR(red_at(px, s.w, s.h, r.x0 + 20, r.y0 + 2), inner, 2);
        EXPECT_NEAR(red_at(px, s.w, s.h, r.x0 + 20, r.y1 - 3), inner, 2);
        // the border just outside the rectangle, two layers
        EXPECT_NEAR(red_at(px, s.w, s.h, r.x0 - border / 2 - 1, ym), twice, 2);
        EXPECT_NEAR(red_at(px, s.w, s.h, r.x1 + border / 2, ym), twice, 2);
        EXPECT_NEAR(red_at(px, s.w, s.h, r.x0 + 20, r.y0 - border / 2 - 1), twice, 2);
        EXPECT_NEAR(red_at(px, s.w, s.h, r.x0 + 20, r.y1 + border / 2), twice, 2);
        // and nothing beyond it
        EXPECT_EQ(red_at(px, s.w, s.h, r.x0 - border - 3, ym), 0);
        EXPECT_EQ(red_at(px, s.w, s.h, r.x1 + border + 3, ym), 0);
        // the label sits inside, centred: its ink is bright
        int brightest = 0, ink_x0 = s.w, ink_x1 = 0;
        for (int x = r.x0; x < r.x1; x++) {
            int v = red_at(px, s.w, s.h, x, ym);
            if (v > 150) {
                ink_x0 = std::min(ink_x0, x);
                ink_x1 = std::max(ink_x1, x);
            }
            brightest = std::max(brightest, v);
        }
        EXPECT_GT(brightest, 150);
        EXPECT_NEAR((ink_x0 + ink_x1) / 2.0, (r.x0 + r.x1) / 2.0, unit * 0.3);
        // a click strictly inside presses it, one on the border does not
        g_menu_keys[MENU_KEY_CURSOR_LEFT].code = K_MOUSE;
        g_mouse_x = r.x0 + 1;
        g_mouse_y = ym;
        EXPECT_EQ(ui_button_pressed(&button, K_MOUSE), 1);
        g_mouse_x = r.x0 - 1;
        EXPECT_EQ(ui_button_pressed(&button, K_MOUSE), 0);
    }
}

// One page of every widget, as the menus lay it out.
struct Page {
    UiLabel title = {"Graphics Setup", {}};
    UiButton back = {"Back", {}};
    UiButton toggle = {"Show Ghost", {}};
    const char *const details[3] = {"Low", "Medium", "High"};
    UiChoice detail = {"Texture Detail", details, 3, 1, {}};
    UiSlider volume = {"Volume", 0.7, 0.05, 0, 1, {}, 0, 0};
    UiSlider fov = {"Field of View", 75, 1, 30, 5000, {}, 0, 0};
    char name_buf[21] = "Rider 7";
    UiTextField name = {"Name", 20, name_buf, 3, 1, {}};

    void draw(int highlighted_row)
    {
        UiVec2 pos, scale;
        ui_begin_screen(32, 0, 0, &pos, &scale);
        const float row = -(1 + 3 * UI_FRAME);
        ui_advance(&pos, 1, -2);
        ui_label(&title, pos, scale, 30, 0.5f, UI_PAIR_HEADING.text, UI_PAIR_HEADING.box);
        ui_advance(&pos, 0, 2 * row);
        ui_choice(&detail, highlighted_row == 0, pos, scale, 30, 0, 0.5f);
        ui_advance(&pos, 0, row);
        ui_slider(&volume, highlighted_row == 1, pos, scale, 30, 0, 0.5f);
        ui_advance(&pos, 0, row);
        ui_slider(&fov, highlighted_row == 2, pos, scale, 30, 0, 0.5f);
        ui_advance(&pos, 0, row);
        ui_text_field(&name, highlighted_row == 3, pos, scale, 30, 0, 0.5f);
        ui_advance(&pos, 0, row);
        ui_toggle(&toggle, highlighted_row == 4, pos, scale, 30, 0.5f, 1);
        ui_advance(&pos, 0, 2 * row);
        ui_button(&back, highlighted_row == 5, pos, scale, UI_STANDARD_WIDTH, 0.5f);
        ui_end();
    }
};

TEST_F(FontTest, PagesOfEveryWidgetAtThreeWindowSizes)
{
    for (const Size &s : SIZES) {
        vltest::GlFrame frame(s.w, s.h);
        ASSERT_TRUE(frame.complete());
        projection(s.w, s.h);
        Page page;
        page.draw(3);
        std::vector<unsigned char> px = frame.pixels();
        std::string tag = std::to_string(s.w) + "x" + std::to_string(s.h);
        vltest::save_screenshot("ui_page_" + tag, px, s.w, s.h);
        SCOPED_TRACE(tag);
        // rows stack downwards without overlapping, all inside the window
        const UiRect *rows[] = {&page.title.rect, &page.detail.rect, &page.volume.rect,
                                &page.fov.rect,   &page.name.rect,   &page.toggle.rect,
                                &page.back.rect};
        for (size_t i = 0; i < 7; i++) {
            EXPECT_GE(rows[i]->x0, 0);
            EXPECT_LE(rows[i]->x1, s.w);
            EXPECT_GE(rows[i]->y0, 0);
            EXPECT_LE(rows[i]->y1, s.h);
            if (i) EXPECT_GT(rows[i]->y0, rows[i - 1]->y1);
        }
        // the slider's bar takes the right half of its row
        const UiSlider &v = page.volume;
        EXPECT_NEAR(v.bar_x1, v.rect.x1, 1);
        EXPECT_NEAR(v.bar_x0 - v.rect.x0, (v.rect.x1 - v.rect.x0) * (0.5 + UI_FRAME / 30), 2);
        // filled to 70 %: light grey at 60 %, the bar's background at 80 %
        int ym = (v.rect.y0 + v.rect.y1) / 2;
        int at60 = v.bar_x0 + (int)((v.bar_x1 - v.bar_x0) * 0.6);
        int at80 = v.bar_x0 + (int)((v.bar_x1 - v.bar_x0) * 0.8);
        EXPECT_GT(red_at(px, s.w, s.h, at60, ym), 150);
        EXPECT_LT(red_at(px, s.w, s.h, at80, ym), 60);

        // a click 10 px left of the drawn bar sets the minimum, 16 px left changes nothing
        g_menu_keys[MENU_KEY_CURSOR_LEFT].code = K_MOUSE;
        g_mouse_y = ym;
        UiSlider probe = page.volume;
        g_mouse_x = probe.bar_x0 - 16;
        ui_slider_input(&probe, K_MOUSE);
        EXPECT_EQ(probe.value, 0.7);
        g_mouse_x = probe.bar_x0 - 10;
        ui_slider_input(&probe, K_MOUSE);
        EXPECT_EQ(probe.value, 0.0);
        g_mouse_x = probe.bar_x1 - 1; // the row's right end is not inside it
        ui_slider_input(&probe, K_MOUSE);
        EXPECT_EQ(probe.value, 1.0);
        // the row under the mouse
        const UiRect *list[] = {rows[1], rows[2], rows[3], rows[4], rows[5], rows[6], nullptr};
        g_mouse_x = (page.fov.rect.x0 + page.fov.rect.x1) / 2;
        g_mouse_y = (page.fov.rect.y0 + page.fov.rect.y1) / 2;
        EXPECT_EQ(ui_hit_index(list), 2);
        ui_hide(&page.fov.rect);
        EXPECT_EQ(ui_hit_index(list), -1);
    }
}

TEST_F(FontTest, SliderReservesTheWidthOfItsLargestNumber)
{
    // with max 100 the number box is as wide as "1000.00", with 5000 as "5000.00", with 123456
    // as "123456.00"; the number box's left border shows where the label box ends
    struct {
        double max;
        const char *reserve;
    } cases[] = {{100, "1000.00"}, {5000, "5000.00"}, {123456, "123456.00"}};
    for (auto &c : cases) {
        vltest::GlFrame frame(640, 480);
        ASSERT_TRUE(frame.complete());
        projection(640, 480);
        glClearColor(0.8f, 0.8f, 0.8f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        UiSlider s = {"Lvl", 1, 1, 0, c.max, {}, 0, 0};
        UiVec2 pos, scale;
        ui_begin_screen(16, 0, 0, &pos, &scale);
        ui_advance(&pos, 1, -3);
        ui_slider(&s, 0, pos, scale, 30, 0, 0.75f);
        ui_end();
        std::vector<unsigned char> px = frame.pixels();
        SCOPED_TRACE(c.reserve);
        EXPECT_EQ(s.bar_x0, (int)((pos.x + 22.5f + UI_FRAME) * scale.x));
        // one layer of (0, 0, 0, 0.25) over 204 is 153, two are 115
        float R = text_width(c.reserve);
        int ym = (s.rect.y0 + s.rect.y1) / 2;
        int border = (int)((pos.x + 22.5f - R - 0.1875f) * scale.x);
        int inside_label = (int)((pos.x + 22.5f - R - 0.6f) * scale.x);
        EXPECT_NEAR(red_at(px, 640, 480, border, ym), 115, 3);
        EXPECT_NEAR(red_at(px, 640, 480, inside_label, ym), 153, 3);
    }
}

TEST_F(FontTest, OverlayFrameStartsOneLineBelowTheTop)
{
    vltest::GlFrame frame(640, 480);
    ASSERT_TRUE(frame.complete());
    projection(640, 480);
    ui_begin_overlay(20);
    ui_fill_rect(1, 1, 1, 1, 0, 0, 2, 1); // two units wide, one line high
    ui_end();
    std::vector<unsigned char> px = frame.pixels();
    // one line = 480 / 20 = 24 px: rows 0..23 from the top, columns 0..47
    EXPECT_EQ(red_at(px, 640, 480, 1, 1), 255);
    EXPECT_EQ(red_at(px, 640, 480, 46, 22), 255);
    EXPECT_EQ(red_at(px, 640, 480, 49, 12), 0);
    EXPECT_EQ(red_at(px, 640, 480, 10, 26), 0);
    GLboolean blend = GL_TRUE, tex = GL_TRUE;
    glGetBooleanv(GL_BLEND, &blend);
    glGetBooleanv(GL_TEXTURE_2D, &tex);
    EXPECT_FALSE(blend);
    EXPECT_FALSE(tex);
}

TEST_F(FontTest, TextCursorCoversTheCharacterAtTheIndex)
{
    vltest::GlFrame frame(640, 480);
    ASSERT_TRUE(frame.complete());
    projection(640, 480);
    char buf[9] = "Wm";
    UiTextField f = {"Name", 8, buf, 0, 1, {}};
    ui_begin_overlay(20);
    ui_text_cursor(&f, 1, 0, 0, 1); // under the "m"
    glTranslatef(0, -2, 0);
    ui_text_cursor(&f, 1, 0, 0, 2); // past the end: one space wide
    glTranslatef(0, -2, 0);
    ui_text_cursor(&f, 1, 0, 0, 3); // beyond: nothing
    ui_end();
    std::vector<unsigned char> px = frame.pixels();
    auto lit = [&](int row_top) {
        int x0 = -1, x1 = -1;
        for (int x = 0; x < 640; x++)
            if (red_at(px, 640, 480, x, row_top + 12) == 255) {
                if (x0 < 0) x0 = x;
                x1 = x + 1;
            }
        return std::make_pair(x0, x1);
    };
    auto m = lit(0), end = lit(48), none = lit(96);
    EXPECT_NEAR(m.first, g_font.advance['W'] * 24, 1.5);
    EXPECT_NEAR(m.second - m.first, g_font.advance['m'] * 24, 1.5);
    EXPECT_NEAR(end.first, (g_font.advance['W'] + g_font.advance['m']) * 24, 1.5);
    EXPECT_NEAR(end.second - end.first, g_font.advance[' '] * 24, 1.5);
    EXPECT_EQ(none.first, -1);
}

} // namespace
