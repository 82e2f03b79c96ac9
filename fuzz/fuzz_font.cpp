// fuzz_font.cpp -- a font image cut into glyph cells, measured and drawn into number plates
//
// Input: byte 0 and 1 the width and height (1 .. 48 pixels), byte 2 the charset (the main
// font's 94 characters or the digits), bytes 3 .. 18 four RGBA colours, then one byte a pixel
// whose low two bits pick its colour (rows top-down). Marker pixels are then as common as the
// fuzzer likes. The picture is written as an RGBA PNG, as the game's fonts are.
#include "fuzz/fuzz_common.h"

#include "foundation/font/font.h"

#include <math.h>
#include <png.h>

enum { SIDE_MAX = 48, HEADER = 19, PLATE_W = 64, PLATE_H = 32 };

static int write_png_rgba(const std::string &path, const std::vector<uint8_t> &px, int w, int h)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        fclose(f);
        return 0;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < h; y++)
        png_write_row(png, (png_const_bytep)&px[(size_t)y * w * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

static void check_font(const Font &font, const char *charset)
{
    if (!font.pixels) return;
    for (const unsigned char *c = (const unsigned char *)charset; *c; c++) {
        const FontGlyph &g = font.glyphs[*c];
        fuzz_check(g.s0 >= 0 && g.s0 <= g.s1 && g.s1 <= 1);
        fuzz_check(g.t0 >= 0 && g.t0 < g.t1 && g.t1 <= 1);
        fuzz_check(isfinite(font.advance[*c]) && font.advance[*c] >= 0);
    }
    fuzz_check(isfinite(font.advance[(unsigned char)' ']));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HEADER) return 0;
    fuzz_root();
    int w = data[0] % SIDE_MAX + 1, h = data[1] % SIDE_MAX + 1;
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; i++) {
        uint8_t pick = HEADER + i < size ? data[HEADER + i] & 3 : 0;
        memcpy(&px[i * 4], data + 3 + 4 * pick, 4);
    }
    std::string path = fuzz_root() + "/xdg/Velloran/f.png";
    if (!write_png_rgba(path, px, w, h)) fuzz_fail("cannot write the font picture");

    char main_charset[95];
    for (int i = 0; i < 94; i++)
        main_charset[i] = (char)('!' + i);
    main_charset[94] = 0;
    const char *charset = data[2] % 2 ? "0123456789" : main_charset;
    font_build_from_image(&g_font_numbers, "@f.png", charset);
    check_font(g_font_numbers, charset);
    font_build_from_image(&g_font_numbers_condensed, "@f.png", "0123456789");
    check_font(g_font_numbers_condensed, "0123456789");

    // the cells as text measuring and the number plates use them
    memcpy(g_font.advance, g_font_numbers.advance, sizeof g_font.advance);
    fuzz_check(isfinite(text_width(charset)) && isfinite(text_width("1\t22\t333")));
    std::vector<uint8_t> plate((size_t)PLATE_W * PLATE_H * 4, 0x80);
    for (const char *text : {"7", "123", "8888888888888888"})
        font_render_number_plate(plate.data(), PLATE_W, PLATE_H, 1, 0.5f, 0, 1, text);
    fonts_free();
    return 0;
}
