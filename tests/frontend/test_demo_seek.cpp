// test_demo_seek.cpp -- moving a played demo: where the file is read from, the tick it lands
// on, the replayed bikes against the recorded frame, gates taken back, "--accurate-skip", and
// a live race left alone
#include "tests/race/race_harness.h"
#include "tests/race/state_compare.h"

#include "frontend/demo_seek.h"

#include "bike/bike_state.h"
#include "bike/lap_progress.h"
#include "foundation/files/vfile.h"
#include "frontend/cmdline.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

using racetest::RaceHarness;

namespace
{

const int SEC = 128;

class DemoSeek : public ::testing::Test
{
  protected:
    RaceHarness h;
    std::string demo;
    int riders = 3;
    int record_end = 0;
    void SetUp() override
    {
        g_learn_lines = 0;
        ASSERT_EQ(h.start_up(), 1);
        h.reset(555, {2, 2, 2}, 1, 0, 3);
        record_end = g_race_start_tick + 40 * SEC;
        h.run_until(record_end);
        // a live race (robots on the grid, a recording going): seeking does nothing
        int tick = g_tick;
        demo_seek(-1);
        EXPECT_EQ(g_tick, tick);
        demo_record_stop();
        demo = vltest::read_file(h.home_file("demos/default.vldemo"));
        h.reset(1, {0, 0, 0}, 0, 0, 3, 1, /*play_demo*/ 1);
        ASSERT_NE(g_demo_play_file, nullptr);
        ASSERT_EQ(g_demo_rider_count, riders);
    }
    void TearDown() override
    {
        g_accurate_skip = 0;
        h.shut_down();
        g_learn_lines = 1;
    }
    void play_to(int tick)
    {
        while (g_tick < tick)
            h.ticks(1);
    }
    long frame_at(int frame) const
    {
        return (long)g_demo_frames_offset + (long)frame * riders * BIKE_STATE_BYTES;
    }
    // Every replayed bike against the recorded frame: the largest code difference.
    int worst_against_frame(int frame) const
    {
        int worst = 0;
        for (int s = 0; s < riders; s++) {
            uint8_t again[BIKE_STATE_BYTES];
            bike_encode_state(g_bikes[s], again);
            int d = largest_code_difference(
                again, (const uint8_t *)demo.data() + frame_at(frame) + s * BIKE_STATE_BYTES);
            worst = d > worst ? d : worst;
        }
        return worst;
    }
};

} // namespace

// Rewind at tick 1000: the file is read at frames 870 and 871 and the race is at tick 872,
// every bike within a code of frame 871.
TEST_F(DemoSeek, RewindReadsTwoFramesBeforeTheTarget)
{
    play_to(1000);
    demo_seek(-1);
    EXPECT_EQ(g_tick, 872);
    EXPECT_EQ(g_demo_play_file->position, frame_at(872));
    EXPECT_LE(worst_against_frame(871), 1);
    // and playback goes on from there as it was recorded
    h.ticks(1);
    EXPECT_LE(worst_against_frame(872), 1);
}

// Near the start the target is clamped: frames 0 and 1, tick 2.
TEST_F(DemoSeek, RewindNearTheStartBeginsAtFrameZero)
{
    play_to(100);
    demo_seek(-1);
    EXPECT_EQ(g_tick, 2);
    EXPECT_EQ(g_demo_play_file->position, frame_at(2));
    EXPECT_LE(worst_against_frame(1), 1);
}

// Going back over gates takes them back: no passing after the new tick remains counted.
TEST_F(DemoSeek, RewindTakesBackTheGatesPassedSince)
{
    play_to(record_end - SEC);
    int before = 0;
    for (int s = 0; s < riders; s++)
        before += laptime_gate_count(g_bikes[s]);
    ASSERT_GT(before, 0);
    demo_seek(-25);
    int after = 0;
    for (int s = 0; s < riders; s++) {
        int n = laptime_gate_count(g_bikes[s]);
        after += n;
        for (int i = 0; i < n; i++)
            EXPECT_LE(laptime_gate_tick(g_bikes[s], i), g_tick) << s << " gate " << i;
    }
    EXPECT_LT(after, before);
    EXPECT_EQ(g_results_final, 0);
}

// Skip moves on by a second through the file; with "--accurate-skip" it runs the ticks
// instead, reading every frame on the way.
TEST_F(DemoSeek, SkipSeeksOrRunsTheTicks)
{
    play_to(500);
    demo_seek(+1);
    EXPECT_EQ(g_tick, 628);
    EXPECT_LE(worst_against_frame(627), 1);
    g_accurate_skip = 1;
    demo_seek(+1);
    EXPECT_EQ(g_tick, 756);
    EXPECT_EQ(g_demo_play_file->position, frame_at(756));
    EXPECT_LE(worst_against_frame(755), 1);
    // Rewind still seeks in the file
    demo_seek(-1);
    EXPECT_EQ(g_tick, 628);
}

// 160 riders 50 minutes in: the offset passes 2^31 bytes. It is not wrapped into a wrong
// position: the seek fails and the race stays where it was.
TEST_F(DemoSeek, AnOffsetPastTheFileLayersRangeFails)
{
    play_to(300);
    long position = g_demo_play_file->position;
    int count = g_demo_rider_count;
    g_demo_rider_count = RIDER_SLOTS;
    g_tick = 50 * 60 * SEC;
    demo_seek(-1);
    EXPECT_EQ(g_tick, 50 * 60 * SEC);
    EXPECT_EQ(g_demo_play_file->position, position);
    g_demo_rider_count = count;
}
