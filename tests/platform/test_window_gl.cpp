// test_window_gl.cpp -- the game window on Mesa under Xvfb: frames, sizes, modes, full screen
#include "platform/platform_local.h"
#include "platform/host/host.h"
#include "platform/vokl.h"
#include "tests/common/gl_test_context.h"
#include "tests/common/vokl_test_window.h"
#include "tests/platform/window_test_log.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using vltest::log_mark;
using vltest::TEST_WINDOW_HEIGHT;
using vltest::TEST_WINDOW_WIDTH;

namespace
{

class Window : public vltest::VoklWindowTest
{
  protected:
    void SetUp() override
    {
        vltest::window_test_log_path();
        vltest::VoklWindowTest::SetUp();
    }
    SDL_Window *sdl() { return (SDL_Window *)vokl_window_hwnd(window); }

    // Pumps until begin-frame gives a surface of w x h (up to 6 s: a loaded machine is slow to
    // switch); that surface's size otherwise. The frame is ended again.
    std::pair<int, int> frame_size_after_pump(int w, int h)
    {
        std::pair<int, int> got = {-1, -1};
        for (int i = 0; i < 600; i++) {
            vokl_pump_messages(window);
            VoklSurface *s = vokl_gl_begin_frame(window);
            if (s) {
                got = {s->width, s->height};
                vokl_gl_end_frame(window);
                if (got.first == w && got.second == h) break;
            }
            SDL_Delay(10);
        }
        return got;
    }
};

} // namespace

TEST_F(Window, AFrameClearsReadsBackAndSwaps)
{
    VoklSurface *s = vokl_gl_begin_frame(window);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, TEST_WINDOW_WIDTH);
    EXPECT_EQ(s->height, TEST_WINDOW_HEIGHT);
    EXPECT_EQ(s->pixels, nullptr);
    EXPECT_EQ(s->pitch, 0);
    glViewport(0, 0, s->width, s->height);
    glClearColor(0.2f, 0.4f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    std::vector<unsigned char> px = vltest::gl_read_pixels(s->width, s->height);
    vltest::gl_write_ppm("window_clear.ppm", px, s->width, s->height);
    for (size_t i : {(size_t)0, px.size() / 2 & ~(size_t)3, px.size() - 4}) {
        EXPECT_NEAR(px[i + 0], 51, 1);
        EXPECT_NEAR(px[i + 1], 102, 1);
        EXPECT_NEAR(px[i + 2], 204, 1);
    }
    GLint depth = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_GE(depth, 16);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(vokl_gl_end_frame(window), 1);
}

TEST_F(Window, AResizeReachesTheNextFrameAndIsLogged)
{
    size_t mark = log_mark();
    SDL_SetWindowSize(sdl(), 400, 300);
    EXPECT_EQ(frame_size_after_pump(400, 300), std::make_pair(400, 300));
    EXPECT_LOGGED_SINCE(mark, "WM_SIZE message 400x300\n");
    SDL_SetWindowSize(sdl(), TEST_WINDOW_WIDTH, TEST_WINDOW_HEIGHT);
    EXPECT_EQ(frame_size_after_pump(TEST_WINDOW_WIDTH, TEST_WINDOW_HEIGHT),
              std::make_pair((int)TEST_WINDOW_WIDTH, (int)TEST_WINDOW_HEIGHT));
}

