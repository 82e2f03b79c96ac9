// text_draw.cpp -- drawing text with the main font: batched quads from buffers kept on the card
//
// The index pattern of a batch (two triangles a quad) never changes, so it lives in an element
// buffer made once per GL context; the glyphs' corners go into one vertex buffer that every
// batch rewrites in place. Nothing is allocated per frame and no index is sent again. Without
// buffer objects (a GL before 1.5) the same batches are drawn from client memory.
#define GL_GLEXT_PROTOTYPES 1 // buffer objects (1.5) are core on every driver we run on
#include "foundation/font/font_local.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <ctype.h>
#include <stddef.h>
#include <stdio.h>

static const float SHADOW_OFFSET = 0.0625f; // line heights, right and down

enum { VERTEX_FLOATS = 5 }; // x, y, z, s, t

static struct {
    float vertices[TEXT_BATCH_GLYPHS * 4 * VERTEX_FLOATS]; // the batch being collected
    GLuint indices[TEXT_BATCH_GLYPHS * 6];
    bool indices_made;
    int glyphs;            // quads collected in the current batch
    SDL_GLContext context; // the context the buffers below belong to
    GLuint index_buffer;   // the index pattern of a whole batch; 0 = client arrays
    GLuint vertex_buffer;  // one batch of corners, rewritten by every flush
} s_batch;

static void batch_flush(void)
{
    if (s_batch.glyphs == 0) return;
    GLsizei count = s_batch.glyphs * 6;
    GLuint last = (GLuint)(s_batch.glyphs * 4 - 1);
    if (s_batch.vertex_buffer) {
        glBufferSubData(GL_ARRAY_BUFFER, 0,
                        (GLsizeiptr)(s_batch.glyphs * 4 * VERTEX_FLOATS * sizeof(float)),
                        s_batch.vertices);
        glDrawRangeElements(GL_TRIANGLES, 0, last, count, GL_UNSIGNED_INT, nullptr);
    } else {
        glDrawRangeElements(GL_TRIANGLES, 0, last, count, GL_UNSIGNED_INT, s_batch.indices);
    }
    s_batch.glyphs = 0;
}

// Corners 0 (x, y+1), 1 (x+adv, y+1), 2 (x, y), 3 (x+adv, y); triangles 2 1 0 and 2 3 1.
static void batch_add(float x, float y, float adv, const FontGlyph &g)
{
    if (s_batch.glyphs == TEXT_BATCH_GLYPHS) batch_flush();
    float *v = s_batch.vertices + s_batch.glyphs * 4 * VERTEX_FLOATS;
    const float corners[4][4] = {{x, y + 1, g.s0, g.t0},
                                 {x + adv, y + 1, g.s1, g.t0},
                                 {x, y, g.s0, g.t1},
                                 {x + adv, y, g.s1, g.t1}};
    for (int i = 0; i < 4; i++, v += VERTEX_FLOATS) {
        v[0] = corners[i][0];
        v[1] = corners[i][1];
        v[2] = 0;
        v[3] = corners[i][2];
        v[4] = corners[i][3];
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

// The two buffers of the current context, made on its first text. A new context (the window
// made again, another test's) gets its own; names of an old one are never used in it. Without
// buffer objects both stay 0 and the batches come from client memory.
static void make_buffers(void)
{
    SDL_GLContext now = SDL_GL_GetCurrentContext();
    if (now == s_batch.context && (s_batch.index_buffer || !now)) return;
    s_batch.context = now;
    s_batch.index_buffer = s_batch.vertex_buffer = 0;
    const char *version = (const char *)glGetString(GL_VERSION);
    int major = 0, minor = 0;
    if (!version || sscanf(version, "%d.%d", &major, &minor) != 2) return;
    if (major < 1 || (major == 1 && minor < 5)) return;
    GLuint names[2] = {0, 0};
    glGenBuffers(2, names);
    if (!names[0] || !names[1]) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, names[0]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof s_batch.indices, s_batch.indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, names[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof s_batch.vertices, nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    s_batch.index_buffer = names[0];
    s_batch.vertex_buffer = names[1];
}

// Points the vertex and texture arrays at the batch (buffers bound when there are some).
static void batch_begin(void)
{
    const GLsizei stride = VERTEX_FLOATS * sizeof(float);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (s_batch.vertex_buffer) {
        glBindBuffer(GL_ARRAY_BUFFER, s_batch.vertex_buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s_batch.index_buffer);
        glVertexPointer(3, GL_FLOAT, stride, nullptr);
        glTexCoordPointer(2, GL_FLOAT, stride, (const void *)(3 * sizeof(float)));
    } else {
        glVertexPointer(3, GL_FLOAT, stride, s_batch.vertices);
        glTexCoordPointer(2, GL_FLOAT, stride, s_batch.vertices + 3);
    }
}

// Leaves no buffer bound: the rest of the game draws from client memory.
static void batch_end(void)
{
    batch_flush();
    if (s_batch.vertex_buffer) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static bool has_ink(const char *text)
{
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        if (!isspace(*c)) return true;
    return false;
}

void text_draw(float r, float g, float b, float a, const char *text)
{
    if (!text || !has_ink(text) || !g_font.texture) return;
    make_indices();
    make_buffers();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, g_font.texture);
    glColor4f(r, g, b, a);
    batch_begin();

    double x = 0; // double so that tabs land exactly where text_width puts them
    float y = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == ' ') {
            x += g_font.advance[' '];
        } else if (*c == '\r') {
            x = 0;
        } else if (*c == '\n') {
            x = 0;
            y -= 1;
        } else if (*c == '\t') {
            x = text_tab_stop(x);
        } else {
            float adv = g_font.advance[*c];
            batch_add((float)x, y, adv, g_font.glyphs[*c]);
            x += adv;
        }
    }
    batch_end();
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
