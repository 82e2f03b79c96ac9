// menu_setup.cpp -- the bike setup pages: Bike Setup, Suspension and Gearing, Advanced
// Stability Setup
//
// The settings are the setup records of the settings file. A change reaches a bike only when
// the viewed slot holds a local rider's bike: through the whole setup copy or the one setter
// the setting drives, always in single precision. Watching a robot, a remote rider or no race
// at all, the settings change and no bike does.
#include "frontend/menu_pages.h"

#include <math.h>
#include <stdio.h>

#include "bike/bike.h"
#include "bike/rider_slots.h"
#include "foundation/font/font.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_reset.h"

// Edits the bike settings on three linked pages and carries a change over to the bike being
// ridden. A key first moves the highlight, then goes to the widget of the row it ends on, and
// after that the new value is pushed to the bike, if local_bike finds one. Sliders on the setup
// and suspension pages push the whole setup, while the assist choices and the advanced sliders
// call a setter for their own value. Drawing, key handling and the rectangle lists share one row
// numbering and have to change together.
#define NO_RECT                                                                                    \
    {                                                                                              \
        -1, -1, -1, -1                                                                             \
    }

static const float ROW_STEP = 1.375f;
static const float WIDE = 41.99667f;
static const double DEGREES = 0.017453292519943295; // radians per degree

static UiButton s_back = {"Back to Main Menu", NO_RECT};
static UiButton s_to_suspension = {"Suspension and Gearing", NO_RECT};
static UiButton s_to_stability = {"Advanced Stability Setup", NO_RECT};
static UiButton s_susp_back = {"Back to Bike Setup Menu", NO_RECT};
static UiButton s_stab_back = {"Back to Bike Setup Menu", NO_RECT};

// Each size is the page's rows plus a closing null: the setup page has rows 0 to 23, hence 25. The
// suspension table allows for 16 sliders and the stability table for 15, next to the back button.
static const UiRect *s_setup_rows[25], *s_suspension_rows[18], *s_stability_rows[17];

// The page 9 rows' setters in row order (rows 1..15), with the factor the slider's value is
// multiplied by before it is passed.
static const struct {
    // Called with the live bike; the table's order must match g_stability_sliders, because one
    // index picks both the slider and its setter.
    void (*set)(Bike *bike, float value);
    // DEGREES for the two angles, which the sliders hold in degrees and the setters take in
    // radians; 1 leaves the value as it is.
    double factor;
} STABILITY_SETTERS[STABILITY_SLIDERS] = {
    {bike_set_leveling, 1},
    {bike_set_roll_damping, 1},
    {bike_set_roll_limit_angle, DEGREES},
    {bike_set_roll_limit_factor, 1},
    {bike_set_steering_damping, 1},
    {bike_set_steering_strength, 1},
    {bike_set_max_steering_force, 1},
    {bike_set_direct_steering, 1},
    {bike_set_slow_damping_speed, 1},
    {bike_set_slow_damping_factor, 1},
    {bike_set_land_damping_falloff, 1},
    {bike_set_land_damping_factor, 1},
    {bike_set_full_lock_speed, 1},
    {bike_set_restricted_lock_speed, 1},
    {bike_set_restricted_lock, DEGREES},
};

// The bike a setting applies to: the viewed slot's when a local rider rides it, else null.
static Bike *local_bike(void)
{
    // The range is tested before either array is indexed, so a view slot that names no rider gives
    // null.
    if (g_view_slot < 0 || g_view_slot >= RIDER_SLOTS) return nullptr;
    Bike *b = g_bikes[g_view_slot];
    return b && g_bike_kinds[g_view_slot] == RIDER_LOCAL ? b : nullptr;
}

static void apply_setup(void)
{
    // Without a local bike the changed setting just stays in the menu's widgets.
    Bike *b = local_bike();
    if (b) race_apply_bike_setup(b);
}

static int opens_chooser(int key)
{
    return menu_key_is(MENU_KEY_ENTER, key) || menu_key_is(MENU_KEY_KEYPAD_ENTER, key) ||
           key == UI_KEY_SPACE || menu_key_is(MENU_KEY_CURSOR_LEFT, key);
}

