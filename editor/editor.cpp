// editor.cpp -- the editor's state, start and end of editing a track, the tool panel
//
// Design: one static state record (g_editor) for the one track being edited, and the panel's
// widgets as static records that keep their values from track to track. The undo ring holds
// eight snapshots of heights and shading; the stroke base is a copy of the heights at the last
// snapshot, and every terrain tool computes its targets from it, so holding a tool still never
// piles up. Call order: editor_init after a track load, then per frame editor_render, per
// event editor_handle_key, per tick editor_update; editor_shutdown before the track goes.
#include "editor/editor_local.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <GL/gl.h>

#include "foundation/util.h"
#include "frontend/frame.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// ---- state ----

EditorState g_editor;
// Position of a widget in the panel's EDW_ order, read by editor_panel_click as the click's
// target; at -1 a click does nothing.
int g_editor_hover = -1;
int g_editor_last_mouse[2] = {-1000000, -1000000};
char g_editor_key_text[EDITOR_KEY_TEXT];

static const char *const SUBMODE_NAMES[] = {"Assign", "Raise Only", "Lower Only"};
// A name's index is the stored value: editor_panel_click writes it as a byte into the gradient's
// types, 0 for Line and 1 for Curve, so reordering the names would change the meaning of gradients
// that already exist.
static const char *const SEGMENT_NAMES[] = {"Line", "Curve"};
static const char *const ORIENTATION_NAMES[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char *const NO_YES[] = {"No", "Yes"};

#define HIDDEN_RECT                                                                                \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

// The index of a button is the mode number itself: editor_panel_click copies the hovered index
// straight into g_editor.mode, so this order has to follow the EDMODE_ constants.
UiButton g_editor_mode_buttons[EDMODE_COUNT] = {
    {"Raise", HIDDEN_RECT},
    {"Lower", HIDDEN_RECT},
    {"Smooth", HIDDEN_RECT},
    {"Smudge", HIDDEN_RECT},
    {"Snap", HIDDEN_RECT},
    {"Gradient Linear Paint", HIDDEN_RECT},
    {"Gradient Linear Add", HIDDEN_RECT},
    {"Gradient Radial Paint", HIDDEN_RECT},
    {"Gradient Radial Add", HIDDEN_RECT},
    {"Gradient Placement", HIDDEN_RECT},
    {"Gradient Edit", HIDDEN_RECT},
    {"Timing Gate", HIDDEN_RECT},
    {"Billboards", HIDDEN_RECT},
    {"Statues", HIDDEN_RECT},
    {"Tilemap Edit", HIDDEN_RECT},
    {"Decals", HIDDEN_RECT},
};
// The number after the names array is its length and the next one the starting index; the length
// has to be changed by hand when a name is added.
UiChoice g_editor_submode = {"SubMode", SUBMODE_NAMES, 3, 0, HIDDEN_RECT};
UiButton g_editor_save_button = {"Save", HIDDEN_RECT};
// Holds a power of two, not a factor: at 1 the window's height shows half the world, at 0 all of
// it, at -3 eight times its size and at 8 a 256th of it.
UiSlider g_editor_zoom = {"Zoom", 1, 0.125, -3, 8, HIDDEN_RECT, 0, 0};
// Also an exponent: editor_strength turns the starting 3 into 8, and the ends -5 and 5 into 1/32
// and 32.
UiSlider g_editor_strength = {"Strength", 3, 0.25, -5, 5, HIDDEN_RECT, 0, 0};
UiSlider g_editor_focus = {"Focus", 0.5, 0.03125, 0, 1, HIDDEN_RECT, 0, 0};
// Counted in window pixels, so the same setting covers less ground as the view zooms in.
UiSlider g_editor_radius = {"Radius", 64, 1, 1, 128, HIDDEN_RECT, 0, 0};
UiSlider g_editor_billboard_spacing = {"Spacing", 1, 0.25, 0.25, 1000, HIDDEN_RECT, 0, 0};
UiSlider g_editor_height = {"Height", 0, 0.25, -50, 50, HIDDEN_RECT, 0, 0};
UiButton g_editor_new_gradient_button = {"New Gradient", HIDDEN_RECT};
UiButton g_editor_copy_gradient_button = {"Copy Gradient", HIDDEN_RECT};
UiChoice g_editor_segment_type = {"Segment Type", SEGMENT_NAMES, 2, 0, HIDDEN_RECT};
UiSlider g_editor_granularity = {"Granularity", 0, 0.0625, 0, 1, HIDDEN_RECT, 0, 0};
UiButton g_editor_set_from_terrain_button = {"Set From Terrain", HIDDEN_RECT};
UiButton g_editor_flatten_button = {"Flatten", HIDDEN_RECT};
UiButton g_editor_set_switch_button = {"Set AI Switch Point", HIDDEN_RECT};
UiButton g_editor_clear_switch_button = {"Clear AI Switch Point", HIDDEN_RECT};
// The upper limit here is only a starting value; editor_init replaces it with the last plain tile
// type of the loaded track.
UiSlider g_editor_tile = {"Tile", 0, 1, 0, 255, HIDDEN_RECT, 0, 0};
UiSlider g_editor_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4, HIDDEN_RECT, 0, 0};
UiChoice g_editor_orientation = {"Orientation", ORIENTATION_NAMES, 5, 2, HIDDEN_RECT};
UiChoice g_editor_hide_different = {"Hide different", NO_YES, 2, 0, HIDDEN_RECT};
UiButton g_editor_dummy = {"dummy", HIDDEN_RECT};

