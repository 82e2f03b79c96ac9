// menu_pages.cpp -- the page table, drawing, key dispatch, hover, backdrop and standard frame
//
// Every frame the open page's painter lays out its rows with the widgets, which store their
// rectangles; keys then go to the page's handler, which moves the highlight with up and down
// and hands every other key to the highlighted row. Hovering moves the highlight only when
// the mouse moved, so the keyboard keeps working with the mouse resting over a row.
#include "frontend/menu_pages.h"

#include <GL/gl.h>

#include "foundation/font/font.h"
#include "frontend/bindings.h"
#include "frontend/frame.h"
#include "frontend/startup.h"

MenuPage g_menu_pages[MENU_PAGES];

static struct {
    int mouse_x, mouse_y; // the mouse at the last hover test
} s_menu = {-1, -1};

int menu_key_is(int index, int key)
{
    return g_menu_keys[index].code != 0 && g_menu_keys[index].code == key;
}

void menu_navigate(int key, int last)
{
    if (menu_key_is(MENU_KEY_DOWN, key)) g_menu_row++;
    if (menu_key_is(MENU_KEY_UP, key)) g_menu_row--;
    if (g_menu_row > last) g_menu_row = last;
    if (g_menu_row < 0) g_menu_row = 0;
}

static const MenuPage *open_page(void)
{
    if (g_menu_page < 0 || g_menu_page >= MENU_PAGES) return nullptr;
    return &g_menu_pages[g_menu_page];
}

void menu_draw_page(void)
{
    const MenuPage *p = open_page();
    if (p && p->paint) p->paint();
}

void menu_handle_key(int key)
{
    if (g_menu_key_block) return;
    if (g_menu_page == PAGE_QUIT) {
        // The drag code is no key press: moving the mouse with the button held after clicking
        // "Quit" must not confirm it.
        if (key != UI_KEY_DRAG) g_quit_requested = 1;
        return;
    }
    const MenuPage *p = open_page();
    if (p && p->keys) p->keys(key);
}

void menu_hover_mouse(void)
{
    if (g_binding_capture) return;
    if (g_mouse_x == s_menu.mouse_x && g_mouse_y == s_menu.mouse_y) return;
    s_menu.mouse_x = g_mouse_x;
    s_menu.mouse_y = g_mouse_y;
    const MenuPage *p = open_page();
    if (!p || !p->rows) return;
    int row = ui_hit_index(p->rows);
    if (row != -1) g_menu_row = row;
}

void menu_shade_view(float r, float g, float b, float a)
{
    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(-hw, -hh, -1);
    glVertex3f(hw, -hh, -1);
    glVertex3f(hw, hh, -1);
    glVertex3f(-hw, hh, -1);
    glEnd();
    glPopMatrix();
}

void menu_backdrop(void)
{
    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    menu_shade_view(0.2f, 0.2f, 0.2f, 0.5f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(hw, -hh, -1);
    glScalef(hh / 16, hh / 16, hh / 16); // 32 text lines a window height
    text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1, 0, "2012-11-15 snapshot");
    glPopMatrix();
}

void menu_standard_frame(const char *title, UiButton *back, UiVec2 *pos, UiVec2 *scale)
{
    menu_backdrop();
    ui_begin_screen(32, 0, -(1 + 0.125f), pos, scale);
    ui_label_box(title, UI_PAIR_HEADING.text, UI_PAIR_HEADING.box, UI_STANDARD_WIDTH, 0);
    ui_advance(pos, 0, -2);
    ui_button(back, g_menu_row == 0, *pos, *scale, UI_STANDARD_WIDTH, 0);
}

void menu_main_pages_install(void);
void menu_race_pages_install(void);
void menu_setup_pages_install(void);
void menu_series_pages_install(void);
void menu_graphics_pages_install(void);
void menu_controls_pages_install(void);

void menu_install(void)
{
    menu_main_pages_install();
    menu_race_pages_install();
    menu_setup_pages_install();
    menu_series_pages_install();
    menu_graphics_pages_install();
    menu_controls_pages_install();
    g_frontend_page_hooks.handle_key = menu_handle_key;
    g_frontend_page_hooks.draw_page = menu_draw_page;
    g_frontend_page_hooks.hover_mouse = menu_hover_mouse;
}
