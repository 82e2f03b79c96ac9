// test_menu_loop.cpp -- the menus played through the main loop: keys, characters and mouse
// buttons pushed into SDL's queue for the game window, the pointer placed on the X server, and
// every frame run by the real mainloop_frame with the game's frame hooks, tick input and pages,
// so that Esc, the key block, hovering and dragging all take the paths a player's input takes.
//
// The pointer is the X server's, shared by every process on the display: the test runs itself
// again in a child on a server of its own and passes when that run passed.

#include "frontend/bindings.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/startup.h"
#include "frontend/tick_input.h"

#include "foundation/files/files.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/util.h"
#include "race/net_client.h"
#include "race/race.h"
#include "world/terrain/terrain.h"
#include "tests/common/test_env.h"
#include "tests/common/vokl_test_window.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

enum { WIDTH = 640, HEIGHT = 480 };

double real_seconds(void)
{
    int s, us;
    vokl_time(&s, &us);
    return s + us * 1e-6;
}

// The loop's clock: set by the test before each frame, moved on by the loop's pacing sleeps.
struct LoopClock {
    double t = 0;
};

double clock_now(void *user)
{
    return ((LoopClock *)user)->t;
}

void clock_sleep(void *user, int seconds, int microseconds)
{
    ((LoopClock *)user)->t += seconds + microseconds * 1e-6;
}

// One input of a frame. Pointer moves come first in a frame (the loop reads the pointer once,
// before the frame's ticks); the queued inputs follow one tick apart in the given order.
struct In {
    enum Kind {
        KEY,     // press and release of a scancode (Enter and Esc bring their characters)
        SPACE,   // the Space key with its character, as SDL's text input gives it
        PRESS,   // left mouse button down
        RELEASE, // left mouse button up
        CLICK,   // down, then up one tick later
        TO_ROW,  // the pointer to the centre of a row of the open page, as last drawn
        BY,      // the pointer moved by (dx, dy) pixels
    } kind;
    int a = 0, b = 0;
};
const In UP{In::KEY, SDL_SCANCODE_UP}, DOWN{In::KEY, SDL_SCANCODE_DOWN};
const In LEFT{In::KEY, SDL_SCANCODE_LEFT}, RIGHT{In::KEY, SDL_SCANCODE_RIGHT};
const In ENTER{In::KEY, SDL_SCANCODE_RETURN}, ESC{In::KEY, SDL_SCANCODE_ESCAPE};
const In SPACE{In::SPACE}, PRESS{In::PRESS}, RELEASE{In::RELEASE}, CLICK{In::CLICK};
In to_row(int row)
{
    return {In::TO_ROW, row};
}
In by(int dx, int dy)
{
    return {In::BY, dx, dy};
}
using Frame = std::vector<In>;

class MenuLoop : public ::testing::Test
{
  protected:
    bool delegated = false;
    VoklWindow *window = nullptr;
    vltest::TempDir home{"vl_menu_loop"};
    vltest::ScopedEnv xdg{"XDG_DATA_HOME", home.path.c_str()};
    vltest::ScopedEnv vl_home{"VL_HOME", VL_BINARY_DIR "/bin"};
    LoopClock clock;
    MainLoop loop;
    int pointer_x = 0, pointer_y = 0; // where the test last put the pointer

    void SetUp() override
    {
        if (!vltest::on_own_x_server("1280x1024x24")) {
            delegated = true;
            return;
        }
        window = vltest::vokl_test_window();
        if (!window) GTEST_SKIP() << "no game window";
        files_shutdown();
        msg_ring_clear();
        gl_detect_caps();
        fonts_load();
        if (!g_font.texture) GTEST_SKIP() << "no fonts.saf in " VL_BINARY_DIR "/bin";
        ASSERT_TRUE(resize(WIDTH, HEIGHT))
            << "the window would not take " << WIDTH << "x" << HEIGHT;
        g_window = window;
        g_track_folder = nullptr; // the title picture under the pages: no race runs
        g_connect_host = nullptr;
        g_view_slot = 0;
        clock.t = real_seconds();
        MainLoopClock c = {clock_now, clock_sleep, &clock};
        mainloop_init(&loop, &c);
        frame_install_hooks(&loop);
        config_set_defaults();
        bindings_bind_all(window);
        frame_open_cursor_axes(window);
        tick_input_connect_frame(&loop);
        menu_install();
    }

    void TearDown() override
    {
        if (delegated || !window) return;
        binding_capture_end();
        frame_close_cursor_axes();
        g_menu_page = -1;
        g_quit_requested = 0;
        g_frontend_page_hooks = FrontendPageHooks();
        g_window = nullptr;
        fonts_free();
        files_shutdown();
        resize(vltest::TEST_WINDOW_WIDTH, vltest::TEST_WINDOW_HEIGHT);
    }

