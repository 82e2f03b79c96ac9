// test_startup_audio.cpp -- the sound's start-up: recording through readback, no sound, and
// the main loop's sound hooks
#include "foundation/files/files.h"
#include "frontend/mainloop.h"
#include "frontend/startup_audio.h"
#include "platform/vokl.h"
#include "tests/common/sox_measure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Drives the sound's start-up through open, install, hook calls and close, once recording to a
// file and once with sound off. The hooks placed in the loop are called by hand, so no real frame
// runs.
TEST(StartupAudio, RecordingWritesEachTicksMixToTheFile)
{
    vltest::TestHome home("vl_startup_audio");
    // Drops folders an earlier test resolved, so "@rec/" lands in this test's home.
    files_shutdown();
    MainLoop loop;
    mainloop_init(&loop, nullptr);
    startup_audio_open(nullptr, "@rec/audio.raw", 0);
    startup_audio_install(&loop, 1);
    ASSERT_TRUE(g_audio);
    ASSERT_TRUE(loop.hooks.update_sound && loop.hooks.record_audio);
    // a tone through the recording: one second at the recording rate
    vltest::TempDir dir("vl_startup_audio");
    // At 22080 samples a second, 345 Hz gives 64 samples a cycle and 345 whole cycles, so the
    // looped tone joins without a jump.
    std::vector<unsigned char> sine = vltest::sox_sine(dir, 22080, 345, 1.0);
    VoklSound *s = vokl_sound_create(g_audio, (int)sine.size(), sine.data(), 22080);
    ASSERT_TRUE(s);
    vokl_sound_set_loop(s, 1);
    vokl_sound_play(s);
    for (int tick = 0; tick < 128; tick++) {
        loop.hooks.record_audio(&loop);
        if (tick % 2 == 0) loop.hooks.update_sound(&loop); // no bikes: only the driver's update
    }
    // Freed while the driver it was created on is still open.
    vokl_sound_free(s);
    startup_audio_close();
    EXPECT_EQ(g_audio, nullptr);
    std::string path = home.home + "rec/audio.raw";
    // Exactly 176640 bytes: 1380 for each of the 128 record calls, none for the 64 updates.
    EXPECT_EQ(vltest::read_file(path).size(), 128u * 1380u);
    EXPECT_NEAR(vltest::sox_stat(path, RECORD_AUDIO_RATE, 2, "remix 1 sinc -1000", "Rough   frequency"),
                345, 7);
    files_shutdown();
}

TEST(StartupAudio, NoSoundLeavesNoDriverAndASilentLoop)
{
    MainLoop loop;
    mainloop_init(&loop, nullptr);
    startup_audio_open(nullptr, nullptr, 1);
    startup_audio_install(&loop, 0);
    EXPECT_EQ(g_audio, nullptr);
    EXPECT_EQ(g_vokl_audio_driver, nullptr);
    // The update hook is installed even without a driver and must cope with a null g_audio.
    ASSERT_TRUE(loop.hooks.update_sound);
    loop.hooks.update_sound(&loop);
    EXPECT_EQ(loop.hooks.record_audio, nullptr);
    startup_audio_close();
}
