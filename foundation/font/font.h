// font.h -- bitmap fonts cut from marked images, text measuring and drawing, number plates
//
// A font image holds glyph cells in bands: its top-left pixel is the marker colour, a marker
// pixel in column 0 starts each band and one in a band's top row starts each cell; a band's last
// cell takes the rest of the row. Text is drawn at the current GL matrix with one unit = one
// line height: a line's glyphs span y 0 .. 1, the pen starts at (0, 0), a new line is one unit
// lower. Characters index the tables as unsigned bytes.
#pragma once

#include <stdint.h>

enum { FONT_GLYPHS = 256, TEXT_BATCH_GLYPHS = 256 };

struct FontGlyph {
    float s0, t0, s1, t1; // texture space, t0 at the top of the cell; all 0 for no cell
};

struct Font {
    unsigned texture; // 0 = none
    uint8_t *pixels;  // RGBA block with chain, kept only by the numbers fonts; else null
    int width, height;
    FontGlyph glyphs[FONT_GLYPHS];
    float advance[FONT_GLYPHS]; // line heights; 2/3 for a character without a cell
};

// The main font ("@font.png", every drawn text) and the numbers fonts ("@numbers.png",
// "@numbers-condensed.png"), which keep their pixels for number plates and have no texture.
extern Font g_font;
extern Font g_font_numbers;
extern Font g_font_numbers_condensed;

// Loads the three fonts (GL context current). A font whose image is missing stays empty.
void fonts_load(void);
// Releases the fonts' pixels and texture (shut-down, tests).
void fonts_free(void);
// Cuts the image into cells for the charset's characters in order, wrapping to the first band
// when the bands run out. The marker pixels become transparent white and the chain is built;
// the pixels stay in the font for the caller to upload or keep. A missing image leaves the font
// empty (nothing is drawn with it).
void font_build_from_image(Font *font, const char *name, const char *charset);

// Width of the text's last line in line heights (tabs to the next multiple of 8 spaces).
float text_width(const char *text);

// Draws with the main font at the current matrix, blended, in batches of TEXT_BATCH_GLYPHS
// glyphs. Leaves blending and texturing on.
void text_draw(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
// A shadow in (0, 0, 0, a / 2) moved by (1/16, -1/16) first, then the text.
void text_draw_shadow(float r, float g, float b, float a, const char *text);
void text_draw_white_shadow(const char *text);
// Centred between x0 and x1; ending at x.
void text_draw_centered(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centered_shadow(float r, float g, float b, float a, float x0, float x1,
                               const char *text);
void text_draw_right_shadow(float r, float g, float b, float a, float x, const char *text);

// Renders the text centred into a width x height RGBA buffer with the numbers font (the
// condensed one when the text is wider than 9/8 of the buffer), blending colour (r, g, b, a).
void font_render_number_plate(uint8_t *pixels, int width, int height, float r, float g, float b,
                              float a, const char *text);
// A number plate texture of width x height: the text in colour `foreground` on `background`
// (RGB bytes), transparent white edges on every level. Not cached: free it with
// texture_release (its bytes are width x height x 4 for the chain's levels as counted).
unsigned texture_from_text(const char *text, int width, int height, const uint8_t background[3],
                           const uint8_t foreground[3]);