// Entry i is the rectangle of the widget numbered i in the EDW_ order, the same order button_at's
// table uses. A widget added in one place has to be added in both, or clicks reach the wrong case.
// The extra slot holds the closing null.
const UiRect *g_editor_panel_rects[EDW_COUNT + 1] = {
    &g_editor_mode_buttons[0].rect,
    &g_editor_mode_buttons[1].rect,
    &g_editor_mode_buttons[2].rect,
    &g_editor_mode_buttons[3].rect,
    &g_editor_mode_buttons[4].rect,
    &g_editor_mode_buttons[5].rect,
    &g_editor_mode_buttons[6].rect,
    &g_editor_mode_buttons[7].rect,
    &g_editor_mode_buttons[8].rect,
    &g_editor_mode_buttons[9].rect,
    &g_editor_mode_buttons[10].rect,
    &g_editor_mode_buttons[11].rect,
    &g_editor_mode_buttons[12].rect,
    &g_editor_mode_buttons[13].rect,
    &g_editor_mode_buttons[14].rect,
    &g_editor_mode_buttons[15].rect,
    &g_editor_submode.rect,
    &g_editor_save_button.rect,
    &g_editor_zoom.rect,
    &g_editor_strength.rect,
    &g_editor_focus.rect,
    &g_editor_radius.rect,
    &g_editor_billboard_spacing.rect,
    &g_editor_height.rect,
    &g_editor_new_gradient_button.rect,
    &g_editor_copy_gradient_button.rect,
    &g_editor_segment_type.rect,
    &g_editor_granularity.rect,
    &g_editor_set_from_terrain_button.rect,
    &g_editor_flatten_button.rect,
    &g_editor_set_switch_button.rect,
    &g_editor_clear_switch_button.rect,
    &g_editor_tile.rect,
    &g_editor_decal_spacing.rect,
    &g_editor_orientation.rect,
    &g_editor_hide_different.rect,
    &g_editor_dummy.rect,
    nullptr,
};

static VoklWindow *s_install_window; // the window editor_install was given

// ---- derived quantities ----

float editor_strength(void)
{
    return exp2f((float)g_editor_strength.value);
}

