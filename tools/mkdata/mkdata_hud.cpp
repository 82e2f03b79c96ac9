// mkdata_hud.cpp -- HUD pictures (tachometer, shifter atlas, pitboard), the title and lens flares
//
// Everything is drawn with the generator's own 5 x 7 glyphs and plain arithmetic (sines from a
// series of our own), so the pictures come out the same on every machine. The tachometer's
// marks follow the HUD needle: 0 rpm 135 degrees left of straight up, 8000 up, 16000 135
// degrees right. The pitboard's light panel sits where the HUD prints its black texts.
#include "tools/mkdata/mkdata_local.h"

#include <math.h>
#include <stdio.h>

static const double PI = 3.14159265358979323846;

// ---- small helpers ----

static uint8_t to_byte(double v)
{
    return v <= 0 ? 0 : v >= 255 ? 255 : (uint8_t)(v + 0.5);
}

static double clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Sine by range reduction and a Taylor series: the same bits everywhere.
static double mk_sin(double x)
{
    while (x > PI)
        x -= 2 * PI;
    while (x < -PI)
        x += 2 * PI;
    double term = x, sum = x;
    for (int n = 1; n < 12; n++) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

static double mk_cos(double x)
{
    return mk_sin(x + PI / 2);
}

static uint8_t *px(Picture *p, int x, int y)
{
    return &p->pixels[((size_t)y * p->width + x) * p->depth];
}

// Blends colour c with coverage a (0..1) over the pixel; an RGBA picture also gains alpha.
static void blend(Picture *p, int x, int y, const double c[3], double a)
{
    if (x < 0 || y < 0 || x >= p->width || y >= p->height || !(a > 0)) return;
    uint8_t *q = px(p, x, y);
    a = clamp01(a);
    if (p->depth == 4) {
        double da = q[3] / 255.0, oa = a + da * (1 - a);
        for (int k = 0; k < 3; k++)
            q[k] = to_byte(oa > 0 ? (c[k] * a + q[k] * da * (1 - a)) / oa : 0);
        q[3] = to_byte(oa * 255);
    } else {
        for (int k = 0; k < 3; k++)
            q[k] = to_byte(c[k] * a + q[k] * (1 - a));
    }
}

// ---- glyphs: 5 x 7, rows top first ----

struct Glyph {
    char c;
    const char *rows[7];
};

static const Glyph GLYPHS[] = {
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
};

static const Glyph *glyph(char c)
{
    for (const Glyph &g : GLYPHS)
        if (g.c == c) return &g;
    return nullptr;
}

// 1 when the glyph covers the point (u, v) of its 5 x 7 cell (u, v in cells, v down).
static int glyph_covers(const Glyph *g, double u, double v)
{
    if (u < 0 || v < 0 || u >= 5 || v >= 7) return 0;
    return g->rows[(int)v][(int)u] == '#';
}

// Text with its top-left corner at (x0, y0), cells of `cell` pixels, 4 x 4 supersampled.
static void draw_text(Picture *p, const char *text, double x0, double y0, double cell,
                      const double colour[3])
{
    int n = 0;
    for (const char *t = text; *t; t++)
        n++;
    double w = (n * 6 - 1) * cell, h = 7 * cell;
    for (int y = (int)y0 - 1; y <= (int)(y0 + h) + 1; y++)
        for (int x = (int)x0 - 1; x <= (int)(x0 + w) + 1; x++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) {
                    double u = (x + (sx + 0.5) / 4 - x0) / cell,
                           v = (y + (sy + 0.5) / 4 - y0) / cell;
                    int k = (int)floor(u / 6);
                    if (k < 0 || k >= n) continue;
                    const Glyph *g = glyph(text[k]);
                    if (g && glyph_covers(g, u - 6 * k, v)) hits++;
                }
            blend(p, x, y, colour, hits / 16.0);
        }
}

static void draw_text_centred(Picture *p, const char *text, double cx, double cy, double cell,
                              const double colour[3])
{
    int n = 0;
    for (const char *t = text; *t; t++)
        n++;
    draw_text(p, text, cx - (n * 6 - 1) * cell / 2, cy - 3.5 * cell, cell, colour);
}

