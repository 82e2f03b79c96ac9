// test_mainloop.cpp -- frame pacing, ticks per frame and the order of the loop's calls
#include "foundation/util.h"
#include "frontend/mainloop.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string>
#include <vector>

// A millisecond clock like the system one; a sleep ends at the first millisecond at or after
// its deadline, as vokl_sleep does.
struct FakeClock {
    int64_t ms = 0;
    int sleeps = 0;
};

static double fake_now(void *user)
{
    return (double)((FakeClock *)user)->ms / 1000.0;
}

static void fake_sleep(void *user, int seconds, int microseconds)
{
    FakeClock *c = (FakeClock *)user;
    c->sleeps++;
    int64_t us = (int64_t)seconds * 1000000 + microseconds;
    c->ms += (us + 999) / 1000;
}

struct LoopFixture : testing::Test {
    FakeClock clock;
    MainLoop loop;
    std::vector<int64_t> frame_ms; // how long each frame's drawing takes

    void SetUp() override { start(0); }

    void start(int64_t origin_ms)
    {
        clock = FakeClock();
        clock.ms = origin_ms;
        MainLoopClock c = {fake_now, fake_sleep, &clock};
        mainloop_init(&loop, &c);
        g_now = 0;
        g_frame_time_min = 1;
        g_frame_time_max = 0;
        for (int &h : g_fps_histogram)
            h = 0;
    }

    // Runs frames that each take the given milliseconds before their timing; returns the ticks
    // of each frame.
    std::vector<int> frames(const std::vector<int64_t> &durations)
    {
        std::vector<int> ticks;
        for (int64_t d : durations) {
            clock.ms += d;
            EXPECT_EQ(mainloop_frame(&loop), 1);
            ticks.push_back(loop.frame_ticks);
        }
        return ticks;
    }
};

TEST_F(LoopFixture, RealTimeFramesRunTicksUntilTheTargetIsReached)
{
    // frame durations in ms -> ticks of each frame; a tick is 7.8125 ms
    const struct {
        std::vector<int64_t> durations;
        std::vector<int> ticks;
    } cases[] = {
        {{8, 8, 8}, {2, 1, 1}},         // 1.024 ticks a frame: the first frame runs ahead
        {{16, 16}, {3, 2}},             // 2.048, 4.096
        {{125}, {16}},                  // exactly the cap
        {{500}, {16}},                  // a 0.5 s frame covers 0.125 s, not 64 ticks
        {{200, 10}, {16, 2}},           // the lost 75 ms stay lost: 0.135 s -> 18 ticks
        {{1000, 1000, 8}, {16, 16, 2}}, // 32 ticks, then 33.024
        {{33, 33, 33}, {5, 4, 4}},      // 4.224, 8.448, 12.672
    };
    for (const auto &c : cases) {
        start(5000);
        EXPECT_EQ(frames(c.durations), c.ticks);
        EXPECT_EQ(clock.sleeps, 0);
    }
    start(0);
    frames({500});
    EXPECT_EQ(loop.sim_time, 0.125);
    EXPECT_EQ(g_now, 0.125);
}

TEST_F(LoopFixture, AFrameFasterThanATickSleepsUntilOneTickHasPassed)
{
    // 3 ms drawn; the loop sleeps 4812 us (to 8 ms on the clock), then measures again
    EXPECT_EQ(frames({3}), std::vector<int>{2});
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_EQ(clock.ms, 8);
    EXPECT_DOUBLE_EQ(loop.delta, 0.008);
    EXPECT_EQ(frames({0}), std::vector<int>{1}); // 8 -> 16 ms: 2.048 ticks in all
    EXPECT_EQ(clock.ms, 16);
}