// World units covered by one window pixel. With a world of 2048, zoom 1 and a window 1024 high
// this is 2048 / (2 * 1024) = 1. The zero returned without a picture or terrain carries on into
// both brush radii.
float editor_pixel_size(void)
{
    int h = g_screen_size[1];
    if (h < 1 || !g_editor.terrain) return 0; // minimised: the tools do nothing
    return g_editor.terrain->world_size / (exp2f((float)g_editor_zoom.value) * (float)h);
}

float editor_brush_radius(void)
{
    return (float)g_editor_radius.value * editor_pixel_size();
}

// The inner part of the brush as a fraction of its radius: radius 64 and focus 0.5 at one unit per
// pixel give 32, and focus 1 equals the full brush radius.
float editor_focus_radius(void)
{
    return (float)g_editor_radius.value * (float)g_editor_focus.value * editor_pixel_size();
}

float editor_pick_radius(void)
{
    float world = g_editor.terrain ? g_editor.terrain->world_size : 0;
    // Half of one percent of the visible height, but never below half a unit. A world of 2048
    // gives 5.12 at zoom 1; at zoom 8 only 8 units are visible, so the lower bound applies and the
    // result is 0.5.
    return 0.5f * fmaxf(1.0f, 0.01f * world / exp2f((float)g_editor_zoom.value));
}

// The window's centre maps to g_editor.view. Both axes are divided by the window's height, so a
// pixel is the same distance across as down and agrees with editor_pixel_size; a wider window
// simply shows more ground at the sides.
void editor_screen_to_world(float px, float py, float *x, float *z)
{
    int w = g_screen_size[0], h = g_screen_size[1];
    float world = g_editor.terrain ? g_editor.terrain->world_size : 0;
    float q = world / exp2f((float)g_editor_zoom.value);
    if (h < 1) { // no picture to map from: the view centre
        *x = g_editor.view[0];
        *z = g_editor.view[1];
        return;
    }
    *x = (px - (float)(w / 2)) / (float)h * q + g_editor.view[0];
    *z = (py - (float)(h / 2)) / (float)h * q + g_editor.view[1];
}

void editor_mouse_world(float *x, float *z)
{
    editor_screen_to_world((float)g_mouse_x, (float)g_mouse_y, x, z);
}

float editor_height_at(const TerrainField *terrain, float x, float z)
{
    return terrain_height_at(terrain, x, z);
}

void editor_set_status(const char *text)
{
    // Only the pointer is kept, so the text has to outlive its display; string literals do.
    g_editor.status = text;
}

// ---- snapshots ----

void editor_take_snapshot(void)
{
    TerrainField *t = g_editor.terrain;
    if (!g_editor.modified || !t || !g_editor.stroke_base) return;
    // Cleared before copying, so calls with no edit between them do not fill the ring with equal
    // snapshots. Code that changes the ground has to set it again, or the change gets no undo
    // step.
    g_editor.modified = 0;
    // The buffers were sized by editor_init from the same product, so samples_per_side must not
    // change while a track is being edited.
    size_t n = (size_t)t->samples_per_side * (size_t)t->samples_per_side;
    memcpy(g_editor.stroke_base, t->heights, n * sizeof(float));
    EditorUndoSlot *slot = &g_editor.undo[g_editor.undo_next];
    memcpy(slot->heights, t->heights, n * sizeof(float));
    if (t->shading) memcpy(slot->shading, t->shading, n * 3);
    // undo_next is the slot to be written next, so the newest snapshot lies just before it. Once
    // the ring is full that slot holds the oldest snapshot, which the next one overwrites, while
    // undo_count stays at the number of slots.
    g_editor.undo_next = (g_editor.undo_next + 1) % EDITOR_UNDO_SLOTS;
    if (g_editor.undo_count < EDITOR_UNDO_SLOTS) g_editor.undo_count++;
}

// ---- start and end ----

