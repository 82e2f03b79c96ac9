// test_font.cpp -- cutting font images, measuring and drawing text, number plates, on real GL
#include "tests/common/game_fonts.h"

#include "foundation/image/image.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace
{

using vltest::FontTest;

// Checks font cutting, text measuring, text drawing and number plates by going back to the pixels.
// The cutting tests turn a glyph's texture coordinates into pixel cells and look for ink inside
// them. The drawing tests set up a pixel projection with frame_pixels, draw into a GlFrame, read
// the pixels back and compare them with the font image, with a second drawing or with expected
// columns. The plate tests compare buffers filled in plain memory, then read the finished texture
// back level by level. Fonts built inside a test own their pixels, which that test frees at its
// end.
std::string main_charset()
{
    std::string s;
    for (int c = '!'; c <= '~'; c++)
        s += (char)c;
    return s;
}

// A glyph cell in pixels of a font image.
struct Cell {
    int x0, y0, x1, y1;
};
// Glyph coordinates are fractions of the image size, so multiplying them by the width and height
// gives pixels. Rounding rather than truncating matters: a product such as 12.99999 must come out
// as column 13. Row 0 is the first row in memory.
Cell cell_of(const Font &f, unsigned char c)
{
    const FontGlyph &g = f.glyphs[c];
    return {(int)lroundf(g.s0 * f.width), (int)lroundf(g.t0 * f.height),
            (int)lroundf(g.s1 * f.width), (int)lroundf(g.t1 * f.height)};
}

// Columns of the cell that hold ink (alpha above 0): first and one past the last, or -1.
void ink_columns(const Font &f, Cell c, int *first, int *last)
{
    *first = *last = -1;
    // Walking left to right lets the first hit fix the start while each later hit moves the end. A
    // cell without ink leaves both at -1.
    for (int x = c.x0; x < c.x1; x++)
        for (int y = c.y0; y < c.y1; y++)
            if (f.pixels[((size_t)y * f.width + x) * 4 + 3]) {
                if (*first < 0) *first = x;
                *last = x + 1;
                // One inked pixel settles the column, so the rest of its rows can be skipped.
                break;
            }
}

TEST_F(FontTest, MainFontCutsIntoOneCellPerGlyph)
{
    Font f = {};
    font_build_from_image(&f, "@font.png", main_charset().c_str());
    ASSERT_NE(f.pixels, nullptr);
    long cell_area = 0;
    std::vector<std::vector<Cell>> bands;
    for (unsigned char c = '!'; c <= '~'; c++) {
        Cell cell = cell_of(f, c);
        ASSERT_LT(cell.x0, cell.x1) << c;
        EXPECT_EQ(cell.y1 - cell.y0, 48) << c;
        cell_area += (long)(cell.x1 - cell.x0) * (cell.y1 - cell.y0);
        EXPECT_FLOAT_EQ(f.advance[c], (cell.x1 - cell.x0) / 48.0f) << c;
        int first, last;
        ink_columns(f, cell, &first, &last);
        // ink of its own, clear of both neighbours
        EXPECT_GT(first, cell.x0) << c;
        EXPECT_LT(last, cell.x1) << c;
        if (bands.empty() || bands.back().back().y0 != cell.y0) bands.emplace_back();
        bands.back().push_back(cell);
    }
    // the cells tile the picture but for the end marker's column: nothing is cut twice, and no
    // band has room left for a cell beyond its last one
    EXPECT_EQ(cell_area, (long)(f.width - 1) * f.height);
    for (auto &band : bands) {
        EXPECT_EQ(band.back().x1, f.width - 1);
        // the last cell has no more room around its ink than the band's other cells, +2 px
        int slack_max = 0;
        for (size_t i = 0; i + 1 < band.size(); i++) {
            int first, last;
            ink_columns(f, band[i], &first, &last);
            slack_max = std::max(slack_max, (band[i].x1 - band[i].x0) - (last - first));
        }
        int first, last;
        ink_columns(f, band.back(), &first, &last);
        EXPECT_LE((band.back().x1 - band.back().x0) - (last - first), slack_max + 2);
    }
    EXPECT_FLOAT_EQ(f.advance[' '], f.advance['-']);
    EXPECT_FLOAT_EQ(f.advance[200], 2 / 3.0f);
    // no marker is left: the top-left pixel is transparent white now
    EXPECT_EQ(memcmp(f.pixels, "\xff\xff\xff\x00", 4), 0);
    free(f.pixels);
}

TEST_F(FontTest, CharsetLongerThanTheCellsWrapsToTheFirstBand)
{
    // 6 x 4, two bands of two rows, marker (200, 0, 0, 255); band 0 cut at x 2 and ended at 5,
    // band 1 cut at x 3 and ended at 5. The column after a band's last marker is no cell: the
    // next character starts the next band (a cell there would shift every later character).
    std::string rgba(6 * 4 * 4, '\0');
    auto set = [&](int x, int y, const char *p) { memcpy(&rgba[(y * 6 + x) * 4], p, 4); };
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            set(x, y, "\x10\x20\x30\xff");
    for (auto xy : {std::pair<int, int>{0, 0}, {2, 0}, {5, 0}, {0, 2}, {3, 2}, {5, 2}})
        set(xy.first, xy.second, "\xc8\x00\x00\xff");
    vltest::write_file(home_dir.path + "/cut.rgba", rgba);
    std::string png = home_dir.path + "/Velloran/cut.png";
    ASSERT_EQ(
        system(("mkdir -p '" + home_dir.path + "/Velloran' && convert -size 6x4 -depth 8 rgba:'" +
                home_dir.path + "/cut.rgba' PNG32:'" + png + "'")
                   .c_str()),
        0);
    Font f = {};
    font_build_from_image(&f, "@cut.png", "abcdef-");
    ASSERT_NE(f.pixels, nullptr);
    struct {
        char c;
        Cell cell;
    } cases[] = {{'a', {0, 0, 2, 2}}, {'b', {2, 0, 5, 2}}, {'c', {0, 2, 3, 4}}, {'d', {3, 2, 5, 4}},
                 {'e', {0, 0, 2, 2}}, {'f', {2, 0, 5, 2}}, {'-', {0, 2, 3, 4}}};
    for (auto &c : cases) {
        Cell got = cell_of(f, c.c);
        EXPECT_EQ(got.x0, c.cell.x0) << c.c;
        EXPECT_EQ(got.y0, c.cell.y0) << c.c;
        EXPECT_EQ(got.x1, c.cell.x1) << c.c;
        EXPECT_EQ(got.y1, c.cell.y1) << c.c;
    }
    EXPECT_FLOAT_EQ(f.advance['b'], 1.5f);
    EXPECT_FLOAT_EQ(f.advance[' '], 1.5f);
    EXPECT_EQ(memcmp(&f.pixels[(2 * 6 + 3) * 4], "\xff\xff\xff\x00", 4), 0);
    EXPECT_EQ(memcmp(&f.pixels[(1 * 6 + 1) * 4], "\x10\x20\x30\xff", 4), 0);
    free(f.pixels);

    Font none = {};
    font_build_from_image(&none, "@missing.png", "abc");
    EXPECT_EQ(none.pixels, nullptr);
    EXPECT_FLOAT_EQ(none.advance['a'], 2 / 3.0f);
}

TEST_F(FontTest, TextWidthRules)
{
    const float s = g_font.advance[' '];
    const float a = g_font.advance['a'], b = g_font.advance['b'];
    // A tab moves to the next multiple of 8 blanks: three blanks and a tab reach 8, while eight
    // blanks already stand on a stop and go on to 16. A carriage return drops the width gathered
    // before it.
    struct {
        const char *text;
        float want;
    } cases[] = {
        {"", 0},
        {"ab", a + b},
        {"   \t", 8 * s},
        {"        \t", 16 * s},
        {"ab\tb", 8 * s + b},
        {"a\nbb", 2 * b},
        {"aaaa\rb", b},
        {"\xc8\xff", 4 / 3.0f}, // bytes without a cell measure 2/3 each
        {"a\t\t", 16 * s},
    };
    for (auto &c : cases)
        EXPECT_NEAR(text_width(c.text), c.want, 1e-5) << "'" << c.text << "'";
}

// Orthographic pixels with one text unit = `unit` pixels, origin at (x, y) pixels.
void frame_pixels(int w, int h, float x, float y, float unit)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Translating before scaling keeps x and y in pixels; the other way round they would be
    // multiplied by unit. The modelview matrix stays current, so callers can push and move it
    // directly.
    glTranslatef(x, y, 0);
    glScalef(unit, unit, 1);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

TEST_F(FontTest, AGlyphAtATexelAPixelIsItsCellTimesTheColour)
{
    Font f = {};
    font_build_from_image(&f, "@font.png", main_charset().c_str());
    ASSERT_NE(f.pixels, nullptr);
    vltest::GlFrame frame(256, 64);
    ASSERT_TRUE(frame.complete());
    // The font's cells are 48 pixels high, so 48 pixels per unit puts one texel on one pixel.
    frame_pixels(256, 64, 0, 0, 48);
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    text_draw(colour[0], colour[1], colour[2], colour[3], "&");
    std::vector<unsigned char> px = frame.pixels();
    Cell cell = cell_of(f, '&');
    int bad = 0, ink = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < cell.x1 - cell.x0; x++) {
            // Frame rows count from the bottom and image rows from the top: frame row 0 is the
            // cell's row 47.
            const uint8_t *t = &f.pixels[((size_t)(cell.y0 + 47 - y) * f.width + cell.x0 + x) * 4];
            const unsigned char *p = &px[((size_t)y * 256 + x) * 4];
            float alpha = t[3] / 255.0f;
            if (t[3] > 128) ink++;
            for (int ch = 0; ch < 3; ch++) {
                // Over the black ground, blending leaves texel times colour times alpha. The
                // tolerance of 2.5 steps out of 255 absorbs rounding.
                float want = t[ch] * colour[ch] * alpha;
                if (fabsf(p[ch] - want) > 2.5f) bad++;
            }
        }
    EXPECT_EQ(bad, 0);
    // Without enough solid texels in the cell, a blank glyph would pass the comparison above.
    EXPECT_GT(ink, 100);
    vltest::save_screenshot("font_glyph", px, 256, 64);
    free(f.pixels);
}

