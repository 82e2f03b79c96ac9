// editor_local.h -- the editor's state record, panel widgets and gradient records
//
// Only the editor's own files (and its tests) include this. The state is one record for the
// whole run: one track is edited at a time. Selections are indices into other modules' arrays
// and are checked against those arrays' bounds only where they are used.
#pragma once

#include <stdint.h>

#include "editor/editor.h"
#include "foundation/ui/ui.h"
#include "platform/vokl.h"

struct TerrainField;

enum {
    EDITOR_UNDO_SLOTS = 8,
    EDITOR_PANEL_PRESS = 0x10000, // g_editor.press: widget index + this
    EDITOR_KEY_TEXT = 112,
};

// Tool modes; each is also the index of its button on the panel.
enum EditorMode {
    EDMODE_RAISE,
    EDMODE_LOWER,
    EDMODE_SMOOTH,
    EDMODE_SMUDGE,
    EDMODE_SNAP,
    EDMODE_LINEAR_PAINT,
    EDMODE_LINEAR_ADD,
    EDMODE_RADIAL_PAINT,
    EDMODE_RADIAL_ADD,
    EDMODE_GRADIENT_PLACEMENT,
    EDMODE_GRADIENT_EDIT,
    EDMODE_TIMING_GATE,
    EDMODE_BILLBOARDS,
    EDMODE_STATUES,
    EDMODE_TILEMAP,
    EDMODE_DECALS,
    EDMODE_COUNT
};

// Panel widgets by their index in g_editor_panel_rects (the hit-test order).
enum EditorWidget {
    EDW_MODE_FIRST = 0, // 0..15: the mode buttons
    EDW_SUBMODE = 16,
    EDW_SAVE,
    EDW_ZOOM,
    EDW_STRENGTH,
    EDW_FOCUS,
    EDW_RADIUS,
    EDW_BILLBOARD_SPACING,
    EDW_HEIGHT,
    EDW_NEW_GRADIENT,
    EDW_COPY_GRADIENT,
    EDW_SEGMENT_TYPE,
    EDW_GRANULARITY,
    EDW_SET_FROM_TERRAIN,
    EDW_FLATTEN,
    EDW_SET_SWITCH,
    EDW_CLEAR_SWITCH,
    EDW_TILE,
    EDW_DECAL_SPACING,
    EDW_ORIENTATION,
    EDW_HIDE_DIFFERENT,
    EDW_DUMMY,
    EDW_COUNT // 37
};

enum { SUBMODE_ASSIGN, SUBMODE_RAISE_ONLY, SUBMODE_LOWER_ONLY };
enum { SEGMENT_LINE = 0, SEGMENT_CURVE = 1 };

// A profile point: distance along the axis from the start, height; feet.
struct EditorProfilePoint {
    float distance;
    float height;
};

// A gradient: an axis on the ground and a height profile along it.
struct EditorGradient {
    float x0, z0;     // axis start, world feet
    float x1, z1;     // axis end
    GrowArray points; // EditorProfilePoint, distances strictly increasing
    GrowArray types;  // uint8_t per point: SEGMENT_LINE or SEGMENT_CURVE to the next point
};

struct EditorUndoSlot {
    uint8_t *shading; // N*N*3
    float *heights;   // N*N
};

// The editor state, in the order of its fields.
struct EditorState {
    VoklWindow *window;
    TerrainField *terrain;
    float *stroke_base;   // N*N heights at the last snapshot; every terrain tool works from it
    int modified;         // heights or shading changed since the last snapshot
    float view[2];        // world (x, z) at the centre of the screen
    int press;            // left button: 0 up, 1 on the map, widget + EDITOR_PANEL_PRESS
    int view_drag;        // right button held
    int tick;             // ticks since the left button went down
    float drag_anchor[2]; // mouse pixel where the view drag last moved the view
    int mode;             // EditorMode
    int sel_gate;         // -1 none
    int drag;             // 0 nothing / paint, 1 first end or centre, 2 second end or handle
    float smudge_point[2];
    GrowArray gradients; // EditorGradient
    int sel_point;       // -1 none
    int sel_gradient;    // -1 none
    int sel_billboard;
    int new_billboard; // -1 none
    int sel_statue;    // -1 none
    int sel_decal;
    EditorUndoSlot undo[EDITOR_UNDO_SLOTS];
    int undo_next;  // 0..7, the slot the next snapshot fills
    int undo_count; // 0..8
    const char *status;
    float saved_range[2]; // min and max height of the terrain files on disk (export's ground)
};

