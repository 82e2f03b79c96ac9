// startup.h -- bringing the game up in its fixed order and taking it down again
//
// Start-up runs its steps in order (data check, lists, settings, options, track and demo
// scans, window, audio, OpenGL, fonts, bindings, physics world, the first race) and marks
// what each step made; shut-down releases exactly what was made, in its own fixed order, so
// that leaving start-up early never closes what was never opened.
#pragma once

struct MainLoop;
struct VoklWindow;

extern VoklWindow *g_window; // the game window, null until start-up opened it
extern int g_quit_requested; // leave the main loop before the next frame
extern int g_editor_enabled; // "--editor": the track editor is present

// Video modes of the "Video Mode" choice: names and sizes, "Default Fullscreen" and "Windowed"
// first (both 0 x 0), then the display's modes at the desktop's colour depth.
struct VideoModeList {
    int count;
    const char **names;
    int (*sizes)[2];
};
extern VideoModeList g_video_modes;
extern int g_video_mode_index; // the choice index the window was opened with

// Fills g_video_modes from the display's modes (one allocation; out of memory ends the game).
void video_modes_build(void);

// Runs start-up into the loop record. Returns -1 when the main loop is to run, else the exit
// status to end with (shut-down then has already run as far as anything was made).
int startup_run(int argc, char **argv, MainLoop *loop);

// Shut-down in its order over what start-up made; returns the exit status 0.
int shutdown_run(MainLoop *loop);

// A seam for tests, null in the game: when set, start-up calls it with the number of each
// step it has finished (3 the data check, 11 the settings, 15 the track scan, 19 the window,
// 20 the audio, 26 the first swap, 27 the bindings, 29 the physics world, 32 the first race,
// and the others between; 7-10 are one step, and 21-25 run inside the window's first frame
// and are not offered). Returning 0 leaves start-up there: shut-down runs over what was made
// and startup_run returns shut-down's status 0.
extern int (*g_startup_step_hook)(int step);