// ---- the tachometer ----

enum { TACH_SIZE = 256 };

// Direction of an rpm on the dial, (x right, y up): angle clockwise from straight up.
static void rpm_direction(double rpm, double *dx, double *dy)
{
    double a = (rpm * 0.000046875 - 0.375) * 2 * PI;
    *dx = mk_sin(a);
    *dy = mk_cos(a);
}

static Picture picture_tach(void)
{
    Picture p = picture_new(TACH_SIZE, TACH_SIZE, 4);
    const double half = TACH_SIZE / 2.0;
    static const double RIM[3] = {200, 204, 210}, FACE_IN[3] = {18, 20, 24},
                        FACE_OUT[3] = {42, 46, 54}, TICK[3] = {240, 240, 236},
                        RED[3] = {220, 36, 30}, NUM[3] = {236, 236, 230};
    for (int y = 0; y < TACH_SIZE; y++)
        for (int x = 0; x < TACH_SIZE; x++) {
            double cover = 0, r_sum = 0;
            for (int s = 0; s < 16; s++) {
                double u = (x + (s % 4 + 0.5) / 4 - half) / half,
                       v = (half - y - (s / 4 + 0.5) / 4) / half;
                double r = sqrt(u * u + v * v);
                if (r <= 0.985) cover += 1.0 / 16, r_sum += r / 16;
            }
            if (cover <= 0) continue;
            double r = r_sum / cover;
            double face[3];
            for (int k = 0; k < 3; k++)
                face[k] = FACE_IN[k] + (FACE_OUT[k] - FACE_IN[k]) * r;
            const double *c = r > 0.93 ? RIM : face;
            uint8_t *q = px(&p, x, y);
            for (int k = 0; k < 3; k++)
                q[k] = to_byte(c[k]);
            q[3] = to_byte(cover * 255 * (r > 0.93 ? 1 : 0.88));
        }
    // the red zone 13000 .. 16000 rpm, a band inside the rim
    double ax, ay, bx, by;
    rpm_direction(13000, &ax, &ay);
    rpm_direction(16000, &bx, &by);
    for (int y = 0; y < TACH_SIZE; y++)
        for (int x = 0; x < TACH_SIZE; x++) {
            int hits = 0;
            for (int s = 0; s < 16; s++) {
                double u = (x + (s % 4 + 0.5) / 4 - half) / half,
                       v = (half - y - (s / 4 + 0.5) / 4) / half;
                double r = sqrt(u * u + v * v);
                // clockwise from a and not yet past b
                if (r > 0.8 && r < 0.92 && ax * v - ay * u <= 0 && u * by - v * bx <= 0) hits++;
            }
            blend(&p, x, y, RED, hits / 16.0 * 0.9);
        }
    // marks every 500 rpm (long ones every 1000) and the numbers 0 .. 16 (thousands)
    for (int k = 0; k <= 32; k++) {
        double dx, dy;
        rpm_direction(k * 500.0, &dx, &dy);
        double r0 = k % 2 ? 0.84 : 0.76, width = k % 2 ? 0.010 : 0.018;
        int cx = (int)(half + dx * half * 0.85), cy = (int)(half - dy * half * 0.85);
        for (int y = cy - 24; y <= cy + 24; y++)
            for (int x = cx - 24; x <= cx + 24; x++) {
                int hits = 0;
                for (int s = 0; s < 16; s++) {
                    double u = (x + (s % 4 + 0.5) / 4 - half) / half,
                           v = (half - y - (s / 4 + 0.5) / 4) / half;
                    double along = u * dx + v * dy, across = fabs(u * dy - v * dx);
                    if (along > r0 && along < 0.92 && across < width) hits++;
                }
                blend(&p, x, y, TICK, hits / 16.0);
            }
        if (k % 2) continue;
        char number[4];
        snprintf(number, sizeof number, "%d", k / 2);
        double nr = 0.6;
        draw_text_centred(&p, number, half + dx * half * nr, half - dy * half * nr, 2.2,
                          k >= 26 ? RED : NUM);
    }
    // the label under the hub: "RPM X1000" would crowd the gear; a short "X1000" below it
    draw_text_centred(&p, "X1000", half, half + 0.62 * half, 1.6, NUM);
    // the hub the needle turns on
    static const double HUB[3] = {70, 72, 78};
    for (int y = 0; y < TACH_SIZE; y++)
        for (int x = 0; x < TACH_SIZE; x++) {
            double u = (x + 0.5 - half) / half, v = (half - y - 0.5) / half;
            double r = sqrt(u * u + v * v);
            if (r < 0.05) blend(&p, x, y, HUB, 1);
        }
    return p;
}

