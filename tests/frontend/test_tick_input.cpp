// test_tick_input.cpp -- each tick's input through the landed loop with a fake clock, the
// event checks in their order, and the binding capture with SDL's virtual joysticks
#include "frontend/tick_input.h"

#include "bike/rider_slots.h"
#include "foundation/util.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/menu.h"
#include "race/net_client.h"
#include "race/race.h"
#include "race/standings.h"
#include "tests/common/test_env.h"
#include "tests/common/vokl_test_window.h"
#include "world/terrain/terrain.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <stdint.h>
#include <string.h>

#include <vector>

namespace
{

// Time for the loop under test, held in whole milliseconds. It moves when a test adds to it or
// when the loop sleeps, so results do not depend on how fast the machine runs.
struct FakeClock {
    int64_t ms = 0;
};

double fake_now(void *user)
{
    return (double)((FakeClock *)user)->ms / 1000.0;
}

// Rounds up to whole milliseconds: a sleep of 7812 us advances the clock by 8 ms and one of 1 us
// by 1 ms. Rounding down would leave the clock still on very short sleeps, and a loop waiting for
// time to pass would get nowhere.
void fake_sleep(void *user, int seconds, int microseconds)
{
    ((FakeClock *)user)->ms += ((int64_t)seconds * 1000000 + microseconds + 999) / 1000;
}

std::vector<float> g_throttle_per_tick; // channel 1 as each race tick saw it
int g_race_ticks = 0;

// Stands in for the race tick: it samples the throttle channel at the moment the loop runs the
// tick, which shows which tick first sees an input.
void record_tick(MainLoop *)
{
    g_race_ticks++;
    g_throttle_per_tick.push_back(g_tick_input.channels[CHANNEL_THROTTLE]);
}

class TickInputTest : public vltest::VoklWindowTest
{
  protected:
    FakeClock clock;
    MainLoop loop;
    void SetUp() override
    {
        vltest::VoklWindowTest::SetUp();
        // Without a window there is nothing to bind or read, so the rest of the setup is left out.
        if (!window) return;
        int code, pressed;
        // Empties the event queue, so that input left from the window's opening cannot reach a
        // test's first frame.
        while (vokl_event_next(window, &code, &pressed)) {
        }
        bindings_set_defaults();
        bindings_bind_all(window);
        // Events are posted with a time in seconds and microseconds on this same scale, so (1000,
        // 10000) lies 10 ms after the start.
        clock.ms = 1000000; // 1000 s
        MainLoopClock c = {fake_now, fake_sleep, &clock};
        mainloop_init(&loop, &c);
        tick_input_init(window);
        tick_input_install(&loop);
        // Set after tick_input_install, so that the recorder is the hook in place whatever the
        // install puts there.
        loop.hooks.race_tick = record_tick;
        g_throttle_per_tick.clear();
        g_race_ticks = 0;
        g_menu_page = MENU_PAGE_NONE;
        g_menu_row = 0;
        g_quit_requested = 0;
        g_spy_mode = 0; // the player's own view, as the settings' default
        g_connect_host = nullptr;
        g_editor_enabled = 0;
        g_track_folder = "hollowmere";
        g_view_slot = 0;
    }
    // These globals outlive the fixture. Resetting the menu hooks also drops the pointer to
    // count_page_key.
    void TearDown() override
    {
        g_track_folder = nullptr;
        g_standing_count = 0;
        g_menu_hooks = MenuHooks();
        g_quit_requested = 0; // a close request is this test's, not the next main loop's
    }
};

int g_page_keys = 0;
void count_page_key(int)
{
    g_page_keys++;
}

} // namespace

TEST_F(TickInputTest, APress10msIntoA33msFrameActsFromTick2)
{
    vokl_window_post_event(window, g_bindings[BINDING_THROTTLE].key_code, 1, 1000, 10000);
    clock.ms += 33;
    // The press at 10 ms falls between the ticks at 7.8 and 15.6 ms, so the first tick records 0
    // and the second 1. Four ticks reach only 31.25 ms, short of 33, hence a fifth.
    ASSERT_EQ(mainloop_frame(&loop), 1);
    // ticks run until the simulation passes the frame's 33 ms: at 7.8, 15.6, ... 39.1 ms
    EXPECT_EQ(loop.frame_ticks, 5);
    EXPECT_EQ(g_throttle_per_tick, (std::vector<float>{0, 1, 1, 1, 1}));
    // the release 20 ms into the next frame: ticks before it still hold the key
    vokl_window_post_event(window, g_bindings[BINDING_THROTTLE].key_code, 0, 1000, 53000);
    clock.ms += 33;
    ASSERT_EQ(mainloop_frame(&loop), 1);
    // The record runs on across frames, so the first frame's five ticks are cut off. The sixth
    // tick, at 46.9 ms, comes before the release at 53 ms and still sees the key; the last one
    // comes after it.
    std::vector<float> second(g_throttle_per_tick.begin() + 5, g_throttle_per_tick.end());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front(), 1);
    EXPECT_EQ(second.back(), 0);
}

