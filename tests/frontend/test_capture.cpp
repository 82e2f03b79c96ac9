// test_capture.cpp -- screenshots and video frames against ImageMagick's reading of them, on a
// real GL context (Mesa under Xvfb): right side up, numbered after the earlier ones, no
// success text after a failed write, PPM frames through a pipe
#include "frontend/capture.h"

#include <GL/gl.h>
#include <signal.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/util.h"
#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "race/race.h"
#include "race/standings.h"
#include "tests/common/gl_test_context.h"
#include "tests/common/msg_ring.h"
#include "tests/common/test_env.h"

#include <gtest/gtest.h>

namespace
{

using vltest::newest_message;

// An asymmetric picture: a dark background, a red block in the upper left, a green strip
// along the bottom and a blue square right of centre; returns the GL read-back (bottom-up).
std::vector<unsigned char> draw_picture(int w, int h)
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.1f, 0.1f, 0.2f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    struct {
        int x, y, w, h;
        float r, g, b;
    } blocks[] = {
        {10, h - 60, 80, 50, 1, 0, 0}, {0, 0, w, 12, 0, 1, 0}, {150, 100, 40, 40, 0, 0, 1}};
    for (auto &b : blocks) {
        glScissor(b.x, b.y, b.w, b.h);
        glClearColor(b.r, b.g, b.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// The picture top row first, as an image file holds it.
std::vector<unsigned char> top_down(const std::vector<unsigned char> &gl, int w, int h)
{
    std::vector<unsigned char> out(gl.size());
    for (int y = 0; y < h; y++)
        std::copy(gl.begin() + (size_t)(h - 1 - y) * w * 3, gl.begin() + (size_t)(h - y) * w * 3,
                  out.begin() + (size_t)y * w * 3);
    return out;
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

class ScreenCapture : public ::testing::Test
{
  protected:
    vltest::GlContext *gl = nullptr;
    void SetUp() override
    {
        gl = vltest::gl_test_context();
        if (!gl) GTEST_SKIP() << "no OpenGL context";
    }
};

} // namespace

// The home holds "screenshot007.png" from an earlier run: this run's screenshots are 008 and
// 009, each read by ImageMagick as the GL read-back right side up. A name that cannot be
// written (a folder in its place) gives no "Saved" message.
TEST_F(ScreenCapture, ScreenshotsAreNumberedOnAndRightSideUp)
{
    vltest::TestHome home("vl_capture_home");
    vltest::write_file(home.home + "screenshot007.png", "old");
    vltest::write_file(home.home + "screenshot12345678.png", "too many digits to count");
    files_shutdown();
    g_screenshot_next = 0;
    const int w = gl->width, h = gl->height;
    std::vector<unsigned char> want = top_down(draw_picture(w, h), w, h);

    ASSERT_EQ(screenshot_write(w, h), 1);
    EXPECT_EQ(newest_message(), "Saved \"screenshot008.png\"");
    std::string got = run("convert '" + home.home + "screenshot008.png' -depth 8 rgb:-");
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), (const unsigned char *)got.data()));

    std::filesystem::create_directories(home.home + "screenshot010.png");
    ASSERT_EQ(screenshot_write(w, h), 1);
    EXPECT_EQ(newest_message(), "Saved \"screenshot009.png\"");
    EXPECT_EQ(screenshot_write(w, h), 0);
    EXPECT_EQ(newest_message().find("Saved"), std::string::npos) << newest_message();
    files_shutdown();
}

// Video frames through a pipe: each a P6 header and width x height x 3 bytes of pixels, read by
// ImageMagick as the window's picture.
TEST_F(ScreenCapture, VideoFramesReadBackThroughAPipe)
{
    vltest::TempDir dir("vl_video");
    const int w = gl->width, h = gl->height;
    std::vector<unsigned char> want = top_down(draw_picture(w, h), w, h);
    std::string out = dir / "frame.rgb";
    FILE *pipe = popen(("convert 'ppm:-[1]' -depth 8 'rgb:" + out + "'").c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(video_write_frame(pipe, w, h), 1);
    EXPECT_EQ(video_write_frame(pipe, w, h), 1);
    EXPECT_EQ(pclose(pipe), 0);
    std::string got = vltest::read_file(out);
    ASSERT_EQ(got.size(), (size_t)w * h * 3);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), (const unsigned char *)got.data()));

    // the stream itself: header, then exactly the pixel bytes
    std::string stream = dir / "stream.ppm";
    FILE *f = fopen(stream.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(video_write_frame(f, w, h), 1);
    fclose(f);
    std::string bytes = vltest::read_file(stream);
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + (size_t)w * h * 3);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
}

// A reader that goes away: the write fails (SIGPIPE ignored, as the game does) and says so.
TEST_F(ScreenCapture, VideoToAClosedReaderFails)
{
    void (*old)(int) = signal(SIGPIPE, SIG_IGN);
    FILE *pipe = popen("true", "w");
    ASSERT_NE(pipe, nullptr);
    int ok = 1;
    for (int i = 0; i < 50 && ok; i++) // a frame fills the pipe's buffer within a few
        ok = video_write_frame(pipe, gl->width, gl->height);
    EXPECT_EQ(ok, 0);
    pclose(pipe);
    signal(SIGPIPE, old);
}

// "--warp" with no standings entries (nobody has a place yet) leaves the race alone: the
// grid is not turned over, even with a finish lap of 0.
TEST(WarpRestart, NothingWithoutStandings)
{
    int lineup[RIDER_SLOTS];
    for (int i = 0; i < RIDER_SLOTS; i++)
        g_lineup[i] = lineup[i] = i % 3;
    int count = g_standing_count, finish = g_finish_lap;
    g_standing_count = 0;
    g_finish_lap = 0;
    warp_restart_check();
    EXPECT_TRUE(std::equal(lineup, lineup + RIDER_SLOTS, g_lineup));
    g_standing_count = count;
    g_finish_lap = finish;
}