static void go_page(int page)
{
    // Row numbers mean something else on each page, so the highlight goes back to row 0, the back
    // button on the pages here.
    g_menu_page = page;
    g_menu_row = 0;
}

// ---- Bike Setup (page 7) ----

static UiChoice *const SKIN_CHOICES[4] = {&g_gear_choice, &g_helmet_choice, &g_bike_graphics_choice,
                                          &g_wheel_graphics_choice};
// Runs parallel to SKIN_CHOICES; skin_row_key uses the same index for both.
static const char *const SKIN_TITLES[4] = {"Choose Riding Gear", "Choose Helmet",
                                           "Choose Bike Graphics", "Choose Wheel Graphics"};
// Rows 15..23.
static UiChoice *const ASSIST_CHOICES[9] = {
    &g_arcade_choice,        &g_front_brake_choice,      &g_rear_brake_choice,
    &g_stop_wheelies_choice, &g_auto_shift_choice,       &g_auto_dab_choice,
    &g_sticky_dab_choice,    &g_reverse_steering_choice, &g_lean_indicator_choice,
};

static void page_bike_setup(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Bike Setup", &s_back, &pos, &scale);
    ui_advance(&pos, 0, -ROW_STEP);
    ui_button(&s_to_suspension, g_menu_row == 1, pos, scale, UI_STANDARD_WIDTH, 0);
    ui_advance(&pos, 0, -ROW_STEP);
    ui_button(&s_to_stability, g_menu_row == 2, pos, scale, UI_STANDARD_WIDTH, 0);

    // Rows 3-5 beside the buttons, starting level with row 1 less half a unit.
    ui_advance(&pos, 21.993334f, 0.875f);
    ui_choice(&g_bike_choice, g_menu_row == 3, pos, scale, 20.333334f, 0, 0.33f);
    ui_advance(&pos, 0, -ROW_STEP);
    ui_text_field(&g_name_field, g_menu_row == 4, pos, scale, 20.333334f, 0, 0.33f);
    ui_advance(&pos, 0, -ROW_STEP);
    ui_text_field(&g_number_field, g_menu_row == 5, pos, scale, 20.333334f, 0, 0.33f);

    // Returns to the left column, indented by 0.33. Row 5 lies 4.625 below the back button, and
    // this step puts row 6 at 6.5.
    ui_advance(&pos, -21.993334f + 0.33f, -(ROW_STEP + 0.5f));
    for (int i = 0; i < 4; i++) {
        if (i) ui_advance(&pos, 0, -ROW_STEP);
        ui_choice(SKIN_CHOICES[i], g_menu_row == 6 + i, pos, scale, WIDE, 0, 0.33f);
    }
    ui_advance(&pos, 0, -(ROW_STEP + 0.5f));
    ui_slider(&g_stability_slider, g_menu_row == 10, pos, scale, WIDE, 0, 0.5f);
    // Rows 11 to 14, so SETUP_SLIDERS has to be 4 for the assist rows to start at 15.
    for (int i = 0; i < SETUP_SLIDERS; i++) {
        ui_advance(&pos, 0, -ROW_STEP);
        ui_slider(g_setup_sliders[i], g_menu_row == 11 + i, pos, scale, WIDE, 0, 0.5f);
    }
    ui_advance(&pos, 0, -(ROW_STEP + 0.5f));
    // The nine assists are split over two columns, rows 15 to 19 on the left and 20 to 23 on the
    // right, but the numbering runs straight on, from the foot of the left column to the top of
    // the right one.
    for (int i = 0; i < 5; i++) {
        if (i) ui_advance(&pos, 0, -ROW_STEP);
        ui_choice(ASSIST_CHOICES[i], g_menu_row == 15 + i, pos, scale, 20.333334f, 0, 0.67f);
    }
    ui_advance(&pos, 21.663334f, 3 * ROW_STEP); // level with row 16
    for (int i = 5; i < 9; i++) {
        if (i > 5) ui_advance(&pos, 0, -ROW_STEP);
        ui_choice(ASSIST_CHOICES[i], g_menu_row == 15 + i, pos, scale, 20.333334f, 0, 0.67f);
    }
    ui_end();
}

