// ui.h -- the 2D widget toolkit: frames, layout, boxes, buttons, choices, sliders, text fields
//
// There is no widget tree. Every frame a page lays its rows out in order between ui_begin_screen
// and ui_end, and each widget call draws its row and stores the window-pixel rectangle it covered
// in its own record; the page's key handler then routes a key to the highlighted row through the
// input functions, which test the mouse against those stored rectangles. The records double as
// the program's settings: the settings file reads and writes them through the set-from-text
// functions.
//
// Units: one unit is one text line height. A layout position is (x, y) in units from the window's
// top-left corner, y upwards (rows below the top are negative). A pixel scale is (pixels per unit,
// minus that), so pixel = position * scale counts from the top-left corner downwards, the frame of
// g_mouse_x / g_mouse_y. Float-to-pixel conversions truncate toward zero.
#pragma once

// ---- shared state, written by the window, the projection and the main loop ----

// Half width and half height (GL units) of the view one unit in front of the camera; every 2D
// layer draws at z = -1 in these units, (0, 0) in the centre, y up.
extern float g_view_half_extent[2];
// Window size in pixels (width, height).
extern int g_screen_size[2];
// Mouse position in window pixels from the top-left corner, y downwards.
extern int g_mouse_x;
extern int g_mouse_y;

// The named menu keys, bound to event codes at start-up (code 0 = unbound, never matches).
enum MenuKeyIndex {
    MENU_KEY_UP,
    MENU_KEY_DOWN,
    MENU_KEY_LEFT,
    MENU_KEY_RIGHT,
    MENU_KEY_ENTER,
    MENU_KEY_KEYPAD_ENTER,
    MENU_KEY_ESC,
    MENU_KEY_PAUSE,
    MENU_KEY_CURSOR_LEFT,  // left mouse button
    MENU_KEY_CURSOR_RIGHT, // right mouse button
    MENU_KEY_PAGE_UP,
    MENU_KEY_PAGE_DOWN,
    MENU_KEY_COUNT
};
struct MenuKey {
    const char *name; // "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
                      // "cursor-left", "cursor-right", "page up", "page down"
    int code;         // event code, 0 until bound
};
extern MenuKey g_menu_keys[MENU_KEY_COUNT];

// Character codes the widgets take besides the named keys.
enum { UI_KEY_BACKSPACE = 8, UI_KEY_DRAG = 16, UI_KEY_SPACE = 32, UI_KEY_DELETE = 127 };

// ---- constants ----

inline constexpr float UI_FRAME = 0.125f;      // border around every box, units
inline constexpr float UI_STANDARD_WIDTH = 15; // page titles and buttons, units
inline constexpr int UI_SLIDER_TOLERANCE = 15; // pixels either side of a slider bar

// ---- records (plain data; widgets own nothing, label and name texts are static) ----

struct UiVec2 {
    float x, y;
};

// Window pixels, y downwards, filled at draw time; (-1, -1, -1, -1) = hidden.
struct UiRect {
    int x0, y0, x1, y1;
};

struct UiButton {
    const char *label;
    UiRect rect;
};
// A plain label and a toggle item share the button's layout (a toggle's state is a draw argument).
typedef UiButton UiLabel;

struct UiChoice {
    const char *label;
    const char *const *names; // count entries
    int count;
    int current; // 0 .. count - 1
    UiRect rect;
};

struct UiSlider {
    const char *label;
    double value;
    double step;
    double min;
    double max;
    UiRect rect;
    int bar_x0, bar_x1; // pixel ends of the bar as last drawn
};

struct UiTextField {
    const char *label;
    int max_len; // characters
    char *text;  // max_len + 1 bytes, always NUL-terminated at max_len
    int cursor;  // 0 .. strlen(text)
    int insert;  // 1 = insert, anything else = overwrite
    UiRect rect;
};

// Colours (RGBA) of the colour pairs: text on box.
struct UiColorPair {
    float text[4];
    float box[4];
};
extern const UiColorPair UI_PAIR_HEADING;
extern const UiColorPair UI_PAIR_ITEM;
extern const UiColorPair UI_PAIR_ITEM_HIGHLIGHTED;
extern const UiColorPair UI_PAIR_TOGGLE_OFF;
extern const UiColorPair UI_PAIR_TOGGLE_ON;
extern const UiColorPair UI_PAIR_GREEN;
extern const UiColorPair UI_PAIR_GREEN_STRONG;
extern const UiColorPair UI_PAIR_AVAILABLE;
extern const UiColorPair UI_PAIR_NOT_AVAILABLE;

