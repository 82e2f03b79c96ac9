// ui_draw.cpp -- the interface frames, boxes and the drawing of every widget
#include "foundation/ui/ui.h"

#include "foundation/font/font.h"

#include <GL/gl.h>

#include <stdio.h>
#include <string.h>

#include <string>

// Draws the interface in immediate-mode GL and records where each widget landed in window pixels.
// A frame function pushes the modelview matrix and places the origin; ui_begin_screen also hands
// back a layout position and pixel scale describing that same origin, and ui_advance moves matrix
// and position together. Each widget stores its rectangle from position and scale, then draws at
// the GL origin, so hits match the picture only while the two agree. Drawing funnels through box
// and text_at, and ui_end must pop what the frame function pushed.
const UiColorPair UI_PAIR_HEADING = {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 0, 0, 0.25f}};
const UiColorPair UI_PAIR_ITEM = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.5f, 0.5f, 0.5f, 0.25f}};
const UiColorPair UI_PAIR_ITEM_HIGHLIGHTED = {{0, 0, 0, 1.0f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const UiColorPair UI_PAIR_TOGGLE_OFF = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.3f, 0.3f, 0.3f, 0.25f}};
const UiColorPair UI_PAIR_TOGGLE_ON = {{0.9f, 0.9f, 0.9f, 0.8f}, {0.2f, 0.2f, 0.2f, 0.25f}};
const UiColorPair UI_PAIR_GREEN = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 1, 0, 0.3f}};
const UiColorPair UI_PAIR_GREEN_STRONG = {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 1, 0, 0.8f}};
const UiColorPair UI_PAIR_AVAILABLE = {{0.9f, 0.9f, 0.9f, 1.0f}, {0, 1, 0, 0.5f}};
const UiColorPair UI_PAIR_NOT_AVAILABLE = {{0, 0, 0, 1.0f}, {1, 0, 0, 0.5f}};

// ---- frames and layout ----

void ui_begin_screen(float lines, float x_offset, float y_offset, UiVec2 *pos, UiVec2 *scale)
{
    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    float origin_x, origin_y, unit, pixels;
    // With half extents 1.25 x 0.75, an 800 x 480 window and 24 lines, a unit is 20 pixels and the
    // side margin is 0.25 * 24 / 1.5 = 4 units. That is 80 pixels, half of what 800 leaves beside
    // a 640-pixel frame.
    if (hw * 3 > hh * 4) { // wider than 4:3: as high as the window, centred across
        origin_x = -hh * 4 / 3;
        origin_y = hh;
        unit = 2 * hh / lines;
        pixels = g_screen_size[1] / lines;
        pos->x = x_offset + (hw - hh * 4 / 3) * lines / (2 * hh);
        pos->y = y_offset;
    } else { // as wide as the window, centred up and down
        origin_x = -hw;
        origin_y = 0.75f * hw;
        unit = 1.5f * hw / lines;
        // The frame is lines * 4 / 3 units across, so here the window width fixes the unit. The
        // position below drops by the top margin converted from GL units to layout units.
        pixels = g_screen_size[0] / (lines * 4 / 3);
        pos->x = x_offset;
        pos->y = y_offset - (hh - 0.75f * hw) * (lines * 4 / 3) / (2 * hw);
    }
    // The y scale is negative because layout y grows upwards and pixel y downwards: row position
    // -3 at 20 pixels a unit gives pixel 60.
    scale->x = pixels;
    scale->y = -pixels;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // GL applies these to a vertex in reverse order: the offsets are in units and get scaled,
    // while the corner and z = -1 are in view units and must stay outside the scale.
    glTranslatef(origin_x, origin_y, -1);
    glScalef(unit, unit, unit);
    glTranslatef(x_offset, y_offset, 0);
}

void ui_begin_overlay(float lines)
{
    float hw = g_view_half_extent[0], hh = g_view_half_extent[1];
    float unit = 2 * hh / lines;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // One unit below the top edge, so a first row over y 0 .. 1 just touches it.
    glTranslatef(-hw, hh - unit, -1);
    glScalef(unit, unit, unit);
}

void ui_end(void)
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void ui_advance(UiVec2 *pos, float dx, float dy)
{
    // The matrix scale turns these units into view units. A bare glTranslatef would move the
    // drawing but leave the stored rectangles behind.
    glTranslatef(dx, dy, 0);
    pos->x += dx;
    pos->y += dy;
}

// ---- primitives ----

