// vokl_test_window.h -- the game's own window for tests that need it, opened once per process
//
// Header-only. Opens a 320 x 240 window with an OpenGL compatibility context through
// vokl_gl_window_open (24-bit colour, 8 alpha, 24 depth, 8 stencil) the first time a test asks
// and keeps it for the whole run, its context current. Runs under xvfb-run; without a display
// the fixture skips. Tests that change the window's size or mode put it back.
// Tests of the pointer and the keyboard rerun themselves on an X server of their own.
#pragma once

#include <gtest/gtest.h>

#include "platform/vokl.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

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

// Pointer and keyboard tests need the X server to themselves: other test processes open their
// windows on the same display under ctest -j. Such a test runs itself again in a child on a
// server of its own (xvfb-run -a, one screen of the given size) and passes when the child's run
// of it passed. Returns true in that child, where the test does its work.
inline bool on_own_x_server(const char *screen = "640x480x24")
{
    if (getenv("VL_OWN_X_SERVER")) return true;
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        ADD_FAILURE() << "no /proc/self/exe";
        return false;
    }
    exe[n] = 0;
    std::string script = std::string("VL_OWN_X_SERVER=1 exec xvfb-run -a -s '-screen 0 ") + screen +
                         "' '" + exe + "' '" + filter + "' 2>&1";
    FILE *p = popen(script.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot start xvfb-run";
        return false;
    }
    std::string out;
    char buf[4096];
    for (size_t k; (k = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, k);
    int status = pclose(p);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
    return false;
}

} // namespace vltest
