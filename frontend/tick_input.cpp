// tick_input.cpp -- the tick's events, axes and controls (the main loop's input hooks)
#include "frontend/tick_input.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "foundation/util.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/menu.h"
#include "platform/vokl.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/standings.h"
#include "world/terrain/terrain.h"

#include <string.h>

// Turns window events into menu actions, commands and control channels, and hands the channels to
// the viewed local bike. Events update the working control table, the axis step derives the
// channels from it, and the control step applies them to steering, brakes, throttle, clutch and
// gears. Two routes lead in: the loop's own event hook, which drains the window queue into one
// handler, and a set of page hooks through which the frame code passes events on. Both work on the
// one shared input record, which has to be initialised before either runs.
enum { TAB = 9 };
static const float RESEAT_HEADROOM = 20; // ft above the highest ground a bike may be lifted

MenuHooks g_menu_hooks;
TickInput g_tick_input;

void tick_input_init(VoklWindow *window)
{
    TickInput *t = &g_tick_input;
    t->window = window;
    // Key events and axis steps are given this copy, not g_control_table itself, so a table
    // changed later has no effect here until the next init.
    memcpy(t->table, g_control_table, sizeof t->table);
    memset(t->channels, 0, sizeof t->channels);
    t->mouse_left_held = 0;
    t->sticky_toggle = 0;
    t->prev_dab = 0;
    t->remembered_page = g_menu_page;
}

static int pressed_binding(int binding, int code, int pressed)
{
    // Code 0 is refused because an unbound command may also hold 0, and the two would then match.
    // Releases never match.
    return pressed && code != 0 && g_bindings[binding].key_code == code;
}

static Bike *viewed_bike(void)
{
    return g_view_slot >= 0 && g_view_slot < RIDER_SLOTS ? g_bikes[g_view_slot] : nullptr;
}

void tick_input_reseat_bikes(void)
{
    // Flushed before max_height is read, so the ceiling below is worked out from the terrain as
    // the flush leaves it.
    if (g_terrain) terrain_update_flush(g_terrain);
    float ceiling = (g_terrain ? g_terrain->max_height : 0) + RESEAT_HEADROOM;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        Bike *b = g_bikes[s];
        if (!b) continue;
        // The bike is tested 0.125 ft up, raised by 0.25 until it is clear, then let down by
        // 0.125. A bike already clear ends where it began; one that needs two lifts ends 0.125 +
        // 0.5 - 0.125 = 0.5 ft higher.
        bike_translate(b, 0, 0.125f, 0);
        // a bike stuck in ground it cannot leave would otherwise climb without end
        while (bike_collide_terrain(b) && dBodyGetPosition(bike_get_frame_body(b))[1] < ceiling) {
            bike_translate(b, 0, 0.25f, 0);
            // Contacts made by the failed test are dropped before the next one, so they do not
            // pile up or reach the physics step.
            dJointGroupEmpty(g_contact_group);
        }
        bike_translate(b, 0, -0.125f, 0);
    }
    // The last test of a bike can leave contacts too, for instance when the ceiling ended its
    // climb.
    if (g_contact_group) dJointGroupEmpty(g_contact_group);
}

// Previous (-1) or next (+1) rider of the standings.
static void step_view(MainLoop *loop, int direction)
{
    if (g_standing_count <= 0) return;
    // From the local rider's own view, stepping is refused unless spy mode is on or the player is
    // online without a race slot.
    if (loop->local_view && !(net_online() && g_net_race_slot == NET_SLOT_NONE) && !g_spy_mode)
        return;
    int i = 0;
    // A viewed slot missing from the standings leaves i at the count, so either direction then
    // lands on the last entry: with 5 entries, 5 - 1 = 4, and 5 + 1 is clamped to 4.
    while (i < g_standing_count && g_standings[i].slot != g_view_slot)
        i++;
    i += direction;
    // The ends clamp and do not wrap round.
    if (i < 0) i = 0;
    if (i >= g_standing_count) i = g_standing_count - 1;
    g_view_slot = g_standings[i].slot;
}

