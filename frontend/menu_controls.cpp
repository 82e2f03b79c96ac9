// menu_controls.cpp -- the controls page (the twenty bindings, rebinding by capture) and the
// multiplayer page (connecting, leaving, restart requests, the server history and riders)
//
// The capture itself, which the next key or moved axis completes, is the bindings module's;
// this page only starts it. Connecting hands the server name to the race-server client, which
// connects on its next tick.
#include "frontend/menu_pages.h"

#include <GL/gl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "foundation/font/font.h"
#include "foundation/util.h"
#include "frontend/bindings.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/startup.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/net_udp.h"

#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

static const float WIDE = 41.99667f;
static const float ROW_STEP = 1.375f;

static UiButton s_controls_back = {"Back to Main Menu", NO_RECT};
static UiButton s_mp_back = {"Back to Main Menu", NO_RECT};
static UiButton s_connect = {"Connect", NO_RECT};
static UiButton s_restart = {"Request Restart", NO_RECT};

static const UiRect *s_controls_rows[BINDING_COUNT + 2], *s_multiplayer_rows[5];
static char s_connect_buffer[SERVER_NAME_CHARS + 1]; // what g_connect_host points at

int g_server_history_cursor = -1; // the history entry shown, -1 = not browsing

// ---- Customize Controls (page 10) ----