// The plain tile types lead the tile tables: their transition code names the type itself as
// both materials. The "Tile" slider may pick only those.
static int leading_plain_tiles(const TerrainField *t)
{
    int count = 0;
    while (count < t->tile_count) {
        int code = t->tile_transitions[count];
        // Bits 16 to 23 and 8 to 15 of the code hold the two materials. For type 3, 0x030300
        // counts as plain, while 0x030400 ends the run, as does a negative code. Eight bits cannot
        // equal 256, so the count never passes 256 and the slider's maximum never passes 255.
        if (code < 0 || ((code >> 16) & 0xff) != count || ((code >> 8) & 0xff) != count) break;
        count++;
    }
    return count;
}

void editor_init(VoklWindow *window, TerrainField *terrain)
{
    g_editor.window = window;
    g_editor.terrain = terrain;
    g_editor.press = 0;
    g_editor.view_drag = 0;
    g_editor.tick = 0;
    g_editor.mode = EDMODE_RAISE;
    g_editor.sel_gate = -1;
    g_editor.drag = 0;
    g_editor.view[0] = g_editor.view[1] = terrain->world_size * 0.5f;

    // The list has to be an empty, valid array before editor_read_edinfo runs further down.
    grow_array_init(&g_editor.gradients, sizeof(EditorGradient));
    g_editor.sel_gradient = -1;
    g_editor.sel_point = -1;

    // Index 0 is set even if the track has no billboards, so users of the selection have to
    // compare it with the count, as height_slider_moved does.
    g_editor.sel_billboard = 0;
    g_editor.new_billboard = -1;
    g_editor.sel_statue = 0;
    g_editor.sel_decal = 0;

    // Widened before multiplying, so the product is not computed in int. Each slot takes seven
    // bytes per sample: three of shading and a four-byte height.
    size_t n = (size_t)terrain->samples_per_side * (size_t)terrain->samples_per_side;
    // The old pointers are overwritten without being freed, so editor_shutdown has to run between
    // two tracks.
    for (EditorUndoSlot &slot : g_editor.undo) {
        slot.shading = (uint8_t *)xmalloc(n * 3);
        slot.heights = (float *)xmalloc(n * sizeof(float));
    }
    g_editor.undo_next = 0;
    g_editor.undo_count = 0;
    g_editor.stroke_base = (float *)xmalloc(n * sizeof(float));

    // The range of the ground as it is on disk, which editor_export_pov uses to scale
    // "terrain.png"; it is kept apart from the terrain's current range because edits can move that
    // one before a save.
    g_editor.saved_range[0] = terrain->min_height;
    g_editor.saved_range[1] = terrain->max_height;
    // Set although nothing was edited: editor_take_snapshot returns at once while this is 0, and
    // the stroke base would then keep the undefined contents of its fresh allocation.
    g_editor.modified = 1;
    editor_set_status("OK");
    editor_take_snapshot();

    int plain = leading_plain_tiles(terrain);
    // Twelve plain types give a maximum of 11; with none the slider is held at 0.
    g_editor_tile.max = plain > 0 ? plain - 1 : 0;
    // A value kept from a track with more plain tiles would paint a type this one lacks.
    if (g_editor_tile.value > g_editor_tile.max) g_editor_tile.value = g_editor_tile.max;

    editor_read_edinfo();
    // Replaces whatever text reading the gradients may have left, so editing starts with a plain
    // "OK".
    editor_set_status("OK");
}

void editor_shutdown(void)
{
    free(g_editor.stroke_base);
    // Nulled as well as freed: editor_take_snapshot tests this pointer, and a repeated free of
    // null does nothing.
    g_editor.stroke_base = nullptr;
    for (EditorUndoSlot &slot : g_editor.undo) {
        free(slot.shading);
        free(slot.heights);
        slot.shading = nullptr;
        slot.heights = nullptr;
    }
    g_editor.undo_count = 0;
    g_editor.undo_next = 0;
    editor_gradients_free();
    // The terrain is only forgotten, not freed; the editor does not own it. The derived sizes
    // above test for this null.
    g_editor.terrain = nullptr;
}