TEST_F(TickInputTest, CloseQuits)
{
    tick_input_event(&loop, VOKL_CLOSE, 1);
    EXPECT_EQ(g_quit_requested, 1);
    EXPECT_EQ(mainloop_frame(&loop), 0);
    // not even a capture takes the close request as a key
    g_quit_requested = 0;
    InputBinding *b = &g_bindings[BINDING_SKIP];
    const char *before = b->key_name;
    binding_capture_start(window, b);
    tick_input_event(&loop, VOKL_CLOSE, 1);
    EXPECT_EQ(g_quit_requested, 1);
    // Compares the pointers, not the text: the binding must still hold the very same name string.
    EXPECT_EQ(b->key_name, before);
    // The close request is not a key and does not finish the capture, which is global state, so it
    // is ended here.
    binding_capture_end();
}

TEST_F(TickInputTest, EscOpensPageZeroAndReachesIt)
{
    g_menu_hooks.handle_key = count_page_key;
    g_page_keys = 0;
    int esc = g_menu_keys[MENU_KEY_ESC].code;
    ASSERT_NE(esc, 0);
    tick_input_event(&loop, esc, 1);
    EXPECT_EQ(g_menu_page, MENU_PAGE_MAIN);
    // One press does both: it opens the page and is then passed on to the page's key handler.
    EXPECT_EQ(g_page_keys, 1);
    tick_input_event(&loop, esc, 0); // releases do not reach the page
    EXPECT_EQ(g_page_keys, 1);
    g_menu_row = 3;
    tick_input_event(&loop, esc, 1);
    EXPECT_EQ(g_menu_page, MENU_PAGE_NONE);
    EXPECT_EQ(g_menu_row, 0);
    // a page change between two events blocks the rest of the frame's keys
    g_menu_key_block = 0;
    // Sets up the page change by hand: the remembered page says none while the current page is 5,
    // so the next key press finds them different.
    g_tick_input.remembered_page = MENU_PAGE_NONE;
    g_menu_page = 5;
    tick_input_event(&loop, 'x', 1);
    EXPECT_EQ(g_menu_key_block, 1);
}

TEST_F(TickInputTest, TabCyclesTheViews)
{
    // With the editor off, Tab goes rider, chase, free and back to rider. With it on, the editor
    // view comes between rider and chase. The title view stays put.
    const struct {
        int editor, from, to;
    } cases[] = {
        {0, VIEW_RIDER, VIEW_CHASE}, {1, VIEW_RIDER, VIEW_EDITOR}, {1, VIEW_EDITOR, VIEW_CHASE},
        {0, VIEW_CHASE, VIEW_FREE},  {0, VIEW_FREE, VIEW_RIDER},   {1, VIEW_TITLE, VIEW_TITLE},
    };
    for (const auto &c : cases) {
        g_editor_enabled = c.editor;
        loop.view_mode = c.from;
        tick_input_event(&loop, 9, 1);
        EXPECT_EQ(loop.view_mode, c.to) << c.from << " editor " << c.editor;
    }
}

TEST_F(TickInputTest, PauseStepAndConnecting)
{
    int pause = g_bindings[BINDING_PAUSE].key_code, step = g_bindings[BINDING_STEP].key_code;
    ASSERT_NE(pause, 0);
    ASSERT_NE(step, 0);
    tick_input_event(&loop, step, 1);
    EXPECT_EQ(g_race_ticks, 0); // Step only while paused
    tick_input_event(&loop, pause, 1);
    EXPECT_EQ(loop.paused, 1);
    tick_input_event(&loop, step, 1);
    // No frame is run in this test, so the one recorded tick comes from the Step key itself.
    EXPECT_EQ(g_race_ticks, 1);
    tick_input_event(&loop, pause, 1);
    EXPECT_EQ(loop.paused, 0);
    g_connect_host = "localhost";
    tick_input_event(&loop, pause, 1);
    EXPECT_EQ(loop.paused, 0); // ignored while connecting
    g_connect_host = nullptr;
}