void tick_input_event(MainLoop *loop, int code, int pressed)
{
    TickInput *t = &g_tick_input;
    // A page changed by an earlier event of the same drain sets the key block before this event is
    // handled. read_events takes over the current page first, so a change made between drains does
    // not set it.
    if (g_menu_page != t->remembered_page) {
        t->remembered_page = g_menu_page;
        g_menu_key_block = 1;
    }
    // Done before any early return, and for releases too: a key let go while a menu is open must
    // not stay held in the table.
    bindings_key_event(t->table, code, pressed);
    if (code != 0 && code == g_menu_keys[MENU_KEY_CURSOR_LEFT].code) t->mouse_left_held = pressed;
    // the close box, a logout or SIGTERM: quit through the normal shut-down, settings saved
    if (code == VOKL_CLOSE) {
        if (pressed) g_quit_requested = 1;
        return;
    }
    // A capture comes before the Esc test, so Esc itself goes to the capture and does not close
    // the page. Releases pass on.
    if (g_binding_capture && pressed) {
        binding_capture_key(t->window, code);
        return;
    }
    int esc = g_menu_keys[MENU_KEY_ESC].code;
    // There is no return here: the press that opens the main page goes on to the menu's key
    // handler, and the one that closes a page goes on to the command checks.
    if (pressed && esc != 0 && code == esc) {
        g_menu_page = g_menu_page == MENU_PAGE_NONE ? MENU_PAGE_MAIN : MENU_PAGE_NONE;
        g_menu_row = 0;
    }
    // An open page ends the handling of every event, so no command below can fire behind a menu.
    if (g_menu_page != MENU_PAGE_NONE) {
        if (pressed && g_menu_hooks.handle_key) g_menu_hooks.handle_key(code);
        if (!g_track_folder) loop->view_mode = VIEW_TITLE;
        return;
    }
    if (pressed_binding(BINDING_CHAT, code, pressed) && loop->view_mode != VIEW_EDITOR) {
        g_menu_page = MENU_PAGE_CONSOLE;
        g_menu_row = 0;
        return;
    }
    if (loop->view_mode == VIEW_TITLE) return;
    // The editor is offered releases as well as presses, and a nonzero answer keeps the event from
    // the commands below.
    if (loop->view_mode == VIEW_EDITOR && g_menu_hooks.editor_handle_key &&
        g_menu_hooks.editor_handle_key(code, pressed))
        return;
    // With a host to connect to, the pause key does nothing here and the event falls through.
    if (pressed_binding(BINDING_PAUSE, code, pressed) && !g_connect_host) {
        loop->paused = !loop->paused;
        return;
    }
    // Runs one race tick at once, and only while paused.
    if (pressed_binding(BINDING_STEP, code, pressed) && loop->paused) {
        if (loop->hooks.race_tick) loop->hooks.race_tick(loop);
        return;
    }
    if (code == TAB && pressed) {
        switch (loop->view_mode) {
        case VIEW_RIDER:
            loop->view_mode = g_editor_enabled ? VIEW_EDITOR : VIEW_CHASE;
            break;
        case VIEW_EDITOR:
            // The bikes are lifted clear of the ground before the chase view shows them, since
            // editing may have raised it under them.
            tick_input_reseat_bikes();
            loop->view_mode = VIEW_CHASE;
            break;
        case VIEW_CHASE:
            loop->view_mode = VIEW_FREE;
            break;
        case VIEW_FREE:
            loop->view_mode = VIEW_RIDER;
            break;
        default:
            break;
        }
        return;
    }
    if (pressed_binding(BINDING_REWIND, code, pressed) ||
        pressed_binding(BINDING_SKIP, code, pressed)) {
        if (g_menu_hooks.demo_seek)
            g_menu_hooks.demo_seek(pressed_binding(BINDING_REWIND, code, pressed) ? -1 : +1);
        return;
    }
    if (pressed_binding(BINDING_PREV_BIKE, code, pressed) ||
        pressed_binding(BINDING_NEXT_BIKE, code, pressed)) {
        step_view(loop, pressed_binding(BINDING_PREV_BIKE, code, pressed) ? -1 : +1);
        return;
    }
    if (pressed_binding(BINDING_SCREENSHOT, code, pressed) && loop->view_mode != VIEW_EDITOR &&
        g_menu_hooks.screenshot_save)
        g_menu_hooks.screenshot_save();
}