TEST_F(LoopFixture, LockedRateCoversExactlyOneFrameOfTime)
{
    // rates that divide 128 give the same ticks every frame; the others alternate so that the
    // simulation stays within a tick of frames / F
    const struct {
        float fps;
        std::vector<int> ticks;
    } cases[] = {
        {128, {1, 1, 1}},
        {64, {2, 2, 2, 2}},
        {32, {4, 4}},
        {16, {8, 8}},
        {30, {5, 4, 4, 5, 4, 4, 4, 5}}, // ceil(k * 128 / 30)
        {60, {3, 2, 2, 2, 2, 2, 2, 3}}, // ceil(k * 128 / 60)
        {100, {2, 1, 1, 2, 1}},         // ceil(k * 1.28)
    };
    for (const auto &c : cases) {
        for (int64_t drawing_ms : {1, 250}) { // faster and slower than the locked frame
            start(0);
            loop.lock_fps = c.fps;
            std::vector<int64_t> durations(c.ticks.size(), drawing_ms);
            EXPECT_EQ(frames(durations), c.ticks) << c.fps << " fps, drawing " << drawing_ms;
            EXPECT_DOUBLE_EQ(loop.delta, 1.0 / c.fps);
        }
    }
}

TEST_F(LoopFixture, LockedRateSleepsOnlyWhenTheFrameWasShort)
{
    loop.lock_fps = 30;
    frames({5});
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_EQ(clock.ms, 34); // 5 ms + ceil(28.333 ms)
    frames({100});
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_DOUBLE_EQ(g_now, 2.0 / 30);
}

TEST_F(LoopFixture, LockedRateDoesNotDriftOverALongRun)
{
    loop.lock_fps = 30;
    int total = 0;
    for (int k = 0; k < 3001; k++) {
        clock.ms += 1;
        mainloop_frame(&loop);
        total += loop.frame_ticks;
    }
    EXPECT_EQ(total, 12805); // ceil(3001 * 128 / 30) = ceil(12804.27)
}

TEST_F(LoopFixture, WarpRunsAHundredTicksAFrameWithoutSleeping)
{
    loop.warp = 1;
    EXPECT_EQ(frames({0, 1, 300}), (std::vector<int>{100, 100, 100}));
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_EQ(loop.sim_time, 300 * g_timestep);
    // a locked rate wins over the warp
    start(0);
    loop.warp = 1;
    loop.lock_fps = 64;
    EXPECT_EQ(frames({1}), std::vector<int>{2});
}

TEST_F(LoopFixture, DefaultClockRunsOnTheSystemTime)
{
    mainloop_init(&loop, nullptr);
    loop.warp = 1;
    EXPECT_EQ(mainloop_frame(&loop), 1);
    EXPECT_EQ(loop.frame_ticks, 100);
}

TEST_F(LoopFixture, HistogramAndExtremesOfTheFrameTimes)
{
    // the first measurement of a frame: below g_timestep * 2^k for the first k of 0..6, else 7
    const struct {
        int64_t ms;
        int bucket;
    } cases[] = {{3, 0}, {8, 1}, {16, 2}, {100, 4}, {400, 6}, {500, 7}, {2000, 7}};
    for (const auto &c : cases) {
        start(0);
        frames({c.ms});
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(g_fps_histogram[k], k == c.bucket ? 1 : 0) << c.ms << " ms, bucket " << k;
    }
    start(0);
    frames({16, 500, 8, 40});
    EXPECT_DOUBLE_EQ(g_frame_time_min, 0.008);
    EXPECT_DOUBLE_EQ(g_frame_time_max, 0.125);
}

