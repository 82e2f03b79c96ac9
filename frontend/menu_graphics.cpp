// menu_graphics.cpp -- the graphics and sound pages: video mode, cameras, volume, the detail
// presets and the twelve detail settings with the render paths this driver can take
//
// Most settings take effect when the world is next set up or at the next start; the mode
// switch, "Roost Density" and "Enable Reflections" act at once.
#include "frontend/menu_pages.h"

#include <GL/gl.h>
#include <string.h>

#include "bike/wheel_effects.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/startup.h"
#include "platform/vokl.h"

// Draws two settings pages and feeds keys to their widgets. On each draw a painter lays the
// widgets out from top to bottom, and a key handler later picks one by g_menu_row. That row number
// ties together painter, handler and rectangle table, so moving a row means changing all three.
// The widgets edit settings globals shared with the rest of the program, and
// menu_graphics_pages_install must run before either page draws or takes keys.
#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

static const float WIDE = 41.99667f;
// Narrower than WIDE so the preset block sits centred: 10.666667 on each side plus 20.663334 makes
// 41.99667.
static const float PRESET_WIDTH = 20.663334f;
static const float ROW_STEP = 1.375f;

static UiButton s_back = {"Back to Main Menu", NO_RECT};
static UiButton s_to_advanced = {"Advanced Graphics Setup", NO_RECT};
static UiButton s_presets[GRAPHICS_PRESETS] = {
    {"Use Compatibility Settings", NO_RECT},
    {"Use High FPS Settings", NO_RECT},
    {"Use Normal Settings", NO_RECT},
    {"Use High Detail Settings", NO_RECT},
};
static UiButton s_switch_mode = {"Switch To Selected Mode Now", NO_RECT};
// The text is chosen on each draw. The label is in no row table, so hovering can't highlight it.
static UiLabel s_current = {nullptr, NO_RECT};
static UiButton s_adv_back = {"Back to Graphics/Sound Menu", NO_RECT};
static UiLabel s_marks[2] = {{nullptr, NO_RECT}, {nullptr, NO_RECT}};

// Indexed by preset number, with one extra entry at GRAPHICS_PRESETS for settings that match no
// preset.
static const char *const PRESET_LABELS[GRAPHICS_PRESETS + 1] = {
    "Current Settings: Compatibility", "Current Settings: High FPS", "Current Settings: Normal",
    "Current Settings: High Detail", "Current Settings: Custom"};

// Page 11 rows 8..15.
static UiChoice *const VIEW_CHOICES[2] = {&g_hide_rider_choice, &g_rigid_camera_choice};
static UiSlider *const VIEW_SLIDERS[6] = {
    &g_fov_slider,
    &g_first_person_height_slider,
    &g_first_person_angle_slider,
    &g_third_person_height_slider,
    &g_third_person_distance_slider,
    &g_volume_slider,
};

// Page 12 rows 1..12: a slider or a choice each.
static const struct {
    // Exactly one of the two pointers is set in each entry; the code tests slider and otherwise
    // uses choice unchecked.
    UiSlider *slider;
    UiChoice *choice;
} ADVANCED_ROWS[12] = {
    {&g_ground_detail_slider, nullptr},        {&g_ground_texture_levels_slider, nullptr},
    {nullptr, &g_ground_texture_dim_choice},   {nullptr, &g_ground_mipmaps_choice},
    {nullptr, &g_texture_compress_choice},     {nullptr, &g_render_texture_choice},
    {nullptr, &g_use_shader_choice},           {&g_model_detail_slider, nullptr},
    {&g_model_texture_detail_slider, nullptr}, {&g_roost_density_slider, nullptr},
    {nullptr, &g_lens_flare_choice},           {nullptr, &g_reflections_choice},
};
// Row numbers are the index in ADVANCED_ROWS plus one, because row 0 is the back button:
// g_render_texture_choice at index 5 is row 6. Reordering the table means renumbering these.
enum { ROW_METHOD = 6, ROW_SHADERS = 7, ROW_ROOST = 10, ROW_REFLECTIONS = 12 };
enum { METHOD_HARDWARE_DIRECT = 2 };

// Sixteen and thirteen rows, each with one more slot for the closing null.
static const UiRect *s_graphics_rows[17], *s_advanced_rows[14];

// Framebuffer objects for "Hardware/Direct", both shader extensions for shader programs.
static int fbo_available(void)
{
    return g_gl_has_fbo;
}

static int shaders_available(void)
{
    return g_gl_has_fragment_shader && g_gl_has_vertex_shader;
}

// ---- Graphics/Sound Setup (page 11) ----

