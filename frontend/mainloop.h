// mainloop.h -- the main loop: one displayed frame, then fixed ticks up to the frame's time
//
// One frame draws the view, swaps, updates sound, measures real time, turns it into a target
// simulation time and runs ticks of g_timestep until the simulation time reaches it. The calls
// into the drawing, input, network, race and editor subsystems are hooks in MainLoopHooks, set
// at start-up by the subsystems that own them; a null hook is skipped (a null query answers 0).
// The clock is injectable so that the timing can be run without real time passing.
#pragma once

// The real-time source of frame pacing: now() in seconds (vokl_time by default), and a sleep
// that waits until about (seconds, microseconds) have passed (vokl_sleep by default).
struct MainLoopClock {
    double (*now)(void *user);
    void (*sleep)(void *user, int seconds, int microseconds);
    void *user;
};

struct MainLoop;

// Calls the loop makes, in the order they are listed. Each gets the loop record.
struct MainLoopHooks {
    // ---- queries ----
    int (*quit_requested)(MainLoop *loop);    // leave the loop before the next frame
    int (*view_is_local)(MainLoop *loop);     // the viewed slot is the local human
    int (*menu_page_open)(MainLoop *loop);    // a menu page is open
    int (*connect_requested)(MainLoop *loop); // a server connection was asked for
    // Online timing: 1 while a server socket is open, with the server's newest tick, the
    // race's current tick and its start tick; 0 offline.
    int (*server_ticks)(MainLoop *loop, int *server_tick, int *tick, int *race_start_tick);

    // ---- per frame ----
    void (*fix_view_mode)(MainLoop *loop); // re-read the viewed bike, correct view_mode
    int (*begin_frame)(MainLoop *loop);    // 1 when there is a surface to draw on
    void (*draw_frame)(MainLoop *loop);    // view, HUD, overlays and the menu page
    int (*end_frame)(MainLoop *loop);      // swap; 0 when it failed (the loop ends)
    void (*update_sound)(MainLoop *loop);  // engine voices and the audio driver
    void (*read_mouse)(MainLoop *loop);    // cursor axes, hover and drag; key block reset

    // ---- per tick ----
    // Zero the control channels and handle the input events stamped before the tick's real
    // time (seconds, microseconds); take_any: the tick reaching the target takes every event.
    void (*read_events)(MainLoop *loop, int seconds, int microseconds, int take_any);
    void (*read_axes)(MainLoop *loop);      // axis capture, axis bindings, channel sums
    void (*update_editor)(MainLoop *loop);  // the editor's tick (view mode 2)
    void (*apply_controls)(MainLoop *loop); // channels to the bike setters, or the cameras
    void (*network_tick)(MainLoop *loop);   // the race-server client's tick
    int (*race_may_tick)(MainLoop *loop);   // online: the server has sent a tick (null = 1)
    void (*race_tick)(MainLoop *loop);      // one tick of the race
    void (*record_audio)(MainLoop *loop);   // one tick of "--record-audio"

    // ---- after the ticks ----
    void (*warp_restart)(MainLoop *loop); // "--warp": restart the race once the leader finished
    void (*terrain_step)(MainLoop *loop); // the terrain's per-frame update budget
};

enum {
    VIEW_RIDER = 0,
    VIEW_EDITOR = 2,
    VIEW_CHASE = 3,
    VIEW_FREE = 4,
    VIEW_TITLE = 5,
};

// Most simulation seconds one frame may cover (16 ticks); a slower frame loses the rest.
static const double MAINLOOP_MAX_DELTA = 0.125;
// Ticks a frame covers under "--warp".
enum { MAINLOOP_WARP_TICKS = 100 };

struct MainLoop {
    int view_mode;      // VIEW_*; starts VIEW_RIDER
    int paused;         // set only by the Pause binding
    int local_view;     // fixed at the start of each frame from view_is_local
    double sim_time;    // seconds simulated so far
    double target_time; // seconds the simulation is to reach
    double prev_real;   // clock seconds of the previous frame
    double real_now;    // clock seconds of this frame, after any pacing sleep
    double delta;       // this frame's final delta, seconds
    int frame_ticks;    // ticks run by the last frame
    float lock_fps;     // "--lock-fps" frames a second, 0 = paced by real time
    int warp;           // "--warp"
    int show_hud;       // 1 unless "--hidden-hud"
    MainLoopClock clock;
    MainLoopHooks hooks;
    void *user; // for the hooks
};

// Sets up the loop with the default clock (vokl_time/vokl_sleep) when clock is null, no hooks,
// view mode 0 and time 0; takes the first real time. Command-line values are set afterwards.
void mainloop_init(MainLoop *loop, const MainLoopClock *clock);

// Runs one frame with its ticks. Returns 0 when the loop is to end (quit requested or a failed
// swap), else 1.
int mainloop_frame(MainLoop *loop);

// Runs frames until mainloop_frame returns 0.
void mainloop_run(MainLoop *loop);

// The frame-timing step on its own: measures real time (sleeping to pace the frame), counts
// the histogram and the extremes, applies the online dilation, advances target_time and g_now.
// Returns the frame's delta in seconds.
double mainloop_frame_timing(MainLoop *loop);

// The online speed factor from the lag behind the server, lag = (server_tick - tick - 1)
// ticks in seconds: racing (tick >= race_start_tick) up to 12.5 % faster, before the start up to
// four times faster, ahead of the server down to half speed.
double mainloop_time_dilation(int server_tick, int tick, int race_start_tick);
