// capture.cpp -- screenshots, video frames on standard output, the frame's texts, the warp
// restart
#include "frontend/capture.h"

#include <GL/gl.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/lap_progress.h"
#include "bike/rider_slots.h"
#include "foundation/files/files.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/image/image.h"
#include "foundation/ui/ui.h"
#include "foundation/util.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/standings.h"
#include "world/track/track.h"

// Reads finished pictures back from OpenGL for screenshots and a video stream, adds two notices to
// the view, and restarts warp races with a rotated grid. capture_install wraps the existing view
// and end-of-frame hooks, keeping the old ones to call. Within a frame the order matters: the old
// view is drawn, the video frame is read, the notices go on top, and end_frame then takes any
// screenshot. Notices can thus show in screenshots but not in the video.
unsigned g_screenshot_next;
static int s_screenshot_requested;

// ---- screenshots ----

// The number of a data name "screenshot" + digits + anything, or -1: more than six digits
// (a number past 999999) do not count, so the counter cannot be pushed to overflow.
static long screenshot_name_number(const char *name)
{
    if (strncmp(name, "screenshot", 10) != 0) return -1;
    const char *p = name + 10;
    long n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        // Leading zeros count as digits too, so "screenshot0000001" is rejected although its value
        // is small.
        if (++digits > 6) return -1;
        n = n * 10 + (*p++ - '0');
    }
    return digits ? n : -1;
}

unsigned screenshot_take_number(void)
{
    // Zero marks a counter not yet set up. With screenshots 3 and 7 present it becomes 8, which is
    // returned, leaving 9; with none the first number is 1. The names are not listed again after
    // that.
    if (g_screenshot_next == 0) {
        char **names = files_list_names();
        for (int i = 0; names && names[i]; i++) {
            long n = screenshot_name_number(names[i]);
            if (n > (long)g_screenshot_next) g_screenshot_next = (unsigned)n;
        }
        g_screenshot_next++;
    }
    return g_screenshot_next++;
}

void screenshot_save(void)
{
    // Only a flag is set, so several requests before the end of a frame give one picture.
    s_screenshot_requested = 1;
}

int screenshot_write(int width, int height)
{
    if (width <= 0 || height <= 0) return 0;
    // The number is used up here, so a failure further down leaves a gap in the numbering.
    unsigned number = screenshot_take_number();
    char shown[32], name[40];
    snprintf(shown, sizeof shown, "screenshot%03u.png", number);
    snprintf(name, sizeof name, "@%s", shown);
    uint8_t *pixels = (uint8_t *)malloc((size_t)width * height * 3);
    if (!pixels) {
        msg_print("Not enough memory for a screenshot");
        return 0;
    }
    // By default OpenGL pads each row to a multiple of 4 bytes. A row 1023 pixels wide would take
    // 3072 bytes instead of 3069 and run past the end of this tightly sized buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    int ok = image_write_png_rgb(name, pixels, width, height);
    free(pixels);
    if (ok)
        msg_print("Saved \"%s\"", shown);
    else
        msg_print("Could not save \"%s\"", shown);
    return ok;
}

// ---- video frames ----

static int s_video_on;

int video_write_frame(FILE *out, int width, int height)
{
    if (width <= 0 || height <= 0) return 1;
    size_t row = (size_t)width * 3;
    uint8_t *pixels = (uint8_t *)malloc(row * height);
    if (!pixels) return 1; // the frame is skipped
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    int ok = fprintf(out, "P6\n%d %d\n255\n", width, height) > 0;
    for (int y = height - 1; ok && y >= 0; y--) // GL rows are bottom-up
        ok = fwrite(pixels + row * y, 1, row, out) == row;
    // Flushing hands the whole frame to the reader now and brings out a write error that buffering
    // would otherwise hide until later.
    ok = ok && fflush(out) == 0;
    free(pixels);
    return ok;
}

// ---- the frame's texts ----