TEST_F(TickInputTest, PreviousAndNextOverTheStandings)
{
    int prev = g_bindings[BINDING_PREV_BIKE].key_code,
        next = g_bindings[BINDING_NEXT_BIKE].key_code;
    // The slots are deliberately out of numerical order: moving follows the place in the
    // standings, so next from slot 4 gives 30 and previous gives 12. Slot 77 is not listed and
    // counts as place 3, one past the end; previous gives place 2, slot 30, and next is held to
    // the same place.
    g_standing_count = 3;
    g_standings[0].slot = 12;
    g_standings[1].slot = 4;
    g_standings[2].slot = 30;
    g_bike_kinds[4] = RIDER_ROBOT;
    loop.local_view = 0;
    const struct {
        int from, key, to;
    } cases[] = {
        {4, 0, 30},  {30, 0, 30}, // next, at most the last
        {4, 1, 12},  {12, 1, 12}, // previous, at least the first
        {77, 1, 30}, {77, 0, 30}, // not listed: from past the end
    };
    for (const auto &c : cases) {
        g_view_slot = c.from;
        tick_input_event(&loop, c.key ? prev : next, 1);
        EXPECT_EQ(g_view_slot, c.to) << c.from << (c.key ? " prev" : " next");
    }
    g_standing_count = 0;
    g_view_slot = 4;
    tick_input_event(&loop, next, 1);
    EXPECT_EQ(g_view_slot, 4); // no standings: nothing changes
    // the local rider's view does not move offline
    g_standing_count = 3;
    // Only the count was zeroed above, so the three entries are back. With local_view at 0 this
    // press would move from slot 4 to 30.
    loop.local_view = 1;
    tick_input_event(&loop, next, 1);
    EXPECT_EQ(g_view_slot, 4);
    // TearDown does not touch the rider kinds, so the test sets slot 4 itself.
    g_bike_kinds[4] = RIDER_LOCAL;
}

// ---- the capture, with SDL's virtual joysticks opened before the window ----

namespace
{

struct Sticks {
    int index = -1;
    SDL_Joystick *joy = nullptr;
};

// Attaches one stick with two axes and two buttons, once per process. The attempt is marked before
// it is made, so a failure is remembered too and later calls return the same index of -1.
Sticks &virtual_stick(void)
{
    static Sticks s;
    static bool tried = false;
    if (tried) return s;
    tried = true;
    if (!getenv("DISPLAY") || SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return s;
    s.index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 2, 0);
    return s;
}

class Capture : public vltest::VoklWindowTest
{
  protected:
    SDL_Joystick *joy = nullptr;
    bool ran_alone = false; // run by itself in a process of its own: nothing more to do here
    void SetUp() override
    {
        // the window lists the sticks when it opens: the stick must come first in the process
        if (!vltest::alone_in_this_process()) {
            ran_alone = true;
            return;
        }
        Sticks &s = virtual_stick();
        vltest::VoklWindowTest::SetUp();
        if (!window) return;
        if (s.index < 0) GTEST_SKIP() << "no virtual joystick";
        // SDL finds a joystick by instance id only once it has been opened. The fixture does not
        // open it, so a null here means the window did not either.
        joy = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(s.index));
        bool listed = false;
        for (const char *const *n = vokl_window_names(window); *n; n++)
            listed |= strcmp(*n, "Joystick1 axis 0") == 0;
        if (!joy || !listed) GTEST_SKIP() << "the window was opened before the stick";
        bindings_set_defaults();
        bindings_bind_all(window);
        // Both axes are centred and the window is pumped, so a capture starts from a stick at
        // rest.
        SDL_JoystickSetVirtualAxis(joy, 0, 0);
        SDL_JoystickSetVirtualAxis(joy, 1, 0);
        vokl_pump_messages(window);
    }
    void TearDown() override
    {
        if (!ran_alone) binding_capture_end();
    }
    void push(int raw)
    {
        SDL_JoystickSetVirtualAxis(joy, 1, (Sint16)raw);
        vokl_pump_messages(window);
    }
};

} // namespace

TEST_F(Capture, AStickPushedPastHalfWayBecomesTheBinding)
{
    if (ran_alone) return;
    // Raw values are out of 32768: 24576 is 0.75 and 13107 is 0.4, below half way. The captured
    // range runs from 1/16 to 15/16 on the side pushed, with both ends negative for a push the
    // other way, so either direction raises the channel from 0 to 1.
    const struct {
        int raw;
        const char *axis;
        float lo, hi;
    } cases[] = {
        {24576, "Joystick1 axis 1", 1.0f / 16, 15.0f / 16},    // +0.75
        {-24576, "Joystick1 axis 1", -1.0f / 16, -15.0f / 16}, // -0.75
        {13107, nullptr, 0, 1},                                // 0.4: nothing
    };
    for (const auto &c : cases) {
        InputBinding *b = &g_bindings[BINDING_THROTTLE];
        // Puts a key back on the binding for each case, so an axis from the case before cannot
        // pass for a new capture.
        config_parse_binding(b, "x");
        binding_capture_start(window, b);
        push(c.raw);
        float ch[CHANNEL_COUNT];
        bindings_axis_step(g_control_table, ch);
        if (c.axis) {
            EXPECT_EQ(g_binding_capture, nullptr) << c.raw;
            EXPECT_STREQ(b->axis_name, c.axis) << c.raw;
            EXPECT_EQ(b->key_name, nullptr);
            EXPECT_NE(b->axis, nullptr);
            EXPECT_FLOAT_EQ(b->range_min, c.lo);
            EXPECT_FLOAT_EQ(b->range_max, c.hi);
            // the stick at the end of its travel gives full throttle
            push(c.raw > 0 ? 32767 : -32767);
            bindings_axis_step(g_control_table, ch);
            EXPECT_FLOAT_EQ(ch[CHANNEL_THROTTLE], 1);
        } else {
            EXPECT_EQ(g_binding_capture, b);
            EXPECT_STREQ(b->key_name, "x");
        }
        // The 0.4 case leaves its capture running. It is ended before the stick returns to the
        // centre, so that movement cannot be captured.
        binding_capture_end();
        push(0);
    }
}

