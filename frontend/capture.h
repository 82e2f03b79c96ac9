// capture.h -- screenshots, video frames on standard output, and the frame's own texts and
// restart around the loop's drawing
#pragma once

#include <stdio.h>

struct MainLoop;
struct CmdlineOptions;

// The number of the next screenshot, 0 until the first screenshot of the run.
extern unsigned g_screenshot_next;

// Asks for a screenshot of the frame being drawn: the window's back buffer is read just
// before the frame's swap (after a swap its contents are undefined).
void screenshot_save(void);
// The request served: the window (width x height) read as RGB into "@screenshot%03d.png" with
// the next number; "Saved ..." only when the file was written. Returns 1 when it was.
int screenshot_write(int width, int height);
// The number the next screenshot takes (numbering from the data names on the first call of
// the run), advancing the counter. Names count only with at most six digits.
unsigned screenshot_take_number(void);

// One video frame of the window on out: "P6\n%d %d\n255\n" and the rows from the top. Returns
// 0 when a write failed (recording then stops), 1 otherwise (a frame skipped for want of
// memory included).
int video_write_frame(FILE *out, int width, int height);

// Shows "Paused" and the warm-up notice, writes the video frames, serves screenshot requests
// before the swap (with "--glfinish" after a glFinish) and restarts "--warp" races. After
// startup_present_install and frame_install_hooks.
void capture_install(MainLoop *loop, const CmdlineOptions *options);

// "--warp": once the leader has completed the race's laps the grid turns over by one slot and
// the race restarts. Nothing without standings entries.
void warp_restart_check(void);