// One blended quad per rectangle of rects (x0, y0, x1, y1 each) in one colour, in order, in one
// draw: the state is set once for the lot. A flat layer has no back side: the game culls back
// faces, and callers give the corners in either order. Leaves blending and texturing off.
static void fill_rects(const float c[4], const float (*rects)[4], int count)
{
    // The culling state is read first so that it can be put back; a caller drawing with culling
    // off keeps it off.
    GLboolean cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(c[0], c[1], c[2], c[3]);
    glBegin(GL_QUADS);
    for (int k = 0; k < count; k++) {
        const float *r = rects[k];
        // With x0 < x1 and y0 < y1 the corners run clockwise, a back face under GL's default
        // winding.
        glVertex3f(r[0], r[1], 0);
        glVertex3f(r[0], r[3], 0);
        glVertex3f(r[2], r[3], 0);
        glVertex3f(r[2], r[1], 0);
    }
    glEnd();
    glDisable(GL_BLEND);
    if (cull) glEnable(GL_CULL_FACE);
}

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    const float c[4] = {r, g, b, a};
    const float rect[1][4] = {{x0, y0, x1, y1}};
    fill_rects(c, rect, 1);
}

// The box over x0 .. x1, y 0 .. 1: the four border bars, then the whole box with its border,
// so the border shows twice as dense as the inside.
static void box(const float c[4], float x0, float x1)
{
    const float f = UI_FRAME;
    // The bars don't overlap one another: top and bottom take the corners, the sides only y 0 ..
    // 1. With alpha 0.25 the inside covers 0.25 and the border 1 - 0.75 * 0.75 = 0.4375.
    const float rects[5][4] = {{x0 - f, 1, x1 + f, 1 + f},
                               {x0 - f, -f, x1 + f, 0},
                               {x0 - f, 0, x0, 1},
                               {x1, 0, x1 + f, 1},
                               {x0 - f, -f, x1 + f, 1 + f}};
    fill_rects(c, rects, 5);
}

static void text_at(const float c[4], float x, const char *text)
{
    glPushMatrix();
    glTranslatef(x, 0, 0);
    text_draw(c[0], c[1], c[2], c[3], text);
    glPopMatrix();
}

void ui_label_box(const char *text, const float text_color[4], const float box_color[4],
                  float width, float align)
{
    float tw = text_width(text);
    // Text wider than the row widens the box and leaves no slack, so align then has no effect.
    // Otherwise a 4-unit text in 15 units at align 0.5 starts at 5.5.
    float w = width > tw ? width : tw;
    box(box_color, 0, w);
    text_at(text_color, (w - tw) * align, text);
}

void ui_hide(UiRect *rect)
{
    *rect = {-1, -1, -1, -1};
}

// ---- widgets ----

static void store_rect(UiRect *rect, UiVec2 pos, UiVec2 scale, float width)
{
    // The row's top edge, y + 1, gives the smaller pixel and must go to y0, since ui_hit needs y0
    // < y1. Position (2, -3), scale (20, -20) and width 15 store (40, 40, 340, 60); the border is
    // not counted.
    rect->x0 = (int)(pos.x * scale.x);
    rect->y0 = (int)((pos.y + 1) * scale.y);
    rect->x1 = (int)((pos.x + width) * scale.x);
    rect->y1 = (int)(pos.y * scale.y);
}

static const UiColorPair &item_pair(int highlighted)
{
    return highlighted ? UI_PAIR_ITEM_HIGHLIGHTED : UI_PAIR_ITEM;
}

void ui_label(UiLabel *label, UiVec2 pos, UiVec2 scale, float width, float align,
              const float text_color[4], const float box_color[4])
{
    store_rect(&label->rect, pos, scale, width);
    ui_label_box(label->label, text_color, box_color, width, align);
}

void ui_button(UiButton *button, int highlighted, UiVec2 pos, UiVec2 scale, float width,
               float align)
{
    store_rect(&button->rect, pos, scale, width);
    const UiColorPair &pair = item_pair(highlighted);
    ui_label_box(button->label, pair.text, pair.box, width, align);
}

void ui_toggle(UiButton *button, int highlighted, UiVec2 pos, UiVec2 scale, float width,
               float align, int flags)
{
    store_rect(&button->rect, pos, scale, width);
    // The highlight outranks the state, so a highlighted toggle has the same colours on or off.
    const UiColorPair &pair = highlighted ? UI_PAIR_ITEM_HIGHLIGHTED
                              : flags & 1 ? UI_PAIR_TOGGLE_ON
                                          : UI_PAIR_TOGGLE_OFF;
    ui_label_box(button->label, pair.text, pair.box, width, align);
}

// The label part of a row: width * f - 0.125 in the heading pair.
static void row_label(const char *label, float width, float align)
{
    ui_label_box(label, UI_PAIR_HEADING.text, UI_PAIR_HEADING.box, width, align);
}