static void page_graphics_sound(void)
{
    UiVec2 pos, scale;
    // This also opens the screen and draws row 0, so the function must end with ui_end.
    menu_standard_frame("Graphics/Sound Setup", &s_back, &pos, &scale);
    ui_advance(&pos, 0, -ROW_STEP);
    ui_button(&s_to_advanced, g_menu_row == 1, pos, scale, UI_STANDARD_WIDTH, 0);

    int preset = config_current_preset();
    // A negative preset selects the last label, "Current Settings: Custom".
    s_current.label = PRESET_LABELS[preset < 0 ? GRAPHICS_PRESETS : preset];
    ui_advance(&pos, 10.666667f, -(0.5f + ROW_STEP));
    ui_label(&s_current, pos, scale, PRESET_WIDTH, 0, UI_PAIR_HEADING.text, UI_PAIR_HEADING.box);
    for (int i = 0; i < GRAPHICS_PRESETS; i++) {
        ui_advance(&pos, 0, -ROW_STEP);
        ui_button(&s_presets[i], g_menu_row == 2 + i, pos, scale, PRESET_WIDTH, 0);
    }

    // Takes back the indent of the preset block so the wide rows start at the left edge again.
    ui_advance(&pos, -10.666667f, -(ROW_STEP + 0.5f));
    ui_choice(&g_video_mode_choice, g_menu_row == 6, pos, scale, WIDE, 0, 0.5f);
    ui_advance(&pos, 0, -ROW_STEP);
    ui_button(&s_switch_mode, g_menu_row == 7, pos, scale, WIDE, 0);
    ui_advance(&pos, 0, -(ROW_STEP + 0.5f));
    for (int i = 0; i < 2; i++) {
        // The first choice was already stepped to above, so only the second one moves down here.
        if (i) ui_advance(&pos, 0, -ROW_STEP);
        ui_choice(VIEW_CHOICES[i], g_menu_row == 8 + i, pos, scale, WIDE, 0, 0.5f);
    }
    for (int i = 0; i < 6; i++) {
        ui_advance(&pos, 0, -ROW_STEP);
        ui_slider(VIEW_SLIDERS[i], g_menu_row == 10 + i, pos, scale, WIDE, 0, 0.5f);
    }

    // Moves to about the middle of the 41.99667 wide column, since the text below is centred
    // between -12.5 and 12.5.
    ui_advance(&pos, 21.003334f, -1.5f);
    text_draw_centered_shadow(1, 0, 0, 1, -12.5f, 12.5f,
                              "Some settings will not take effect until next restart");
    ui_advance(&pos, 0, -1);
    glScalef(0.75f, 0.75f, 0.75f); // nothing below is clickable: the layout position stays
    // Dividing by the 0.75 scale keeps the text area 25 units wide on screen, as for the line
    // above.
    text_draw_centered_shadow(1, 1, 1, 1, -12.5f / 0.75f, 12.5f / 0.75f, "Driver info:");
    const char *info[3] = {g_gl_strings.vendor, g_gl_strings.renderer, g_gl_strings.version};
    for (const char *text : info) {
        glTranslatef(0, -1, 0);
        text_draw_centered_shadow(1, 1, 1, 1, -12.5f / 0.75f, 12.5f / 0.75f, text ? text : "NULL");
    }
    ui_end();
}

// The mode switch: "Windowed" at the "xres" x "yres" settings, every other entry full screen
// at its size (0 x 0 = the desktop's).
static void switch_video_mode(void)
{
    int m = g_video_mode_choice.current;
    if (g_window) {
        // Entry 1 is tested before the size table, so its size there is never used for the switch.
        if (m == 1) {
            vokl_window_set_mode(g_window, g_xres, g_yres, 0);
        } else if (m >= 0 && m < g_video_modes.count) {
            vokl_window_set_mode(g_window, g_video_modes.sizes[m][0], g_video_modes.sizes[m][1],
                                 VOKL_WINDOW_FULLSCREEN);
        }
    }
    // Stored even when there is no window to change, so the chosen entry is still recorded.
    g_video_mode_index = m;
}

static void menu_keys_graphics_sound(int key)
{
    // Navigation comes first and the row is read afterwards, so an up or down key is also passed
    // to the row it has just moved to.
    menu_navigate(key, 15);
    int row = g_menu_row;
    if (row == 0) {
        if (ui_button_pressed(&s_back, key)) g_menu_page = PAGE_MAIN, g_menu_row = 0;
    } else if (row == 1) {
        if (ui_button_pressed(&s_to_advanced, key))
            g_menu_page = PAGE_ADVANCED_GRAPHICS, g_menu_row = 0;
    } else if (row <= 5) {
        // Rows 2 to 5 become presets 0 to 3: row 4 applies preset 2, "Use Normal Settings".
        if (ui_button_pressed(&s_presets[row - 2], key)) config_apply_preset(row - 2);
    } else if (row == 6) {
        // Changes the selection alone; the window keeps its mode until row 7 is pressed.
        ui_choice_input(&g_video_mode_choice, key);
    } else if (row == 7) {
        if (ui_button_pressed(&s_switch_mode, key)) switch_video_mode();
    } else if (row <= 9) {
        ui_choice_input(VIEW_CHOICES[row - 8], key);
    } else {
        // Rows 10 to 15 become sliders 0 to 5, so row 15 is the volume.
        ui_slider_input(VIEW_SLIDERS[row - 10], key);
    }
}