// ---- the shifter atlas: gear index k in cell (k mod 3, k div 3) as "1" .. "6" ----

// A power-of-two picture (the texture cache warns about any other size) cut into thirds, so
// the cells are 85 1/3 pixels wide and each plate is centred on its cell's true middle.
enum { SHIFTER_SIZE = 256 };

static Picture picture_shifter(void)
{
    Picture p = picture_new(SHIFTER_SIZE, SHIFTER_SIZE, 4);
    static const double DIGIT[3] = {255, 214, 64}, BACK[3] = {10, 10, 12};
    const double cell = SHIFTER_SIZE / 3.0;
    for (int k = 0; k < 6; k++) {
        double cx = (k % 3 + 0.5) * cell, cy = (k / 3 + 0.5) * cell;
        // a dark rounded plate so the digit reads over the dial
        for (int y = (int)(cy - cell / 2); y < (int)(cy + cell / 2) && y < SHIFTER_SIZE; y++)
            for (int x = (int)(cx - cell / 2); x < (int)(cx + cell / 2) && x < SHIFTER_SIZE;
                 x++) {
                double u = (x + 0.5 - cx) / cell * 2, v = (y + 0.5 - cy) / cell * 2;
                double r = sqrt(u * u + v * v);
                if (r < 0.82) blend(&p, x, y, BACK, clamp01((0.82 - r) * 20) * 0.85);
            }
        char digit[2] = {(char)('1' + k), 0};
        draw_text_centred(&p, digit, cx, cy, 6 * cell / 64, DIGIT);
    }
    return p;
}

// ---- the pitboard: a black frame, a light panel where the black texts go ----

enum { PITBOARD_SIZE = 256 };

static Picture picture_pitboard(void)
{
    Picture p = picture_new(PITBOARD_SIZE, PITBOARD_SIZE, 4);
    // board rows 50 .. 222 (the HUD shows rows 48 .. 224), the panel inside the frame
    static const double FRAME[3] = {28, 30, 34}, PANEL[3] = {244, 240, 226},
                        STRIPE[3] = {232, 110, 24}, HANDLE[3] = {90, 92, 98};
    for (int y = 0; y < PITBOARD_SIZE; y++)
        for (int x = 0; x < PITBOARD_SIZE; x++) {
            double fx = x + 0.5, fy = y + 0.5;
            // rounded rectangle distance
            double dx = fabs(fx - 128) - 118, dy = fabs(fy - 136) - 82;
            double out = sqrt((dx > 0 ? dx * dx : 0) + (dy > 0 ? dy * dy : 0));
            if ((dx > 0 || dy > 0) && out > 6) continue;
            double edge = clamp01(6.5 - out);
            if (dx <= 0 && dy <= 0) edge = 1;
            blend(&p, x, y, FRAME, edge);
            int inside = x >= 18 && x < 238 && y >= 62 && y < 210;
            if (inside) blend(&p, x, y, x < 40 ? STRIPE : PANEL, 1);
            // a faint ruling behind each text line
            if (inside && x >= 44 && ((y - 62) % 22) == 21) {
                static const double RULE[3] = {214, 208, 190};
                blend(&p, x, y, RULE, 1);
            }
        }
    // the handle the crew holds it by
    for (int y = 222; y < 250; y++)
        for (int x = 120; x < 136; x++)
            blend(&p, x, y, HANDLE, y < 246 ? 1 : 0.5);
    return p;
}