TEST_F(FontTest, SixHundredGlyphsDrawAsThreeDrawsOfTwoHundred)
{
    std::string lines[20];
    for (int i = 0; i < 20; i++) {
        for (int k = 0; k < 30; k++)
            lines[i] += (char)('!' + (i * 7 + k * 3) % 94);
    }
    std::string all;
    for (int i = 0; i < 20; i++)
        all += lines[i] + (i < 19 ? "\n" : "");
    vltest::GlFrame frame(512, 512);
    ASSERT_TRUE(frame.complete());
    frame_pixels(512, 512, 4, 480, 20);
    text_draw(0.9f, 0.9f, 0.3f, 1, all.c_str());
    std::vector<unsigned char> once = frame.pixels();
    vltest::save_screenshot("font_600_glyphs", once, 512, 512);

    frame_pixels(512, 512, 4, 480, 20);
    // The parts hold 7, 7 and 6 lines, that is 210, 210 and 180 glyphs.
    for (int part = 0; part < 3; part++) {
        std::string text;
        for (int i = part * 7; i < std::min(20, part * 7 + 7); i++)
            text += lines[i] + (i < std::min(20, part * 7 + 7) - 1 ? "\n" : "");
        glPushMatrix();
        glTranslatef(0, -7.0f * part, 0);
        text_draw(0.9f, 0.9f, 0.3f, 1, text.c_str());
        glPopMatrix();
    }
    std::vector<unsigned char> parts = frame.pixels();
    // The comparison is exact, byte for byte; the count of lit pixels below rules out two equal
    // but empty frames.
    EXPECT_TRUE(once == parts);
    long lit = 0;
    for (size_t i = 0; i < once.size(); i += 4)
        lit += once[i] > 0;
    EXPECT_GT(lit, 10000);
}

