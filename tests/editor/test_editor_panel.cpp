// test_editor_panel.cpp -- start of editing, the panel's actions, keys, the view mapping

#include "tests/editor/editor_test.h"

#include "world/track/track.h"

namespace
{

int plain_code(int t)
{
    return t << 16 | t << 8;
}

} // namespace

TEST_F(EditorTest, TileMaximumCountsLeadingPlainTiles)
{
    struct Case {
        std::vector<int> codes;
        double kept, want_max, want_value;
    } cases[] = {
        {{1 << 16 | 2 << 8 | 5}, 3, 0, 0},                     // a transition first
        {{plain_code(0), plain_code(1), 0x00010003}, 1, 1, 1}, // two plain, then a transition
        {{plain_code(0), plain_code(1), plain_code(2), plain_code(3), plain_code(4), plain_code(5),
          plain_code(6), plain_code(7), plain_code(8), plain_code(9), plain_code(10),
          plain_code(11), 0x00000b01},
         11,
         11,
         11},
        {{plain_code(0), plain_code(1)}, 9, 1, 1}, // a value from a bigger track is clamped
    };
    for (const Case &c : cases) {
        field.tile_count = (int)c.codes.size();
        for (size_t i = 0; i < c.codes.size(); i++)
            field.tile_transitions[i] = c.codes[i];
        g_editor_tile.value = c.kept;
        start();
        EXPECT_EQ(g_editor_tile.max, c.want_max);
        EXPECT_EQ(g_editor_tile.value, c.want_value);
        editor_shutdown();
    }
}

class EditorLaps : public EditorTest
{
  protected:
    std::vector<int> laps;
    void SetUp() override
    {
        EditorTest::SetUp();
        // First lap 0 1 2, normal lap 1 2+untimed 3.
        laps = {0, 1, 2, 1, 2 + LAP_GATE_UNTIMED, 3};
        g_lap_gates = laps.data();
        g_first_lap_gates = 3;
        g_normal_lap_gates = 3;
        start();
    }
    void TearDown() override
    {
        g_lap_gates = nullptr;
        g_first_lap_gates = g_normal_lap_gates = 0;
        EditorTest::TearDown();
    }
    void press(int widget)
    {
        g_editor_hover = widget;
        editor_panel_click(g_menu_keys[MENU_KEY_ENTER].code = 0x101c);
    }
};

TEST_F(EditorLaps, ClearThenSetRestoresAndClearTwiceAddsOnce)
{
    g_editor.sel_gate = 1;
    press(EDW_CLEAR_SWITCH);
    EXPECT_EQ(laps, (std::vector<int>{0, 1 + LAP_GATE_UNTIMED, 2, 1 + LAP_GATE_UNTIMED,
                                      2 + LAP_GATE_UNTIMED, 3}));
    press(EDW_CLEAR_SWITCH);
    EXPECT_EQ(laps[1], 1 + LAP_GATE_UNTIMED);
    press(EDW_SET_SWITCH);
    EXPECT_EQ(laps, (std::vector<int>{0, 1, 2, 1, 2 + LAP_GATE_UNTIMED, 3}));
}

// A lap list with no timed gate left is refused by the track loader: the last timed entry of
// each list stays.
TEST_F(EditorLaps, LastTimedEntryStays)
{
    g_editor.sel_gate = 1;
    press(EDW_CLEAR_SWITCH);
    g_editor.sel_gate = 3;
    press(EDW_CLEAR_SWITCH); // normal lap: 3 is the last timed entry now
    EXPECT_EQ(laps[5], 3);
    g_editor.sel_gate = 0;
    press(EDW_CLEAR_SWITCH);
    g_editor.sel_gate = 2;
    press(EDW_CLEAR_SWITCH); // first lap: 2 is its last timed entry
    EXPECT_EQ(laps[0], LAP_GATE_UNTIMED);
    EXPECT_EQ(laps[2], 2);
}

