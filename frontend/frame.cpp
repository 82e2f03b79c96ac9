// frame.cpp -- the main loop's hooks: the frame around the drawing, the tick's input events,
// the controls, the network and race ticks
//
// The loop itself (mainloop.cpp) owns the order and the timing; this file gives it the game:
// which view is shown, what each input event does in the tick it was stamped for, and which
// bike the channels steer. The menu pages, the console and the cameras join through
// g_frontend_page_hooks; a null entry is skipped.
#include "frontend/frame.h"
#include "frontend/tick_input.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "foundation/ui/ui.h"
#include "foundation/util.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/mainloop.h"
#include "frontend/startup.h"
#include "platform/vokl.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/race_tick.h"
#include "race/standings.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

enum { EVENT_CLOSE = 0xDEAD, CODE_TAB = 9 };

FrontendPageHooks g_frontend_page_hooks;
FrontendEditorHooks g_frontend_editor;
int g_menu_page = -1;
int g_menu_row;
int g_menu_key_block;

static struct {
    int remembered_page;           // the page at the start of the tick's events
    int left_held;                 // the "cursor-left" key is down
    VoklAxis *cursor_x, *cursor_y; // the mouse in window pixels
} s_frame;

static int menu_key_is(int index, int code)
{
    return g_menu_keys[index].code != 0 && g_menu_keys[index].code == code;
}

static Bike *viewed_bike(void)
{
    return g_view_slot >= 0 && g_view_slot < RIDER_SLOTS ? g_bikes[g_view_slot] : nullptr;
}

// ---- queries ----

static int quit_requested(MainLoop *)
{
    if (vokl_quit_signalled()) g_quit_requested = 1; // SIGTERM: as the close box does
    return g_quit_requested;
}

static int view_is_local(MainLoop *)
{
    return g_view_slot >= 0 && g_view_slot < RIDER_SLOTS && g_bike_kinds[g_view_slot] == 0 &&
           g_bikes[g_view_slot] != nullptr;
}

static int menu_page_open(MainLoop *)
{
    return g_menu_page >= 0;
}

static int connect_requested(MainLoop *)
{
    return g_connect_host != nullptr;
}

static int server_ticks(MainLoop *, int *server_tick, int *tick, int *race_start_tick)
{
    if (g_net_socket < 0) return 0;
    *server_tick = g_net_server_tick;
    *tick = g_tick;
    *race_start_tick = g_race_start_tick;
    return 1;
}

// ---- per frame ----

static void fix_view_mode(MainLoop *loop)
{
    int &mode = loop->view_mode;
    if (mode == VIEW_TITLE && g_track_folder) mode = VIEW_RIDER;
    if (loop->local_view && mode != VIEW_RIDER && mode != VIEW_EDITOR && mode != VIEW_CHASE)
        mode = VIEW_RIDER;
    if (!viewed_bike()) mode = VIEW_FREE;
    if (!g_track_folder) mode = VIEW_TITLE;
}

static int begin_frame(MainLoop *)
{
    VoklSurface *surface = vokl_gl_begin_frame(g_window);
    if (!surface) return 0;
    g_screen_size[0] = surface->width;
    g_screen_size[1] = surface->height;
    if (g_video_mode_index == 1) { // "Windowed": a size dragged by the player is kept
        g_xres = surface->width;
        g_yres = surface->height;
    }
    return 1;
}

// A view for the 2-D layers when no world is drawn: (0, 0) in the centre at z = -1.
static void plain_view(void)
{
    int w = g_screen_size[0], h = g_screen_size[1] > 0 ? g_screen_size[1] : 1;
    g_view_half_extent[1] = 0.5f;
    g_view_half_extent[0] = 0.5f * (float)w / (float)h;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-g_view_half_extent[0] / 2, g_view_half_extent[0] / 2, -0.25, 0.25, 0.5, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
}

