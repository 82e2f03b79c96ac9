// menu_pixels.h -- menu pages drawn into a frame buffer of a chosen window size and read back
//
// Header-only. The fixture loads the fonts of the generated data (game_fonts.h), sets the
// settings to their defaults and installs the page table; a test then picks the window size
// (use_size, with a GlFrame of that size alive), draws one page through menu_draw_page under
// the game's own projection and reads the pixels back.
#pragma once

#include "tests/common/game_fonts.h"

#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "present/render.h"

#include <GL/gl.h>

#include <vector>

namespace vltest
{

class MenuPixelTest : public FontTest
{
  protected:
    int w = 1280, h = 720;
    void SetUp() override
    {
        FontTest::SetUp();
        if (IsSkipped()) return;
        config_set_defaults();
        menu_install();
    }
    void use_size(int width, int height)
    {
        w = width;
        h = height;
    }
    // The window's view as a frame sets it before the menu: a 90 degree camera over w x h.
    void projection()
    {
        g_screen_size[0] = w;
        g_screen_size[1] = h;
        render_set_projection((float)w, (float)h, 90);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Page `page` with row `row` highlighted, drawn on a cleared frame; rows bottom-up.
    std::vector<unsigned char> draw(int page, int row = 0)
    {
        projection();
        g_menu_page = page;
        g_menu_row = row;
        menu_draw_page();
        g_menu_page = -1;
        return gl_read_pixels(w, h);
    }
    // The pixel at window position (x, y), y counted from the top as the mouse is.
    const unsigned char *at(const std::vector<unsigned char> &px, int x, int y) const
    {
        return &px[((size_t)(h - 1 - y) * w + x) * 4];
    }
};

} // namespace vltest
