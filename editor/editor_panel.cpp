// editor_panel.cpp -- drawing the tool panel: its rows, information lines and status
//
// The panel is a strip on the left edge, 64 units high whatever the window; the widgets store
// their window rectangles as they are drawn, and the widgets of other modes are hidden every
// frame so that the hit test cannot find them.
#include "editor/editor_local.h"

#include <math.h>
#include <stdio.h>

#include <GL/gl.h>

#include "foundation/util.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// ---- panel drawing ----

static const float INFO_TEXT[4] = {0.9f, 0.9f, 0.9f, 1};
static const float INFO_BOX[4] = {0, 0, 0, 0.25f};

// The drawing cursor passed from row to row. pos is the current place in panel units, with y
// falling as rows are added, and scale is window pixels per panel unit, which the widgets need to
// turn their place into a window rectangle.
struct PanelLayout {
    UiVec2 pos;
    UiVec2 scale;
};

// Steps down before anything is drawn, so the first row sits 1.5 units below the top edge, and a
// caller that wants a gap advances pos itself.
static void row(PanelLayout *l)
{
    ui_advance(&l->pos, 0, -1.5f);
}

static void info_row(PanelLayout *l, const char *text)
{
    row(l);
    ui_label_box(text, INFO_TEXT, INFO_BOX, 20, 0);
}

// index is compared with g_editor_hover, which editor_update takes from the hit test, so it has to
// be the widget's own index there. also_lit keeps a button lit without the mouse over it, as for
// the current mode.
static void button_row(PanelLayout *l, UiButton *b, int index, int also_lit)
{
    row(l);
    ui_button(b, g_editor_hover == index || also_lit, l->pos, l->scale, 20, 0);
}

static void choice_row(PanelLayout *l, UiChoice *c, int index)
{
    row(l);
    ui_choice(c, g_editor_hover == index, l->pos, l->scale, 20, 0, 0.5f);
}

static void slider_row(PanelLayout *l, UiSlider *s, int index)
{
    row(l);
    ui_slider(s, g_editor_hover == index, l->pos, l->scale, 20, 0, 0.5f);
}

// The gate line of Timing Gate mode: is the selected gate timed in the laps?
static const char *switch_point_text(void)
{
    int timed = 0, untimed = 0, gate = g_editor.sel_gate;
    // A lap entry is either the gate number itself, when timed, or the number plus
    // LAP_GATE_UNTIMED. The scan runs through the first-lap entries and on into the normal-lap
    // ones; without an array the total is 0 and the gate counts as not referenced.
    int total = g_lap_gates ? g_first_lap_gates + g_normal_lap_gates : 0;
    for (int i = 0; i < total; i++) {
        if (g_lap_gates[i] == gate) timed++;
        if (g_lap_gates[i] == gate + LAP_GATE_UNTIMED) untimed++;
    }
    // Tested first, because a gate with entries of both kinds would otherwise be reported as
    // "Yes".
    if (timed && untimed) return "Switch Point: Mixed";
    if (timed) return "Switch Point: Yes";
    if (untimed) return "Switch Point: No";
    return "Gate not referenced";
}

// Texture id of the "Tile" slider's tile type, 0 for none.
static int tile_preview_texture(void)
{
    // The cast drops the fraction, so a slider at 3.9 previews tile 3. The clamp to 0..255 comes
    // before the test against tile_count, which may be smaller.
    int t = (int)g_editor_tile.value;
    if (t < 0) t = 0;
    if (t > 255) t = 255;
    return g_editor.terrain && t < g_editor.terrain->tile_count ? g_editor.terrain->tile_textures[t]
                                                                : 0;
}

static void draw_tile_preview(int texture)
{
    glPushMatrix();
    // The unit quad below becomes 4 by 4 panel units; the matrix is pushed first so that later
    // rows keep their size.
    glScalef(4, 4, 4);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    // v runs against y: the bottom edge takes v = 1 and the top edge v = 0.
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, 0);
    glTexCoord2f(0, 0);
    glVertex3f(0, 1, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
}

