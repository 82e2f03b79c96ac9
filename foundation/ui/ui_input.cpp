// ui_input.cpp -- widget hits, key and mouse input, and setting widgets from text
#include "foundation/ui/ui.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

float g_view_half_extent[2] = {1.0f, 0.75f};
int g_screen_size[2] = {640, 480};
int g_mouse_x = 0;
int g_mouse_y = 0;

MenuKey g_menu_keys[MENU_KEY_COUNT] = {
    {"up", 0},          {"down", 0},         {"left", 0},    {"right", 0},
    {"enter", 0},       {"keypad enter", 0}, {"esc", 0},     {"pause", 0},
    {"cursor-left", 0}, {"cursor-right", 0}, {"page up", 0}, {"page down", 0},
};

// key is the bound code of a named menu key; an unbound key (code 0) matches nothing
static int is_key(int key, int index)
{
    return g_menu_keys[index].code != 0 && key == g_menu_keys[index].code;
}

static int is_accept(int key)
{
    return key == UI_KEY_SPACE || is_key(key, MENU_KEY_ENTER) || is_key(key, MENU_KEY_KEYPAD_ENTER);
}

static int is_click_in(int key, const UiRect *rect)
{
    return is_key(key, MENU_KEY_CURSOR_LEFT) && ui_hit(rect);
}

// ---- hits ----

int ui_hit(const UiRect *rect)
{
    return rect->x0 < g_mouse_x && g_mouse_x < rect->x1 && rect->y0 < g_mouse_y &&
           g_mouse_y < rect->y1;
}

int ui_hit_index(const UiRect *const *list)
{
    if (!list) return -1;
    for (int i = 0; list[i]; i++)
        if (ui_hit(list[i])) return i;
    return -1;
}

// ---- input ----

int ui_button_pressed(const UiButton *button, int key)
{
    if (is_accept(key)) return 1;
    return is_click_in(key, &button->rect);
}

void ui_choice_input(UiChoice *choice, int key)
{
    if (choice->count <= 0) return; // nothing to step through
    int current = choice->current;
    if (is_accept(key) || is_key(key, MENU_KEY_RIGHT) || is_click_in(key, &choice->rect))
        current++;
    else if (is_key(key, MENU_KEY_LEFT))
        current--;
    if (current < 0) current = choice->count - 1;
    if (current >= choice->count) current = 0;
    choice->current = current;
}

// Rounds to single precision and clamps to the single-precision range; false for a value that
// is not finite (it is then not stored).
static bool slider_store(UiSlider *slider, double value)
{
    float v = (float)value;
    if (!isfinite(v)) return false;
    float lo = (float)slider->min, hi = (float)slider->max;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    slider->value = v;
    return true;
}

void ui_slider_input(UiSlider *slider, int key)
{
    if (is_key(key, MENU_KEY_LEFT)) {
        slider_store(slider, slider->value - slider->step);
        return;
    }
    if (is_key(key, MENU_KEY_RIGHT)) {
        slider_store(slider, slider->value + slider->step);
        return;
    }
    if (!is_key(key, MENU_KEY_CURSOR_LEFT) && key != UI_KEY_DRAG) return;
    if (!ui_hit(&slider->rect)) return;
    if (g_mouse_x < slider->bar_x0 - UI_SLIDER_TOLERANCE ||
        g_mouse_x > slider->bar_x1 + UI_SLIDER_TOLERANCE)
        return;
    // a bar of no width (a tiny window) or a zero step has no position to read
    double span = (double)slider->bar_x1 - slider->bar_x0;
    if (span == 0 || slider->step == 0 || !isfinite(slider->step)) return;
    double t = (g_mouse_x - slider->bar_x0) / span;
    double steps = floor(t * (slider->max - slider->min) / slider->step + 0.5);
    slider_store(slider, steps * slider->step + slider->min);
}

void ui_text_input(UiTextField *field, int key)
{
    char *text = field->text;
    int len = (int)strlen(text);
    // a cursor past the text (set from outside) would write after the terminator
    if (field->cursor > len) field->cursor = len;
    if (field->cursor < 0) field->cursor = 0;
    int cursor = field->cursor;

    if (is_key(key, MENU_KEY_LEFT)) {
        if (cursor > 0) field->cursor = cursor - 1;
        return;
    }
    if (is_key(key, MENU_KEY_RIGHT)) {
        if (cursor < len) field->cursor = cursor + 1;
        return;
    }
    if (key == UI_KEY_BACKSPACE) {
        if (cursor == 0) return;
        field->cursor = --cursor;
        memmove(text + cursor, text + cursor + 1, (size_t)(len - cursor));
        return;
    }
    if (key == UI_KEY_DELETE) {
        if (cursor < len) memmove(text + cursor, text + cursor + 1, (size_t)(len - cursor));
        return;
    }
    if (key < 32 || key > 126) return; // codes above 255 are keys; the rest are not printable
    if (cursor >= field->max_len) return;
    if (field->insert == 1) {
        // the buffer's last byte drops off; it stays terminated at the maximum
        memmove(text + cursor + 1, text + cursor, (size_t)(field->max_len - cursor - 1));
        text[field->max_len] = 0;
        if (len < field->max_len) text[len + 1] = 0;
    } else if (cursor == len) {
        text[cursor + 1] = 0; // overwriting the terminator: the text grows by one
    }
    text[cursor] = (char)key;
    field->cursor = cursor + 1;
}

// ---- setting from text ----

int ui_choice_set(UiChoice *choice, const char *text)
{
    if (!text || !choice->names) return 0;
    for (int i = 0; i < choice->count; i++) {
        if (choice->names[i] && strcmp(choice->names[i], text) == 0) {
            choice->current = i;
            return 1;
        }
    }
    return 0;
}

int ui_slider_set(UiSlider *slider, const char *text)
{
    float f;
    if (!text || sscanf(text, "%f", &f) != 1) return 0;
    float lo = (float)slider->min, hi = (float)slider->max;
    if (!(f >= lo))
        f = lo; // below min, or NaN
    else if (f > hi)
        f = hi;
    slider->value = f;
    return 1;
}

int ui_text_set(UiTextField *field, const char *text)
{
    strncpy(field->text, text ? text : "", (size_t)field->max_len);
    field->text[field->max_len] = 0;
    int len = (int)strlen(field->text);
    if (field->cursor > len) field->cursor = len;
    if (field->cursor < 0) field->cursor = 0;
    return 1;
}
