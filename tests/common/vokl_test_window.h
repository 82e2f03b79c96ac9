// vokl_test_window.h -- the game's own window for tests that need it, opened once per process
//
// Header-only. Opens a 320 x 240 window with an OpenGL compatibility context through
// vokl_gl_window_open (24-bit colour, 8 alpha, 24 depth, 8 stencil) the first time a test asks
// and keeps it for the whole run, its context current. Runs under xvfb-run; without a display
// the fixture skips. Tests that change the window's size or mode put it back.
#pragma once

#include <gtest/gtest.h>

#include "platform/vokl.h"

#include <stdlib.h>

namespace vltest
{

enum { TEST_WINDOW_WIDTH = 320, TEST_WINDOW_HEIGHT = 240 };

// The process's one game window; null without a display or when it would not open.
inline VoklWindow *vokl_test_window(void)
{
    static VoklWindow *window = nullptr;
    static bool tried = false;
    if (tried) return window;
    tried = true;
    if (!getenv("DISPLAY")) return nullptr;
    window = vokl_gl_window_open("velloran test", TEST_WINDOW_WIDTH, TEST_WINDOW_HEIGHT, 24, 8, 24,
                                 8, 0);
    return window;
}

// Base for suites that use the game window: skips the test when there is none.
class VoklWindowTest : public ::testing::Test
{
  protected:
    VoklWindow *window = nullptr;
    void SetUp() override
    {
        window = vokl_test_window();
        if (!window) GTEST_SKIP() << "no game window (run under xvfb-run)";
    }
};

} // namespace vltest
