// test_menu_main_pixels.cpp -- the main menu, the console and the quit page on real GL
//
// Each page is drawn at 640 x 480 and at 1280 x 720 and read back. The expected picture is
// worked out here on the processor: the boxes from the layout rule of the interface frames
// (a 4:3 area `lines` units high, as high as a wider window and centred across it), the text
// from the cells of the font picture sampled the way GL samples the font texture (the nearest
// mip level, bilinear), blended in the order the page draws. Pixels whose centre lies on an
// edge may go either way and are not compared.

#include "tests/common/menu_pixels.h"

#include "foundation/image/image.h"
#include "foundation/util.h"
#include "frontend/console.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using vltest::GlFrame;

struct Size {
    int w, h;
};
const Size SIZES[] = {{640, 480}, {1280, 720}};

std::string size_name(const Size &s)
{
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

// The 4:3 reference area of an interface frame `lines` units high, in window pixels: pixels a
// unit, and the area's top-left corner.
struct Area {
    double unit, left, top;
};
Area screen_area(int w, int h, double lines)
{
    if (w * 3 > h * 4) return {h / lines, (w - h * 4.0 / 3.0) / 2, 0};
    return {w / (lines * 4.0 / 3.0), 0, (h - w * 3.0 / 4.0) / 2};
}

// ---- the font picture, cut and sampled on the processor ----

struct FontPicture {
    struct Cell {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // picture pixels, 0 when the character has none
    };
    int W = 0, H = 0;
    Cell cells[256];
    std::vector<std::vector<float>> alpha; // per mip level, rows top-down, 0..1
    std::vector<int> lw, lh;

    bool load()
    {
        uint8_t *px = nullptr;
        if (!image_load_rgba("@font.png", &px, &W, &H)) return false;
        uint8_t marker[4];
        memcpy(marker, px, 4);
        auto is_marker = [&](int x, int y) {
            return memcmp(px + ((size_t)y * W + x) * 4, marker, 4) == 0;
        };
        // Bands start at the marker pixels of column 0, cells run from one marker of a band's
        // top row to the next (what follows the last is no cell); the characters "!" .. "~"
        // take the cells in order.
        std::vector<Cell> order;
        for (int top = 0; top < H;) {
            int bottom = top + 1;
            while (bottom < H && !is_marker(0, bottom))
                bottom++;
            for (int x = 0; x < W;) {
                int right = x + 1;
                while (right < W && !is_marker(right, top))
                    right++;
                if (right >= W) break;
                Cell c;
                c.x0 = x;
                c.y0 = top;
                c.x1 = right;
                c.y1 = bottom;
                order.push_back(c);
                x = right;
            }
            top = bottom;
        }
        for (int i = 0; i < 94 && i < (int)order.size(); i++)
            cells['!' + i] = order[i];
        // The marker pixels are no ink; the levels below halve by 2 x 2 means.
        std::vector<float> a((size_t)W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                a[(size_t)y * W + x] =
                    is_marker(x, y) ? 0 : px[((size_t)y * W + x) * 4 + 3] / 255.0f;
        free(px);
        int w = W, h = H;
        alpha.push_back(a);
        lw.push_back(w);
        lh.push_back(h);
        while (w > 1 || h > 1) {
            int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
            const std::vector<float> &up = alpha.back();
            std::vector<float> down((size_t)nw * nh);
            for (int y = 0; y < nh; y++)
                for (int x = 0; x < nw; x++) {
                    int xs = w > 1 ? 2 : 1, ys = h > 1 ? 2 : 1;
                    float sum = 0;
                    for (int j = 0; j < ys; j++)
                        for (int i = 0; i < xs; i++)
                            sum += up[(size_t)(y * ys + j) * w + x * xs + i];
                    down[(size_t)y * nw + x] = sum / (xs * ys);
                }
            alpha.push_back(down);
            lw.push_back(w = nw);
            lh.push_back(h = nh);
        }
        return true;
    }
    double advance(unsigned char c) const
    {
        if (c == ' ') c = '-';
        const Cell &k = cells[c];
        if (k.x1 == k.x0) return 2.0 / 3.0;
        return (double)(k.x1 - k.x0) / (k.y1 - k.y0);
    }
    double width(const char *text) const
    {
        double x = 0;
        for (const unsigned char *c = (const unsigned char *)text; *c; c++)
            x += advance(*c);
        return x;
    }
    // Clear picture columns at the left and the right of a character's cell.
    void bearings(unsigned char c, int *left, int *right) const
    {
        const Cell &k = cells[c];
        auto clear = [&](int x) {
            for (int y = k.y0; y < k.y1; y++)
                if (alpha[0][(size_t)y * W + x] > 0) return false;
            return true;
        };
        *left = *right = 0;
        while (k.x0 + *left < k.x1 && clear(k.x0 + *left))
            ++*left;
        while (k.x1 - 1 - *right > k.x0 && clear(k.x1 - 1 - *right))
            ++*right;
    }
    // The mip level GL picks for `texels` base-level texels a pixel (nearest level).
    int level_for(double texels) const
    {
        double lambda = log2(texels);
        int level = lambda <= 0.5 ? 0 : (int)ceil(lambda + 0.5) - 1;
        return std::min(level, (int)alpha.size() - 1);
    }
    // Bilinear alpha at texture coordinates (s, t), clamped to the edge.
    float sample(int level, double s, double t) const
    {
        int w = lw[level], h = lh[level];
        double u = s * w - 0.5, v = t * h - 0.5;
        int i0 = (int)floor(u), j0 = (int)floor(v);
        double fu = u - i0, fv = v - j0;
        auto texel = [&](int i, int j) {
            i = std::clamp(i, 0, w - 1);
            j = std::clamp(j, 0, h - 1);
            return (double)alpha[level][(size_t)j * w + i];
        };
        return (float)((texel(i0, j0) * (1 - fu) + texel(i0 + 1, j0) * fu) * (1 - fv) +
                       (texel(i0, j0 + 1) * (1 - fu) + texel(i0 + 1, j0 + 1) * fu) * fv);
    }
};

FontPicture &font_picture()
{
    static FontPicture pic;
    static bool tried = false;
    if (!tried) {
        tried = true;
        pic.load();
    }
    return pic;
}

// ---- the expected picture ----

// Grey levels 0..255 (every colour of these pages is a grey), rows top-down, blended and
// stored to 8 bits per draw as the frame buffer does.
struct Canvas {
    int w, h;
    std::vector<double> v;
    std::vector<char> edge; // the centre lies on an edge of something drawn: not compared
    Canvas(int width, int height) : w(width), h(height), v((size_t)w * h), edge((size_t)w * h) {}

    void blend(int x, int y, double grey, double a)
    {
        double &d = v[(size_t)y * w + x];
        d = floor(d * (1 - a) + grey * 255 * a + 0.5);
    }
    // Calls f(x, y, cx, cy) for each pixel whose centre is inside x0..x1, y0..y1 (window pixels,
    // y down); centres within a hair of an edge are marked instead.
    template <class F> void cover(double x0, double y0, double x1, double y1, F f)
    {
        const double hair = 0.02;
        for (int y = std::max(0, (int)floor(y0 - 1)); y < std::min(h, (int)ceil(y1 + 1)); y++)
            for (int x = std::max(0, (int)floor(x0 - 1)); x < std::min(w, (int)ceil(x1 + 1)); x++) {
                double cx = x + 0.5, cy = y + 0.5;
                if (cx < x0 - hair || cx > x1 + hair || cy < y0 - hair || cy > y1 + hair) continue;
                if (fabs(cx - x0) < hair || fabs(cx - x1) < hair || fabs(cy - y0) < hair ||
                    fabs(cy - y1) < hair) {
                    edge[(size_t)y * w + x] = 1;
                    continue;
                }
                f(x, y, cx, cy);
            }
    }
    void rect(double x0, double y0, double x1, double y1, double grey, double a)
    {
        cover(x0, y0, x1, y1, [&](int x, int y, double, double) { blend(x, y, grey, a); });
    }
    // The box of the widgets: inside x0..x1, y0..y1 (pixels), the border `f` pixels wide drawn
    // twice over.
    void box(double x0, double y0, double x1, double y1, double f, double grey, double a)
    {
        rect(x0 - f, y0 - f, x1 + f, y0, grey, a);
        rect(x0 - f, y1, x1 + f, y1 + f, grey, a);
        rect(x0 - f, y0, x0, y1, grey, a);
        rect(x1, y0, x1 + f, y1, grey, a);
        rect(x0 - f, y0 - f, x1 + f, y1 + f, grey, a);
    }
    // One line of text with its pen at x (pixels), its line from `top` to top + unit.
    void text(const FontPicture &pic, double x, double top, double unit, const char *s, double grey,
              double a)
    {
        double pen = 0;
        for (const unsigned char *c = (const unsigned char *)s; *c; c++) {
            double adv = pic.advance(*c);
            const FontPicture::Cell &k = pic.cells[*c];
            if (*c != ' ' && k.x1 > k.x0) {
                double qx0 = x + pen * unit, qx1 = x + (pen + adv) * unit;
                int level = pic.level_for((k.y1 - k.y0) / unit);
                cover(qx0, top, qx1, top + unit, [&](int px, int py, double cx, double cy) {
                    double s_ = (k.x0 + (cx - qx0) / (qx1 - qx0) * (k.x1 - k.x0)) / pic.W;
                    double t_ = (k.y0 + (cy - top) / unit * (k.y1 - k.y0)) / pic.H;
                    double cov = pic.sample(level, s_, t_);
                    if (cov > 0) blend(px, py, grey, a * cov);
                });
            }
            pen += adv;
        }
    }
    // text_draw_shadow: the text in black at half alpha a sixteenth of a line right and down,
    // then the text.
    void shadow_text(const FontPicture &pic, double x, double top, double unit, const char *s,
                     double grey, double a)
    {
        text(pic, x + unit / 16, top + unit / 16, unit, s, 0, a / 2);
        text(pic, x, top, unit, s, grey, a);
    }
};

// Pixels that differ by more than `tol` in a channel, over x0..x1 - 1, y0..y1 - 1.
struct Diff {
    int bad = 0, compared = 0, worst = 0, wx = -1, wy = -1, got = 0;
    double want = 0;
};
std::string describe(const Diff &d)
{
    return std::to_string(d.bad) + " of " + std::to_string(d.compared) + " pixels off, worst " +
           std::to_string(d.worst) + " at (" + std::to_string(d.wx) + ", " + std::to_string(d.wy) +
           "): " + std::to_string(d.got) + " for " + std::to_string(d.want);
}

Diff compare(const Canvas &c, const std::vector<unsigned char> &px, int x0, int y0, int x1, int y1,
             int tol)
{
    Diff d;
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(c.w, x1);
    y1 = std::min(c.h, y1);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            if (c.edge[(size_t)y * c.w + x]) continue;
            const unsigned char *p = &px[((size_t)(c.h - 1 - y) * c.w + x) * 4];
            double want = c.v[(size_t)y * c.w + x];
            int err = 0;
            for (int k = 0; k < 3; k++)
                err = std::max(err, (int)fabs(p[k] - want));
            d.compared++;
            if (err > tol) d.bad++;
            if (err > d.worst) {
                d.worst = err;
                d.wx = x;
                d.wy = y;
                d.got = p[0];
                d.want = want;
            }
        }
    return d;
}

// Columns of a band of rows where the picture differs from `ground` by more than `step`
// towards `ink` (brighter when ink > ground): first and last, -1 when none. The picture is a
// read-back (RGBA, rows bottom-up) or the processor's (grey, rows top-down).
double grey_at(const std::vector<unsigned char> &px, int w, int h, int x, int y)
{
    return px[((size_t)(h - 1 - y) * w + x) * 4];
}
double grey_at(const std::vector<double> &v, int w, int, int x, int y)
{
    return v[(size_t)y * w + x];
}
template <class Picture>
void ink_span(const Picture &px, int w, int h, int x0, int x1, int y0, int y1, double ground,
              double ink, int step, int *first, int *last)
{
    *first = *last = -1;
    for (int x = std::max(0, x0); x < std::min(w, x1); x++)
        for (int y = std::max(0, y0); y < std::min(h, y1); y++) {
            double p = grey_at(px, w, h, x, y);
            if ((ink > ground && p > ground + step) || (ink < ground && p < ground - step)) {
                if (*first < 0) *first = x;
                *last = x;
                break;
            }
        }
}

// Colour pairs of the widgets (text grey and alpha, box grey and alpha).
struct Pair {
    double text, text_a, box, box_a;
};
const Pair ITEM = {0.9, 0.8, 0.5, 0.25};
const Pair ITEM_HIGHLIGHTED = {0.0, 1.0, 0.9, 0.8};

const char *const MAIN_LABELS[9] = {
    "New Race",   "Playback Race",        "Points Series",      "Time Trial", "Multiplayer",
    "Bike Setup", "Graphics/Sound Setup", "Customize Controls", "Quit"};
const char NOTICE_1[] = "Although this software depicts real objects and places, it is not";
const char NOTICE_2[] = "endorsed by or affiliated with any of the subjects depicted.";
const char STAMP[] = "2012-11-15 snapshot";

// Pixel tolerance of a grey level against the processor's picture: the frame buffer rounds
// every blend and the sampler weighs texels in fixed point.
const int TOL = 4;

class MenuMainPixels : public vltest::MenuPixelTest
{
  protected:
    double saved_now = 0;
    void SetUp() override
    {
        MenuPixelTest::SetUp();
        if (IsSkipped()) return;
        saved_now = g_now;
        if (!font_picture().W) GTEST_SKIP() << "no @font.png";
    }
    void TearDown() override
    {
        g_now = saved_now;
        g_console_scroll = 0;
        g_menu_row = 0;
        MenuPixelTest::TearDown();
    }

    // Backdrop and version stamp, as every page but the console starts.
    void backdrop(Canvas &c)
    {
        c.rect(0, 0, w, h, 0.2, 0.5);
        double unit = h / 32.0;
        double x = w - font_picture().width(STAMP) * unit;
        c.shadow_text(font_picture(), x, h - unit, unit, STAMP, 0.75, 1);
    }
    // The box of main button i, inside and text origin in pixels.
    struct Button {
        double x0, y0, x1, y1, unit;
    };
    Button main_button(int i)
    {
        Area a = screen_area(w, h, 32);
        double top = a.top + (4.5 + 1.375 * i - 1) * a.unit;
        double width = std::max(15.0, font_picture().width(MAIN_LABELS[i]));
        return {a.left, top, a.left + width * a.unit, top + a.unit, a.unit};
    }
    Canvas main_page(int highlighted, double notice_alpha)
    {
        Canvas c(w, h);
        backdrop(c);
        for (int i = 0; i < 9; i++) {
            const Pair &p = i == highlighted ? ITEM_HIGHLIGHTED : ITEM;
            Button b = main_button(i);
            c.box(b.x0, b.y0, b.x1, b.y1, 0.125 * b.unit, p.box, p.box_a);
            c.text(font_picture(), b.x0, b.y0, b.unit, MAIN_LABELS[i], p.text, p.text_a);
        }
        if (notice_alpha > 0) {
            double unit = h / 40.0;
            const char *lines[2] = {NOTICE_1, NOTICE_2};
            for (int k = 0; k < 2; k++) {
                double x = (w - font_picture().width(lines[k]) * unit) / 2;
                c.shadow_text(font_picture(), x, (37 + k) * unit, unit, lines[k], 1, notice_alpha);
            }
        }
        return c;
    }
};

// Page 0: the nine buttons where the layout rule puts them, the highlighted one in its pair
// and the rest in the item pair, each label inside its box, as wide as text_width says.
TEST_F(MenuMainPixels, MainMenuButtonsAndLabels)
{
    const MenuPage &page = g_menu_pages[PAGE_MAIN];
    ASSERT_TRUE(page.paint && page.rows);
    g_now = 20; // the notice is gone
    for (const Size &sz : SIZES) {
        use_size(sz.w, sz.h);
        GlFrame frame(w, h);
        ASSERT_TRUE(frame.complete());
        for (int highlighted : {0, 4, 8}) {
            SCOPED_TRACE(size_name(sz) + " highlighted " + std::to_string(highlighted));
            std::vector<unsigned char> px = draw(PAGE_MAIN, highlighted);
            if (highlighted == 0) vltest::save_screenshot("menu_main_" + size_name(sz), px, w, h);
            Canvas want = main_page(highlighted, 0);
            Diff all = compare(want, px, 0, 0, w, h, TOL);
            EXPECT_EQ(all.bad, 0) << "whole page: " << describe(all);
            Area a = screen_area(w, h, 32);
            for (int i = 0; i < 9; i++) {
                SCOPED_TRACE(MAIN_LABELS[i]);
                Button b = main_button(i);
                double f = 0.125 * b.unit;
                Diff d = compare(want, px, (int)(b.x0 - f) - 2, (int)(b.y0 - f) - 1,
                                 (int)(b.x1 + f) + 3, (int)(b.y1 + f) + 2, TOL);
                EXPECT_EQ(d.bad, 0) << describe(d);

                // The stored rectangle is the row's box without its border, truncated.
                const UiRect &r = *page.rows[i];
                double pos_x = a.left / a.unit, pos_y = -(4.5 + 1.375 * i) - a.top / a.unit;
                EXPECT_NEAR(r.x0, (int)(pos_x * a.unit), 1);
                EXPECT_NEAR(r.x1, (int)((pos_x + 15) * a.unit), 1);
                EXPECT_NEAR(r.y0, (int)((pos_y + 1) * -a.unit), 1);
                EXPECT_NEAR(r.y1, (int)(pos_y * -a.unit), 1);

                // The label's ink lies within text_width of the box's inner left edge and
                // spans, to a pixel, what the font picture's cells put there.
                const Pair &p = i == highlighted ? ITEM_HIGHLIGHTED : ITEM;
                double inside = 0.1 * 255 * (1 - p.box_a) + p.box * 255 * p.box_a;
                int first, last, want_first, want_last;
                ink_span(px, w, h, (int)b.x0, (int)b.x1 + 1, (int)b.y0, (int)b.y1, inside,
                         p.text * 255, 40, &first, &last);
                ink_span(want.v, w, h, (int)b.x0, (int)b.x1 + 1, (int)b.y0, (int)b.y1, inside,
                         p.text * 255, 40, &want_first, &want_last);
                ASSERT_GE(first, 0) << "no ink";
                EXPECT_GE(first + 0.5, b.x0);
                EXPECT_LE(last + 0.5, b.x0 + text_width(MAIN_LABELS[i]) * b.unit);
                EXPECT_NEAR(first, want_first, 1);
                EXPECT_NEAR(last, want_last, 1);
            }
        }
    }
}

// One label composited from the font picture's cells at its place: glyph for glyph the same.
TEST_F(MenuMainPixels, LabelGlyphsMatchTheFontPicture)
{
    const FontPicture &pic = font_picture();
    const int row = 6; // "Graphics/Sound Setup", highlighted: black on the light box
    const char *label = MAIN_LABELS[row];
    // The font's advances are its cells' widths over their heights (a space as wide as "-").
    EXPECT_NEAR(text_width(label), pic.width(label), 1e-4);
    g_now = 20;
    for (const Size &sz : SIZES) {
        SCOPED_TRACE(size_name(sz));
        use_size(sz.w, sz.h);
        GlFrame frame(w, h);
        ASSERT_TRUE(frame.complete());
        std::vector<unsigned char> px = draw(PAGE_MAIN, row);
        Canvas want = main_page(row, 0);
        Button b = main_button(row);
        double pen = 0;
        int glyphs = 0;
        for (const char *c = label; *c; c++) {
            double adv = pic.advance((unsigned char)*c);
            int x0 = (int)ceil(b.x0 + pen * b.unit - 0.5),
                x1 = (int)ceil(b.x0 + (pen + adv) * b.unit - 0.5);
            pen += adv;
            if (*c == ' ') continue;
            Diff d = compare(want, px, x0, (int)b.y0, x1, (int)ceil(b.y1), TOL);
            EXPECT_EQ(d.bad, 0) << "glyph '" << *c << "': " << describe(d);
            // the glyph has ink of its own where the picture says so
            int first, last;
            ink_span(px, w, h, x0, x1, (int)b.y0, (int)b.y1, 0.74 * 255, 0, 60, &first, &last);
            EXPECT_GE(first, 0) << "glyph '" << *c << "' drew nothing";
            glyphs++;
        }
        EXPECT_EQ(glyphs, 19);
    }
}

// The notice under the main menu: opaque, then fading out during the tenth second of the run.
TEST_F(MenuMainPixels, NoticeFadesInTheTenthSecond)
{
    struct Case {
        double now, alpha;
    } cases[] = {{5, 1}, {9, 1}, {9.5, 0.5}, {9.75, 0.25}, {10, 0}, {60, 0}};
    for (const Size &sz : SIZES) {
        use_size(sz.w, sz.h);
        GlFrame frame(w, h);
        ASSERT_TRUE(frame.complete());
        double unit = h / 40.0;
        int top = (int)(37 * unit) - 1, bottom = (int)(39 * unit + unit / 16) + 2;
        for (const Case &c : cases) {
            SCOPED_TRACE(size_name(sz) + " g_now " + std::to_string(c.now));
            g_now = c.now;
            std::vector<unsigned char> px = draw(PAGE_MAIN, 0);
            Canvas want = main_page(0, c.alpha);
            Diff d = compare(want, px, 0, top, w, bottom, TOL);
            EXPECT_EQ(d.bad, 0) << describe(d);
            // the brightest pixel of the notice's first line (no stamp on it)
            int peak = 0;
            for (int y = top; y < (int)(38 * unit); y++)
                for (int x = 0; x < w; x++)
                    peak = std::max(peak, (int)at(px, x, y)[0]);
            double wpeak = 0;
            for (int y = top; y < (int)(38 * unit); y++)
                for (int x = 0; x < w; x++)
                    wpeak = std::max(wpeak, want.v[(size_t)y * w + x]);
            EXPECT_NEAR(peak, wpeak, TOL);
            if (c.alpha == 0) {
                EXPECT_NEAR(peak, 26, 1); // the backdrop only
            }
            if (c.now == 5) vltest::save_screenshot("menu_notice_" + size_name(sz), px, w, h);
        }
    }
}

// The console: three messages on its last three lines, and scrolled, the row of carets.
TEST_F(MenuMainPixels, ConsoleLastLinesAndCaretRow)
{
    const char *messages[3] = {"first line of the log", "Second: 12.5 s",
                               "the newest message, a longer one than the others"};
    struct Case {
        int scroll;
        const char *lines[50]; // expected text of each console line, null = empty
    };
    Case cases[2] = {};
    cases[0].scroll = 0;
    cases[0].lines[47] = messages[0];
    cases[0].lines[48] = messages[1];
    cases[0].lines[49] = messages[2];
    cases[1].scroll = 1;
    cases[1].lines[48] = messages[0];
    cases[1].lines[49] = messages[1]; // covered by the carets
    const char CARETS[] = "^    ^    ^    ^    ^";
    for (const Size &sz : SIZES) {
        use_size(sz.w, sz.h);
        GlFrame frame(w, h);
        ASSERT_TRUE(frame.complete());
        for (const Case &c : cases) {
            SCOPED_TRACE(size_name(sz) + " scroll " + std::to_string(c.scroll));
            msg_ring_clear();
            for (const char *m : messages)
                msg_print("%s", m);
            g_console_scroll = c.scroll;
            std::vector<unsigned char> px = draw(PAGE_CONSOLE, 0);
            if (c.scroll)
                vltest::save_screenshot("menu_console_scrolled_" + size_name(sz), px, w, h);
            else
                vltest::save_screenshot("menu_console_" + size_name(sz), px, w, h);
            Area a = screen_area(w, h, 53);
            Canvas want(w, h);
            want.rect(0, 0, w, h, 0, 0.75);
            double x = a.left + 0.67 * a.unit;
            for (int i = 0; i < 50; i++) {
                double top = a.top + i * a.unit;
                if (i == 49 && c.scroll > 0) {
                    double cx = x + (70.666664 - font_picture().width(CARETS)) / 2 * a.unit;
                    want.shadow_text(font_picture(), cx, top, a.unit, CARETS, 0.75, 1);
                } else if (c.lines[i]) {
                    want.shadow_text(font_picture(), x, top, a.unit, c.lines[i], 0.75, 1);
                }
            }
            // everything above the input field's box
            Diff d = compare(want, px, 0, 0, w, (int)(a.top + 50.2 * a.unit), TOL);
            EXPECT_EQ(d.bad, 0) << describe(d);
            // and the lines above the messages are empty
            int first, last;
            ink_span(px, w, h, 0, w, 0, (int)(a.top + (c.scroll ? 48 : 47) * a.unit), 0, 255, 8,
                     &first, &last);
            EXPECT_EQ(first, -1) << "ink above the messages";
            // a line of ink for each message, as wide as its text
            for (int i = 47; i < 50; i++) {
                const char *text = i == 49 && c.scroll ? CARETS : c.lines[i];
                if (!text) continue;
                int row0 = (int)ceil(a.top + i * a.unit), row1 = (int)(a.top + (i + 1) * a.unit);
                ink_span(px, w, h, 0, w, row0, row1, 0, 255, 100, &first, &last);
                ASSERT_GE(first, 0) << "line " << i << " is empty";
                double span = text_width(text) * a.unit;
                EXPECT_LE(last - first + 1, span + 1) << "line " << i;
                EXPECT_GE(last - first + 1, span - a.unit * 0.5) << "line " << i;
            }
        }
    }
    msg_ring_clear();
}

// The quit page: the name, the two lines of the notice and the prompt centred in the window.
TEST_F(MenuMainPixels, QuitTextsCentred)
{
    const char NAME[] = "Velloran", PROMPT[] = "Press any key to exit or ESC to keep playing";
    for (const Size &sz : SIZES) {
        SCOPED_TRACE(size_name(sz));
        use_size(sz.w, sz.h);
        GlFrame frame(w, h);
        ASSERT_TRUE(frame.complete());
        std::vector<unsigned char> px = draw(PAGE_QUIT);
        vltest::save_screenshot("menu_quit_" + size_name(sz), px, w, h);
        Area a = screen_area(w, h, 25);
        double centre = a.left + 16.666666 * a.unit;
        EXPECT_NEAR(centre, w / 2.0, 0.01);
        double tops[4] = {9, 10.5, 11.5, 13};
        Canvas want(w, h);
        backdrop(want);
        for (int k : {0, 3}) {
            const char *text = k ? PROMPT : NAME;
            double x = centre - font_picture().width(text) / 2 * a.unit;
            want.shadow_text(font_picture(), x, a.top + tops[k] * a.unit, a.unit, text, 1, 1);
        }
        for (int k : {0, 3}) {
            int y0 = (int)(a.top + tops[k] * a.unit) - 1;
            Diff d = compare(want, px, 0, y0, w, (int)(y0 + a.unit * 1.1) + 2, TOL);
            EXPECT_EQ(d.bad, 0) << (k ? PROMPT : NAME) << ": " << describe(d);
        }
        // the maker's two lines: bright ink centred, in their own rows
        for (int k : {1, 2}) {
            int y0 = (int)ceil(a.top + tops[k] * a.unit),
                y1 = (int)(a.top + (tops[k] + 1) * a.unit);
            int first, last;
            ink_span(px, w, h, 0, w, y0, y1, 26, 255, 100, &first, &last);
            ASSERT_GE(first, 0) << "line " << k << " is empty";
            EXPECT_NEAR((first + last + 1) / 2.0, centre, 2.0) << "line " << k;
        }
        // nothing bright outside the four lines
        int first, last;
        ink_span(px, w, h, 0, w, 0, (int)(a.top + 9 * a.unit) - 1, 26, 255, 8, &first, &last);
        EXPECT_EQ(first, -1);
        ink_span(px, w, h, 0, w, (int)(a.top + 14.2 * a.unit), h - (int)(h / 32.0) - 2, 26, 255, 8,
                 &first, &last);
        EXPECT_EQ(first, -1);
    }
}

} // namespace