// "Velloran 42" with its shadow at 32 pixels a line, read back.
std::vector<unsigned char> draw_sample(void)
{
    vltest::GlFrame frame(256, 64);
    if (!frame.complete()) return {};
    frame_pixels(256, 64, 4, 16, 32);
    text_draw_white_shadow("Velloran 42");
    return frame.pixels();
}

GLint bound(GLenum binding)
{
    GLint name = -1;
    glGetIntegerv(binding, &name);
    return name;
}

// The text's buffers belong to the context they were made in: a window made again (a new
// context) draws the same text with buffers of its own, and neither leaves a buffer bound for
// the drawing that follows, which sends its arrays from client memory.
TEST_F(FontTest, TextDrawsTheSameInANewContextAndLeavesNoBufferBound)
{
    std::vector<unsigned char> first = draw_sample();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);

    SDL_Window *old_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext old_context = SDL_GL_GetCurrentContext();
    SDL_Window *window =
        SDL_CreateWindow("second", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    Font saved = g_font;
    font_build_from_image(&g_font, "@font.png", main_charset().c_str());
    g_font.texture = texture_upload_mipmapped(g_font.pixels, g_font.width, g_font.height, 4);
    free(g_font.pixels);
    g_font.pixels = nullptr;
    std::vector<unsigned char> second = draw_sample();
    EXPECT_EQ(bound(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(bound(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    SDL_GL_MakeCurrent(old_window, old_context);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    g_font = saved;

    EXPECT_TRUE(second == first);
    std::vector<unsigned char> again = draw_sample();
    EXPECT_TRUE(again == first);
    long lit = 0;
    for (size_t i = 0; i < first.size(); i += 4)
        lit += first[i] > 128;
    EXPECT_GT(lit, 300);
}

// Columns of a row band (y0 .. y1 from the bottom) whose red passes the test.
std::pair<int, int> columns(const std::vector<unsigned char> &px, int w, int y0, int y1,
                            bool (*pass)(int red))
{
    // When no pixel passes, the result is {w, -1}, with first above last. Here the last column is
    // included, unlike in ink_columns.
    int first = w, last = -1;
    for (int y = y0; y < y1; y++)
        for (int x = 0; x < w; x++)
            if (pass(px[((size_t)y * w + x) * 4])) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

TEST_F(FontTest, ShadowsAndAlignment)
{
    vltest::GlFrame frame(512, 256);
    ASSERT_TRUE(frame.complete());
    frame_pixels(512, 256, 0, 0, 48);
    // A mid-grey ground, about 128, lies between the two thresholds used below, so light text and
    // dark shadow can both be told from it.
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // row 0 (y 0..48 px): "|" with its shadow at x = 1 unit; the shadow is 1/16 unit = 3 px
    // right and down
    glPushMatrix();
    glTranslatef(1, 0, 0);
    text_draw_shadow(1, 1, 1, 1, "|");
    glPopMatrix();
    // row 2 (y 96..144 px): centred between units 2 and 8; row 4: ending at unit 9
    glPushMatrix();
    glTranslatef(0, 2, 0);
    text_draw_centered_shadow(1, 1, 1, 1, 2, 8, "Velloran");
    // This adds to the move before it, so the text stands at unit 4, pixel row 192.
    glTranslatef(0, 2, 0);
    text_draw_right_shadow(1, 1, 1, 1, 9, "Lap 3/5");
    glPopMatrix();
    std::vector<unsigned char> px = frame.pixels();
    vltest::save_screenshot("font_shadows", px, 512, 256);
    auto bright = [](int r) { return r > 200; };
    auto dark = [](int r) { return r < 90; };
    auto ink = columns(px, 512, 0, 48, bright), shadow = columns(px, 512, 0, 48, dark);
    ASSERT_LE(ink.first, ink.second);
    EXPECT_NEAR(shadow.second - ink.second, 3, 1);
    EXPECT_GE(shadow.first, ink.first);
    auto centred = columns(px, 512, 96, 144, bright);
    // The middle of units 2 and 8 is unit 5, pixel 240. The slack allows for uneven blank margins
    // in the outer glyph cells.
    EXPECT_NEAR((centred.first + centred.second) / 2.0, 5 * 48, 0.15 * 48);
    auto right = columns(px, 512, 192, 240, bright);
    EXPECT_LE(right.second, 9 * 48);
    EXPECT_GE(right.second, 9 * 48 - 0.3 * 48);
    float w = text_width("Lap 3/5");
    EXPECT_NEAR(right.first, (9 - w) * 48, 0.3 * 48);
}

TEST_F(FontTest, BlankTextDrawsNothing)
{
    vltest::GlFrame frame(64, 64);
    ASSERT_TRUE(frame.complete());
    frame_pixels(64, 64, 0, 0, 16);
    // With texture 0 bound beforehand, a binding still at 0 afterwards shows that text_draw left
    // no font texture bound.
    glBindTexture(GL_TEXTURE_2D, 0);
    text_draw(1, 1, 1, 1, "  \t \n ");
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    std::vector<unsigned char> px = frame.pixels();
    for (unsigned char v : px)
        ASSERT_EQ(v, 0);
}

// A plate rendered into a w x 128 RGBA buffer of transparent white.
std::vector<uint8_t> plate(const char *text, int w)
{
    std::vector<uint8_t> px((size_t)w * 128 * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        memcpy(&px[i], "\xff\xff\xff\x00", 4);
    font_render_number_plate(px.data(), w, 128, 1, 1, 1, 1, text);
    return px;
}

// Ink extent (red below 128) in columns, as [first, last).
void ink_span(const std::vector<uint8_t> &px, int w, int *first, int *last)
{
    *first = w;
    *last = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < w; x++)
            if (px[((size_t)y * w + x) * 4] < 128) {
                *first = std::min(*first, x);
                *last = std::max(*last, x + 1);
            }
}

TEST_F(FontTest, PlatesPickTheFontByTheNineEighthsRule)
{
    ASSERT_NE(g_font_numbers.pixels, nullptr);
    ASSERT_NE(g_font_numbers_condensed.pixels, nullptr);
    // "7" and "777" (132 <= 144 px) in the 44-pixel font, "1234567" (308 px) condensed (196 px)
    struct {
        const char *text;
        int cell; // cell width of the font that must be used
    } cases[] = {{"7", 44}, {"777", 44}, {"1234567", 28}};
    for (auto &c : cases) {
        // The buffer is 8 pixels wider than the text box on each side: "777" gives 3 * 44 + 16 =
        // 148.
        int n = (int)strlen(c.text), wide = n * c.cell + 16;
        std::vector<uint8_t> clipped = plate(c.text, 128), open = plate(c.text, wide);
        // the same glyphs whether clipped or not: the wide buffer holds the whole text box,
        // starting (wide - n * cell) / 2 = 8 pixels in
        int shift = (wide / 2 - n * c.cell / 2) - (64 - n * c.cell / 2);
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                // For "777" shift is (74 - 66) - (64 - 66) = 10, so clipped column 0 is open
                // column 10. For "7" it is -34, and columns without a counterpart are skipped.
                int ox = x + shift;
                if (ox < 0 || ox >= wide) continue;
                ASSERT_EQ(clipped[((size_t)y * 128 + x) * 4], open[((size_t)y * wide + ox) * 4])
                    << c.text << " at " << x << "," << y;
            }
        int first, last;
        ink_span(open, wide, &first, &last);
        EXPECT_GE(first, 8) << c.text;
        EXPECT_LE(last, wide - 8) << c.text;
        // centred within a pixel in the unclipped buffer
        EXPECT_LE(abs((first + last) - wide), 2) << c.text << " ink " << first << ".." << last;
        ink_span(clipped, 128, &first, &last);
        // Only the single digit is checked here, because the longer texts have boxes wider than
        // 128 pixels and lose their outer columns.
        if (n == 1) EXPECT_LE(abs((first + last) - 128), 2) << c.text;
    }
    // nothing at all without text
    std::vector<uint8_t> blank = plate("", 128);
    for (size_t i = 0; i < blank.size(); i += 4)
        ASSERT_EQ(blank[i + 3], 0);
}

TEST_F(FontTest, PlateTextureHasClearEdgesOnEveryLevel)
{
    const uint8_t bg[3] = {20, 40, 200}, fg[3] = {250, 250, 0};
    unsigned long before = g_texture_memory;
    unsigned id = texture_from_text("42", 128, 128, bg, fg);
    ASSERT_NE(id, 0u);
    EXPECT_GT(g_texture_memory, before);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    int fg_texels = 0, bg_texels = 0;
    // Widths run 128, 64 and so on to 1, eight levels; halving 1 gives 0 and ends the loop. At
    // widths 2 and 1 each texel is an edge texel.
    for (int level = 0, w = 128; w >= 1; level++, w /= 2) {
        std::vector<uint8_t> px((size_t)w * w * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        for (int y = 0; y < w; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t *p = &px[((size_t)y * w + x) * 4];
                if (x == 0 || y == 0 || x == w - 1 || y == w - 1) {
                    ASSERT_EQ(memcmp(p, "\xff\xff\xff\x00", 4), 0)
                        << "level " << level << " " << x << "," << y;
                } else if (level == 0) {
                    // Only exact colours count, so blended texels at the digits' outlines fall
                    // into neither sum.
                    fg_texels += memcmp(p, fg, 3) == 0;
                    bg_texels += memcmp(p, bg, 3) == 0;
                }
            }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_GT(fg_texels, 1000); // the digits' solid ink
    EXPECT_GT(bg_texels, 8000); // the ground around them
    std::vector<uint8_t> shot(128 * 128 * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, shot.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // rows top-down in the texture; the screenshot helper wants them bottom-up
    std::vector<unsigned char> flipped(shot.size());
    for (int y = 0; y < 128; y++)
        memcpy(&flipped[(size_t)(127 - y) * 512], &shot[(size_t)y * 512], 512);
    vltest::save_screenshot("plate_42", flipped, 128, 128);
    texture_release(id, 0);
}

} // namespace