static void track_init_hook(void)
{
    // The hook takes no arguments, so the window comes from editor_install and the terrain from
    // g_terrain, which has to be set before the loader calls it.
    editor_init(s_install_window, g_terrain);
}

void editor_install(VoklWindow *window)
{
    s_install_window = window;
    g_track_hooks.editor_track_init = track_init_hook;
    g_track_hooks.editor_track_shutdown = editor_shutdown;
    g_frontend_editor.handle_key = editor_handle_key;
    g_frontend_editor.update = editor_update;
    g_frontend_editor.render = editor_render;
}

// ---- the panel ----

void editor_lap_entries_replace(int from, int to)
{
    if (!g_lap_gates) return;
    // Both lap lists lie back to back in one array, the first lap's entries before the normal
    // lap's. The values are compared whole, with the LAP_GATE_UNTIMED offset included, so
    // replacing gate 3 leaves its untimed entries alone.
    int total = g_first_lap_gates + g_normal_lap_gates;
    for (int i = 0; i < total; i++)
        if (g_lap_gates[i] == from) g_lap_gates[i] = to;
}

// The last timed entry of each lap list stays timed: a list with no timed gate is refused by
// the "timing_gates" reader, so clearing it would lose every gate at the next load.
static int lap_list_keeps_timed(int begin, int end, int gate)
{
    int timed = 0, of_gate = 0;
    for (int i = begin; i < end; i++) {
        if (g_lap_gates[i] < LAP_GATE_UNTIMED) timed++;
        if (g_lap_gates[i] == gate) of_gate++;
    }
    // Counts the timed entries that would remain. In a list of gates 1, 1 and an untimed 2,
    // clearing gate 1 leaves 2 - 2 = 0, so it is kept; in 0, 1, 2 it leaves two and may go. A gate
    // with no timed entry in the list needs no keeping.
    return of_gate > 0 && timed - of_gate < 1;
}

static void clear_switch_point(int gate)
{
    if (!g_lap_gates || gate < 0) return;
    int first = g_first_lap_gates, total = g_first_lap_gates + g_normal_lap_gates;
    // Both answers are taken before the loop, which changes the very entries they are counted
    // from. The lists are judged apart, so a gate can stay timed in one and be cleared in the
    // other.
    int keep_first = lap_list_keeps_timed(0, first, gate);
    int keep_normal = lap_list_keeps_timed(first, total, gate);
    for (int i = 0; i < total; i++) {
        // An entry that is already untimed differs from the bare gate number, so clearing twice
        // does not add the offset twice.
        if (g_lap_gates[i] != gate) continue;
        if (i < first ? keep_first : keep_normal) continue;
        g_lap_gates[i] = gate + LAP_GATE_UNTIMED;
    }
}

static void height_slider_moved(void)
{
    int b = g_editor.sel_billboard;
    if (b < 0 || b >= g_billboards.count || !g_editor.terrain) return;
    TrackBillboard *bb = (TrackBillboard *)grow_array_at(&g_billboards, b);
    // The offset is stored beside the resulting height: on ground at 12 a slider value of 2.5
    // gives y = 14.5, with 2.5 kept as the part above the ground.
    bb->y_offset = (float)g_editor_height.value;
    bb->y = editor_height_at(g_editor.terrain, bb->x, bb->z) + bb->y_offset;
}

// Finds the push button at a panel position, or null for sliders, choices and the dummy. Mode
// buttons are null too, since editor_panel_click deals with them before asking.
static int button_at(int index, UiButton **out)
{
    static UiButton *const buttons[EDW_COUNT] = {nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 &g_editor_save_button,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 &g_editor_new_gradient_button,
                                                 &g_editor_copy_gradient_button,
                                                 nullptr,
                                                 nullptr,
                                                 &g_editor_set_from_terrain_button,
                                                 &g_editor_flatten_button,
                                                 &g_editor_set_switch_button,
                                                 &g_editor_clear_switch_button,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr};
    *out = index >= 0 && index < EDW_COUNT ? buttons[index] : nullptr;
    return *out != nullptr;
}