TEST_F(Window, HiddenGivesNoFrameAndLeavesTheLockFree)
{
    SDL_HideWindow(sdl());
    vokl_pump_messages(window);
    EXPECT_EQ(vokl_gl_begin_frame(window), nullptr);
    // another thread can take the state lock at once
    std::atomic<bool> took{false};
    std::thread t([&] {
        vokl_mutex_lock(window->state_lock);
        took = true;
        vokl_mutex_unlock(window->state_lock);
    });
    for (int i = 0; i < 200 && !took; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool free_lock = took;
    if (!free_lock) vokl_mutex_unlock(window->state_lock); // let the thread finish
    t.join();
    EXPECT_TRUE(free_lock);
    SDL_ShowWindow(sdl());
    vokl_pump_messages(window);
    VoklSurface *s = vokl_gl_begin_frame(window);
    ASSERT_NE(s, nullptr);
    vokl_gl_end_frame(window);
}

TEST_F(Window, ASizingWindowGivesNoFrame)
{
    window->sizing = 1;
    EXPECT_EQ(vokl_gl_begin_frame(window), nullptr);
    window->sizing = 0;
    ASSERT_NE(vokl_gl_begin_frame(window), nullptr);
    vokl_gl_end_frame(window);
}

TEST_F(Window, FullScreenAtZeroIsTheDesktopThenWindowedAgain)
{
    HostMode desktop;
    ASSERT_EQ(host_desktop_mode(&desktop), 1);
    EXPECT_EQ(vokl_window_set_mode(window, 0, 0, VOKL_WINDOW_FULLSCREEN), 1);
    EXPECT_EQ(frame_size_after_pump(desktop.width, desktop.height),
              std::make_pair(desktop.width, desktop.height));
    EXPECT_TRUE(window->flags & WINDOW_FULLSCREEN);
    EXPECT_EQ(vokl_window_set_mode(window, TEST_WINDOW_WIDTH, TEST_WINDOW_HEIGHT, 0), 1);
    EXPECT_EQ(frame_size_after_pump(TEST_WINDOW_WIDTH, TEST_WINDOW_HEIGHT),
              std::make_pair((int)TEST_WINDOW_WIDTH, (int)TEST_WINDOW_HEIGHT));
    EXPECT_FALSE(window->flags & WINDOW_FULLSCREEN);
}

TEST_F(Window, TheModeListStartsWithTheDesktop)
{
    const VoklDisplayMode *modes = vokl_display_modes();
    ASSERT_NE(modes, nullptr);
    HostMode desktop;
    ASSERT_EQ(host_desktop_mode(&desktop), 1);
    EXPECT_EQ(modes[0].width, desktop.width);
    EXPECT_EQ(modes[0].height, desktop.height);
    EXPECT_EQ(modes[0].bits, desktop.bits);
    EXPECT_EQ(vokl_display_modes(), modes); // cached
}

// ---- the mode list and the full-screen choice over fed lists (no display needed) ----

namespace
{
// The list's lines go to the log: it is named first, so that later tests can read theirs.
class DisplayModes : public ::testing::Test
{
  protected:
    void SetUp() override { vltest::window_test_log_path(); }
};
} // namespace

TEST_F(DisplayModes, BuiltFromFedLists)
{
    const HostMode desktop = {1280, 1024, 24, 60};
    const HostMode listed[] = {{1280, 1024, 24, 60},
                               {1024, 768, 24, 75},
                               {1024, 768, 24, 60},
                               {800, 600, 12, 60},
                               {640, 480, 32, 60}};
    VoklDisplayMode *m = vokl_display_modes_build(&desktop, listed, 5);
    ASSERT_NE(m, nullptr);
    const VoklDisplayMode want[] = {{1280, 1024, 24}, {1024, 768, 24}, {640, 480, 32}, {0, 0, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(m[i].width, want[i].width) << i;
        EXPECT_EQ(m[i].height, want[i].height) << i;
        EXPECT_EQ(m[i].bits, want[i].bits) << i;
    }
    free(m);
}

TEST_F(DisplayModes, ADesktopMissingFromTheListStillFits)
{
    // the desktop entry, every listed mode and the end marker: no write past the block (ASan)
    const HostMode desktop = {1600, 900, 32, 60};
    const HostMode listed[] = {{640, 480, 32, 60}, {800, 600, 32, 60}};
    VoklDisplayMode *m = vokl_display_modes_build(&desktop, listed, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0].width, 1600);
    EXPECT_EQ(m[2].width, 800);
    EXPECT_EQ(m[3].width, 0);
    EXPECT_EQ(m[3].bits, 0);
    free(m);
    // a desktop of an unusable depth gives no entry of its own; no listed modes at all
    const HostMode odd = {1024, 768, 12, 60};
    m = vokl_display_modes_build(&odd, nullptr, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0].width, 0);
    free(m);
}

TEST_F(DisplayModes, FullScreenChoice)
{
    const VoklDisplayMode list[] = {
        {1280, 1024, 24}, {1024, 768, 24}, {1280, 720, 24}, {800, 600, 24}, {0, 0, 0}};
    const struct {
        int w, h, want_w, want_h;
    } cases[] = {
        {1000, 700, 1024, 768},   // 92 extra against 300
        {800, 600, 800, 600},     // exact
        {1280, 700, 1280, 720},   // 20 extra against 324
        {2000, 1000, 1920, 1080}, // nothing large enough: the desktop
        {0, 0, 1920, 1080},       // zero size: the desktop
        {640, 0, 1920, 1080},
    };
    for (const auto &c : cases) {
        int w = -1, h = -1;
        vokl_fullscreen_choose(list, 1920, 1080, c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
    // the first of equal candidates wins
    const VoklDisplayMode ties[] = {{1100, 700, 16}, {1000, 800, 32}, {0, 0, 0}};
    int w, h;
    vokl_fullscreen_choose(ties, 640, 480, 1000, 700, &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 700);
}