// Called before draw_mode_rows, which gives the current mode's widgets fresh rectangles. A widget
// added to a mode's rows there needs a matching ui_hide here, or its last rectangle stays live
// after the mode changes.
static void hide_mode_widgets(void)
{
    int m = g_editor.mode;
    if (m != EDMODE_BILLBOARDS) {
        ui_hide(&g_editor_billboard_spacing.rect);
        ui_hide(&g_editor_height.rect);
    }
    if (m != EDMODE_GRADIENT_PLACEMENT) {
        ui_hide(&g_editor_new_gradient_button.rect);
        ui_hide(&g_editor_copy_gradient_button.rect);
    }
    if (m != EDMODE_GRADIENT_EDIT) {
        ui_hide(&g_editor_segment_type.rect);
        ui_hide(&g_editor_granularity.rect);
        ui_hide(&g_editor_set_from_terrain_button.rect);
        ui_hide(&g_editor_flatten_button.rect);
    }
    if (m != EDMODE_TIMING_GATE) {
        ui_hide(&g_editor_set_switch_button.rect);
        ui_hide(&g_editor_clear_switch_button.rect);
    }
    if (m != EDMODE_TILEMAP) ui_hide(&g_editor_tile.rect);
    if (m != EDMODE_DECALS) {
        ui_hide(&g_editor_decal_spacing.rect);
        ui_hide(&g_editor_orientation.rect);
        ui_hide(&g_editor_hide_different.rect);
    }
}

static void draw_mode_rows(PanelLayout *l)
{
    char text[128];
    switch (g_editor.mode) {
    case EDMODE_BILLBOARDS: {
        slider_row(l, &g_editor_billboard_spacing, EDW_BILLBOARD_SPACING);
        slider_row(l, &g_editor_height, EDW_HEIGHT);
        const TrackBillboard *bb =
            (const TrackBillboard *)grow_array_at(&g_billboards, g_editor.sel_billboard);
        // Both a missing billboard and one without a name show as "[none]", so the row count stays
        // the same.
        info_row(l, bb && bb->name ? bb->name : "[none]");
        break;
    }
    case EDMODE_GRADIENT_PLACEMENT: {
        button_row(l, &g_editor_new_gradient_button, EDW_NEW_GRADIENT, 0);
        button_row(l, &g_editor_copy_gradient_button, EDW_COPY_GRADIENT, 0);
        if (const EditorGradient *g = editor_selected_gradient()) {
            // Length in the ground plane only, without the profile's heights: an axis from (0, 0)
            // to (3, 4) shows 5.00.
            snprintf(text, sizeof text, "Length: %.2f", hypotf(g->x1 - g->x0, g->z1 - g->z0));
            info_row(l, text);
        }
        break;
    }
    case EDMODE_GRADIENT_EDIT: {
        choice_row(l, &g_editor_segment_type, EDW_SEGMENT_TYPE);
        slider_row(l, &g_editor_granularity, EDW_GRANULARITY);
        ui_advance(&l->pos, 0, -1.5f);
        button_row(l, &g_editor_set_from_terrain_button, EDW_SET_FROM_TERRAIN, 0);
        button_row(l, &g_editor_flatten_button, EDW_FLATTEN, 0);
        const EditorGradient *g = editor_selected_gradient();
        int p = g_editor.sel_point;
        // The selected point may be unset or out of range for this gradient; the slope and height
        // rows are then left out.
        if (g && p >= 0 && p < g->points.count) {
            int type = *(const uint8_t *)grow_array_at(&g->types, p);
            // A line type asks for the slope at the next index: p = 2 passes 3, other types pass
            // 2. On the last point the line case passes points.count.
            float slope = editor_profile_slope(type == SEGMENT_LINE ? p + 1 : p);
            snprintf(text, sizeof text, "Slope: %.3f", slope);
            info_row(l, text);
            const EditorProfilePoint *pt = (const EditorProfilePoint *)grow_array_at(&g->points, p);
            snprintf(text, sizeof text, "Height: %.2f", pt->height);
            info_row(l, text);
        }
        break;
    }
    case EDMODE_TIMING_GATE:
        info_row(l, switch_point_text());
        button_row(l, &g_editor_set_switch_button, EDW_SET_SWITCH, 0);
        button_row(l, &g_editor_clear_switch_button, EDW_CLEAR_SWITCH, 0);
        break;
    case EDMODE_TILEMAP:
        slider_row(l, &g_editor_tile, EDW_TILE);
        // The preview is drawn upwards from the cursor, so moving down 4.5 leaves half a unit
        // between the slider row and the top of the 4-unit tile.
        ui_advance(&l->pos, 0.5f, -4.5f);
        draw_tile_preview(tile_preview_texture());
        // Takes back the half-unit indent so that the rows after the preview line up with those
        // before it.
        ui_advance(&l->pos, -0.5f, 0);
        break;
    case EDMODE_DECALS:
        slider_row(l, &g_editor_decal_spacing, EDW_DECAL_SPACING);
        choice_row(l, &g_editor_orientation, EDW_ORIENTATION);
        choice_row(l, &g_editor_hide_different, EDW_HIDE_DIFFERENT);
        break;
    default:
        break;
    }
}