void editor_panel_click(int key)
{
    int w = g_editor_hover;
    if (w >= EDW_MODE_FIRST && w < EDMODE_COUNT) {
        // Pressing the active mode's button again changes nothing. On a real change the snapshot
        // comes before the switch, so edits made with the old tool become an undo step of their
        // own.
        if (ui_button_pressed(&g_editor_mode_buttons[w], key) && w != g_editor.mode) {
            editor_set_status("OK");
            editor_take_snapshot();
            g_editor.mode = w;
        }
        return;
    }
    UiButton *button;
    // Push buttons are filtered here, so their cases below run only for a key that
    // ui_button_pressed accepts. Sliders and choices pass through and interpret the key
    // themselves.
    if (button_at(w, &button) && !ui_button_pressed(button, key)) return;
    switch (w) {
    case EDW_SUBMODE:
        ui_choice_input(&g_editor_submode, key);
        break;
    case EDW_ORIENTATION:
        ui_choice_input(&g_editor_orientation, key);
        break;
    case EDW_HIDE_DIFFERENT:
        ui_choice_input(&g_editor_hide_different, key);
        break;
    case EDW_SAVE:
        editor_save_track();
        break;
    case EDW_ZOOM:
        ui_slider_input(&g_editor_zoom, key);
        break;
    case EDW_STRENGTH:
        ui_slider_input(&g_editor_strength, key);
        break;
    case EDW_FOCUS:
        ui_slider_input(&g_editor_focus, key);
        break;
    case EDW_RADIUS:
        ui_slider_input(&g_editor_radius, key);
        break;
    case EDW_BILLBOARD_SPACING:
        ui_slider_input(&g_editor_billboard_spacing, key);
        break;
    case EDW_GRANULARITY:
        ui_slider_input(&g_editor_granularity, key);
        break;
    case EDW_TILE:
        ui_slider_input(&g_editor_tile, key);
        break;
    case EDW_DECAL_SPACING:
        ui_slider_input(&g_editor_decal_spacing, key);
        break;
    case EDW_HEIGHT:
        ui_slider_input(&g_editor_height, key);
        // Has to follow the input, because it copies the slider's new value to the selected
        // billboard.
        height_slider_moved();
        break;
    case EDW_NEW_GRADIENT:
        editor_gradient_new();
        break;
    case EDW_COPY_GRADIENT:
        if (!editor_selected_gradient())
            editor_set_status("No gradient selected");
        else
            editor_gradient_copy();
        break;
    case EDW_SEGMENT_TYPE: {
        ui_choice_input(&g_editor_segment_type, key);
        EditorGradient *g = editor_selected_gradient();
        // With no point selected, sel_point is -1 and only the widget changes; the choice is
        // written to the gradient only when the index lies inside its types.
        if (g && g_editor.sel_point >= 0 && g_editor.sel_point < g->types.count)
            *(uint8_t *)grow_array_at(&g->types, g_editor.sel_point) =
                (uint8_t)g_editor_segment_type.current;
        break;
    }
    case EDW_SET_FROM_TERRAIN:
        if (editor_selected_gradient()) editor_gradient_set_from_terrain();
        break;
    case EDW_FLATTEN:
        editor_gradient_flatten();
        break;
    case EDW_SET_SWITCH:
        // The reverse of clearing: entries of the form gate + LAP_GATE_UNTIMED go back to the bare
        // number, in both lap lists. Without the test, a selection of -1 would search for
        // LAP_GATE_UNTIMED - 1, which lies in the range of timed gates.
        if (g_editor.sel_gate >= 0)
            editor_lap_entries_replace(g_editor.sel_gate + LAP_GATE_UNTIMED, g_editor.sel_gate);
        break;
    case EDW_CLEAR_SWITCH:
        clear_switch_point(g_editor.sel_gate);
        break;
    default:
        break; // the dummy strip and nothing
    }
}
