// platform_local.h -- helpers shared inside the platform library only
#pragma once

#include <stdint.h>

// Records the time stamp (host_time_ms) of the window message being handled, for
// vokl_message_time. The window layer calls it as it takes each message.
void vokl_note_message_time(uint64_t ms);

#include "platform/vokl.h"

struct HostWindow;
struct HostMode;

// ---- the window record (window.cpp; events.cpp and devices.cpp read it) ----

enum {
    WINDOW_RESTYLABLE = 2, // may switch between a normal window and full screen
    WINDOW_THREADED = 4,   // has a message thread of its own (never set here)
    WINDOW_FULLSCREEN = 8, // full screen now
};

struct VoklWindow {
    VoklWindow *next_open;           // the list of open windows
    HostWindow *host;                // the system window with its OpenGL context
    int has_gl;                      // the OpenGL part exists
    VoklSurface surface;             // handed out by begin-frame
    int client_width, client_height; // last known client size
    int colour_bits;
    int fullscreen_width, fullscreen_height; // the mode chosen for full screen
    int flags;                               // WINDOW_*
    volatile int sizing;                     // begin-frame draws nothing while set
    int closing;                             // events are no longer handled
    int focus_lost;                          // minimised by losing the focus in full screen
    int mode_pending;                        // a vokl_window_set_mode request waits for the pump
    int mode_width, mode_height, mode_fullscreen;
    VoklMutex *state_lock; // begin-frame to end-frame, size and mode changes
    VoklMutex *event_lock; // the queue
    VoklEventQueue queue;
    VoklInputDevice *devices;
    const char **input_names; // null-terminated
    int input_name_count;
    char *title;
};

// The window procedure for one host event (the pump calls it for each).
void vokl_window_proc(VoklWindow *window, const struct HostEvent *event);

// Builds a mode list from a desktop mode (null when unreadable) and the listed modes, as
// vokl_display_modes does once per run. The caller frees it; null when memory runs out.
VoklDisplayMode *vokl_display_modes_build(const HostMode *desktop, const HostMode *modes,
                                          int count);

// The full-screen choice for w x h: the listed mode with width >= w and height >= h whose
// (width + height) - (w + h) is least, the first on ties; the desktop size when none fits or
// w or h is 0.
void vokl_fullscreen_choose(const VoklDisplayMode *modes, int desktop_width, int desktop_height,
                            int w, int h, int *out_width, int *out_height);

// Adds the relative "Mouse" device (as "dinputsticksonly" off does).
void vokl_mouse_device_add(VoklWindow *window);

// Appends an absolute axis name to the window's input-name list (kept null-terminated).
void vokl_window_add_input_name(VoklWindow *window, const char *name);