// ---- the title picture (PPM, 512 x 512) ----

enum { TITLE_SIZE = 512 };

static Picture picture_title(void)
{
    Picture p = picture_new(TITLE_SIZE, TITLE_SIZE, 3);
    for (int y = 0; y < TITLE_SIZE; y++)
        for (int x = 0; x < TITLE_SIZE; x++) {
            double v = y / (double)TITLE_SIZE, u = x / (double)TITLE_SIZE;
            // evening sky above, a ridge of dirt hills below
            double sky[3] = {250 - 120 * v, 170 - 90 * v, 90 + 40 * v};
            double hill = 0.62 + 0.05 * mk_sin(u * 9.0 + 0.4) + 0.03 * mk_sin(u * 23.0 + 1.3);
            double near = 0.80 + 0.04 * mk_sin(u * 5.0 + 2.1) + 0.015 * mk_sin(u * 31.0);
            double *c = sky, far_c[3] = {92, 60, 48}, near_c[3] = {142, 96, 60};
            if (v > hill) c = far_c;
            if (v > near) {
                double n = mk_noise(u * 60, v * 60, 0x7171u);
                for (int k = 0; k < 3; k++)
                    near_c[k] *= 0.85 + 0.3 * n;
                c = near_c;
            }
            // the low sun over the ridge
            double sx = u - 0.68, sy = v - 0.52, sr = sqrt(sx * sx + sy * sy);
            uint8_t *q = px(&p, x, y);
            for (int k = 0; k < 3; k++) {
                double val = c[k];
                if (v <= hill && sr < 0.2) val += (255 - val) * clamp01((0.2 - sr) / 0.2) * 0.8;
                if (v <= hill && sr < 0.07) val = 255 - (k == 2 ? 30 : 0);
                q[k] = to_byte(val);
            }
        }
    // the jump's lip: a ramp with a rider's silhouette in the air above it
    static const double INK[3] = {24, 18, 16};
    for (int y = 0; y < TITLE_SIZE; y++)
        for (int x = 0; x < TITLE_SIZE; x++) {
            double u = x / (double)TITLE_SIZE, v = y / (double)TITLE_SIZE;
            if (u > 0.08 && u < 0.4 && v > 0.86 - (u - 0.08) * 0.45 && v < 0.9)
                blend(&p, x, y, INK, 1);
            // wheels
            double w1x = u - 0.50, w1y = v - 0.60, w2x = u - 0.64, w2y = v - 0.57;
            double r1 = sqrt(w1x * w1x + w1y * w1y), r2 = sqrt(w2x * w2x + w2y * w2y);
            if ((r1 < 0.045 && r1 > 0.030) || (r2 < 0.045 && r2 > 0.030)) blend(&p, x, y, INK, 1);
            // frame, seat and rider as a few thick strokes
            struct Stroke {
                double x0, y0, x1, y1, w;
            };
            static const Stroke STROKES[] = {
                {0.50, 0.60, 0.57, 0.55, 0.010}, {0.57, 0.55, 0.64, 0.57, 0.010},
                {0.55, 0.54, 0.62, 0.52, 0.012}, {0.62, 0.52, 0.64, 0.57, 0.008},
                {0.56, 0.53, 0.57, 0.47, 0.016}, {0.57, 0.47, 0.61, 0.50, 0.008},
                {0.57, 0.44, 0.57, 0.44, 0.022}, {0.56, 0.53, 0.59, 0.56, 0.010},
            };
            for (const Stroke &s : STROKES) {
                double ex = s.x1 - s.x0, ey = s.y1 - s.y0, l2 = ex * ex + ey * ey;
                double t = l2 > 0 ? ((u - s.x0) * ex + (v - s.y0) * ey) / l2 : 0;
                t = clamp01(t);
                double qx = u - (s.x0 + t * ex), qy = v - (s.y0 + t * ey);
                if (qx * qx + qy * qy < s.w * s.w) blend(&p, x, y, INK, 1);
            }
        }
    static const double SHADOW[3] = {40, 20, 10}, LETTER[3] = {255, 246, 230};
    draw_text_centred(&p, "VELLORAN", 259, 133, 10, SHADOW);
    draw_text_centred(&p, "VELLORAN", 256, 130, 10, LETTER);
    return p;
}