extern EditorState g_editor;
extern int g_editor_hover;         // panel widget under the mouse, -1 none
extern int g_editor_last_mouse[2]; // mouse pixel at the last hover test
extern char g_editor_key_text[EDITOR_KEY_TEXT];

// ---- the panel's widgets (static, kept from track to track) ----

extern UiButton g_editor_mode_buttons[EDMODE_COUNT];
extern UiChoice g_editor_submode;
extern UiButton g_editor_save_button;
extern UiSlider g_editor_zoom, g_editor_strength, g_editor_focus, g_editor_radius;
extern UiSlider g_editor_billboard_spacing, g_editor_height;
extern UiButton g_editor_new_gradient_button, g_editor_copy_gradient_button;
extern UiChoice g_editor_segment_type;
extern UiSlider g_editor_granularity;
extern UiButton g_editor_set_from_terrain_button, g_editor_flatten_button;
extern UiButton g_editor_set_switch_button, g_editor_clear_switch_button;
extern UiSlider g_editor_tile;
extern UiSlider g_editor_decal_spacing;
extern UiChoice g_editor_orientation;
extern UiChoice g_editor_hide_different;
extern UiButton g_editor_dummy;
// Null-terminated, EDW_COUNT entries in hit order.
extern const UiRect *g_editor_panel_rects[EDW_COUNT + 1];

// ---- derived quantities (every tool uses them) ----

float editor_strength(void);     // s = 2^Strength
float editor_pixel_size(void);   // k = world size / (2^Zoom * H), feet per pixel
float editor_brush_radius(void); // R = Radius * k
float editor_focus_radius(void); // F = Radius * Focus * k
float editor_pick_radius(void);  // 0.5 * max(1, 0.01 * world size / 2^Zoom)
// World point under the mouse.
void editor_mouse_world(float *x, float *z);

// ---- panel (editor.cpp) ----

void editor_panel_click(int key);
void editor_set_status(const char *text);
void editor_draw_panel(void);
// Every lap entry equal to `from` becomes `to` (both lap lists).
void editor_lap_entries_replace(int from, int to);

// ---- terrain tools (editor_tools.cpp) ----

float editor_lod_height(const TerrainField *terrain, int level, int i, int j);
float editor_lod_height_world(const TerrainField *terrain, int level, float x, float z);
float editor_gradient_linear_value(float x, float z);
float editor_gradient_radial_value(float x, float z);
void editor_brush_apply(void);
void editor_snap_apply(void);
// Undo one step (Backspace).
void editor_undo(void);

// ---- gradients and "edinfo" (editor_gradient.cpp) ----

EditorGradient *editor_selected_gradient(void);
void editor_gradient_new(void);
void editor_gradient_flatten(void);
void editor_gradient_copy(void);
void editor_gradient_set_from_terrain(void);
void editor_gradient_pick(void); // Gradient Placement press
void editor_gradient_drag(void); // Gradient Placement held
int editor_gradient_untouched(const EditorGradient *gradient);
void editor_profile_pick(void); // Gradient Edit press
void editor_profile_drag(void); // Gradient Edit held
float editor_profile_value(float t);
float editor_profile_slope(int k);
float editor_profile_curve(int i, float f);
void editor_gradients_free(void);
void editor_read_edinfo(void);
// The save sequence: every track file the editor changes, each writer reporting its own
// failure. 1 when every file is in place.
int editor_save_track(void);

// ---- object tools (editor_objects.cpp) ----

void editor_objects_press(int mode);        // press of modes 11..15
void editor_objects_held(int mode);         // every tick while held, modes 11..15
int editor_objects_key(int mode, int code); // "x", Delete, "X", "d", "i"; 1 = used
void editor_tile_apply(void);               // Tilemap Edit, every 32nd tick
void editor_statue_delete(void);
void editor_statue_duplicate(void);
void editor_statue_interpolate(void);
void editor_decal_pick(void);
// A copy of the selected decal: along 0 at the mouse, 1 one spacing towards it.
void editor_decal_place(int along);
// Removes the decals within radius of the mouse (0: the pick radius).
void editor_decal_delete(float radius);
// Sets the corners in mask of tile (x, z) to material by choosing the matching tile type.
void editor_tilemap_set_corner(TerrainField *terrain, int x, int z, int material, int mask);

// ---- export (editor_export.cpp) ----

// Writes "track.pov"; 1 when it is in place.
int editor_export_pov(void);
struct VFile;
void pov_append_identifier(VFile *file, const char *name);

// ---- view (editor_view.cpp) ----

// Flat on the ground plane (y = 0) of the current frame; feet.
void editor_draw_ring(float x, float z, float radius, float width);
void editor_draw_arrow(float radius, float length, float width);
void editor_draw_gradient(int index);