// A choice or chooser key on a skin row (6..9) or the "Bike" row.
static void skin_row_key(int index, int key)
{
    // The index is the row less 6, so row 8 is the bike graphics.
    UiChoice *c = SKIN_CHOICES[index];
    if (opens_chooser(key))
        chooser_open(SKIN_TITLES[index], c, chooser_on_select);
    else
        ui_choice_input(c, key);
    g_rider_info_dirty = 1;
}

static void bike_row_key(int key)
{
    if (opens_chooser(key)) {
        chooser_open("Choose Bike", &g_bike_choice, menu_on_bike_chosen);
        // Nothing has been chosen yet at this point; menu_on_bike_chosen does the rebuilding when
        // the chooser reports a pick.
        return;
    }
    int before = g_bike_choice.current;
    ui_choice_input(&g_bike_choice, key);
    // Many keys leave the choice alone, and the skin list is rebuilt only when the bike really
    // differs.
    if (g_bike_choice.current == before) return;
    skin_list_build_bike();
    g_rider_info_dirty = 1;
}

static void stability_row_key(int key)
{
    // Handled before the slider sees it, so this key opens the advanced page without altering the
    // value.
    if (key == '*') {
        go_page(PAGE_STABILITY);
        return;
    }
    double before = g_stability_slider.value;
    ui_slider_input(&g_stability_slider, key);
    // The stability setting is applied only when the slider enters another whole number: going
    // from 3.2 to 3.7 skips the call, from 3.9 to 4.1 makes it. It comes before apply_setup, so
    // that the bike receives the setup as changed here.
    if (floor(g_stability_slider.value) != floor(before))
        setup_apply_stability(g_stability_slider.value);
    apply_setup();
}

// Rows 15..20 drive one setter each on a local bike.
static void assist_applied(int row)
{
    Bike *b = local_bike();
    if (!b) return;
    switch (row) {
    case 15:
        // When g_net_no_arcade is set the bike gets 0, but the player's own choice is left as it
        // was.
        bike_set_arcade(b, g_net_no_arcade ? 0 : g_arcade_choice.current);
        break;
    case 16:
        bike_set_front_antilock(b, g_front_brake_choice.current);
        break;
    case 17:
        bike_set_rear_antilock(b, g_rear_brake_choice.current);
        break;
    case 18: {
        // The list order is not the order of the mode numbers, so the index must be translated:
        // "Front Only" is entry 2 and mode 2, but "Yes" is entry 1 and mode 3. An index outside
        // the list counts as "No".
        static const int MODES[3] = {0, 3, 2}; // "No", "Yes", "Front Only"
        int i = g_stop_wheelies_choice.current;
        bike_set_stop_wheelies(b, i >= 0 && i < 3 ? MODES[i] : 0);
        break;
    }
    case 19:
        bike_set_auto_shift(b, g_auto_shift_choice.current);
        break;
    case 20:
        bike_set_auto_dab(b, g_auto_dab_choice.current);
        break;
    // Rows 21 to 23 have no setter here; their choices change without a call to the bike.
    default:
        break;
    }
}

static void menu_keys_bike_setup(int key)
{
    menu_navigate(key, 23);
    int row = g_menu_row;
    if (row <= 2) {
        // Buttons and target pages are parallel arrays indexed by the row, so row 1 leads to the
        // suspension page.
        UiButton *buttons[3] = {&s_back, &s_to_suspension, &s_to_stability};
        static const int PAGES[3] = {PAGE_MAIN, PAGE_SUSPENSION, PAGE_STABILITY};
        if (ui_button_pressed(buttons[row], key)) go_page(PAGES[row]);
    } else if (row == 3) {
        bike_row_key(key);
    } else if (row == 4 || row == 5) {
        ui_text_input(row == 4 ? &g_name_field : &g_number_field, key);
        // Set for any key that reaches these rows, whether or not it altered the text.
        g_rider_info_dirty = 1;
    } else if (row <= 9) {
        skin_row_key(row - 6, key);
    } else if (row == 10) {
        stability_row_key(key);
    } else if (row <= 14) {
        ui_slider_input(g_setup_sliders[row - 11], key);
        apply_setup();
    } else {
        // The choice has to be updated first, since assist_applied reads its current value.
        ui_choice_input(ASSIST_CHOICES[row - 15], key);
        assist_applied(row);
    }
}

