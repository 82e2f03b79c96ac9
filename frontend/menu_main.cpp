// menu_main.cpp -- the main menu, the console page's picture and the quit confirmation
#include "frontend/menu_pages.h"

#include <GL/gl.h>

#include "foundation/font/font.h"
#include "foundation/util.h"
#include "frontend/console.h"
#include "frontend/frame.h"

// Draws the main menu, the console and the quit screen, and handles the main menu's keys. A button
// press on the main menu looks up its page in a parallel table, sets g_menu_page and resets the
// shared g_menu_row, so the next draw shows the new page. The install function at the end puts the
// three pages into the page table.
static UiButton s_main_buttons[9] = {
    {"New Race", {-1, -1, -1, -1}},
    {"Playback Race", {-1, -1, -1, -1}},
    {"Points Series", {-1, -1, -1, -1}},
    {"Time Trial", {-1, -1, -1, -1}},
    {"Multiplayer", {-1, -1, -1, -1}},
    {"Bike Setup", {-1, -1, -1, -1}},
    {"Graphics/Sound Setup", {-1, -1, -1, -1}},
    {"Customize Controls", {-1, -1, -1, -1}},
    {"Quit", {-1, -1, -1, -1}},
};
// Matches s_main_buttons index by index, since page numbers don't follow button order: "Bike
// Setup" is button 5 but page 7.
static const int MAIN_TARGETS[9] = {PAGE_NEW_RACE,       PAGE_PLAYBACK,    PAGE_SERIES_LIST,
                                    PAGE_TIME_TRIAL,     PAGE_MULTIPLAYER, PAGE_BIKE_SETUP,
                                    PAGE_GRAPHICS_SOUND, PAGE_CONTROLS,    PAGE_QUIT};
// The position in this list is the row number that hovering highlights.
static const UiRect *const MAIN_ROWS[] = {&s_main_buttons[0].rect, &s_main_buttons[1].rect,
                                          &s_main_buttons[2].rect, &s_main_buttons[3].rect,
                                          &s_main_buttons[4].rect, &s_main_buttons[5].rect,
                                          &s_main_buttons[6].rect, &s_main_buttons[7].rect,
                                          &s_main_buttons[8].rect, nullptr};

static const UiRect *const CONSOLE_ROWS[] = {&g_console_line.rect, nullptr};

static void page_main(void)
{
    menu_backdrop();
    UiVec2 pos, scale;
    ui_begin_screen(32, 0, -4.5f, &pos, &scale);
    for (int i = 0; i < 9; i++) {
        if (i) ui_advance(&pos, 0, -1.375f);
        ui_button(&s_main_buttons[i], g_menu_row == i, pos, scale, UI_STANDARD_WIDTH, 0);
    }
    ui_end();
    // The notice shows for the first nine seconds of the run and fades out in the tenth.
    float a = (float)(10 - g_now);
    // Clamped to an opacity: at 4 seconds 6 becomes 1, at 9.25 it stays 0.75, and after 10 it is
    // 0.
    a = a < 0 ? 0 : (a > 1 ? 1 : a);
    // The menu's screen is already closed here, so leaving early skips no ui_end.
    if (a <= 0) return;
    ui_begin_overlay(40);
    glTranslatef(0, -37, 0);
    // The view's width in the overlay's units, so the text is centred at any aspect ratio; a 4:3
    // view gives about 53.3.
    float width = 40 * g_view_half_extent[0] / g_view_half_extent[1];
    text_draw_centered_shadow(1, 1, 1, a, 0, width,
                              "Although this software depicts real objects and places, it is not");
    glTranslatef(0, -1, 0);
    text_draw_centered_shadow(1, 1, 1, a, 0, width,
                              "endorsed by or affiliated with any of the subjects depicted.");
    ui_end();
}

static void menu_keys_main(int key)
{
    menu_navigate(key, 8);
    int row = g_menu_row;
    if (!ui_button_pressed(&s_main_buttons[row], key)) return;
    // The old row means nothing on the next page, so it starts at row 0; the local copy still
    // finds the target.
    g_menu_row = 0;
    g_menu_page = MAIN_TARGETS[row];
    // The key that chose "Quit" must not also confirm it.
    if (MAIN_TARGETS[row] == PAGE_QUIT) g_menu_key_block = 1;
}

static void page_console(void)
{
    menu_shade_view(0, 0, 0, 0.75f);
    UiVec2 pos, scale;
    ui_begin_screen(53, 0.67f, -1, &pos, &scale);
    for (int i = 0; i < 50; i++) {
        glPushMatrix();
        glTranslatef(0, -(float)i, 0);
        // While scrolled back, the bottom line gives way to a row of carets as a sign that newer
        // lines lie below.
        if (i == 49 && g_console_scroll > 0) {
            text_draw_centered_shadow(0.75f, 0.75f, 0.75f, 1, 0, 70.666664f,
                                      "^    ^    ^    ^    ^");
        } else {
            // With no scroll, the last line drawn (i = 49) is next - 1 and the first is next - 50.
            // With next at 10 the first is -40, which is wrapped below.
            int line = g_msg_ring.next + i - g_console_scroll - 50;
            // Must come before the modulo, which would leave a negative index negative in C++.
            while (line < 0)
                line += MSG_RING_LINES;
            text_draw_shadow(0.75f, 0.75f, 0.75f, 1, g_msg_ring.lines[line % MSG_RING_LINES]);
        }
        glPopMatrix();
    }
    // Each line restored the matrix, so the origin is still at the top: this goes down past all 50
    // lines and undoes the 0.67 indent.
    ui_advance(&pos, -0.67f, -50 - 3 * 0.125f);
    // The fraction is 0.67 / 70.666664, the same indent as the lines above.
    ui_text_field(&g_console_line, g_menu_row == 0, pos, scale, 70.666664f, 1, 0.009481132f);
    ui_end();
}

static void page_quit(void)
{
    menu_backdrop();
    UiVec2 pos, scale;
    // 16.666666 is half the width of a 4:3 screen 25 units high, and the texts are centred around
    // it.
    ui_begin_screen(25, 16.666666f, -10, &pos, &scale);
    text_draw_centered_shadow(1, 1, 1, 1, -12.5f, 12.5f, "Velloran");
    glTranslatef(0, -1.5f, 0);
    text_draw_centered_shadow(1, 1, 1, 1, -12.5f, 12.5f, "Made by the Velloran team.");
    glTranslatef(0, -1, 0);
    text_draw_centered_shadow(1, 1, 1, 1, -12.5f, 12.5f, "Thanks for riding.");
    glTranslatef(0, -1.5f, 0);
    text_draw_centered_shadow(1, 1, 1, 1, -12.5f, 12.5f,
                              "Press any key to exit or ESC to keep playing");
    ui_end();
}

void menu_main_pages_install(void)
{
    g_menu_pages[PAGE_MAIN] = {page_main, menu_keys_main, MAIN_ROWS};
    g_menu_pages[PAGE_CONSOLE] = {page_console, menu_keys_console, CONSOLE_ROWS};
    // Needs no key handler or rows: menu_handle_key deals with this page before it looks at the
    // table, and hovering stops when rows is null.
    g_menu_pages[PAGE_QUIT] = {page_quit, nullptr, nullptr};
}
