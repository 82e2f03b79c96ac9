// number_plate.cpp -- race numbers rendered in software into RGBA buffers and plate textures
#include "foundation/font/font_local.h"

#include "foundation/image/image.h"
#include "foundation/texture/texture.h"
#include "foundation/util.h"

#include <stdlib.h>
#include <string.h>

// A glyph's cell in font pixels, [x0, x1) x [y0, y1).
struct GlyphBox {
    int x0, y0, x1, y1;
};

// The stored glyph coordinates are fractions of the image, so they are scaled back to pixels here.
// A character without a cell has all four at 0 and yields an empty box, which adds no width and
// blends nothing.
static GlyphBox glyph_box(const Font *font, unsigned char c)
{
    const FontGlyph &g = font->glyphs[c];
    return {(int)(g.s0 * font->width), (int)(g.t0 * font->height), (int)(g.s1 * font->width),
            (int)(g.t1 * font->height)};
}

// Widths add up along the text while the height is that of the tallest cell. There is no handling
// of line breaks: a plate is a single row.
static void text_box_size(const Font *font, const char *text, int *width, int *height)
{
    *width = *height = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        GlyphBox b = glyph_box(font, *c);
        *width += b.x1 - b.x0;
        if (b.y1 - b.y0 > *height) *height = b.y1 - b.y0;
    }
}

// Blends one glyph's box with its top-left corner at (ox, oy) of the buffer.
static void blend_glyph(uint8_t *buffer, int W, int H, const Font *font, GlyphBox b, int ox, int oy,
                        const float colour[4])
{
    for (int sy = b.y0; sy < b.y1; sy++) {
        int dy = oy + (sy - b.y0);
        // Clipping is done per pixel on both the buffer and the font image, so a glyph may start
        // at a negative offset or run past the edge and only its visible part is written.
        if (dy < 0 || dy >= H || sy < 0 || sy >= font->height) continue;
        for (int sx = b.x0; sx < b.x1; sx++) {
            int dx = ox + (sx - b.x0);
            if (dx < 0 || dx >= W || sx < 0 || sx >= font->width) continue;
            const uint8_t *s = font->pixels + ((size_t)sy * font->width + sx) * 4;
            uint8_t *d = buffer + ((size_t)dy * W + dx) * 4;
            float alpha = s[3] / 255.0f * colour[3];
            for (int ch = 0; ch < 3; ch++) {
                float out =
                    (s[ch] / 255.0f * colour[ch] * alpha + d[ch] / 255.0f * (1 - alpha)) * 255;
                d[ch] = (uint8_t)(int)out;
            }
            // Alpha goes through the same source-alpha blend as the colours, so the source alpha
            // is weighted by itself. Half coverage over an empty texel gives 0.25 * 255, stored as
            // 63; over an opaque one it gives 0.75 * 255, stored as 191.
            float out = (alpha * alpha + d[3] / 255.0f * (1 - alpha)) * 255;
            d[3] = (uint8_t)(int)out;
        }
    }
}

void font_render_number_plate(uint8_t *pixels, int width, int height, float r, float g, float b,
                              float a, const char *text)
{
    if (!g_font_numbers.pixels || !text || !text[0]) return;
    const Font *font = &g_font_numbers;
    int tw, th;
    text_box_size(font, text, &tw, &th);
    // Integer limit: for a 64 pixel buffer it is 72, so a 72 pixel text keeps the normal font and
    // a 73 pixel one switches. The size must be measured again after the switch because the
    // centring below uses it.
    if (tw > 9 * width / 8 && g_font_numbers_condensed.pixels) {
        font = &g_font_numbers_condensed;
        text_box_size(font, text, &tw, &th);
    }
    // Negative when the text is larger than the buffer: 72 pixels in 64 start at -4, and
    // blend_glyph cuts four columns from either side.
    int x = width / 2 - tw / 2, y = height / 2 - th / 2;
    const float colour[4] = {r, g, b, a};
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        GlyphBox box = glyph_box(font, *c);
        blend_glyph(pixels, width, height, font, box, x, y, colour);
        x += box.x1 - box.x0;
    }
}

// Sets the outermost texels of every level of an RGBA chain to transparent white, so that the
// plate's edge never bleeds a colour into the bike's skin.
static void clear_edges(uint8_t *block, int w, int h)
{
    uint8_t *level = block;
    for (;;) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (y == 0 || y == h - 1 || x == 0 || x == w - 1)
                    memcpy(level + ((size_t)y * w + x) * 4, "\xff\xff\xff\x00", 4);
        // Tested before stepping on, so the pointer never moves past the 1 x 1 level. The halving
        // must match the chain's layout: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
        if (w == 1 && h == 1) return;
        level += (size_t)w * h * 4;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
}

unsigned texture_from_text(const char *text, int width, int height, const uint8_t background[3],
                           const uint8_t foreground[3])
{
    size_t bytes = image_chain_bytes(width, height, 4);
    if (bytes == 0) return 0;
    uint8_t *block = (uint8_t *)xmalloc(bytes);
    size_t base = (size_t)width * height;
    for (size_t i = 0; i < base; i++)
        memcpy(block + i * 4, "\xff\xff\xff\x00", 4);
    // Drawn in plain white so that the glyphs keep their own shades, which the loop below uses as
    // mixing weights.
    font_render_number_plate(block, width, height, 1, 1, 1, 1, text);
    // white ground becomes the background colour, black ink the foreground
    for (size_t i = 0; i < base; i++)
        for (int ch = 0; ch < 3; ch++) {
            // A weight of 255 gives the background and 0 the foreground. With foreground 200,
            // background 100 and c = 128 the result is 200 - 50 = 150. Alpha is left as blended.
            int c = block[i * 4 + ch];
            block[i * 4 + ch] =
                (uint8_t)(foreground[ch] + (background[ch] - foreground[ch]) * c / 255);
        }
    // The smaller levels are derived from the recoloured base, and the edges are cleared
    // afterwards because each level needs its own transparent border.
    image_build_mips_rgba(block, width, height);
    clear_edges(block, width, height);
    unsigned id = texture_upload(block, width, height, 4, 0);
    free(block);
    return id;
}
