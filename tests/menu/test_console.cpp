// test_console.cpp -- console lines: commands exact and by prefix, chat and its limit, the
// history, setups written and read back, file offers

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/files/files.h"
#include "foundation/util.h"
#include "frontend/config.h"
#include "frontend/console.h"
#include "frontend/frame.h"
#include "present/hud.h"
#include "race/net_state.h"
#include "race/race.h"
#include "tests/common/msg_ring.h"
#include "tests/common/test_env.h"
#include "tests/common/menu_keys.h"

namespace
{

using vltest::newest_message;

class Console : public ::testing::Test
{
  protected:
    vltest::TestHome home{"vl_console"};
    void SetUp() override
    {
        files_shutdown();
        msg_ring_clear();
        config_set_defaults();
        // No connection: chat is then answered with "Not connected to server".
        g_net_socket = -1;
        g_draw_fps = 0;
        // The clock stands 100 seconds past the last chat, so a test's first chat line is never
        // held back by the limit.
        g_now = 100;
        g_chat_last_time = 0;
        g_view_slot = 0;
        vltest::bind_menu_keys();
    }
    void TearDown() override { files_shutdown(); }
};

TEST_F(Console, LinesTable)
{
    struct Case {
        const char *line;
        int handled;
        const char *message; // the newest message after it, null: none checked
    } cases[] = {
        {"/togglefps", 1, "FPS display ON"},
        {"\\togglefps", 1, "FPS display OFF"},                   // a backslash works as a slash
        {"/togglefps now", 0, "No such command: togglefps now"}, // exact: no trailing text
        {"/fov 200", 1, "fov set"},
        {"/fov wide", 1, "Usage: fov <degrees>"},
        {"/fov 1e30", 1, "fov set"},
        {"/bbopt 7", 1, "Billboard optimization window is now 7"},
        {"/forcereload", 1, "Track will be reloaded on next restart"},
        {"/fpshist", 1, "128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 "},
        {"/sendfile ../etc", 1, "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"/sendfile missing.txt", 1, "Can't open file"},
        {"/namedemo fast", 1, "Not currently recording a demo"},
        {"/nosuchcommand", 0, "No such command: nosuchcommand"},
        {"/foo", 0, "No such command: foo"},
        {"\\", 0, "No such command: "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(console_execute(c.line), c.handled) << c.line;
        if (c.message) {
            EXPECT_EQ(newest_message(), c.message) << c.line;
        }
    }
    EXPECT_EQ(g_fov_slider.value, 170); // held at the slider's maximum
}

// "renderstats" switches the statistics lines on with their maxima started over, so a busy
// frame seen earlier does not hide the current ones.
TEST_F(Console, RenderStatsStartTheMaximaOver)
{
    g_draw_render_stats = 0;
    for (int i = 0; i < 6; i++)
        g_render_stat_max[i] = 1000 * (i + 1);
    EXPECT_EQ(console_execute("/renderstats"), 1);
    EXPECT_EQ(g_draw_render_stats, 1);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(g_render_stat_max[i], 0) << i;
    EXPECT_EQ(console_execute("/renderstats"), 1); // switches on again, not a toggle
    EXPECT_EQ(g_draw_render_stats, 1);
    g_draw_render_stats = 0;
}

TEST_F(Console, ChatIsHeldToOneLineInTwoSeconds)
{
    EXPECT_EQ(console_execute("hello"), 1);
    EXPECT_EQ(newest_message(), "Not connected to server");
    g_now += 1.5;
    EXPECT_EQ(console_execute("again"), 0);
    EXPECT_EQ(newest_message(), "No one likes a spammer");
    g_now += 1.0;
    EXPECT_EQ(console_execute("again"), 1);
}

TEST_F(Console, HistoryKeepsAHundredLines)
{
    for (int i = 0; i < 120; i++) {
        ui_text_set(&g_console_line, i % 2 ? "/togglefps" : "\\togglefps");
        menu_keys_console(0x101c);
        EXPECT_STREQ(g_console_line.text, "");
    }
    // 150 presses are more than the history holds, so the walk must stop at its end rather than
    // wrap round.
    for (int i = 0; i < 150; i++)
        menu_keys_console(0x1148); // up stops at the oldest kept: line 21 of 0..119
    EXPECT_STREQ(g_console_line.text, "/togglefps");
    for (int i = 0; i < 150; i++)
        menu_keys_console(0x1150); // down stops at the line being edited
    EXPECT_STREQ(g_console_line.text, "");
}

TEST_F(Console, SetupRoundTrip)
{
    g_stability_slider.value = 37;
    EXPECT_EQ(console_execute("/writesetup mine"), 1);
    EXPECT_EQ(newest_message(), "Setup written");
    EXPECT_NE(vltest::read_file(home.home + "setups/mine"), "<missing>");
    g_stability_slider.value = 90;
    EXPECT_EQ(console_execute("/readsetup   mine  "), 1);
    EXPECT_EQ(newest_message(), "Setup updated");
    EXPECT_EQ(g_stability_slider.value, 37);
    EXPECT_EQ(console_execute("/readsetup nothing"), 1);
    EXPECT_EQ(newest_message(), "Error reading setup");
    // A folder in the file's place: no success text.
    std::filesystem::create_directories(home.home + "setups/taken/x");
    EXPECT_EQ(console_execute("/writesetup taken"), 1);
    EXPECT_EQ(newest_message(), "Error writing setup");
}

} // namespace
