// text_draw.cpp -- drawing text with the main font: batched quads from client-side arrays
#include "foundation/font/font_local.h"

#include <GL/gl.h>

#include <ctype.h>

static const float SHADOW_OFFSET = 0.0625f; // line heights, right and down

// Static storage matters: GL is given the addresses of these arrays once per text_draw call and
// reads them again at each flush, while the batch is refilled in place.
static struct {
    float vertices[TEXT_BATCH_GLYPHS * 4 * 3];
    float texcoords[TEXT_BATCH_GLYPHS * 4 * 2];
    GLuint indices[TEXT_BATCH_GLYPHS * 6];
    bool indices_made;
    int glyphs; // quads collected in the current batch
} s_batch;

// glDrawElements has read the client arrays by the time it returns, so the slots can be reused at
// once. The array pointers must already be set.
static void batch_flush(void)
{
    if (s_batch.glyphs == 0) return;
    glDrawElements(GL_TRIANGLES, s_batch.glyphs * 6, GL_UNSIGNED_INT, s_batch.indices);
    s_batch.glyphs = 0;
}

// Corners 0 (x, y+1), 1 (x+adv, y+1), 2 (x, y), 3 (x+adv, y); triangles 2 1 0 and 2 3 1.
static void batch_add(float x, float y, float adv, const FontGlyph &g)
{
    // Flushing before the write keeps the index in range: the 257th glyph first draws the 256
    // collected ones, then takes slot 0.
    if (s_batch.glyphs == TEXT_BATCH_GLYPHS) batch_flush();
    float *v = s_batch.vertices + s_batch.glyphs * 12;
    float *t = s_batch.texcoords + s_batch.glyphs * 8;
    // y points up but t0 is the top of the cell, so the upper corners at y + 1 take t0 and the
    // lower ones t1.
    const float corners[4][4] = {{x, y + 1, g.s0, g.t0},
                                 {x + adv, y + 1, g.s1, g.t0},
                                 {x, y, g.s0, g.t1},
                                 {x + adv, y, g.s1, g.t1}};
    for (int i = 0; i < 4; i++) {
        v[i * 3 + 0] = corners[i][0];
        v[i * 3 + 1] = corners[i][1];
        v[i * 3 + 2] = 0;
        t[i * 2 + 0] = corners[i][2];
        t[i * 2 + 1] = corners[i][3];
    }
    s_batch.glyphs++;
}

// The index pattern does not depend on the text, so it is filled once for a full batch and a
// shorter one uses its beginning. Quad 1, for example, gets 6 5 4 6 7 5.
static void make_indices(void)
{
    if (s_batch.indices_made) return;
    static const int quad[6] = {2, 1, 0, 2, 3, 1};
    for (int q = 0; q < TEXT_BATCH_GLYPHS; q++)
        for (int i = 0; i < 6; i++)
            s_batch.indices[q * 6 + i] = (GLuint)(q * 4 + quad[i]);
    s_batch.indices_made = true;
}

static bool has_ink(const char *text)
{
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        if (!isspace(*c)) return true;
    return false;
}

void text_draw(float r, float g, float b, float a, const char *text)
{
    // Blank text returns before any GL state is changed.
    if (!text || !has_ink(text) || !g_font.texture) return;
    make_indices();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    // Modulation multiplies the glyph texels by the colour set below, which is how one white font
    // texture serves every text colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, g_font.texture);
    glColor4f(r, g, b, a);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, s_batch.vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, s_batch.texcoords);

    double x = 0; // double so that tabs land exactly where text_width puts them
    float y = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        // A space only moves the pen and uses up no quad of the batch.
        if (*c == ' ') {
            x += g_font.advance[' '];
        } else if (*c == '\r') {
            // The line stays the same, so "\r\n" moves down by one line only.
            x = 0;
        } else if (*c == '\n') {
            x = 0;
            y -= 1;
        } else if (*c == '\t') {
            // A tab always advances: with a space of 0.5 the stops are 4 apart, so x = 1.5 goes to
            // 4 and x = 4 goes to 8.
            x = text_tab_stop(x);
        } else {
            float adv = g_font.advance[*c];
            batch_add((float)x, y, adv, g_font.glyphs[*c]);
            x += adv;
        }
    }
    // Draws the last, partly filled batch; this has to come before the arrays are disabled.
    batch_flush();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void text_draw_white(const char *text)
{
    text_draw(1, 1, 1, 1, text);
}

void text_draw_shadow(float r, float g, float b, float a, const char *text)
{
    glPushMatrix();
    glTranslatef(SHADOW_OFFSET, -SHADOW_OFFSET, 0);
    text_draw(0, 0, 0, a / 2, text);
    // The offset is undone before the second pass, which then blends the text over its shadow.
    glPopMatrix();
    text_draw(r, g, b, a, text);
}

void text_draw_white_shadow(const char *text)
{
    text_draw_shadow(1, 1, 1, 1, text);
}

void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    glPushMatrix();
    // text_width gives the last line's width, so that line is the one centred and the others share
    // its left edge. Width 4 between 0 and 10 starts at 3; width 14 starts at -2 and overhangs
    // both ends equally.
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2, 0, 0);
    text_draw(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1,
                               const char *text)
{
    glPushMatrix();
    // The shadow's own offset is added on top of this one, so the text itself is centred, not the
    // pair.
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2, 0, 0);
    text_draw_shadow(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_right_shadow(float r, float g, float b, float a, float x, const char *text)
{
    glPushMatrix();
    // The last line ends at x; its shadow reaches 1/16 further right.
    glTranslatef(x - text_width(text), 0, 0);
    text_draw_shadow(r, g, b, a, text);
    glPopMatrix();
}