static void draw_frame(MainLoop *loop)
{
    const FrontendPageHooks &pages = g_frontend_page_hooks;
    if (loop->view_mode == VIEW_EDITOR && g_frontend_editor.render) {
        plain_view(); // the editor sets its own projection from these extents
        g_frontend_editor.render();
        plain_view();
    } else if (pages.draw_view) {
        pages.draw_view(loop);
    } else {
        plain_view();
        glClearColor(50.0f / 255, 0.6f, 0.8f, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (pages.draw_page) pages.draw_page();
}

// The cursor axes give the mouse; with a page open the row follows it, and a held left
// button sends the drag code as the mouse moves.
static void read_mouse(MainLoop *)
{
    static int last_x = -1, last_y = -1;
    if (s_frame.cursor_x) g_mouse_x = vokl_axis_read(s_frame.cursor_x);
    if (s_frame.cursor_y) g_mouse_y = vokl_axis_read(s_frame.cursor_y);
    if (g_menu_page >= 0) {
        if (!s_frame.left_held) {
            if (g_frontend_page_hooks.hover_mouse) g_frontend_page_hooks.hover_mouse();
        } else if ((g_mouse_x != last_x || g_mouse_y != last_y) &&
                   g_frontend_page_hooks.handle_key) {
            g_frontend_page_hooks.handle_key(UI_KEY_DRAG);
        }
    }
    last_x = g_mouse_x;
    last_y = g_mouse_y;
    g_menu_key_block = 0;
}

static int end_frame(MainLoop *)
{
    return vokl_gl_end_frame(g_window);
}

// ---- per tick ----

// Tab leaves the editor: the ground may have moved under the bikes, so each is lifted until
// it no longer touches it.
static void cycle_view(MainLoop *loop)
{
    int &mode = loop->view_mode;
    switch (mode) {
    case VIEW_RIDER:
        mode = g_editor_enabled ? VIEW_EDITOR : VIEW_CHASE;
        break;
    case VIEW_EDITOR:
        tick_input_reseat_bikes(); // the ground may have changed under them
        mode = VIEW_CHASE;
        break;
    case VIEW_CHASE:
        mode = VIEW_FREE;
        break;
    case VIEW_FREE:
        mode = VIEW_RIDER;
        break;
    default:
        break; // the title picture stays
    }
}

// One event of the tick, through the checks in order; a check that acts ends its handling.
static void handle_event(MainLoop *loop, int code, int pressed)
{
    const FrontendPageHooks &pages = g_frontend_page_hooks;
    if (g_menu_page != s_frame.remembered_page) {
        s_frame.remembered_page = g_menu_page;
        g_menu_key_block = 1; // the rest of the frame's keys do not reach the new page
    }
    if (pages.binding_event) pages.binding_event(code, pressed);
    if (menu_key_is(MENU_KEY_CURSOR_LEFT, code)) s_frame.left_held = pressed;
    if (code == EVENT_CLOSE && pressed) { // the window's close button: leave as Quit does
        g_quit_requested = 1;
        return;
    }
    if (pages.capture_event && pressed && pages.capture_event(code)) return;
    if (menu_key_is(MENU_KEY_ESC, code) && pressed) {
        g_menu_page = g_menu_page < 0 ? 0 : -1;
        g_menu_row = 0;
    }
    if (g_menu_page >= 0) {
        if (pressed && pages.handle_key) pages.handle_key(code);
        if (!g_track_folder) loop->view_mode = VIEW_TITLE;
        return;
    }
    if (pages.special_key && pages.special_key(loop, code, pressed)) return;
    if (loop->view_mode == VIEW_TITLE) return;
    if (loop->view_mode == VIEW_EDITOR && g_frontend_editor.handle_key &&
        g_frontend_editor.handle_key(code, pressed))
        return;
    if (code == CODE_TAB && pressed) cycle_view(loop);
}

static void read_events(MainLoop *loop, int seconds, int microseconds, int take_any)
{
    if (g_frontend_page_hooks.clear_channels) g_frontend_page_hooks.clear_channels();
    s_frame.remembered_page = g_menu_page;
    int code, pressed;
    for (;;) {
        int got = take_any
                      ? vokl_event_next(g_window, &code, &pressed)
                      : vokl_event_next_before(g_window, &code, &pressed, seconds, microseconds);
        if (!got) break;
        handle_event(loop, code, pressed);
    }
}

static void update_editor(MainLoop *)
{
    if (g_frontend_editor.update) g_frontend_editor.update();
}

static void network_tick(MainLoop *)
{
    net_client_tick();
}

static int race_may_tick(MainLoop *)
{
    return g_net_socket < 0 || g_net_server_tick > 0;
}

static void race_tick_hook(MainLoop *)
{
    race_tick();
}

static void terrain_step(MainLoop *)
{
    if (g_terrain) terrain_update_step(g_terrain);
}

void frame_open_cursor_axes(VoklWindow *window)
{
    frame_close_cursor_axes();
    s_frame.cursor_x = vokl_axis_open(window, "cursor-x");
    s_frame.cursor_y = vokl_axis_open(window, "cursor-y");
}

void frame_close_cursor_axes(void)
{
    vokl_axis_close(s_frame.cursor_x);
    vokl_axis_close(s_frame.cursor_y);
    s_frame.cursor_x = s_frame.cursor_y = nullptr;
}

void frame_install_hooks(MainLoop *loop)
{
    MainLoopHooks &h = loop->hooks;
    h.quit_requested = quit_requested;
    h.view_is_local = view_is_local;
    h.menu_page_open = menu_page_open;
    h.connect_requested = connect_requested;
    h.server_ticks = server_ticks;
    h.fix_view_mode = fix_view_mode;
    h.begin_frame = begin_frame;
    h.draw_frame = draw_frame;
    h.read_mouse = read_mouse;
    h.end_frame = end_frame;
    h.read_events = read_events;
    h.update_editor = update_editor;
    h.network_tick = network_tick;
    h.race_may_tick = race_may_tick;
    h.race_tick = race_tick_hook;
    h.terrain_step = terrain_step;
}
