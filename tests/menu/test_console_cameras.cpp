// test_console_cameras.cpp -- the console's free-camera and keyframe commands: aiming with
// finite angles only, wrapped into one turn; keys added, listed, deleted and cleared; the
// key camera toggled
#include <gtest/gtest.h>

#include <math.h>

#include <string>

#include "bike/bike.h"
#include "bike/rider_slots.h"
#include "foundation/files/files.h"
#include "foundation/util.h"
#include "frontend/cameras.h"
#include "frontend/config.h"
#include "frontend/console.h"
#include "race/race.h"
#include "tests/common/msg_ring.h"
#include "tests/common/test_env.h"

namespace
{

using vltest::newest_message;

class ConsoleCameras : public ::testing::Test
{
  protected:
    // Built before SetUp runs, so the test home already exists when the file layer is shut down
    // and the settings are reset.
    vltest::TestHome home{"vl_console_cam"};
    alignas(16) char stand_in[64] = {}; // camangle only asks whether the slot holds a bike
    void SetUp() override
    {
        files_shutdown();
        msg_ring_clear();
        config_set_defaults();
        g_view_slot = 0;
        g_bikes[0] = reinterpret_cast<Bike *>(stand_in);
        g_freecam_yaw = g_freecam_pitch = 0;
        // Not zero, so that a later zero can only come from the command.
        g_freecam_yaw_rate = g_freecam_pitch_rate = 1;
        keycam_clear();
        g_keycam_enabled = 0;
        g_tick = 0;
    }
    void TearDown() override
    {
        // The pointer leads into this fixture object, so it must be cleared before the object goes
        // away.
        g_bikes[0] = nullptr;
        keycam_clear();
        files_shutdown();
    }
};

} // namespace

// Each case starts from zero angles, so the rows that expect the usage text also show that a
// refused line leaves the camera where it was. Such a line still counts as handled and returns 1;
// only the missing bike at the end gives 0.
TEST_F(ConsoleCameras, CamangleTakesFiniteAnglesOnly)
{
    struct Case {
        const char *line;
        const char *message;
        // The command takes degrees while the globals hold radians: 450 becomes 450 - 360 = 90
        // degrees, stored as about 1.571.
        float yaw, pitch; // degrees afterwards
    } cases[] = {
        {"/camangle 90 -30", "Camera aimed", 90, -30},
        {"/camangle 450 10", "Camera aimed", 90, 10}, // wrapped by whole turns
        {"/camangle 1e30 0", "Camera aimed", 0, 0},   // huge but finite: one remainder
        {"/camangle inf 0", "Usage: camangle <yaw> <pitch>", 0, 0},
        {"/camangle nan 5", "Usage: camangle <yaw> <pitch>", 0, 0},
        {"/camangle 45", "Usage: camangle <yaw> <pitch>", 0, 0},
    };
    for (const Case &c : cases) {
        g_freecam_yaw = g_freecam_pitch = 0;
        EXPECT_EQ(console_execute(c.line), 1) << c.line;
        EXPECT_EQ(newest_message(), c.message) << c.line;
        // Holds for every row, including 1e30, whose yaw must still land within half a turn either
        // way.
        EXPECT_TRUE(isfinite(g_freecam_yaw) && fabsf(g_freecam_yaw) <= (float)M_PI) << c.line;
        // What 1e30 leaves after whole turns hangs on floating-point rounding, so its yaw of 0 in
        // the table is not compared.
        if (strcmp(c.line, "/camangle 1e30 0") != 0)
            EXPECT_NEAR(g_freecam_yaw, c.yaw * M_PI / 180, 1e-5) << c.line;
        EXPECT_NEAR(g_freecam_pitch, c.pitch * M_PI / 180, 1e-5) << c.line;
    }
    EXPECT_EQ(g_freecam_yaw_rate, 0); // aiming stops the turning
    g_bikes[0] = nullptr;
    EXPECT_EQ(console_execute("/camangle 10 10"), 0); // no viewed bike
}

TEST_F(ConsoleCameras, KeyframeCommands)
{
    g_freecam_pos[0] = 1.5f;
    g_freecam_pos[1] = 2;
    g_freecam_pos[2] = -3;
    // Key times are listed in seconds at 128 ticks each: tick 256 prints as 2.00 and tick 512 as
    // 4.00.
    g_tick = 256;
    EXPECT_EQ(console_execute("/addkey"), 1);
    EXPECT_EQ(newest_message(), "Keyframe added");
    EXPECT_EQ(console_execute("/addkey x"), 0); // exact commands take no trailing text
    g_tick = 512;
    EXPECT_EQ(console_execute("/addkey"), 1);
    // Two, not three: the refused "/addkey x" added nothing.
    EXPECT_EQ(g_keyframes.count, 2);
    EXPECT_EQ(console_execute("/listkeys"), 1);
    // One message is written for each key in time order, so the first key is one back from the
    // newest. The text is matched exactly, down to the sign of the -0.00.
    EXPECT_EQ(newest_message(1),
              "pos = { 1.50, 2.00, -3.00 }, rot = { 0.00, 0.00, -0.00, 1.00 }, time = 2.00");
    // "time = 4.00" is 11 characters long.
    EXPECT_EQ(newest_message().substr(newest_message().size() - 11), "time = 4.00");
    EXPECT_EQ(console_execute("/rmkey"), 1);
    EXPECT_EQ(newest_message(), "Keyframe deleted");
    EXPECT_EQ(g_keyframes.count, 1);
    // A second name for the same deletion, taking the count from 1 to 0.
    EXPECT_EQ(console_execute("/deletekey"), 1);
    EXPECT_EQ(g_keyframes.count, 0);
    // Puts a key back so that clearing has something to remove.
    console_execute("/addkey");
    EXPECT_EQ(console_execute("/clearkeys"), 1);
    EXPECT_EQ(newest_message(), "Keyframes cleared");
    EXPECT_EQ(g_keyframes.count, 0);
    EXPECT_EQ(console_execute("/togglekeycam"), 1);
    EXPECT_EQ(newest_message(), "Keycam mode ON");
    EXPECT_EQ(g_keycam_enabled, 1);
    console_execute("/togglekeycam");
    EXPECT_EQ(newest_message(), "Keycam mode OFF");
}