void ui_choice(UiChoice *choice, int highlighted, UiVec2 pos, UiVec2 scale, float width,
               float align, float label_fraction)
{
    store_rect(&choice->rect, pos, scale, width);
    row_label(choice->label, width * label_fraction - UI_FRAME, align);
    const char *name = "";
    // A null list, an index outside 0 .. count - 1 or a null entry keeps the fallback name, so the
    // row is still drawn.
    if (choice->names && choice->current >= 0 && choice->current < choice->count &&
        choice->names[choice->current])
        name = choice->names[choice->current];
    const UiColorPair &pair = item_pair(highlighted);
    glPushMatrix();
    // At width 15 and fraction 0.5 the label ends at 7.375 and this box runs from 7.625 to 15; the
    // gap of 0.25 is filled by the two borders meeting.
    glTranslatef(width * label_fraction + UI_FRAME, 0, 0);
    ui_label_box(name, pair.text, pair.box, width * (1 - label_fraction) - UI_FRAME, align);
    glPopMatrix();
}

void ui_slider(UiSlider *slider, int highlighted, UiVec2 pos, UiVec2 scale, float width,
               float align, float label_fraction)
{
    store_rect(&slider->rect, pos, scale, width);
    char number[64];
    // The number column is sized for the maximum, or 1000.00 if that is larger, so it doesn't
    // shift while the value changes.
    snprintf(number, sizeof number, "%.2f", slider->max <= 1000 ? 1000.0 : slider->max);
    float reserve = text_width(number);
    float split = width * label_fraction;
    // Three borders are left out: the label's right one and both of the number box.
    row_label(slider->label, split - reserve - 3 * UI_FRAME, align);

    snprintf(number, sizeof number, "%.2f", slider->value);
    glPushMatrix();
    glTranslatef(split - reserve - UI_FRAME, 0, 0);
    ui_label_box(number, UI_PAIR_HEADING.text, UI_PAIR_HEADING.box, reserve, 1);
    glPopMatrix();

    float bar = split + UI_FRAME;
    // ui_slider_input maps the mouse between these two pixels, so they must follow the same bar ..
    // width span as the box drawn below.
    slider->bar_x0 = (int)((pos.x + bar) * scale.x);
    slider->bar_x1 = (int)((pos.x + width) * scale.x);
    const UiColorPair &pair = item_pair(highlighted);
    box(pair.box, bar, width);
    double span = slider->max - slider->min;
    // Equal min and max would divide by zero and show an empty bar instead. Value 2.5 in 0 .. 10
    // fills a quarter; the limits below keep the fill inside the bar for a value out of range.
    double t = span != 0 ? (slider->value - slider->min) / span : 0;
    if (!(t >= 0)) t = 0; // also NaN
    if (t > 1) t = 1;
    const float *c = pair.text;
    ui_fill_rect(c[0], c[1], c[2], c[3], bar, 0, bar + (width - bar) * (float)t, 1);
}

void ui_text_field(UiTextField *field, int highlighted, UiVec2 pos, UiVec2 scale, float width,
                   float align, float label_fraction)
{
    store_rect(&field->rect, pos, scale, width);
    row_label(field->label, width * label_fraction - UI_FRAME, align);
    const UiColorPair &pair = item_pair(highlighted);
    glPushMatrix();
    glTranslatef(width * label_fraction + UI_FRAME, 0, 0);
    // Drawn with box, not ui_label_box, so its width stays fixed however long the text is.
    box(pair.box, 0, width * (1 - label_fraction) - UI_FRAME);
    // The cursor block is opaque and goes between box and text; drawn last it would hide its
    // character. The text starts at x 0 because the cursor is measured from there, so align moves
    // only the label.
    if (highlighted) ui_text_cursor(field, 0.5f, 0.5f, 0.5f, field->cursor);
    text_at(pair.text, 0, field->text);
    glPopMatrix();
}

void ui_text_cursor(const UiTextField *field, float r, float g, float b, int index)
{
    int len = (int)strlen(field->text);
    // An index equal to the length is allowed and marks the end. A negative one must stop here,
    // before the cast to size_t makes it huge.
    if (index < 0 || index > len) return;
    std::string before(field->text, (size_t)index);
    char at[2] = {index < len ? field->text[index] : ' ', 0};
    // The block starts after the width of the text before it: for "abc" and index 1 it spans the
    // width of "b", starting at the width of "a".
    float x0 = text_width(before.c_str()), x1 = x0 + text_width(at);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(r, g, b, 1);
    glBegin(GL_QUADS);
    glVertex3f(x0, 0, 0);
    glVertex3f(x0, 1, 0);
    glVertex3f(x1, 1, 0);
    glVertex3f(x1, 0, 0);
    glEnd();
}