void menu_binding_text(const InputBinding *b, char *out, size_t size)
{
    if (g_binding_capture == b)
        snprintf(out, size, "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(out, size, "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(out, size, "%.1000s %s", b->axis_name,
                 b->range_max < 0 ? "(Negative)" : "(Positive)");
    else
        snprintf(out, size, "None");
}

// One binding row: the action's name in a heading box over the first quarter, the binding's
// text in an item box over the rest; the row's rectangle is kept in the binding.
void menu_binding_row(InputBinding *b, int highlighted, UiVec2 pos, UiVec2 scale, float width,
                      float align, float label_fraction)
{
    (void)align;
    char text[1100];
    menu_binding_text(b, text, sizeof text);
    UiLabel row = {b->label, NO_RECT};
    // The whole row is the hit area: the label's rectangle grown over the text box.
    ui_label(&row, pos, scale, width * label_fraction - UI_FRAME, 0, UI_PAIR_HEADING.text,
             UI_PAIR_HEADING.box);
    float x = width * label_fraction + UI_FRAME;
    ui_advance(&pos, x, 0);
    UiLabel value = {text, NO_RECT};
    const UiColorPair &pair = highlighted ? UI_PAIR_ITEM_HIGHLIGHTED : UI_PAIR_ITEM;
    ui_label(&value, pos, scale, width * (1 - label_fraction) - UI_FRAME, 0, pair.text, pair.box);
    ui_advance(&pos, -x, 0);
    b->row = {row.rect.x0, row.rect.y0, value.rect.x1, value.rect.y1};
}

void controls_start_capture(InputBinding *binding)
{
    if (!g_window) { // no window, no input devices: only a key can complete the capture
        binding_capture_end();
        g_binding_capture = binding;
        return;
    }
    binding_capture_start(g_window, binding);
}

static void page_controls(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Customize Controls", &s_controls_back, &pos, &scale);
    ui_advance(&pos, 0, -0.5f);
    for (int i = 0; i < BINDING_COUNT; i++) {
        ui_advance(&pos, 0, -ROW_STEP);
        menu_binding_row(&g_bindings[i], g_menu_row == 1 + i, pos, scale, WIDE, 0, 0.25f);
    }
    ui_end();
}

static void menu_keys_controls(int key)
{
    menu_navigate(key, BINDING_COUNT);
    if (g_menu_row == 0) {
        if (ui_button_pressed(&s_controls_back, key)) g_menu_page = PAGE_MAIN, g_menu_row = 0;
        return;
    }
    InputBinding *b = &g_bindings[g_menu_row - 1];
    if (menu_key_is(MENU_KEY_ENTER, key) || menu_key_is(MENU_KEY_KEYPAD_ENTER, key) ||
        (menu_key_is(MENU_KEY_CURSOR_LEFT, key) && ui_hit(&b->row)))
        controls_start_capture(b);
}

// ---- Multiplayer (page 13) ----

// The table's top y is given in page units from the window's top; rows below the window's
// bottom (32 units down) are not drawn.
static void draw_rider_table(float y)
{
    ui_fill_rect(0, 0, 0, 0.25f, 0.5f, 0, 39.5f, 1);
    static const float COLUMNS[6] = {0.5f, 4, 8, 12, 20, 39.5f};
    static const char *const HEADINGS[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
    for (int c = 0; c < 5; c++)
        text_draw_centered_shadow(1, 1, 1, 1, COLUMNS[c], COLUMNS[c + 1], HEADINGS[c]);
    int line = 0;
    for (int slot = 0; slot < RIDER_SLOTS; slot++) {
        int kind = g_net_lineup[slot];
        if (kind != 5 && kind != 1) continue;
        glTranslatef(0, -1, 0);
        if (--y < -33) break;
        if (line++ % 2 == 1) ui_fill_rect(1, 1, 1, 0.25f, 0.5f, 0, 39.5f, 1);
        const NetRiderInfo &info = g_net_rider_info[slot];
        char text[32];
        snprintf(text, sizeof text, "%d", slot);
        text_draw_centered_shadow(1, 1, 1, 1, COLUMNS[0], COLUMNS[1], text);
        snprintf(text, sizeof text, "%d", (int)(g_net_lag_ticks[slot] * g_timestep * 1000));
        text_draw_centered_shadow(1, 1, 1, 1, COLUMNS[1], COLUMNS[2], text);
        text_draw_centered_shadow(1, 1, 1, 1, COLUMNS[2], COLUMNS[3], info.number);
        text_draw_centered_shadow(1, 1, 1, 1, COLUMNS[3], COLUMNS[4], info.bike);
        glPushMatrix();
        glTranslatef(COLUMNS[4], 0, 0);
        text_draw_white_shadow(info.name);
        glPopMatrix();
    }
}

static void page_multiplayer(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Multiplayer", &s_mp_back, &pos, &scale);
    s_connect.label = net_online() ? "Disconnect" : "Connect";
    ui_advance(&pos, 0, -ROW_STEP);
    ui_button(&s_connect, g_menu_row == 1, pos, scale, UI_STANDARD_WIDTH, 0);
    ui_advance(&pos, 0, -ROW_STEP);
    ui_button(&s_restart, g_menu_row == 2, pos, scale, UI_STANDARD_WIDTH, 0);
    ui_advance(&pos, 5.3333335f, -(1.5f + ROW_STEP));
    ui_text_field(&g_server_field, g_menu_row == 3, pos, scale, 32, 0, 0.1875f);
    if (net_online() && g_net_state == NET_RACING) {
        ui_advance(&pos, 16, -(0.5f + ROW_STEP));
        ui_advance(&pos, -20, -0.5f);
        draw_rider_table(pos.y);
    }
    ui_end();
}

static void connect_pressed(void)
{
    const char *text = g_server_field.text;
    if (!net_online()) {
        if (text[0] && strcmp(text, g_server_history[0]) != 0) {
            memmove(g_server_history[1], g_server_history[0],
                    sizeof g_server_history[0] * (SERVER_HISTORY - 1));
            snprintf(g_server_history[0], sizeof g_server_history[0], "%s", text);
        }
        g_server_history_cursor = -1;
        snprintf(s_connect_buffer, sizeof s_connect_buffer, "%s", text);
        g_connect_host = s_connect_buffer;
        g_menu_row = 0;
        g_menu_page = -1;
        return;
    }
    // A press while already disconnecting gives up on the server's answer: a dead server
    // would otherwise hold the client in its disconnecting state for ever.
    if (g_net_state != NET_CONNECTING && g_net_state != NET_FAILED) {
        g_net_state = NET_FAILED;
        return;
    }
    msg_print("Disconnected\n");
    net_client_reset(); // closes the socket
}

static void restart_pressed(void)
{
    if (net_online() && g_net_state == NET_RACING) {
        uint8_t packet[13] = {13};
        uint32_t values[3] = {(uint32_t)g_net_slot, (uint32_t)g_net_session, 1};
        for (int v = 0; v < 3; v++)
            for (int i = 0; i < 4; i++)
                packet[1 + 4 * v + i] = (uint8_t)(values[v] >> (8 * i));
        if (net_udp_send(g_net_socket, packet, 13, &g_net_server_addr) < 0 && g_net_error)
            msg_print("sendto error (%.100s)", g_net_error);
        else
            msg_print("Requesting restart\n");
    }
    g_menu_row = 0;
    g_menu_page = -1;
}

void menu_server_history_browse(int key)
{
    int &cursor = g_server_history_cursor;
    if (menu_key_is(MENU_KEY_PAGE_UP, key)) {
        cursor = cursor + 1 < SERVER_HISTORY - 1 ? cursor + 1 : SERVER_HISTORY - 1;
        if (cursor == 0 && strcmp(g_server_history[0], g_server_field.text) == 0) cursor = 1;
        if (!g_server_history[cursor][0])
            cursor--;
        else
            ui_text_set(&g_server_field, g_server_history[cursor]);
    } else if (menu_key_is(MENU_KEY_PAGE_DOWN, key)) {
        if (cursor == 0) {
            cursor = -1;
        } else if (cursor > 0) {
            cursor--;
            ui_text_set(&g_server_field, g_server_history[cursor]);
        }
    } else {
        return;
    }
    int len = (int)strlen(g_server_field.text);
    if (g_server_field.cursor > len) g_server_field.cursor = len;
}

static void menu_keys_multiplayer(int key)
{
    menu_navigate(key, 3);
    switch (g_menu_row) {
    case 0:
        if (ui_button_pressed(&s_mp_back, key)) g_menu_page = PAGE_MAIN, g_menu_row = 0;
        break;
    case 1:
        if (ui_button_pressed(&s_connect, key)) connect_pressed();
        break;
    case 2:
        if (ui_button_pressed(&s_restart, key)) restart_pressed();
        break;
    default:
        menu_server_history_browse(key);
        ui_text_input(&g_server_field, key);
        break;
    }
}

// ---- install ----

void menu_controls_pages_install(void)
{
    int n = 0;
    s_controls_rows[n++] = &s_controls_back.rect;
    for (InputBinding &b : g_bindings)
        s_controls_rows[n++] = &b.row;
    s_controls_rows[n] = nullptr;

    const UiRect *mp[] = {&s_mp_back.rect, &s_connect.rect, &s_restart.rect, &g_server_field.rect,
                          nullptr};
    memcpy(s_multiplayer_rows, mp, sizeof mp);

    g_menu_pages[PAGE_CONTROLS] = {page_controls, menu_keys_controls, s_controls_rows};
    g_menu_pages[PAGE_MULTIPLAYER] = {page_multiplayer, menu_keys_multiplayer, s_multiplayer_rows};
}
