// mkdata_fonts.cpp -- the bitmap fonts, rasterised from DejaVu Sans Bold, and the white texture
//
// Each font image has a transparent white ground (255, 255, 255, 0) and an opaque marker colour:
// at (0, 0), at each band's first pixel in column 0 and at each cell's left edge in the band's
// top row, and one more after each band's last cell; the ink keeps clear of the top row. The game
// cuts a cell from each marker to the next and leaves what follows a band's last marker unused,
// so every band ends with that marker in the image's last column: the glyphs are split into
// bands of nearly equal total width, the widest band plus the end marker sets the image width
// and the others spread their spare pixels one a glyph. FreeType renders unhinted at fixed
// sizes, so the pixels depend only on the font file and the FreeType version.
#include "tools/mkdata/mkdata_local.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdio.h>
#include <string.h>

static const char FONT_FILE[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
static const uint8_t MARKER[4] = {255, 0, 255, 255};
static const uint8_t GROUND[4] = {255, 255, 255, 0};

enum {
    TEXT_BAND = 48,         // pixels a band (one line height)
    TEXT_EM = 38,           // pixels an em of the main font
    TEXT_BANDS = 6,         // bands of the main font
    GLYPH_PAD = 1,          // clear pixels each side of a glyph's ink
    DIGIT_BAND = 112,       // pixels of the numbers fonts' one band
    DIGIT_CELL = 44,        // cell width of "@numbers.png"
    DIGIT_CELL_NARROW = 28, // cell width of "@numbers-condensed.png"
    DIGIT_Y_PPEM = 134      // vertical size: digits about 100 pixels tall
};

// One glyph rendered by FreeType: coverage bytes and its placement on the pen.
struct Glyph {
    int advance = 0; // pixels
    int left = 0;    // ink's left edge from the pen
    int top = 0;     // ink's top row above the baseline
    int width = 0, rows = 0;
    std::vector<uint8_t> coverage; // width x rows
};

static bool render(FT_Face face, unsigned char c, Glyph *g)
{
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_TARGET_NORMAL))
        return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    g->advance = (int)((slot->advance.x + 32) >> 6);
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    g->width = (int)bm.width;
    g->rows = (int)bm.rows;
    g->coverage.resize((size_t)g->width * g->rows);
    for (int y = 0; y < g->rows; y++)
        memcpy(&g->coverage[(size_t)y * g->width], bm.buffer + (ptrdiff_t)y * bm.pitch,
               (size_t)g->width);
    return true;
}

static void put(Picture *p, int x, int y, const uint8_t rgba[4])
{
    memcpy(&p->pixels[((size_t)y * p->width + x) * 4], rgba, 4);
}

// Draws a glyph's coverage in the ink colour with its pen at (pen_x, baseline).
static void draw_glyph(Picture *p, const Glyph &g, int pen_x, int baseline, const uint8_t ink[3])
{
    for (int y = 0; y < g.rows; y++)
        for (int x = 0; x < g.width; x++) {
            uint8_t a = g.coverage[(size_t)y * g.width + x];
            if (!a) continue;
            int px = pen_x + g.left + x, py = baseline - g.top + y;
            if (px < 0 || py < 0 || px >= p->width || py >= p->height) continue;
            const uint8_t rgba[4] = {ink[0], ink[1], ink[2], a};
            put(p, px, py, rgba);
        }
}

