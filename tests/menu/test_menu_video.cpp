// test_menu_video.cpp -- "Switch To Selected Mode Now" on the game's own window: the desktop
// for "Default Fullscreen", the "xres" x "yres" settings for "Windowed", a listed mode's size

#include "platform/vokl.h"
#include "tests/common/vokl_test_window.h"
#include <gtest/gtest.h>
#include <SDL.h>

#include <utility>

#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "frontend/startup.h"

namespace
{

enum { K_ENTER = 0x101c };

class MenuVideo : public vltest::VoklWindowTest
{
  protected:
    void SetUp() override
    {
        VoklWindowTest::SetUp();
        if (IsSkipped()) return;
        config_set_defaults();
        menu_install();
        g_menu_keys[MENU_KEY_ENTER].code = K_ENTER;
        g_menu_key_block = 0;
        video_modes_build();
        g_window = vltest::vokl_test_window();
    }
    void TearDown() override
    {
        if (g_window) {
            vokl_window_set_mode(g_window, 320, 240, 0);
            size_after_pump(320, 240);
        }
        g_window = nullptr;
        g_menu_page = -1;
    }
    // Pumps until a frame of w x h comes (a loaded machine is slow to switch); the last size.
    std::pair<int, int> size_after_pump(int w, int h)
    {
        std::pair<int, int> got = {-1, -1};
        for (int i = 0; i < 600; i++) {
            vokl_pump_messages(g_window);
            VoklSurface *s = vokl_gl_begin_frame(g_window);
            if (s) {
                got = {s->width, s->height};
                vokl_gl_end_frame(g_window);
                if (got.first == w && got.second == h) break;
            }
            SDL_Delay(10);
        }
        return got;
    }
    void switch_to(int index)
    {
        g_video_mode_choice.current = index;
        g_menu_page = PAGE_GRAPHICS_SOUND;
        g_menu_row = 7;
        menu_handle_key(K_ENTER);
        EXPECT_EQ(g_video_mode_index, index);
    }
};

TEST_F(MenuVideo, ModesReadBackFromTheWindow)
{
    ASSERT_GE(g_video_modes.count, 2);
    ASSERT_GE(g_video_mode_choice.count, 2);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    switch_to(0); // "Default Fullscreen": the desktop's size
    EXPECT_EQ(size_after_pump(desktop.w, desktop.h), std::make_pair(desktop.w, desktop.h));
    g_xres = 400, g_yres = 300;
    switch_to(1); // "Windowed" at the settings' size
    EXPECT_EQ(size_after_pump(400, 300), std::make_pair(400, 300));
    if (g_video_modes.count > 2) { // the first listed mode (full screen under Xvfb: its size)
        int w = g_video_modes.sizes[2][0], h = g_video_modes.sizes[2][1];
        switch_to(2);
        EXPECT_EQ(size_after_pump(w, h), std::make_pair(w, h));
    }
}

} // namespace
