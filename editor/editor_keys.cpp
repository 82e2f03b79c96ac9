// editor_keys.cpp -- the editor's input: mouse buttons, the panel, keyboard shortcuts, saving
//
// The main loop offers every event to editor_handle_key first and handles it itself only when
// this returns 0. Characters (codes below 256) come as presses only; keys and mouse buttons as
// press and release. A left press over the panel goes to its widget and is also left to the
// main loop (so the menus see clicks the same way); a press on the map starts the mode's tool.
#include "editor/editor_local.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>

#include "foundation/files/vfile.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

static int menu_key(int index, int code)
{
    return g_menu_keys[index].code != 0 && g_menu_keys[index].code == code;
}

static void note_character(int code)
{
    // Classified in the C locale: bytes 128..255 are not printable.
    if (code < 128 && (isalnum(code) || ispunct(code) || code == ' '))
        snprintf(g_editor_key_text, sizeof g_editor_key_text, "Pressed 0x%02x ('%c')", code, code);
    else
        snprintf(g_editor_key_text, sizeof g_editor_key_text, "Pressed 0x%02x", code);
    editor_set_status(g_editor_key_text);
}

static void map_press(void)
{
    int mode = g_editor.mode;
    switch (mode) {
    case EDMODE_SMUDGE:
        editor_mouse_world(&g_editor.smudge_point[0], &g_editor.smudge_point[1]);
        [[fallthrough]];
    case EDMODE_RAISE:
    case EDMODE_LOWER:
    case EDMODE_SMOOTH:
    case EDMODE_SNAP:
        editor_set_status("OK");
        editor_take_snapshot();
        break;
    case EDMODE_GRADIENT_PLACEMENT:
        editor_gradient_pick();
        break;
    case EDMODE_GRADIENT_EDIT:
        editor_profile_pick();
        break;
    case EDMODE_TIMING_GATE:
    case EDMODE_BILLBOARDS:
    case EDMODE_STATUES:
    case EDMODE_DECALS:
        editor_objects_press(mode);
        break;
    default:
        break; // gradient painting and tiles start on the next tick
    }
}

static void map_release(void)
{
    int mode = g_editor.mode;
    if (mode >= EDMODE_RAISE && mode <= EDMODE_SNAP) {
        editor_set_status("OK");
        editor_take_snapshot();
    } else if (mode == EDMODE_GRADIENT_PLACEMENT && g_editor.drag != 0) {
        EditorGradient *g = editor_selected_gradient();
        if (g && editor_gradient_untouched(g)) editor_gradient_flatten();
    }
}

static int left_button(int code, int pressed)
{
    if (pressed) {
        g_editor.tick = 0;
        if (g_editor_hover >= 0) {
            g_editor.press = g_editor_hover + EDITOR_PANEL_PRESS;
            editor_panel_click(code);
            return 0;
        }
        g_editor.press = 1;
        map_press();
        return 1;
    }
    if (g_editor.press == 1) map_release();
    g_editor.press = 0;
    return 1;
}

static void set_mode_from_key(int mode)
{
    if (mode != g_editor.mode) {
        editor_set_status("OK");
        editor_take_snapshot();
    }
    g_editor.mode = mode;
}

static void step_slider(UiSlider *s, double delta)
{
    double v = s->value + delta;
    s->value = v > s->max ? s->max : (v < s->min ? s->min : v);
}

int editor_save_track(void)
{
    // One batch: a failure anywhere leaves every file of the track as it was.
    vfile_defer_saves();
    int ok = billboards_write();
    ok &= timing_gates_write();
    ok &= g_editor.terrain ? terrain_save(g_editor.terrain) : 0;
    ok &= statues_write();
    ok &= editor_write_edinfo();
    ok = vfile_commit_saves(ok);
    if (ok && g_editor.terrain) {
        g_editor.saved_range[0] = g_editor.terrain->min_height;
        g_editor.saved_range[1] = g_editor.terrain->max_height;
    }
    editor_set_status(ok ? "Saved!" : "Save failed!");
    return ok;
}

// Characters over the map. 1 = used.
static int map_character(int code)
{
    static const int digit_modes[9] = {
        EDMODE_SMOOTH,       EDMODE_SNAP,       EDMODE_LINEAR_PAINT,       EDMODE_LINEAR_ADD,
        EDMODE_RADIAL_PAINT, EDMODE_RADIAL_ADD, EDMODE_GRADIENT_PLACEMENT, EDMODE_GRADIENT_EDIT,
        EDMODE_TIMING_GATE};
    int mode = g_editor.mode;
    switch (code) {
    case '=':
        step_slider(&g_editor_zoom, 0.5);
        return 1;
    case '-':
        step_slider(&g_editor_zoom, -0.5);
        return 1;
    case ']':
        step_slider(&g_editor_strength, g_editor_strength.step);
        return 1;
    case '[':
        step_slider(&g_editor_strength, -g_editor_strength.step);
        return 1;
    case 'f':
        editor_gradient_flatten();
        return 1;
    case 'p':
        editor_set_status(editor_export_pov() ? "Pov!" : "Save failed!");
        return 1;
    case 's':
        editor_save_track();
        return 1;
    case 'u':
        editor_set_status("OK");
        editor_take_snapshot();
        return 1;
    case UI_KEY_BACKSPACE:
        editor_undo();
        return 1;
    default:
        break;
    }
    if (code >= '1' && code <= '9') {
        set_mode_from_key(digit_modes[code - '1']);
        return 1;
    }
    if (code == 'i' || code == 'x' || code == 'X' || code == 'd' || code == UI_KEY_DELETE) {
        int used = editor_objects_key(mode, code);
        return code == 'i' ? 1 : used;
    }
    return 0;
}

int editor_handle_key(int code, int pressed)
{
    if (code == '\t') return 0; // the main loop switches the view with Tab
    if (!g_editor.terrain) return 0;
    if (code >= 0 && code < 256 && pressed) note_character(code);
    if (g_mouse_x != g_editor_last_mouse[0] || g_mouse_y != g_editor_last_mouse[1]) {
        g_editor_last_mouse[0] = g_mouse_x;
        g_editor_last_mouse[1] = g_mouse_y;
        g_editor_hover = ui_hit_index(g_editor_panel_rects);
    }
    if (menu_key(MENU_KEY_CURSOR_LEFT, code)) return left_button(code, pressed);
    if (menu_key(MENU_KEY_CURSOR_RIGHT, code)) {
        g_editor.view_drag = pressed;
        if (pressed) {
            g_editor.drag_anchor[0] = (float)g_mouse_x;
            g_editor.drag_anchor[1] = (float)g_mouse_y;
        }
        return 1;
    }
    if (g_editor_hover >= 0) {
        if (pressed) editor_panel_click(code);
        return 1;
    }
    float q = g_editor.terrain->world_size / exp2f((float)g_editor_zoom.value);
    if (pressed) {
        if (menu_key(MENU_KEY_LEFT, code)) return g_editor.view[0] -= q / 4, 1;
        if (menu_key(MENU_KEY_RIGHT, code)) return g_editor.view[0] += q / 4, 1;
        if (menu_key(MENU_KEY_UP, code)) return g_editor.view[1] -= q / 4, 1;
        if (menu_key(MENU_KEY_DOWN, code)) return g_editor.view[1] += q / 4, 1;
    }
    if (code >= 0 && code < 256 && pressed) return map_character(code);
    return 0;
}