static void read_events(MainLoop *loop, int seconds, int microseconds, int take_any)
{
    TickInput *t = &g_tick_input;
    // Cleared even without a window, so values from an earlier tick do not linger.
    memset(t->channels, 0, sizeof t->channels);
    t->remembered_page = g_menu_page;
    if (!t->window) return;
    int code, pressed;
    // With take_any the queue is emptied; otherwise the given time bounds what this call takes.
    while (take_any ? vokl_event_next(t->window, &code, &pressed)
                    : vokl_event_next_before(t->window, &code, &pressed, seconds, microseconds))
        tick_input_event(loop, code, pressed);
}

static void read_axes(MainLoop *)
{
    bindings_axis_step(g_tick_input.table, g_tick_input.channels);
}

static void apply_controls(MainLoop *loop)
{
    TickInput *t = &g_tick_input;
    const float *ch = t->channels;
    if (!loop->local_view) return; // the cameras follow the channels (chase and free camera)
    // Backing up past half during a time trial drops to a free ride when the abort choice is 1.
    if (g_time_trial && ch[CHANNEL_BACK_UP] > 0.5f && g_time_trial_abort_choice.current == 1)
        race_reset_free_ride();
    // Looked up after the possible reset, so no bike pointer from before it is used.
    Bike *bike = viewed_bike();
    if (!bike || g_bike_kinds[g_view_slot] != RIDER_LOCAL) return;
    // channel 0 is left-positive and a bike's steer right-positive: "Reversed Steering" Yes
    // (the default) negates, so Left steers left
    bike_set_steer(bike,
                   g_reverse_steering_choice.current == 1 ? -ch[CHANNEL_STEER] : ch[CHANNEL_STEER]);
    bike_set_front_brake(bike, ch[CHANNEL_FRONT_BRAKE]);
    bike_set_rear_brake(bike, ch[CHANNEL_REAR_BRAKE]);
    bike_set_throttle(bike, ch[CHANNEL_THROTTLE]);
    float dab = ch[CHANNEL_DAB];
    if (g_sticky_dab_choice.current == 1) {
        // Only the rise through 0.5 flips the toggle: channel values 0, 1, 1, 0, 1 give dab on,
        // still on, still on at the release, then off.
        if (t->prev_dab < 0.5f && dab >= 0.5f) t->sticky_toggle = 1 - t->sticky_toggle;
        t->prev_dab = dab;
        dab = t->sticky_toggle ? 1.0f : 0.0f;
    }
    bike_set_dab(bike, dab);
    bike_set_back_up(bike, ch[CHANNEL_BACK_UP]);
    bike_set_lean(bike, ch[CHANNEL_LEAN]);
    // the clutch drops at once but engages by at most 4/128 a tick
    float c = bike_get_clutch(bike);
    // The channel is clutch lever travel, the bike's value is engagement. Travel 0 gives 1, 0.5
    // gives about 0.43, and 7/8 already gives 0; the clamp holds the rest of the travel there.
    float target = 1 - ch[CHANNEL_CLUTCH] * 8.0f / 7.0f;
    target = target < 0 ? 0 : target > 1 ? 1 : target;
    // At 128 ticks a second a step is 0.03125, so going from open to fully engaged takes 32 ticks,
    // a quarter of a second.
    bike_set_clutch(bike, target <= c ? target : c + 4 * (float)g_timestep);
    // The shift channel must pass half way in either direction; exactly 0.5 shifts nothing.
    bike_shift(bike, ch[CHANNEL_SHIFT] > 0.5f ? 1 : ch[CHANNEL_SHIFT] < -0.5f ? -1 : 0);
}

static int quit_requested(MainLoop *)
{
    // The signal is latched into the same flag the close box sets, so the request stays once seen.
    if (vokl_quit_signalled()) g_quit_requested = 1; // SIGTERM: as the close box does
    return g_quit_requested;
}

static int view_is_local(MainLoop *)
{
    return g_view_slot >= 0 && g_view_slot < RIDER_SLOTS &&
           g_bike_kinds[g_view_slot] == RIDER_LOCAL;
}