    // Asks for a windowed size and pumps until a frame of it comes (a loaded machine is slow).
    bool resize(int w, int h)
    {
        vokl_window_set_mode(window, w, h, 0);
        for (int i = 0; i < 600; i++) {
            vokl_pump_messages(window);
            VoklSurface *s = vokl_gl_begin_frame(window);
            if (s) {
                bool done = s->width == w && s->height == h;
                vokl_gl_end_frame(window);
                if (done) return true;
            }
            SDL_Delay(10);
        }
        return false;
    }

    Uint32 window_id() { return SDL_GetWindowID((SDL_Window *)vokl_window_hwnd(window)); }

    void push_key(SDL_Scancode sc, bool down)
    {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window_id();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        SDL_PushEvent(&e);
    }
    void push_text(const char *text)
    {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id();
        snprintf(e.text.text, sizeof e.text.text, "%s", text);
        SDL_PushEvent(&e);
    }
    void push_button(bool down)
    {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window_id();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = pointer_x;
        e.button.y = pointer_y;
        SDL_PushEvent(&e);
    }
    // SDL stamps a pushed event with the moment it is pushed; the next input waits a tick.
    void next_tick() { SDL_Delay(10); }

    void place_pointer(int x, int y)
    {
        pointer_x = x;
        pointer_y = y;
        SDL_WarpMouseInWindow((SDL_Window *)vokl_window_hwnd(window), x, y);
    }

    // The open page's row rectangle as the last frame drew it.
    const UiRect *row_rect(int row)
    {
        if (g_menu_page < 0 || g_menu_page >= MENU_PAGES) return nullptr;
        const UiRect *const *rows = g_menu_pages[g_menu_page].rows;
        for (int i = 0; rows && rows[i]; i++)
            if (i == row) return rows[i];
        return nullptr;
    }