TEST_F(EditorTest, ModeButtonsSnapshotOnlyOnChange)
{
    start();
    g_menu_keys[MENU_KEY_ENTER].code = 0x101c;
    g_editor_hover = EDMODE_RAISE;
    mouse_at(30, 30);
    stroke(1);
    int count = g_editor.undo_count;
    editor_panel_click(0x101c); // Raise while in Raise
    EXPECT_EQ(g_editor.undo_count, count);
    g_editor_hover = EDMODE_LOWER;
    editor_panel_click(0x101c);
    EXPECT_EQ(g_editor.mode, EDMODE_LOWER);
    EXPECT_EQ(g_editor.undo_count, count); // the stroke was snapshotted at its release
    mouse_at(20, 20);
    editor_handle_key(TEST_LEFT_BUTTON, 1);
    editor_update();
    g_editor_hover = EDMODE_SMOOTH; // change mode with the new ground pending: one snapshot
    editor_panel_click(0x101c);
    EXPECT_EQ(g_editor.undo_count, count + 1);
    editor_handle_key(TEST_LEFT_BUTTON, 0);
}

TEST_F(EditorTest, KeysTable)
{
    start();
    struct Case {
        int code;
        double zoom_before, zoom_after;
        int mode_after;
        int used;
    } cases[] = {
        {'=', 8, 8, EDMODE_RAISE, 1},       {'=', 7.75, 8, EDMODE_RAISE, 1},
        {'-', -2.75, -3, EDMODE_RAISE, 1},  {'-', -3, -3, EDMODE_RAISE, 1},
        {'1', 0, 0, EDMODE_SMOOTH, 1},      {'2', 0, 0, EDMODE_SNAP, 1},
        {'9', 0, 0, EDMODE_TIMING_GATE, 1}, {'\t', 0, 0, EDMODE_RAISE, 0},
        {'q', 0, 0, EDMODE_RAISE, 0},       {'x', 0, 0, EDMODE_RAISE, 0},
    };
    g_mouse_x = 600; // over the map, not the panel
    g_mouse_y = 240;
    for (const Case &c : cases) {
        g_editor.mode = EDMODE_RAISE;
        g_editor_zoom.value = c.zoom_before;
        EXPECT_EQ(editor_handle_key(c.code, 1), c.used) << (char)c.code;
        EXPECT_EQ(g_editor_zoom.value, c.zoom_after) << (char)c.code;
        EXPECT_EQ(g_editor.mode, c.mode_after) << (char)c.code;
    }
    editor_handle_key('A', 1);
    EXPECT_STREQ(g_editor.status, "Pressed 0x41 ('A')");
    editor_handle_key(200, 1);
    EXPECT_STREQ(g_editor.status, "Pressed 0xc8");
}

TEST_F(EditorTest, SaveKeyOverPanelGoesToTheWidget)
{
    start();
    g_editor_dummy.rect = {0, 0, 150, 480};
    g_mouse_x = 10;
    g_mouse_y = 10;
    EXPECT_EQ(editor_handle_key('s', 1), 1);
    EXPECT_EQ(get("edinfo"), ""); // nothing saved
    EXPECT_NE(g_editor.status, nullptr);
    EXPECT_STRNE(g_editor.status, "Saved!");
}

TEST_F(EditorTest, ScreenMappingAndViewDrag)
{
    start();
    float x, z;
    g_screen_size[0] = 641; // odd width: the centre column maps to the view centre
    editor_screen_to_world(320, 240, &x, &z);
    EXPECT_EQ(x, g_editor.view[0]);
    EXPECT_EQ(z, g_editor.view[1]);
    g_editor_zoom.value = 0;
    editor_screen_to_world(320, 0, &x, &z);
    EXPECT_FLOAT_EQ(z, g_editor.view[1] - field.world_size / 2); // Zoom 0: the whole height
    g_editor_zoom.value = 8;
    editor_screen_to_world(320, 0, &x, &z);
    EXPECT_FLOAT_EQ(z, g_editor.view[1] - field.world_size / 512);
    // A right drag of 100 pixels to the right moves the view 100 k to the left.
    g_editor_zoom.value = 0;
    g_mouse_x = 300;
    g_mouse_y = 200;
    float before = g_editor.view[0];
    editor_handle_key(TEST_RIGHT_BUTTON, 1);
    g_mouse_x = 400;
    editor_update();
    editor_handle_key(TEST_RIGHT_BUTTON, 0);
    EXPECT_FLOAT_EQ(g_editor.view[0], before - 100 * field.world_size / 480);
}