static Picture clear_picture(int w, int h)
{
    Picture p = picture_new(w, h, 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            put(&p, x, y, GROUND);
    return p;
}

// Splits widths into `bands` runs in order so that the widest run is as narrow as possible;
// the index where each run starts (and widths.size() at the end).
static std::vector<int> balance(const std::vector<int> &widths, int bands)
{
    int n = (int)widths.size();
    std::vector<int> sum(n + 1, 0);
    for (int i = 0; i < n; i++)
        sum[i + 1] = sum[i] + widths[i];
    // best[k][i]: the smallest widest run splitting the first i widths into k runs
    const int INF = 1 << 30;
    std::vector<std::vector<int>> best(bands + 1, std::vector<int>(n + 1, INF)),
        from(bands + 1, std::vector<int>(n + 1, 0));
    best[0][0] = 0;
    for (int k = 1; k <= bands; k++)
        for (int i = 1; i <= n; i++)
            for (int j = k - 1; j < i; j++) {
                int widest = std::max(best[k - 1][j], sum[i] - sum[j]);
                if (widest < best[k][i]) {
                    best[k][i] = widest;
                    from[k][i] = j;
                }
            }
    std::vector<int> starts(bands + 1);
    starts[bands] = n;
    for (int k = bands, i = n; k > 0; k--) {
        i = from[k][i];
        starts[k - 1] = i;
    }
    return starts;
}

// "@font.png": "!" .. "~" in white ink over TEXT_BANDS bands.
static bool main_font(FT_Face face, std::string *png)
{
    if (FT_Set_Pixel_Sizes(face, TEXT_EM, TEXT_EM)) return false;
    std::vector<Glyph> glyphs(94);
    std::vector<int> widths(94);
    int top = 0, bottom = 0; // ink extent above / below the baseline over the charset
    for (int i = 0; i < 94; i++) {
        Glyph &g = glyphs[i];
        if (!render(face, (unsigned char)('!' + i), &g)) return false;
        int ink_left = std::min(0, g.left), ink_right = std::max(g.advance, g.left + g.width);
        widths[i] = ink_right - ink_left + 2 * GLYPH_PAD;
        top = std::max(top, g.top);
        bottom = std::max(bottom, g.rows - g.top);
    }
    if (top + bottom > TEXT_BAND - 3) {
        fprintf(stderr, "mkdata: the font's ink is %d pixels high, more than a band\n",
                top + bottom);
        return false;
    }
    // the ink centred in rows 1 .. TEXT_BAND - 1 (row 0 carries the markers)
    int baseline = 1 + (TEXT_BAND - 1 - (top + bottom)) / 2 + top;

    std::vector<int> starts = balance(widths, TEXT_BANDS);
    int W = 0;
    for (int b = 0; b < TEXT_BANDS; b++) {
        int total = 0;
        for (int i = starts[b]; i < starts[b + 1]; i++)
            total += widths[i];
        W = std::max(W, total + 1); // the end marker's column
    }
    Picture p = clear_picture(W, TEXT_BAND * TEXT_BANDS);
    static const uint8_t white[3] = {255, 255, 255};
    for (int b = 0; b < TEXT_BANDS; b++) {
        int first = starts[b], count = starts[b + 1] - first, total = 0;
        for (int i = first; i < first + count; i++)
            total += widths[i];
        for (int spare = W - 1 - total, i = 0; spare > 0; spare--, i = (i + 1) % count)
            widths[first + i]++; // one spare pixel a glyph, in turn
        int y0 = b * TEXT_BAND, x = 0;
        for (int i = first; i < first + count; i++) {
            const Glyph &g = glyphs[i];
            int natural = std::max(g.advance, g.left + g.width) - std::min(0, g.left);
            // the glyph sits in the middle of its cell's spare width
            int pen = x + (widths[i] - natural) / 2 - std::min(0, g.left);
            draw_glyph(&p, g, pen, y0 + baseline, white);
            put(&p, x, y0, MARKER);
            x += widths[i];
        }
        put(&p, x, y0, MARKER); // x == W - 1: the band's end
    }
    *png = picture_png_bytes(p);
    return true;
}

// A numbers font: "0" .. "9" in black ink, ten cells of cell_width in one band closed by the end
// marker's column, the digits drawn tall and narrow (different horizontal and vertical sizes)
// like race numbers.
static bool numbers_font(FT_Face face, int cell_width, std::string *png)
{
    // the widest horizontal size whose every digit leaves a 2-pixel margin in its cell
    Glyph digits[10];
    int top = 0, bottom = 0;
    for (int x_ppem = cell_width * 3 / 2;; x_ppem--) {
        if (x_ppem < 8 || FT_Set_Pixel_Sizes(face, (FT_UInt)x_ppem, DIGIT_Y_PPEM)) return false;
        bool fits = true;
        top = bottom = 0;
        for (int i = 0; i < 10 && fits; i++) {
            if (!render(face, (unsigned char)('0' + i), &digits[i])) return false;
            fits = digits[i].width <= cell_width - 4;
            top = std::max(top, digits[i].top);
            bottom = std::max(bottom, digits[i].rows - digits[i].top);
        }
        if (fits) break;
    }
    if (top + bottom > DIGIT_BAND - 3) return false;
    int baseline = 1 + (DIGIT_BAND - 1 - (top + bottom)) / 2 + top;
    Picture p = clear_picture(cell_width * 10 + 1, DIGIT_BAND);
    static const uint8_t black[3] = {0, 0, 0};
    for (int i = 0; i < 10; i++) {
        int x = i * cell_width;
        // ink centred in the cell
        int pen = x + (cell_width - digits[i].width) / 2 - digits[i].left;
        draw_glyph(&p, digits[i], pen, baseline, black);
        put(&p, x, 0, MARKER);
    }
    put(&p, cell_width * 10, 0, MARKER);
    *png = picture_png_bytes(p);
    return true;
}

static std::string white_png(void)
{
    Picture p = picture_new(8, 8, 3);
    std::fill(p.pixels.begin(), p.pixels.end(), (uint8_t)255);
    return picture_png_bytes(p);
}

bool fonts_build(std::vector<ArchiveFile> *out)
{
    FT_Library library;
    if (FT_Init_FreeType(&library)) {
        fprintf(stderr, "mkdata: FreeType does not start\n");
        return false;
    }
    FT_Face face;
    bool ok = false;
    if (FT_New_Face(library, FONT_FILE, 0, &face)) {
        fprintf(stderr, "mkdata: can't read the font %s (install fonts-dejavu-core)\n", FONT_FILE);
    } else {
        std::string font, numbers, condensed;
        ok = main_font(face, &font) && numbers_font(face, DIGIT_CELL, &numbers) &&
             numbers_font(face, DIGIT_CELL_NARROW, &condensed);
        if (ok) {
            out->push_back({"font.png", font});
            out->push_back({"numbers.png", numbers});
            out->push_back({"numbers-condensed.png", condensed});
            out->push_back({"colors/white.png", white_png()});
        } else {
            fprintf(stderr, "mkdata: can't rasterise the fonts\n");
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ok;
}