void editor_draw_panel(void)
{
    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    int h = g_screen_size[1];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Puts the origin at the top left corner with y up, which is why rows have negative y.
    glTranslatef(-hw, hh, -1);
    // Both axes use the height-based unit, so a wider window does not stretch the panel.
    float unit = 2 * hh / 64;
    glScalef(unit, unit, unit);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(0, -64);
    glVertex2f(21, -64);
    glVertex2f(21, 0);
    // Second quad: its left edge still has alpha 0.5 and its right edge 0, so the panel's border
    // fades out over a quarter unit.
    glVertex2f(21, 0);
    glVertex2f(21, -64);
    glColor4f(0, 0, 0, 0);
    glVertex2f(21.25f, -64);
    glVertex2f(21.25f, 0);
    glEnd();

    // In window pixels, not panel units: at h = 768 a unit is 12 pixels and the rectangle is 240
    // wide.
    g_editor_dummy.rect = {0, 0, (int)(20.0f * (float)h / 64), h};

    PanelLayout l;
    l.pos = {0, 0};
    // The y scale is negative because panel y goes up while window y goes down.
    l.scale = {(float)h / 64, -(float)h / 64};
    ui_advance(&l.pos, 0.5f, 0); // rows start half a unit in from the edge
    for (int m = 0; m < EDMODE_COUNT; m++)
        button_row(&l, &g_editor_mode_buttons[m], m, m == g_editor.mode);
    choice_row(&l, &g_editor_submode, EDW_SUBMODE);
    button_row(&l, &g_editor_save_button, EDW_SAVE, 0);
    slider_row(&l, &g_editor_zoom, EDW_ZOOM);
    slider_row(&l, &g_editor_strength, EDW_STRENGTH);
    slider_row(&l, &g_editor_focus, EDW_FOCUS);
    slider_row(&l, &g_editor_radius, EDW_RADIUS);

    char text[128];
    // The buffer is refilled for each line, so info_row must be done with the text when it
    // returns.
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", editor_brush_radius(),
             editor_focus_radius());
    info_row(&l, text);
    snprintf(text, sizeof text, "Actual Strength: %.3f", editor_strength());
    info_row(&l, text);

    hide_mode_widgets();
    draw_mode_rows(&l);

    float x, z;
    editor_mouse_world(&x, &z);
    // Printed as x, height, z; the height reads 0 when no terrain is loaded.
    snprintf(text, sizeof text, "%.2f %.2f %.2f", x,
             g_editor.terrain ? editor_height_at(g_editor.terrain, x, z) : 0.0f, z);
    info_row(&l, text);
    info_row(&l, g_editor.status ? g_editor.status : "");

    // Selects the modelview stack again so that the pop matches the push at the top, whatever
    // matrix mode the drawing left behind.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_BLEND);
}
