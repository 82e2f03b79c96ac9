// test_frame.cpp -- the frame's own decisions through the hooks the game installs: which view
// the frame shows, how loud the engines are, and what a moving mouse sends to an open page
#include "frontend/frame.h"

#include "bike/rider_slots.h"
#include "foundation/ui/ui.h"
#include "frontend/bindings.h"
#include "frontend/config.h"
#include "frontend/mainloop.h"
#include "frontend/startup.h"
#include "frontend/startup_audio.h"
#include "platform/vokl.h"
#include "race/race.h"
#include "tests/common/vokl_test_window.h"
#include "world/track/track.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

namespace
{

// Puts the globals the frame reads back as they were.
struct FrameGlobals {
    const char *track = g_track_folder;
    int view_slot = g_view_slot, page = g_menu_page;
    Bike *bike0 = g_bikes[0];
    double volume = g_volume_slider.value;
    ~FrameGlobals()
    {
        g_track_folder = track;
        g_view_slot = view_slot;
        g_menu_page = page;
        g_bikes[0] = bike0;
        g_volume_slider.value = volume;
    }
};

// The frame only asks whether the viewed slot holds a bike; it never touches it here.
alignas(16) unsigned char s_placeholder[16];
Bike *const SOME_BIKE = (Bike *)s_placeholder;

} // namespace

// The fix-ups at the start of a frame, in their order: the title picture gives way to a
// loaded track, the player's own bike is seen only from the rider's eye, the editor or the
// chase camera, no bike to look at gives the free camera, and no track the title picture.
TEST(FrameViewMode, FixUpsOfTheViewMode)
{
    FrameGlobals keep;
    const struct {
        int mode, track, local, bike, want;
    } cases[] = {
        {VIEW_TITLE, 1, 0, 1, VIEW_RIDER},  {VIEW_TITLE, 1, 1, 1, VIEW_RIDER},
        {VIEW_TITLE, 1, 0, 0, VIEW_FREE},   {VIEW_TITLE, 0, 0, 1, VIEW_TITLE},
        {VIEW_RIDER, 1, 1, 1, VIEW_RIDER},  {VIEW_EDITOR, 1, 1, 1, VIEW_EDITOR},
        {VIEW_CHASE, 1, 1, 1, VIEW_CHASE},  {VIEW_FREE, 1, 1, 1, VIEW_RIDER},
        {VIEW_CHASE, 1, 0, 1, VIEW_CHASE},  {VIEW_FREE, 1, 0, 1, VIEW_FREE},
        {VIEW_EDITOR, 1, 0, 1, VIEW_EDITOR}, {VIEW_RIDER, 1, 0, 0, VIEW_FREE},
        {VIEW_CHASE, 1, 0, 0, VIEW_FREE},   {VIEW_EDITOR, 1, 0, 0, VIEW_FREE},
        {VIEW_RIDER, 0, 1, 1, VIEW_TITLE},  {VIEW_EDITOR, 0, 0, 1, VIEW_TITLE},
        {VIEW_FREE, 0, 0, 0, VIEW_TITLE},
    };
    MainLoop loop;
    mainloop_init(&loop, nullptr);
    frame_install_hooks(&loop);
    ASSERT_NE(loop.hooks.fix_view_mode, nullptr);
    g_view_slot = 0;
    for (const auto &c : cases) {
        g_track_folder = c.track ? "hollowmere" : nullptr;
        g_bikes[0] = c.bike ? SOME_BIKE : nullptr;
        loop.view_mode = c.mode;
        loop.local_view = c.local;
        loop.hooks.fix_view_mode(&loop);
        EXPECT_EQ(loop.view_mode, c.want)
            << "mode " << c.mode << " track " << c.track << " local " << c.local << " bike "
            << c.bike;
    }
}

// The engines' volume: "Volume" x 0.1 times the factor of the frame's situation.
TEST(FrameSound, VolumeFollowsTheSettingAndWhatCoversTheView)
{
    FrameGlobals keep;
    const struct {
        const char *what;
        int paused, mode, page, local;
        double setting;
        float want;
    } cases[] = {
        {"riding", 0, VIEW_RIDER, 0, 1, 10, 1.0f},
        {"riding, Volume 4", 0, VIEW_RIDER, 0, 1, 4, 0.4f},
        {"Volume 0", 0, VIEW_CHASE, 0, 0, 0, 0.0f},
        {"watching another rider", 0, VIEW_CHASE, 0, 0, 7, 0.7f},
        {"paused", 1, VIEW_RIDER, 0, 1, 10, 0.0f},
        {"paused behind a page over another rider", 1, VIEW_CHASE, 1, 0, 10, 0.0f},
        {"editor", 0, VIEW_EDITOR, 0, 1, 10, 0.0f},
        {"editor behind a page", 0, VIEW_EDITOR, 1, 0, 10, 0.0f},
        {"a page over the own view", 0, VIEW_RIDER, 1, 1, 10, 0.0f},
        {"a page over another rider's view", 0, VIEW_CHASE, 1, 0, 10, 0.25f},
        {"a page over another rider's view, Volume 6", 0, VIEW_FREE, 1, 0, 6, 0.15f},
        {"the title picture", 0, VIEW_TITLE, 0, 0, 10, 1.0f},
    };
    MainLoop loop;
    mainloop_init(&loop, nullptr);
    frame_install_hooks(&loop); // the page query the game uses
    for (const auto &c : cases) {
        loop.paused = c.paused;
        loop.view_mode = c.mode;
        loop.local_view = c.local;
        g_menu_page = c.page ? 0 : -1;
        g_volume_slider.value = c.setting;
        EXPECT_FLOAT_EQ(frame_volume(&loop), c.want) << c.what;
    }
}