TEST_F(Capture, KeysEscAndCharacters)
{
    if (ran_alone) return;
    InputBinding *b = &g_bindings[BINDING_SCREENSHOT];
    binding_capture_start(window, b);
    EXPECT_EQ(binding_capture_key(window, 'a'), 0); // characters have no name
    EXPECT_EQ(g_binding_capture, b);
    // Esc returns 1, as a key that was taken, but it ends the capture instead of becoming the
    // binding.
    EXPECT_EQ(binding_capture_key(window, g_menu_keys[MENU_KEY_ESC].code), 1);
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_STREQ(b->key_name, "s"); // unchanged
    const struct {
        int code;
        const char *name;
    } cases[] = {{0x1058, "F12"}, {VOKL_MOUSE_LEFT, "Mouse Left"}, {0x111D, "Right Ctrl"}};
    for (const auto &c : cases) {
        // Each key taken ends the capture, so every case starts its own.
        binding_capture_start(window, b);
        EXPECT_EQ(binding_capture_key(window, c.code), 1);
        EXPECT_STREQ(b->key_name, c.name);
        EXPECT_EQ(b->key_code, c.code);
        EXPECT_EQ(b->axis_name, nullptr);
    }
}

TEST_F(TickInputTest, TheFramesEventHandlingReachesTheBindings)
{
    VoklWindow *saved = g_window;
    g_window = window;
    tick_input_connect_frame(&loop);
    ASSERT_NE(g_frontend_page_hooks.special_key, nullptr);
    ASSERT_NE(loop.hooks.read_axes, nullptr);
    int pause = g_bindings[BINDING_PAUSE].key_code;
    // The result tells the frame whether the key was used up: 1 for Pause, 0 for Tab, which is
    // left to the frame.
    EXPECT_EQ(g_frontend_page_hooks.special_key(&loop, pause, 1), 1);
    EXPECT_EQ(loop.paused, 1);
    EXPECT_EQ(g_frontend_page_hooks.special_key(&loop, 9, 1), 0); // Tab is the frame's
    g_frontend_page_hooks.clear_channels();
    g_frontend_page_hooks.binding_event(g_bindings[BINDING_LEFT].key_code, 1);
    loop.hooks.read_axes(&loop);
    EXPECT_EQ(g_tick_input.channels[CHANNEL_STEER], 1);
    g_frontend_page_hooks.binding_event(g_bindings[BINDING_LEFT].key_code, 0);
    loop.hooks.read_axes(&loop);
    EXPECT_EQ(g_tick_input.channels[CHANNEL_STEER], 0);
    EXPECT_EQ(g_frontend_page_hooks.capture_event(0x1058), 0); // no capture running
    // Empties the global hook table, so that later tests do not call into this test's setup.
    g_frontend_page_hooks = FrontendPageHooks();
    g_window = saved;
}

TEST_F(TickInputTest, ACaptureTakesAKeyFromSdlsQueue)
{
    InputBinding *b = &g_bindings[BINDING_REWIND];
    binding_capture_start(window, b);
    SDL_Event e;
    // SDL_PushEvent copies the event, so the same variable serves for both. Clearing it first
    // leaves the unset fields, such as the repeat flag, at zero.
    memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT; // a character first: it has no name, the capture goes on
    strcpy(e.text.text, "q");
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_F12;
    e.key.keysym.sym = SDLK_F12;
    SDL_PushEvent(&e);
    // One call must work through both events: had the "q" ended the capture, F12 would not have
    // become the binding.
    loop.hooks.read_events(&loop, 0, 0, 1);
    EXPECT_EQ(g_binding_capture, nullptr);
    EXPECT_STREQ(b->key_name, "F12");
    EXPECT_EQ(b->key_code, 0x1058);
    binding_capture_end();
}