// ---- Advanced Graphics Setup (page 12) ----

static void availability_mark(UiLabel *mark, int available, UiVec2 pos, UiVec2 scale)
{
    mark->label = available ? "Available" : "Not Available";
    const UiColorPair &pair = available ? UI_PAIR_AVAILABLE : UI_PAIR_NOT_AVAILABLE;
    // Starts the mark just right of the shortened row: 31.67 + 0.375 + 9.951668 adds up to WIDE,
    // so its right edge lines up with the other rows.
    ui_advance(&pos, 31.67f + 3 * 0.125f, 0);
    ui_label(mark, pos, scale, 9.951668f, 0.5f, pair.text, pair.box);
    // pos is a copy, so the caller's value needs no restoring. The step back is for the drawing
    // origin, which ui_advance moves too; without it the next row would start shifted right.
    ui_advance(&pos, -(31.67f + 3 * 0.125f), 0);
}

static void page_advanced_graphics(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Advanced Graphics Setup", &s_adv_back, &pos, &scale);
    ui_advance(&pos, 0, -(1.5f + ROW_STEP));
    for (int i = 0; i < 12; i++) {
        int row = 1 + i;
        if (i) ui_advance(&pos, 0, -ROW_STEP);
        int marked = row == ROW_METHOD || row == ROW_SHADERS;
        float width = marked ? 31.67f : WIDE;
        // The larger fraction keeps the split in line with the unmarked rows: 31.67 * 0.66303545
        // and 41.99667 * 0.5 both give about 21.
        float fraction = marked ? 0.66303545f : 0.5f;
        if (ADVANCED_ROWS[i].slider)
            ui_slider(ADVANCED_ROWS[i].slider, g_menu_row == row, pos, scale, width, 0, fraction);
        else
            ui_choice(ADVANCED_ROWS[i].choice, g_menu_row == row, pos, scale, width, 0, fraction);
        // The other render methods need no framebuffer objects, so they show as available on any
        // driver.
        if (row == ROW_METHOD)
            availability_mark(&s_marks[0],
                              g_render_texture_choice.current != METHOD_HARDWARE_DIRECT ||
                                  fbo_available(),
                              pos, scale);
        // Tells what the driver offers, whether or not shaders are switched on.
        if (row == ROW_SHADERS) availability_mark(&s_marks[1], shaders_available(), pos, scale);
    }
    ui_end();
}

static void menu_keys_advanced_graphics(int key)
{
    menu_navigate(key, 12);
    int row = g_menu_row;
    // Returning here keeps row - 1 from indexing before the start of ADVANCED_ROWS.
    if (row == 0) {
        if (ui_button_pressed(&s_adv_back, key)) g_menu_page = PAGE_GRAPHICS_SOUND, g_menu_row = 0;
        return;
    }
    if (ADVANCED_ROWS[row - 1].slider)
        ui_slider_input(ADVANCED_ROWS[row - 1].slider, key);
    else
        ui_choice_input(ADVANCED_ROWS[row - 1].choice, key);
    // Copied after the widget has handled the key, so the new value counts at once. The cast drops
    // the fraction: 7.9 becomes 7.
    if (row == ROW_ROOST) g_roost_frequency = (int)g_roost_density_slider.value;
    if (row == ROW_REFLECTIONS) g_reflections = g_reflections_choice.current;
}

// ---- install ----

void menu_graphics_pages_install(void)
{
    // The order below must match the row numbers in the painters and handlers, because
    // menu_hover_mouse stores the index of the rectangle it hits straight into g_menu_row.
    int n = 0;
    s_graphics_rows[n++] = &s_back.rect;
    s_graphics_rows[n++] = &s_to_advanced.rect;
    // The reference matters: a copy would leave the table pointing at a loop variable that is
    // gone.
    for (UiButton &b : s_presets)
        s_graphics_rows[n++] = &b.rect;
    s_graphics_rows[n++] = &g_video_mode_choice.rect;
    s_graphics_rows[n++] = &s_switch_mode.rect;
    for (UiChoice *c : VIEW_CHOICES)
        s_graphics_rows[n++] = &c->rect;
    for (UiSlider *s : VIEW_SLIDERS)
        s_graphics_rows[n++] = &s->rect;
    // Ends the list for the hit test, which gets no row count.
    s_graphics_rows[n] = nullptr;

    n = 0;
    s_advanced_rows[n++] = &s_adv_back.rect;
    // Takes the rectangle of whichever widget the entry has, so hovering follows the same table as
    // drawing and keys.
    for (const auto &r : ADVANCED_ROWS)
        s_advanced_rows[n++] = r.slider ? &r.slider->rect : &r.choice->rect;
    s_advanced_rows[n] = nullptr;

    g_menu_pages[PAGE_GRAPHICS_SOUND] = {page_graphics_sound, menu_keys_graphics_sound,
                                         s_graphics_rows};
    g_menu_pages[PAGE_ADVANCED_GRAPHICS] = {page_advanced_graphics, menu_keys_advanced_graphics,
                                            s_advanced_rows};
}