// ---- Suspension and Gearing (page 8) ----

// The readout of a row, "" when the row has none; the bike's definition gives the figures.
static void suspension_readout(const BikeDef *def, int index, char *out, size_t size)
{
    // Slider values are percentages here and the bike definition's functions take fractions, so 35
    // becomes 0.35. The sprocket rows use the plain value v instead, which is a number of teeth.
    float t = (float)(g_suspension_sliders[index]->value * 0.01);
    float v = (float)g_suspension_sliders[index]->value;
    // Leaves an empty string for the rows without a case, which page_suspension takes as nothing
    // to draw.
    out[0] = 0;
    switch (index) {
    case 2:
        snprintf(out, size, "%.3f kg/mm", bikedef_fork_spring_rate_kgmm(def, t));
        break;
    case 3:
        snprintf(out, size, "%.2f mm", bikedef_fork_preload_mm(def, t));
        break;
    case 4:
        snprintf(out, size, "%.2f mm", bikedef_fork_oil_level_mm(def, t));
        break;
    case 7:
        snprintf(out, size, "%.2f kg/mm", bikedef_shock_spring_rate_kgmm(def, t));
        break;
    case 8:
        snprintf(out, size, "%.2f mm", bikedef_shock_preload_mm(def, t));
        break;
    case 9:
        // The slider is an offset from the definition's own sprocket: with 13 teeth there and the
        // slider at -1, the readout is 12.00 teeth.
        snprintf(out, size, "%.2f teeth", bikedef_front_sprocket(def) + v);
        break;
    case 10:
        snprintf(out, size, "%.2f teeth", bikedef_rear_sprocket(def) + v);
        break;
    default:
        break;
    }
}

static const BikeDef *chosen_bikedef(void)
{
    // Looks up the bike chosen in the menu, not the one on the track, so the readouts also work
    // with no race running. A missing list, a bad index or a null name gives null, and the page
    // then leaves the readouts out.
    const UiChoice &c = g_bike_choice;
    if (!c.names || c.current < 0 || c.current >= c.count || !c.names[c.current]) return nullptr;
    return bikedef_find(c.names[c.current]);
}

static void page_suspension(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Suspension and Gearing", &s_susp_back, &pos, &scale);
    const BikeDef *def = chosen_bikedef();
    // Groups: fork 1-5, shock 6-9, sprockets 10-11, rider springs 12-13, damping 14-15, mass 16.
    static const int GROUP_START[] = {0, 5, 9, 11, 13, 15};
    ui_advance(&pos, 0, -(0.5f + 1.5f));
    int group = 0;
    for (int i = 0; i < SUSPENSION_SLIDERS; i++) {
        if (i) {
            // Adds half a unit where a new group starts. At i = 5 the next start is GROUP_START[1]
            // = 5, so the step is 1.875 rather than 1.375 and group becomes 1. After the last
            // group the test group + 1 < 6 fails first, which keeps the read inside the array.
            float gap = group + 1 < 6 && GROUP_START[group + 1] == i ? 0.5f : 0;
            if (gap > 0) group++;
            ui_advance(&pos, 0, -(ROW_STEP + gap));
        }
        ui_slider(g_suspension_sliders[i], g_menu_row == 1 + i, pos, scale, WIDE, 0, 0.5f);
        if (!def) continue;
        char text[64];
        suspension_readout(def, i, text, sizeof text);
        // Drawn after the slider so that it lies on top, centred in the right half of the row,
        // from about 21 to 42 units.
        if (text[0]) text_draw_centered(0.5f, 0.5f, 0.5f, 0.8f, WIDE * 0.5f, WIDE, text);
    }
    ui_end();
}

