// mainloop.cpp -- frame sequence, frame pacing and the fixed-step ticks
//
// Real time only paces frames and stamps input; the simulation advances in ticks of
// g_timestep, as many per frame as it takes for the simulation time to reach the target time.
// g_now follows the frames' final deltas, so message timing slows with the game.
#include "frontend/mainloop.h"

#include "foundation/util.h"
#include "platform/vokl.h"

#include <math.h>
#include <string.h>

enum { HISTOGRAM_BUCKETS = 8 };

static double real_clock_now(void *)
{
    int seconds, microseconds;
    vokl_time(&seconds, &microseconds);
    return seconds + microseconds * 1e-6;
}

static void real_clock_sleep(void *, int seconds, int microseconds)
{
    vokl_sleep(seconds, microseconds);
}

static double clock_now(MainLoop *loop)
{
    return loop->clock.now(loop->clock.user);
}

// Sleeps for the given seconds, split into whole seconds and truncated microseconds.
static void clock_sleep(MainLoop *loop, double seconds)
{
    int s = (int)seconds;
    int us = (int)((seconds - s) * 1e6);
    loop->clock.sleep(loop->clock.user, s, us);
}

static int ask(int (*query)(MainLoop *), MainLoop *loop)
{
    return query ? query(loop) : 0;
}

static void call(void (*hook)(MainLoop *), MainLoop *loop)
{
    if (hook) hook(loop);
}

void mainloop_init(MainLoop *loop, const MainLoopClock *clock)
{
    memset(loop, 0, sizeof *loop);
    loop->view_mode = VIEW_RIDER;
    loop->show_hud = 1;
    if (clock)
        loop->clock = *clock;
    else
        loop->clock = MainLoopClock{real_clock_now, real_clock_sleep, nullptr};
    loop->prev_real = clock_now(loop);
    loop->real_now = loop->prev_real;
}

static float clampf(float x, float lo, float hi)
{
    return x < lo ? lo : x > hi ? hi : x;
}

double mainloop_time_dilation(int server_tick, int tick, int race_start_tick)
{
    float lag = (float)((double)(server_tick - tick - 1) * g_timestep);
    if (lag >= 0) {
        if (tick >= race_start_tick) return 1 + clampf(8 * lag, 0, 1) / 8;
        return 1 + 3 * clampf(lag, 0, 1);
    }
    return 0.5 + 0.5 * clampf(lag + 1, 0, 1);
}

static int histogram_bucket(double elapsed)
{
    for (int k = 0; k < HISTOGRAM_BUCKETS - 1; k++)
        if (elapsed < g_timestep * (double)(1 << k)) return k;
    return HISTOGRAM_BUCKETS - 1;
}

double mainloop_frame_timing(MainLoop *loop)
{
    double now = clock_now(loop);
    double elapsed = now - loop->prev_real;
    g_fps_histogram[histogram_bucket(elapsed)]++;

    int server_tick = 0, tick = 0, race_start_tick = 0;
    int online = loop->hooks.server_ticks &&
                 loop->hooks.server_ticks(loop, &server_tick, &tick, &race_start_tick);
    double delta;
    if (!online && loop->lock_fps > 0) {
        // a fixed rate: the frame covers exactly 1/F however long it really took
        double frame = 1.0 / (double)loop->lock_fps;
        if (elapsed < frame) {
            clock_sleep(loop, frame - elapsed);
            now = clock_now(loop);
        }
        delta = frame;
    } else if (!online && loop->warp) {
        delta = MAINLOOP_WARP_TICKS * g_timestep;
    } else {
        // at least one tick of real time per frame: never more than 128 frames a second
        while (elapsed < g_timestep) {
            clock_sleep(loop, g_timestep - elapsed);
            now = clock_now(loop);
            elapsed = now - loop->prev_real;
        }
        delta = elapsed < MAINLOOP_MAX_DELTA ? elapsed : MAINLOOP_MAX_DELTA;
    }
    if (delta < g_frame_time_min) g_frame_time_min = delta;
    if (delta > g_frame_time_max) g_frame_time_max = delta;
    if (online) delta *= mainloop_time_dilation(server_tick, tick, race_start_tick);

    loop->target_time += delta;
    g_now += delta;
    loop->prev_real = now;
    loop->real_now = now;
    loop->delta = delta;
    return delta;
}

// The tick's moment of real time: as far behind this frame's real time as the simulation
// still is behind the target. Kept in double: the monotonic clock counts from boot, and a
// float's 24 bits would round a stamp hours into the uptime to several milliseconds, putting
// key presses into the wrong tick.
static void tick_events(MainLoop *loop)
{
    double tt = loop->real_now - (loop->target_time - loop->sim_time);
    int take_any = !(tt < loop->real_now);
    double whole = floor(tt);
    int seconds = (int)whole;
    int microseconds = (int)((tt - whole) * 1e6);
    if (loop->hooks.read_events) loop->hooks.read_events(loop, seconds, microseconds, take_any);
}

// One tick, in the fixed order: events, axes, then either nothing (a menu over the local rider
// offline freezes the race), the editor, or the controls; then the network and the race.
static void run_tick(MainLoop *loop)
{
    const MainLoopHooks &h = loop->hooks;
    loop->sim_time += g_timestep;
    tick_events(loop);
    call(h.read_axes, loop);

    int menu = ask(h.menu_page_open, loop);
    int connecting = ask(h.connect_requested, loop);
    if (loop->local_view && menu && !connecting) return;
    if (loop->view_mode == VIEW_EDITOR) {
        call(h.update_editor, loop);
        if (!connecting) return;
    } else if (!menu && loop->view_mode != VIEW_TITLE) {
        call(h.apply_controls, loop);
    }

    if (connecting) loop->paused = 0;
    call(h.network_tick, loop);

    int may_tick = h.race_may_tick ? h.race_may_tick(loop) : 1;
    if (!loop->paused && loop->view_mode != VIEW_TITLE && may_tick) {
        call(h.race_tick, loop);
        call(h.record_audio, loop);
    }
}

int mainloop_frame(MainLoop *loop)
{
    const MainLoopHooks &h = loop->hooks;
    if (ask(h.quit_requested, loop)) return 0;
    loop->local_view = ask(h.view_is_local, loop);
    call(h.fix_view_mode, loop);

    if (ask(h.begin_frame, loop)) {
        call(h.draw_frame, loop);
        if (h.end_frame && !h.end_frame(loop)) return 0;
    }
    call(h.update_sound, loop);
    mainloop_frame_timing(loop);
    call(h.read_mouse, loop);

    loop->frame_ticks = 0;
    while (loop->sim_time < loop->target_time) {
        run_tick(loop);
        loop->frame_ticks++;
    }

    if (loop->view_mode != VIEW_TITLE) {
        if (loop->warp) call(h.warp_restart, loop);
        call(h.terrain_step, loop);
        msg_ring_update(g_now);
    }
    return 1;
}

void mainloop_run(MainLoop *loop)
{
    while (mainloop_frame(loop)) {
    }
}