static void centred_line(const char *text, float down)
{
    ui_begin_overlay(30);
    glTranslatef(0, -down, 0);
    // The width follows the window's shape: half extents of 4 and 3 give 40 for the height of 30.
    text_draw_centered_shadow(1, 1, 1, 1, 0, 30 * g_view_half_extent[0] / g_view_half_extent[1],
                              text);
    ui_end();
}

// ---- the hooks around the loop's drawing ----

static struct {
    void (*draw_view)(MainLoop *loop);
    int (*end_frame)(MainLoop *loop);
    int show_paused;
    int glfinish;
} s_capture;

static void draw_view(MainLoop *loop)
{
    if (s_capture.draw_view) s_capture.draw_view(loop);
    // Paused frames and the title view are not recorded. The test runs the write itself, so it
    // must stay last in the condition.
    if (s_video_on && !loop->paused && loop->view_mode != VIEW_TITLE &&
        !video_write_frame(stdout, g_screen_size[0], g_screen_size[1])) {
        s_video_on = 0; // the reader went away: the game goes on without recording
        msg_print("Video recording stopped: %s", strerror(errno));
    }
    if (loop->paused && s_capture.show_paused) centred_line("Paused", 1);
    if (loop->local_view && g_net_socket != -1 && g_net_race_slot == NET_SLOT_NONE)
        centred_line("Warmup mode - collisions disabled", 28);
}

static int end_frame(MainLoop *loop)
{
    if (s_capture.glfinish) glFinish();
    if (s_screenshot_requested) {
        // Cleared before the write, so a failed screenshot is not tried again on every frame.
        s_screenshot_requested = 0;
        screenshot_write(g_screen_size[0], g_screen_size[1]);
    }
    // The earlier hook runs last, after the back buffer has been read, and its result is passed
    // on; without one the result is 1.
    return s_capture.end_frame ? s_capture.end_frame(loop) : 1;
}

// ---- the warp restart ----

void warp_restart_check(void)
{
    // Without standings, or when the leader's slot holds no bike, nothing happens.
    if (g_standing_count <= 0) return;
    int slot = g_standings[0].slot;
    if (slot < 0 || slot >= RIDER_SLOTS || !g_bikes[slot]) return;
    if (laptime_lap_and_gate(g_bikes[slot]) < g_finish_lap) return;
    // Built in a separate array because shifting in place would overwrite entries still to be
    // read. Each entry moves on one place and the last comes to the front: A, B, C becomes C, A,
    // B.
    int lineup[RIDER_SLOTS];
    for (int i = 0; i < RIDER_SLOTS; i++)
        lineup[(i + 1) % RIDER_SLOTS] = g_lineup[i];
    memcpy(g_lineup, lineup, sizeof lineup);
    // The time limit is passed in ticks: 5 minutes at a timestep of 0.01 s are 30000.
    race_reset(g_lineup, 0, g_record_demo_choice.current,
               (int)(g_minutes_slider.value * 60 / g_timestep), (int)g_laps_slider.value,
               g_skill_choice.current);
}

static void warp_restart(MainLoop *)
{
    warp_restart_check();
}

void capture_install(MainLoop *loop, const CmdlineOptions *options)
{
    s_video_on = options->record_video;
    s_capture.show_paused = !options->hidden_pause;
    s_capture.glfinish = options->glfinish;
    // Saved only when it is not already this file's hook; a second install would otherwise make
    // draw_view call itself forever. The same holds for end_frame below, while warp_restart
    // replaces whatever was there.
    if (g_frontend_page_hooks.draw_view != draw_view) {
        s_capture.draw_view = g_frontend_page_hooks.draw_view;
        g_frontend_page_hooks.draw_view = draw_view;
    }
    if (loop->hooks.end_frame != end_frame) {
        s_capture.end_frame = loop->hooks.end_frame;
        loop->hooks.end_frame = end_frame;
    }
    loop->hooks.warp_restart = warp_restart;
}
