// font.cpp -- loading the fonts, cutting font images into cells, measuring text
#include "foundation/font/font_local.h"

#include "foundation/image/image.h"
#include "foundation/texture/texture.h"

#include <GL/gl.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

Font g_font;
Font g_font_numbers;
Font g_font_numbers_condensed;

static const float NO_CELL_ADVANCE = 2.0f / 3.0f;
static const int TAB_SPACES = 8;

static void font_reset(Font *font)
{
    free(font->pixels);
    font->pixels = nullptr;
    font->texture = 0;
    font->width = font->height = 0;
    memset(font->glyphs, 0, sizeof font->glyphs);
    for (float &a : font->advance)
        a = NO_CELL_ADVANCE;
}

static bool is_marker(const uint8_t *px, int w, int x, int y, const uint8_t *marker)
{
    return memcmp(px + ((size_t)y * w + x) * 4, marker, 4) == 0;
}

// First x from `from` with a marker in row y, else w.
static int next_marker_x(const uint8_t *px, int w, int y, int from, const uint8_t *marker)
{
    for (int x = from; x < w; x++)
        if (is_marker(px, w, x, y, marker)) return x;
    return w;
}

// First y from `from` with a marker in column 0, else h.
static int next_marker_y(const uint8_t *px, int w, int h, int from, const uint8_t *marker)
{
    for (int y = from; y < h; y++)
        if (is_marker(px, w, 0, y, marker)) return y;
    return h;
}

void font_build_from_image(Font *font, const char *name, const char *charset)
{
    font_reset(font);
    uint8_t *px = nullptr;
    int W = 0, H = 0;
    if (!image_load_rgba(name, &px, &W, &H)) return;
    uint8_t marker[4];
    memcpy(marker, px, 4);

    int e = next_marker_x(px, W, 0, 1, marker);  // right edge of the cell being cut
    int hb = next_marker_y(px, W, H, 1, marker); // band bottom
    int d = 0, g = 0;                            // band top, cell left
    for (const unsigned char *c = (const unsigned char *)charset; *c; c++) {
        // No marker after the cell's left edge: the band is used up (what lies beyond its last
        // marker is no cell); the next band, or the first again after the last.
        if (e >= W) {
            d = hb < H ? hb : 0;
            g = 0;
            e = next_marker_x(px, W, d, 1, marker);
            hb = next_marker_y(px, W, H, d + 1, marker);
        }
        font->glyphs[*c] = {(float)g / W, (float)d / H, (float)e / W, (float)hb / H};
        font->advance[*c] = (float)(e - g) / (float)(hb - d);
        g = e;
        e = next_marker_x(px, W, d, e + 1, marker);
    }
    font->advance[' '] = font->advance['-'];

    // the top-left pixel last: it defines the marker
    for (size_t i = (size_t)W * H; i-- > 0;)
        if (memcmp(px + i * 4, marker, 4) == 0) memcpy(px + i * 4, "\xff\xff\xff\x00", 4);
    image_build_mips_rgba(px, W, H);
    font->pixels = px;
    font->width = W;
    font->height = H;
}

static void numbers_charset_load(Font *font, const char *name)
{
    font_build_from_image(font, name, "0123456789");
}

void fonts_load(void)
{
    char charset[95];
    for (int i = 0; i < 94; i++)
        charset[i] = (char)('!' + i);
    charset[94] = 0;
    font_build_from_image(&g_font, "@font.png", charset);
    if (g_font.pixels) {
        g_font.texture = texture_upload_mipmapped(g_font.pixels, g_font.width, g_font.height, 4);
        free(g_font.pixels);
        g_font.pixels = nullptr;
    }
    numbers_charset_load(&g_font_numbers, "@numbers.png");
    numbers_charset_load(&g_font_numbers_condensed, "@numbers-condensed.png");
}

void fonts_free(void)
{
    if (g_font.texture) {
        GLuint id = g_font.texture;
        glDeleteTextures(1, &id);
    }
    font_reset(&g_font);
    font_reset(&g_font_numbers);
    font_reset(&g_font_numbers_condensed);
}

double text_tab_stop(double x)
{
    double stop = TAB_SPACES * (double)g_font.advance[' '];
    if (!(stop > 0)) return x; // a font without a space width has no tab stops
    return (floor(x / stop) + 1) * stop;
}

float text_width(const char *text)
{
    // summed in double so that 8 spaces end exactly on the tab stop
    double x = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == '\n' || *c == '\r')
            x = 0;
        else if (*c == '\t')
            x = text_tab_stop(x);
        else
            x += g_font.advance[*c];
    }
    return (float)x;
}