// ---- lens-flare elements (64 x 64, white, shaped by alpha) ----

enum { FLARE_SIZE = 64 };

static Picture picture_flare(int kind)
{
    Picture p = picture_new(FLARE_SIZE, FLARE_SIZE, 4);
    for (int y = 0; y < FLARE_SIZE; y++)
        for (int x = 0; x < FLARE_SIZE; x++) {
            double u = (x + 0.5) / FLARE_SIZE * 2 - 1, v = (y + 0.5) / FLARE_SIZE * 2 - 1;
            double r = sqrt(u * u + v * v), a;
            if (kind == 0) { // glow: bright core, long soft falloff
                double f = clamp01(1 - r);
                a = f * f * f * 0.8 + (r < 0.12 ? (0.12 - r) / 0.12 * 0.2 : 0);
            } else if (kind == 1) { // ring: a thin soft annulus
                double d = fabs(r - 0.78) / 0.08;
                a = d < 1 ? (1 - d * d) * 0.9 : 0;
                a += r < 0.78 ? 0.08 * (r / 0.78) : 0;
            } else { // disc: flat with a soft edge
                a = clamp01((0.9 - r) / 0.12) * 0.7;
            }
            uint8_t *q = px(&p, x, y);
            q[0] = q[1] = q[2] = 255;
            q[3] = to_byte(a * 255);
        }
    return p;
}

std::vector<ArchiveFile> hud_pictures_build(void)
{
    std::vector<ArchiveFile> m;
    m.push_back({"tach.png", picture_png_bytes(picture_tach())});
    m.push_back({"shifter.png", picture_png_bytes(picture_shifter())});
    m.push_back({"pitboard.png", picture_png_bytes(picture_pitboard())});
    m.push_back({"title.ppm", picture_pnm_bytes(picture_title())});
    m.push_back({"flares/glow.png", picture_png_bytes(picture_flare(0))});
    m.push_back({"flares/ring.png", picture_png_bytes(picture_flare(1))});
    m.push_back({"flares/disc.png", picture_png_bytes(picture_flare(2))});
    return m;
}

std::string hud_flare_lighting_lines(const float sun[3])
{
    // offset across, offset along the centre line (1 on the sun), colour, half size, picture
    struct Element {
        float a, b, r, g, bl, size;
        const char *name;
    };
    static const Element ELEMENTS[] = {
        {0, 1.0f, 0.9f, 0.85f, 0.7f, 0.45f, "@flares/glow.png"},
        {0, 0.55f, 0.25f, 0.3f, 0.45f, 0.16f, "@flares/ring.png"},
        {0, 0.25f, 0.3f, 0.22f, 0.12f, 0.05f, "@flares/disc.png"},
        {0, -0.2f, 0.16f, 0.3f, 0.2f, 0.09f, "@flares/disc.png"},
        {0, -0.55f, 0.35f, 0.2f, 0.35f, 0.2f, "@flares/ring.png"},
        {0, -0.95f, 0.2f, 0.25f, 0.4f, 0.13f, "@flares/disc.png"},
    };
    std::string text;
    char line[160];
    for (const Element &e : ELEMENTS) {
        snprintf(line, sizeof line, "flare_element [ %.3f %.3f ] [ %.3f %.3f %.3f ] %.3f %s\n", e.a,
                 e.b, e.r, e.g, e.bl, e.size, e.name);
        text += line;
    }
    snprintf(line, sizeof line, "flare_vector [ %.4f %.4f %.4f ]\n", sun[0], sun[1], sun[2]);
    text += line;
    return text;
}