    // One frame: its inputs go into the queue before it with stamps between the previous
    // frame's clock reading and this frame's, then mainloop_frame runs it.
    int run_frame(const Frame &frame)
    {
        SDL_Delay(12); // past the previous frame's reading, and past a tick of pacing
        bool moved = false;
        for (const In &in : frame) {
            if (in.kind == In::TO_ROW) {
                const UiRect *r = row_rect(in.a);
                if (!r || r->x1 - r->x0 < 3 || r->y1 - r->y0 < 3) {
                    ADD_FAILURE() << "page " << g_menu_page << " drew no row " << in.a;
                    continue;
                }
                place_pointer((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
                moved = true;
            } else if (in.kind == In::BY) {
                place_pointer(pointer_x + in.a, pointer_y + in.b);
                moved = true;
            }
        }
        for (const In &in : frame) {
            switch (in.kind) {
            case In::KEY:
                push_key((SDL_Scancode)in.a, true);
                push_key((SDL_Scancode)in.a, false);
                break;
            case In::SPACE:
                push_key(SDL_SCANCODE_SPACE, true);
                push_text(" ");
                push_key(SDL_SCANCODE_SPACE, false);
                break;
            case In::PRESS:
            case In::RELEASE:
                push_button(in.kind == In::PRESS);
                break;
            case In::CLICK:
                push_button(true);
                next_tick();
                push_button(false);
                break;
            default:
                continue;
            }
            next_tick();
        }
        double now = real_seconds() + 0.002;
        clock.t = now > clock.t ? now : clock.t + 0.002;
        int going = mainloop_frame(&loop);
        if (moved && going) { // the loop read the pointer where it was put
            EXPECT_EQ(g_mouse_x, pointer_x);
            EXPECT_EQ(g_mouse_y, pointer_y);
        }
        return going;
    }

    // The page and row at the start of a case, the page drawn, every button up and the pointer
    // resting off its rows, where hovering saw it last (so it moves nothing until a case moves
    // the pointer).
    void start_at(int page, int row)
    {
        binding_capture_end();
        int code, pressed; // what an earlier case left unread (its frames ended at a quit)
        while (vokl_event_next(window, &code, &pressed)) {
        }
        config_set_defaults();
        bindings_bind_all(window); // the default names to the window's codes
        g_quit_requested = 0;
        g_menu_page = page;
        g_menu_row = 0;
        run_frame({RELEASE}); // hovering waits for a frame that starts with the button up
        place_pointer(WIDTH - 3, HEIGHT - 3);
        run_frame({});
        ASSERT_EQ(ui_hit_index(g_menu_pages[page].rows), -1) << "the resting place is on a row";
        ASSERT_EQ(g_menu_page, page);
        g_menu_row = row;
        g_menu_key_block = 0;
    }
};

// A slider's value or a choice's index by the record's label; the gates are looked up here.
bool setting_value(const char *label, double *value)
{
    if (config_setting_value(label, value)) return true;
    for (const UiChoice &gate : g_gate_choices)
        if (strcmp(gate.label, label) == 0) {
            *value = gate.current;
            return true;
        }
    return false;
}

// Every case starts on a page and row and runs its frames; it ends on a page and row with the
// quit flag and a capture running or not, and, where a setting is named, that slider's value or
// choice's index.
TEST_F(MenuLoop, KeysClicksHoverAndDragThroughTheFrames)
{
    if (delegated) return;
    struct End {
        int page, row, quit, capturing;
        const char *setting;
        double value;
    };
    const End MAIN_4 = {0, 4, 0, 0, nullptr, 0}, MAIN_5 = {0, 5, 0, 0, nullptr, 0};
    const End MAIN_8 = {0, 8, 0, 0, nullptr, 0}, MAIN_0 = {0, 0, 0, 0, nullptr, 0};
    const End ASKING = {18, 0, 0, 0, nullptr, 0}, QUIT = {18, 0, 1, 0, nullptr, 0};
    const End NEW_RACE = {1, 0, 0, 0, nullptr, 0}, PLAYING = {-1, 0, 0, 0, nullptr, 0};
    const Frame FIVE_DOWNS = {DOWN, DOWN, DOWN, DOWN, DOWN};
    struct Case {
        const char *what;
        int page, row;
        std::vector<Frame> frames;
        End end;
    } cases[] = {
        {"up on row 0 stays", 0, 0, {{UP}}, MAIN_0},
        {"down past the last row stays on it", 0, 0, {FIVE_DOWNS, FIVE_DOWNS}, MAIN_8},
        // Enter is its key code, then the character 13: the code opens the quit page and the
        // character must not confirm it, nor a key later in the same frame.
        {"Enter on Quit asks first", 0, 8, {{ENTER}}, ASKING},
        {"a second key in the same frame", 0, 8, {{ENTER, SPACE}}, ASKING},
        // The button's release comes later: the key block of the page that chose Quit keeps
        // a key in a later tick of the same frame from it.
        {"Quit clicked with a key in the same frame",
         0,
         0,
         {{to_row(8)}, {PRESS, SPACE}, {RELEASE}},
         ASKING},
        {"a key in a later frame quits", 0, 8, {{ENTER}, {SPACE}}, QUIT},
        {"Esc keeps playing", 0, 8, {{ENTER}, {ESC}}, PLAYING},
        // Clicked, the quit page opens; moving the mouse with the button still held sends the
        // drag code every frame, which is no key press. A later click is one.
        {"Quit clicked, then dragged",
         0,
         0,
         {{to_row(8)}, {PRESS}, {by(5, 0)}, {by(5, -3)}, {by(-20, 9)}, {by(4, 4)}, {RELEASE}},
         ASKING},
        {"Quit clicked, then clicked", 0, 0, {{to_row(8)}, {CLICK}, {CLICK}}, QUIT},
        // The second Enter would be "Back to Main Menu" on the page the first one opened.
        {"two Enters in one frame on New Race", 0, 0, {{ENTER, ENTER}}, NEW_RACE},
        {"Space is the character 32", 0, 0, {{SPACE}}, NEW_RACE},
        {"keys move the row under a resting mouse",
         0,
         0,
         {{to_row(2)}, {DOWN}, {}, {DOWN}, {}},
         MAIN_4},
        {"the mouse moved onto a row selects it", 0, 0, {{to_row(5)}}, MAIN_5},
        {"a click off every button does nothing", 0, 8, {{CLICK}, {}}, MAIN_8},
        {"a click on a button presses it", 0, 3, {{to_row(0)}, {CLICK}}, NEW_RACE},
        // Enter on a binding row starts its capture; the mouse moving over other rows then
        // leaves the highlight where it is.
        {"a capture holds the row",
         10,
         3,
         {{ENTER}, {to_row(6)}, {to_row(8)}},
         {10, 3, 0, 1, nullptr, 0}},
        {"Laps right three times",
         0,
         0,
         {{ENTER}, {DOWN, DOWN, DOWN, DOWN, DOWN, DOWN}, {RIGHT, RIGHT, RIGHT}},
         {1, 6, 0, 0, "Laps", 8}},
        // Gate 18 starts as "Robot"; one step back is "Human".
        {"left on a gate steps back", 1, 24, {{LEFT}}, {1, 24, 0, 0, "Gate 18", 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start_at(c.page, c.row);
        if (HasFatalFailure()) return;
        for (const Frame &f : c.frames)
            run_frame(f);
        const End &e = c.end;
        EXPECT_EQ(g_menu_page, e.page);
        EXPECT_EQ(g_menu_row, e.row);
        EXPECT_EQ(g_quit_requested, e.quit);
        EXPECT_EQ(g_binding_capture != nullptr, e.capturing == 1);
        if (e.setting) {
            double value = NAN;
            EXPECT_TRUE(setting_value(e.setting, &value)) << e.setting;
            EXPECT_EQ(value, e.value) << e.setting;
        }
        EXPECT_EQ(run_frame({}), e.quit ? 0 : 1) << "the loop ends at a quit, and only then";
    }
}

} // namespace