// ---- the mouse over an open page ----

namespace
{

struct FakeClock {
    int64_t ms = 1000000; // 1000 s
};

double fake_now(void *user)
{
    return (double)((FakeClock *)user)->ms / 1000.0;
}

void fake_sleep(void *user, int seconds, int microseconds)
{
    ((FakeClock *)user)->ms += ((int64_t)seconds * 1000000 + microseconds + 999) / 1000;
}

// The pointer the cursor axes report: the window's "cursor" device reads from here while a
// test runs, so no other program's pointer moves reach it.
int s_pointer[2];
int fake_cursor_read(VoklInputDevice *, int index)
{
    return s_pointer[index & 1];
}

int s_hovers;
std::vector<int> s_page_keys;
void record_hover(void)
{
    s_hovers++;
}
void record_key(int code)
{
    s_page_keys.push_back(code);
}

class FrameMouse : public vltest::VoklWindowTest
{
  protected:
    FakeClock clock;
    MainLoop loop;
    VoklInputDevice *cursor = nullptr;
    const VoklDeviceOps *real_ops = nullptr;
    VoklDeviceOps fake_ops;
    FrameGlobals keep;
    void SetUp() override
    {
        vltest::VoklWindowTest::SetUp();
        if (!window) return;
        for (VoklInputDevice *d = vokl_window_devices(window); d; d = d->next)
            if (strcmp(d->name, "cursor") == 0) cursor = d;
        ASSERT_NE(cursor, nullptr);
        real_ops = cursor->ops;
        fake_ops = *real_ops;
        fake_ops.read_axis = fake_cursor_read;
        cursor->ops = &fake_ops;
        int code, pressed;
        while (vokl_event_next(window, &code, &pressed)) {
        }
        bindings_set_defaults();
        bindings_bind_all(window);
        ASSERT_NE(g_menu_keys[MENU_KEY_CURSOR_LEFT].code, 0);
        g_window = window;
        MainLoopClock c = {fake_now, fake_sleep, &clock};
        mainloop_init(&loop, &c);
        frame_install_hooks(&loop);
        frame_open_cursor_axes(window);
        g_frontend_page_hooks = FrontendPageHooks();
        g_frontend_page_hooks.hover_mouse = record_hover;
        g_frontend_page_hooks.handle_key = record_key;
        g_track_folder = nullptr; // the title picture: no race runs under the page
        g_menu_page = 0;
    }
    void TearDown() override
    {
        if (!window) return;
        // let go of the button whatever the test did, so the next test starts with it up
        vokl_window_post_event_now(window, g_menu_keys[MENU_KEY_CURSOR_LEFT].code, 0);
        frame(s_pointer[0], s_pointer[1]);
        frame_close_cursor_axes();
        bindings_close_all();
        g_frontend_page_hooks = FrontendPageHooks();
        g_window = nullptr;
        if (cursor) cursor->ops = real_ops;
    }
    // One 16 ms frame with the pointer at (x, y).
    void frame(int x, int y)
    {
        s_pointer[0] = x;
        s_pointer[1] = y;
        clock.ms += 16;
        ASSERT_EQ(mainloop_frame(&loop), 1);
    }
    void post_button(int pressed)
    {
        int64_t at = clock.ms + 8; // inside the coming frame's ticks
        vokl_window_post_event(window, g_menu_keys[MENU_KEY_CURSOR_LEFT].code, pressed,
                               (int)(at / 1000), (int)(at % 1000) * 1000);
    }
};

int drags(void)
{
    int n = 0;
    for (int code : s_page_keys)
        n += code == UI_KEY_DRAG;
    return n;
}

} // namespace

// Frame by frame: the pointer, a press or release of the "cursor-left" key handled by the
// frame's ticks, and what the page got from the frame's mouse step. A press reaches the mouse
// step of the next frame; a button held over a resting pointer sends nothing.
TEST_F(FrameMouse, HoverWithTheButtonUpDragCodeWhileHeldAndMoving)
{
    const struct {
        const char *what;
        int x, y;
        int button; // -1 no event, 0 released, 1 pressed (handled after the mouse step)
        int page;
        int hovers, drags;
    } frames[] = {
        {"resting, button up", 40, 50, -1, 1, 1, 0},
        {"moved, button up", 60, 50, -1, 1, 1, 0},
        {"pressed in this frame's ticks", 60, 50, 1, 1, 1, 0},
        {"held and moved", 70, 55, -1, 1, 0, 1},
        {"held at rest", 70, 55, -1, 1, 0, 0},
        {"held and moved again", 70, 80, -1, 1, 0, 1},
        {"moved, released in this frame's ticks", 90, 80, 0, 1, 0, 1},
        {"moved after the release", 100, 90, -1, 1, 1, 0},
        {"pressed again", 100, 90, 1, 1, 1, 0},
        {"held and moved with no page open", 120, 90, -1, 0, 0, 0},
        {"held and moved once a page is open again", 130, 95, -1, 1, 0, 1},
    };
    frame(30, 30); // the frame before: the mouse step has seen a position
    for (const auto &f : frames) {
        g_menu_page = f.page ? 0 : -1;
        s_hovers = 0;
        s_page_keys.clear();
        if (f.button >= 0) post_button(f.button);
        frame(f.x, f.y);
        EXPECT_EQ(s_hovers, f.hovers) << f.what;
        EXPECT_EQ(drags(), f.drags) << f.what;
        EXPECT_EQ(g_mouse_x, f.x) << f.what;
        EXPECT_EQ(g_mouse_y, f.y) << f.what;
    }
}