static int menu_page_open(MainLoop *)
{
    return g_menu_page != MENU_PAGE_NONE;
}

static int connect_requested(MainLoop *)
{
    return g_connect_host != nullptr;
}

void tick_input_install(MainLoop *loop)
{
    loop->hooks.read_events = read_events;
    loop->hooks.read_axes = read_axes;
    loop->hooks.apply_controls = apply_controls;
    loop->hooks.quit_requested = quit_requested;
    loop->hooks.view_is_local = view_is_local;
    loop->hooks.menu_page_open = menu_page_open;
    loop->hooks.connect_requested = connect_requested;
}

// ---- the frame's event handling (frontend/frame.cpp) ----

static void page_clear_channels(void)
{
    memset(g_tick_input.channels, 0, sizeof g_tick_input.channels);
}

static void page_binding_event(int code, int pressed)
{
    // Repeats the table update of tick_input_event, since events on this route do not pass through
    // it.
    bindings_key_event(g_tick_input.table, code, pressed);
    if (code != 0 && code == g_menu_keys[MENU_KEY_CURSOR_LEFT].code)
        g_tick_input.mouse_left_held = pressed;
}

static int page_capture_event(int code)
{
    if (!g_binding_capture) return 0;
    binding_capture_key(g_window, code);
    return 1; // a capture takes every press, named or not
}

// The command bindings, in the order of the checks that follow the open page.
static int page_special_key(MainLoop *loop, int code, int pressed)
{
    // Unlike tick_input_event, releases stop here, so the editor's handler gets presses only. The
    // result is 1 when the key was taken and 0 when the caller may still use it.
    if (!pressed) return 0;
    if (pressed_binding(BINDING_CHAT, code, pressed) && loop->view_mode != VIEW_EDITOR) {
        g_menu_page = MENU_PAGE_CONSOLE;
        g_menu_row = 0;
        return 1;
    }
    if (loop->view_mode == VIEW_TITLE) return 0;
    if (loop->view_mode == VIEW_EDITOR && g_frontend_editor.handle_key &&
        g_frontend_editor.handle_key(code, pressed))
        return 1;
    if (pressed_binding(BINDING_PAUSE, code, pressed) && !g_connect_host) {
        loop->paused = !loop->paused;
        return 1;
    }
    if (pressed_binding(BINDING_STEP, code, pressed) && loop->paused) {
        if (loop->hooks.race_tick) loop->hooks.race_tick(loop);
        return 1;
    }
    if (code == TAB) return 0; // the frame cycles the views
    if (pressed_binding(BINDING_REWIND, code, pressed) ||
        pressed_binding(BINDING_SKIP, code, pressed)) {
        // The key counts as taken even when no seek hook is set.
        if (g_menu_hooks.demo_seek)
            g_menu_hooks.demo_seek(pressed_binding(BINDING_REWIND, code, pressed) ? -1 : +1);
        return 1;
    }
    if (pressed_binding(BINDING_PREV_BIKE, code, pressed) ||
        pressed_binding(BINDING_NEXT_BIKE, code, pressed)) {
        step_view(loop, pressed_binding(BINDING_PREV_BIKE, code, pressed) ? -1 : +1);
        return 1;
    }
    if (pressed_binding(BINDING_SCREENSHOT, code, pressed) && loop->view_mode != VIEW_EDITOR &&
        g_menu_hooks.screenshot_save) {
        g_menu_hooks.screenshot_save();
        return 1;
    }
    return 0;
}

void tick_input_connect_frame(MainLoop *loop)
{
    // Init reads g_window, g_control_table and g_menu_page, so all three must be set up before
    // this call.
    tick_input_init(g_window);
    // read_events is not set here: on this route events arrive through the page hooks below, and
    // only the axis and control steps are loop hooks.
    loop->hooks.read_axes = read_axes;
    loop->hooks.apply_controls = apply_controls;
    g_frontend_page_hooks.clear_channels = page_clear_channels;
    g_frontend_page_hooks.binding_event = page_binding_event;
    g_frontend_page_hooks.capture_event = page_capture_event;
    g_frontend_page_hooks.special_key = page_special_key;
}