// ---- frames and layout (the GL context must be current) ----

// Pushes the modelview matrix and sets the 4:3 interface frame, `lines` units high, at z = -1 of
// the current perspective (g_view_half_extent, g_screen_size); the GL origin is moved to
// (x offset, y offset) units. *pos gets the layout position of that origin, *scale the pixel scale.
void ui_begin_screen(float lines, float x_offset, float y_offset, UiVec2 *pos, UiVec2 *scale);
// Pushes a plain frame: one unit = 2 hh / lines, origin at the window's left edge one line below
// its top. Nothing drawn in it is clickable.
void ui_begin_overlay(float lines);
// Pops the matrix of ui_begin_screen / ui_begin_overlay.
void ui_end(void);
// Moves the GL origin and the layout position by (dx, dy) units.
void ui_advance(UiVec2 *pos, float dx, float dy);

// ---- drawing primitives ----

// One blended quad at z = 0; leaves blending off and texturing off.
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// A box of width max(width, text width) with its 0.125 border (the border shows twice as dense
// as the inside), then the text placed by align (0 left, 0.5 centred, 1 right).
void ui_label_box(const char *text, const float text_color[4], const float box_color[4],
                  float width, float align);
// Hides a row: the rectangle becomes (-1, -1, -1, -1).
void ui_hide(UiRect *rect);

// ---- widgets: draw at the GL origin and store the record's rectangle ----

void ui_label(UiLabel *label, UiVec2 pos, UiVec2 scale, float width, float align,
              const float text_color[4], const float box_color[4]);
void ui_button(UiButton *button, int highlighted, UiVec2 pos, UiVec2 scale, float width,
               float align);
// flags bit 0: the toggle is on.
void ui_toggle(UiButton *button, int highlighted, UiVec2 pos, UiVec2 scale, float width,
               float align, int flags);
// label_fraction: the share of the width given to the label.
void ui_choice(UiChoice *choice, int highlighted, UiVec2 pos, UiVec2 scale, float width,
               float align, float label_fraction);
void ui_slider(UiSlider *slider, int highlighted, UiVec2 pos, UiVec2 scale, float width,
               float align, float label_fraction);
void ui_text_field(UiTextField *field, int highlighted, UiVec2 pos, UiVec2 scale, float width,
                   float align, float label_fraction);
// The cursor block under character `index` (one space wide at the end); nothing past the text.
void ui_text_cursor(const UiTextField *field, float r, float g, float b, int index);

// ---- hits and input (key codes as the event queue delivers them) ----

// 1 when the mouse is strictly inside the rectangle (a hidden or empty one is never hit).
int ui_hit(const UiRect *rect);
// Index of the first rectangle of a null-terminated list that ui_hit accepts; -1 when none.
int ui_hit_index(const UiRect *const *list);
// 1 for "enter", "keypad enter", Space, or "cursor-left" with the mouse inside the button.
int ui_button_pressed(const UiButton *button, int key);
// Steps the current name (wrapping); a choice of count 0 is left unchanged.
void ui_choice_input(UiChoice *choice, int key);
// Steps or sets the value from the mouse on the bar; the stored value is always finite, single
// precision and within min .. max. Anything else (or a degenerate bar or step) changes nothing.
void ui_slider_input(UiSlider *slider, int key);
// Cursor keys, Backspace, Delete and printable characters; the cursor stays within the text.
void ui_text_input(UiTextField *field, int key);

// ---- setting from text (the settings file, start-up) ----

// The first name equal to the text (case-sensitive) becomes current: 1. None: 0, unchanged.
int ui_choice_set(UiChoice *choice, const char *text);
// Reads one float; 0 when there is none, else the value becomes it clamped to min .. max: 1.
int ui_slider_set(UiSlider *slider, const char *text);
// Copies at most max_len characters (NUL-padded, terminated at max_len), clamps the cursor: 1.
int ui_text_set(UiTextField *field, const char *text);
