// test_menu_options.cpp -- the graphics, controls and multiplayer pages: preset naming, the
// settings that act at once, binding row texts and captures, connecting, leaving and the
// server history

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "bike/wheel_effects.h"
#include "foundation/model/model.h"
#include "foundation/util.h"
#include "frontend/bindings.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/net_udp.h"
#include "tests/common/menu_keys.h"

namespace
{

// Sends keys to rows of the graphics, controls and multiplayer pages and checks the settings,
// bindings, connection state and message ring they change. Nearly everything under test is a
// global, so SetUp restores the defaults, clears the messages and empties the server history, and
// TearDown ends a binding capture and resets the network client. The helper on() selects the page
// and row once and then feeds the keys in order, so a sequence carries on from wherever the
// earlier keys left the menu.
class OptionPages : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vltest::bind_menu_keys();
        config_set_defaults();
        menu_install();
        g_menu_key_block = 0;
        msg_ring_clear();
        for (auto &h : g_server_history)
            h[0] = 0;
        // A cursor of -1 means that no history entry is being browsed; entries are counted from 0.
        g_server_history_cursor = -1;
    }
    void TearDown() override
    {
        binding_capture_end();
        net_client_reset();
        g_menu_page = -1;
    }
    void on(int page, int row, std::initializer_list<int> keys)
    {
        g_menu_page = page;
        g_menu_row = row;
        for (int k : keys)
            menu_handle_key(k);
    }
    std::string last_message()
    {
        // The ring's next index is the slot to be written next, so the latest line lies one before
        // it. Adding MSG_RING_LINES first keeps the index from going negative: with next at 0 it
        // gives the last slot.
        int i = (g_msg_ring.next + MSG_RING_LINES - 1) % MSG_RING_LINES;
        return g_msg_ring.lines[i];
    }
};

TEST_F(OptionPages, PresetsNameThemselvesAndOneChangeIsCustom)
{
    for (int p = 0; p < GRAPHICS_PRESETS; p++) {
        // The preset buttons begin at row 2, so row 2 + p picks preset p, and row 3 below is
        // preset 1.
        on(PAGE_GRAPHICS_SOUND, 2 + p, {K_ENTER});
        EXPECT_EQ(config_current_preset(), p);
    }
    on(PAGE_GRAPHICS_SOUND, 3, {K_ENTER}); // High FPS
    on(PAGE_ADVANCED_GRAPHICS, 1, {K_RIGHT});
    EXPECT_EQ(config_current_preset(), -1);
    // The current preset is worked out from the settings, not remembered from the last button. One
    // changed slider gives -1, and putting 50 back without any key gives preset 1 again.
    g_ground_detail_slider.value = 50; // back to the column's value by hand
    EXPECT_EQ(config_current_preset(), 1);
}

TEST_F(OptionPages, RoostAndReflectionsActAtOnceAPresetDoesNot)
{
    g_roost_frequency = 123;
    g_reflections = 1;
    on(PAGE_GRAPHICS_SOUND, 3, {K_ENTER}); // High FPS: roost 0, reflections off
    // The preset has changed the settings, but the live values still hold the 123 and 1 planted
    // above.
    EXPECT_EQ(g_roost_frequency, 123);
    EXPECT_EQ(g_reflections, 1);
    // The preset left the roost setting at 0, so one step right makes it 10, and that replaces the
    // live 123 at once.
    on(PAGE_ADVANCED_GRAPHICS, 10, {K_RIGHT});
    EXPECT_EQ(g_roost_frequency, 10);
    on(PAGE_ADVANCED_GRAPHICS, 12, {K_RIGHT});
    EXPECT_EQ(g_reflections, 1);
    // The first step turned the setting from off to on, which matches the live value already
    // there. This second step wraps back to off, and the change to 0 shows that the row really
    // writes the live value.
    on(PAGE_ADVANCED_GRAPHICS, 12, {K_RIGHT});
    EXPECT_EQ(g_reflections, 0);
    on(PAGE_ADVANCED_GRAPHICS, 0, {K_ENTER});
    EXPECT_EQ(g_menu_page, PAGE_GRAPHICS_SOUND);
}