TEST(TimeDilation, SpeedFollowsTheLagBehindTheServer)
{
    // (server tick, tick, race start tick) -> factor; lag = (server - tick - 1) / 128 s
    const struct {
        int server, tick, start;
        double factor;
    } cases[] = {
        {165, 100, 0, 1.125},   // racing, 0.5 s behind: at most 12.5 % faster
        {105, 100, 0, 1.03125}, // racing, 1/32 s behind
        {101, 100, 0, 1.0},     // in step
        {165, 100, 200, 2.5},   // before the start, 0.5 s behind
        {1000, 100, 200, 4.0},  // before the start, far behind
        {37, 100, 0, 0.75},     // 0.5 s ahead
        {-1000, 100, 0, 0.5},   // far ahead: half speed
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(mainloop_time_dilation(c.server, c.tick, c.start), c.factor)
            << c.server << " " << c.tick << " " << c.start;
}

// ---- order of the calls ----

struct Script {
    std::vector<std::string> calls;
    int surface = 1, swap_ok = 1, quit = 0;
    int local = 1, menu = 0, connecting = 0, online = 0;
    struct Stamp {
        int seconds, microseconds, take_any;
    };
    std::vector<Stamp> stamps;
};

static Script *S(MainLoop *loop)
{
    return (Script *)loop->user;
}
#define RECORD(name) [](MainLoop *l) { S(l)->calls.push_back(name); }

static void install_hooks(MainLoop *loop, Script *script)
{
    loop->user = script;
    MainLoopHooks &h = loop->hooks;
    h.quit_requested = [](MainLoop *l) { return S(l)->quit; };
    h.view_is_local = [](MainLoop *l) { return S(l)->local; };
    h.menu_page_open = [](MainLoop *l) { return S(l)->menu; };
    h.connect_requested = [](MainLoop *l) { return S(l)->connecting; };
    h.server_ticks = [](MainLoop *l, int *server, int *tick, int *start) {
        *server = 101, *tick = 100, *start = 0; // in step: no dilation
        return S(l)->online;
    };
    h.fix_view_mode = RECORD("fix_view_mode");
    h.begin_frame = [](MainLoop *l) {
        S(l)->calls.push_back("begin_frame");
        return S(l)->surface;
    };
    h.draw_frame = RECORD("draw_frame");
    h.end_frame = [](MainLoop *l) {
        S(l)->calls.push_back("end_frame");
        return S(l)->swap_ok;
    };
    h.update_sound = RECORD("update_sound");
    h.read_mouse = RECORD("read_mouse");
    h.read_events = [](MainLoop *l, int s, int us, int take_any) {
        S(l)->calls.push_back("read_events");
        S(l)->stamps.push_back({s, us, take_any});
    };
    h.read_axes = RECORD("read_axes");
    h.update_editor = RECORD("update_editor");
    h.apply_controls = RECORD("apply_controls");
    h.network_tick = RECORD("network_tick");
    h.race_tick = RECORD("race_tick");
    h.record_audio = RECORD("record_audio");
    h.warp_restart = RECORD("warp_restart");
    h.terrain_step = RECORD("terrain_step");
}

static std::string joined(const std::vector<std::string> &v)
{
    std::string s;
    for (const std::string &x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

static const char TICK_RIDING[] =
    "read_events read_axes apply_controls network_tick race_tick record_audio";

TEST_F(LoopFixture, OneFrameCallsItsPartsInOrder)
{
    Script script;
    install_hooks(&loop, &script);
    clock.ms += 16; // 3 ticks
    ASSERT_EQ(mainloop_frame(&loop), 1);
    std::string frame = "fix_view_mode begin_frame draw_frame end_frame update_sound read_mouse";
    std::string tick = TICK_RIDING;
    EXPECT_EQ(joined(script.calls), frame + " " + tick + " " + tick + " " + tick + " terrain_step");
}

TEST_F(LoopFixture, TicksTakeTheEventsOfTheirOwnMomentOfRealTime)
{
    // far from the clock's origin, where a float would round every stamp to the same second
    start(1000000000);
    Script script;
    install_hooks(&loop, &script);
    clock.ms += 16;
    mainloop_frame(&loop);
    ASSERT_EQ(script.stamps.size(), 3u);
    EXPECT_EQ(script.stamps[0].seconds, 1000000);
    EXPECT_EQ(script.stamps[0].microseconds, 7812); // 1/128 s into the frame's 16 ms
    EXPECT_EQ(script.stamps[0].take_any, 0);
    EXPECT_EQ(script.stamps[1].microseconds, 15625);
    EXPECT_EQ(script.stamps[1].take_any, 0);
    EXPECT_EQ(script.stamps[2].take_any, 1); // the tick that reaches the target takes the rest
}

TEST_F(LoopFixture, WhatEachSituationRunsInATick)
{
    const struct {
        const char *what;
        int view_mode, paused, local, menu, connecting, online;
        const char *tick;
    } cases[] = {
        {"riding", VIEW_RIDER, 0, 1, 0, 0, 0, TICK_RIDING},
        {"menu over the own bike offline freezes the race", VIEW_RIDER, 0, 1, 1, 0, 0,
         "read_events read_axes"},
        {"online the race goes on under the menu", VIEW_RIDER, 0, 1, 1, 1, 1,
         "read_events read_axes network_tick race_tick record_audio"},
        {"menu over another rider's view", VIEW_CHASE, 0, 0, 1, 0, 0,
         "read_events read_axes network_tick race_tick record_audio"},
        {"paused", VIEW_RIDER, 1, 1, 0, 0, 0, "read_events read_axes apply_controls network_tick"},
        {"a connection request clears the pause", VIEW_RIDER, 1, 1, 0, 1, 1, TICK_RIDING},
        {"editor offline", VIEW_EDITOR, 0, 1, 0, 0, 0, "read_events read_axes update_editor"},
        {"editor online", VIEW_EDITOR, 0, 1, 0, 1, 1,
         "read_events read_axes update_editor network_tick race_tick record_audio"},
        {"title picture", VIEW_TITLE, 0, 0, 0, 0, 0, "read_events read_axes network_tick"},
    };
    for (const auto &c : cases) {
        start(0);
        Script script;
        install_hooks(&loop, &script);
        script.surface = 0;
        script.local = c.local, script.menu = c.menu;
        script.connecting = c.connecting, script.online = c.online;
        loop.view_mode = c.view_mode;
        loop.paused = c.paused;
        clock.ms += 7; // the pacing sleep makes it 8 ms: 1.024 ticks, so 2 ticks run
        ASSERT_EQ(mainloop_frame(&loop), 1) << c.what;
        ASSERT_EQ(loop.frame_ticks, 2) << c.what;
        std::string want = "fix_view_mode begin_frame update_sound read_mouse";
        for (int t = 0; t < 2; t++)
            want += std::string(" ") + c.tick;
        if (c.view_mode != VIEW_TITLE) want += " terrain_step";
        EXPECT_EQ(joined(script.calls), want) << c.what;
    }
}

TEST_F(LoopFixture, TheLoopEndsOnQuitOrAFailedSwap)
{
    Script script;
    install_hooks(&loop, &script);
    script.swap_ok = 0;
    clock.ms += 16;
    EXPECT_EQ(mainloop_frame(&loop), 0);
    EXPECT_EQ(joined(script.calls), "fix_view_mode begin_frame draw_frame end_frame");
    EXPECT_EQ(loop.sim_time, 0.0);

    script.calls.clear();
    script.swap_ok = 1;
    script.quit = 1;
    mainloop_run(&loop);
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(LoopFixture, WarpRestartAndMessagesFollowTheTicks)
{
    Script script;
    install_hooks(&loop, &script);
    script.surface = 0;
    loop.warp = 1;
    msg_ring_clear();
    msg_print("gate missed");
    ASSERT_EQ(g_msg_ring.shown, 1);
    // g_now runs 100 ticks a frame: 0.78125 s; the line retires once g_now is past 2 s
    int shown_after[4];
    for (int &s : shown_after) {
        script.calls.clear();
        mainloop_frame(&loop);
        s = g_msg_ring.shown;
    }
    EXPECT_EQ(shown_after[0], 1);
    EXPECT_EQ(shown_after[1], 1);
    EXPECT_EQ(shown_after[2], 0); // g_now 2.34 s
    std::vector<std::string> tail(script.calls.end() - 2, script.calls.end());
    EXPECT_EQ(joined(tail), "warp_restart terrain_step");
    msg_ring_clear();
}