static void menu_keys_suspension(int key)
{
    menu_navigate(key, SUSPENSION_SLIDERS);
    if (g_menu_row == 0) {
        if (ui_button_pressed(&s_susp_back, key)) go_page(PAGE_BIKE_SETUP);
        return;
    }
    // The slider is changed before the setup is copied, or the bike would lag one key behind.
    // Slider i sits on row i + 1, as row 0 is the back button.
    ui_slider_input(g_suspension_sliders[g_menu_row - 1], key);
    apply_setup();
}

// ---- Advanced Stability Setup (page 9) ----

static void page_stability(void)
{
    UiVec2 pos, scale;
    menu_standard_frame("Advanced Stability Setup", &s_stab_back, &pos, &scale);
    ui_advance(&pos, 0, -(1.5f + ROW_STEP));
    for (int i = 0; i < STABILITY_SLIDERS; i++) {
        if (i) ui_advance(&pos, 0, -ROW_STEP);
        ui_slider(g_stability_sliders[i], g_menu_row == 1 + i, pos, scale, WIDE, 0, 0.5f);
    }
    ui_end();
}

static void menu_keys_stability(int key)
{
    menu_navigate(key, STABILITY_SLIDERS);
    if (g_menu_row == 0) {
        if (ui_button_pressed(&s_stab_back, key)) go_page(PAGE_BIKE_SETUP);
        return;
    }
    int i = g_menu_row - 1;
    ui_slider_input(g_stability_sliders[i], key);
    Bike *b = local_bike();
    // Multiplied in double and narrowed once at the end: 30 degrees is passed as about 0.5236. The
    // setter runs for any key on the row, even one that leaves the value alone.
    if (b)
        STABILITY_SETTERS[i].set(
            b, (float)(g_stability_sliders[i]->value * STABILITY_SETTERS[i].factor));
}

// ---- install ----

void menu_setup_pages_install(void)
{
    int n = 0;
    // Rows are added in the order of their numbers, 0 to 23. The loops follow the same arrays the
    // page draws from, so reordering one of those arrays moves both the drawing and the
    // rectangles, but not the row cases in assist_applied.
    s_setup_rows[n++] = &s_back.rect;
    s_setup_rows[n++] = &s_to_suspension.rect;
    s_setup_rows[n++] = &s_to_stability.rect;
    s_setup_rows[n++] = &g_bike_choice.rect;
    s_setup_rows[n++] = &g_name_field.rect;
    s_setup_rows[n++] = &g_number_field.rect;
    for (UiChoice *c : SKIN_CHOICES)
        s_setup_rows[n++] = &c->rect;
    s_setup_rows[n++] = &g_stability_slider.rect;
    for (UiSlider *s : g_setup_sliders)
        s_setup_rows[n++] = &s->rect;
    for (UiChoice *c : ASSIST_CHOICES)
        s_setup_rows[n++] = &c->rect;
    s_setup_rows[n] = nullptr;

    n = 0;
    s_suspension_rows[n++] = &s_susp_back.rect;
    for (UiSlider *s : g_suspension_sliders)
        s_suspension_rows[n++] = &s->rect;
    s_suspension_rows[n] = nullptr;

    n = 0;
    s_stability_rows[n++] = &s_stab_back.rect;
    for (UiSlider *s : g_stability_sliders)
        s_stability_rows[n++] = &s->rect;
    s_stability_rows[n] = nullptr;

    // Done last, when the three tables are complete with their closing nulls.
    g_menu_pages[PAGE_BIKE_SETUP] = {page_bike_setup, menu_keys_bike_setup, s_setup_rows};
    g_menu_pages[PAGE_SUSPENSION] = {page_suspension, menu_keys_suspension, s_suspension_rows};
    g_menu_pages[PAGE_STABILITY] = {page_stability, menu_keys_stability, s_stability_rows};
}