TEST_F(OptionPages, BindingRowTexts)
{
    InputBinding b = {"Throttle", nullptr, 0, nullptr, nullptr, 0, 1, {-1, -1, -1, -1}};
    struct Case {
        const char *key, *axis;
        float max;
        int captured;
        const char *text;
    } cases[] = {
        {"x", nullptr, 1, 0, "x"},
        {nullptr, "joystick 1 axis 0", -1, 0, "joystick 1 axis 0 (Negative)"},
        {nullptr, "joystick 1 axis 0", 1, 0, "joystick 1 axis 0 (Positive)"},
        {nullptr, nullptr, 1, 0, "None"},
        {"x", nullptr, 1, 1, "<<PRESS A KEY>>"},
    };
    for (const Case &c : cases) {
        b.key_name = c.key;
        b.axis_name = c.axis;
        b.range_max = c.max;
        // The capture prompt depends on the pointer matching this very binding, and it replaces
        // the key name "x" that the same binding would show otherwise.
        g_binding_capture = c.captured ? &b : nullptr;
        char text[1100];
        menu_binding_text(&b, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // The last case leaves the pointer on b, a local, so it has to be cleared before the test
    // returns and TearDown ends captures.
    g_binding_capture = nullptr;
}

TEST_F(OptionPages, EnterStartsACaptureSpaceAndOutsideClicksDoNot)
{
    g_bindings[0].row = {100, 100, 300, 120};
    g_mouse_x = 10, g_mouse_y = 10; // outside the row
    on(PAGE_CONTROLS, 1, {' ', K_CLICK});
    EXPECT_EQ(g_binding_capture, nullptr);
    g_mouse_x = 150, g_mouse_y = 110;
    on(PAGE_CONTROLS, 1, {K_CLICK});
    EXPECT_EQ(g_binding_capture, &g_bindings[0]);
    binding_capture_end();
    // Row 0 is not a binding, so row r belongs to g_bindings[r - 1]: row 3 captures the binding at
    // index 2.
    on(PAGE_CONTROLS, 3, {K_ENTER});
    EXPECT_EQ(g_binding_capture, &g_bindings[2]);
}

TEST_F(OptionPages, ConnectKeepsOneHistoryEntryAndClosesTheMenu)
{
    ui_text_set(&g_server_field, "127.0.0.1:19999");
    // The second pass connects to the same address again and must not add a second history entry.
    // The host pointer is cleared after each pass so that the next one has to set it anew.
    for (int i = 0; i < 2; i++) {
        on(PAGE_MULTIPLAYER, 1, {K_ENTER});
        EXPECT_EQ(g_menu_page, -1);
        ASSERT_NE(g_connect_host, nullptr);
        EXPECT_STREQ(g_connect_host, "127.0.0.1:19999");
        g_connect_host = nullptr;
    }
    EXPECT_STREQ(g_server_history[0], "127.0.0.1:19999");
    EXPECT_STREQ(g_server_history[1], "");
}

TEST_F(OptionPages, DisconnectByState)
{
    struct Case {
        int state;
        int online_after;
        int state_after;
    } cases[] = {
        {NET_VERSION_OK, 1, NET_FAILED}, // asks the server to let go
        {NET_RACING, 1, NET_FAILED},
        {NET_FAILED, 0, NET_CONNECTING}, // a second press gives up on a dead server
        {NET_CONNECTING, 0, NET_CONNECTING},
    };
    for (const Case &c : cases) {
        // Every case needs an open socket to count as online at the start, and net_client_reset()
        // at the end of the loop keeps one case from leaking into the next.
        g_net_socket = net_udp_open();
        ASSERT_NE(g_net_socket, -1);
        g_net_state = c.state;
        msg_ring_clear();
        on(PAGE_MULTIPLAYER, 1, {K_ENTER});
        EXPECT_EQ(net_online(), c.online_after) << c.state;
        EXPECT_EQ(g_net_state, c.state_after) << c.state;
        EXPECT_EQ(g_menu_page, PAGE_MULTIPLAYER);
        if (!c.online_after) {
            EXPECT_EQ(last_message(), "Disconnected\n");
        }
        net_client_reset();
    }
}

TEST_F(OptionPages, RestartWhileNotRacingOnlyCloses)
{
    on(PAGE_MULTIPLAYER, 2, {K_ENTER});
    EXPECT_EQ(g_menu_page, -1);
    EXPECT_EQ(g_menu_row, 0);
    EXPECT_EQ(last_message(), "");
}

TEST_F(OptionPages, HistoryBrowsing)
{
    // Page Up moves to higher indices and Page Down to lower ones. An entry equal to the text
    // already in the field is skipped, so "a" goes straight to "b" at index 1. Empty entries end
    // the list, so three presses over "a" and "b" stop at 1. Page Down from index 0 returns the
    // cursor to -1 and leaves the text alone.
    struct Case {
        const char *history[3];
        const char *text;
        int cursor;
        std::initializer_list<int> keys;
        const char *text_after;
        int cursor_after;
    } cases[] = {
        {{"", "", ""}, "typed", -1, {K_PGUP}, "typed", -1},
        {{"a", "b", ""}, "typed", -1, {K_PGUP}, "a", 0},
        {{"a", "b", ""}, "a", -1, {K_PGUP}, "b", 1},
        {{"a", "b", ""}, "typed", -1, {K_PGUP, K_PGUP, K_PGUP}, "b", 1},
        {{"a", "b", ""}, "typed", 1, {K_PGDN}, "a", 0},
        {{"a", "b", ""}, "a", 0, {K_PGDN}, "a", -1},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 3; i++)
            snprintf(g_server_history[i], sizeof g_server_history[i], "%s", c.history[i]);
        ui_text_set(&g_server_field, c.text);
        g_server_field.cursor = (int)strlen(c.text);
        g_server_history_cursor = c.cursor;
        on(PAGE_MULTIPLAYER, 3, c.keys);
        EXPECT_STREQ(g_server_field.text, c.text_after) << c.text;
        EXPECT_EQ(g_server_history_cursor, c.cursor_after) << c.text;
        // The text cursor starts at the end of the old text, at 5 for "typed". After a switch to
        // "a" it must have been pulled back to 1 or less, or it would point past the string.
        EXPECT_LE(g_server_field.cursor, (int)strlen(g_server_field.text));
    }
}

} // namespace
