// vokl.h -- the platform library: log, options, time, sleep, locks, message box, arrays
//
// The game is written against this interface; platform/host/ supplies the operating-system
// services underneath. Window, input and audio join this header as they are built.
#pragma once

#include "platform/vokl_audio.h"
#include <stddef.h>

#if defined(__GNUC__)
#define VOKL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VOKL_PRINTF(fmt, args)
#endif

// Growable array of fixed-size elements, stored back to back: element i lives at
// data + i * element_size. Shared by every subsystem; operations live in foundation/util.h
// (the game's) and here (vokl_array_append, the library's own).
struct GrowArray {
    void *data;
    int capacity;     // elements the block holds
    int count;        // elements in use
    int element_size; // bytes per element
};

// ---- log and options ----

// Writes one log entry: the "[h:mm:ss.cc] " prefix, then the formatted text (callers end lines
// with "\n"), then a flush. A null format closes the log. The first entry of the run chooses
// the file (see vokl_log_set_file and VOKL_LOGFILE); a first entry "VOKL_LOGFILE=%s" with the
// name as its argument names the file as vokl_log_set_file does and is not written (a name too
// long for 4095 bytes leaves the run without a log rather than opening a shorter path).
void vokl_log(const char *format, ...) VOKL_PRINTF(1, 2);

// Names the log file as the run's first entry would with "VOKL_LOGFILE=" + name, without
// passing the name through a format. VOKL_LOGFILE, when set, still wins. Does nothing once the
// log has been started.
void vokl_log_set_file(const char *name);

// How much the run logs: 0 normal, 1 "--debug" (informational lines), 2 "--super-debug" (debug
// lines too). Callers check it before logging such lines; the command line sets it.
extern int g_verbosity;

// Closes the log file; later entries are dropped and no file is chosen again, even when the
// log was closed before its first entry.
void vokl_log_close(void);

// Logs "Error: %s\n" with the text and remembers it as the last error.
void vokl_error(const char *text);

// The last error text given to vokl_error, "Unknown" before the first.
const char *vokl_last_error(void);

// Options from VOKL_OPTIONS, e.g. "[threaded:yes][sound-rate:44100]"; the default when the
// option is absent or unrecognised.
int vokl_option_bool(const char *name, int default_value);
int vokl_option_int(const char *name, int default_value);

// ---- time, sleep, locks ----

// The millisecond clock split into seconds and microseconds (whole milliseconds x 1000).
// Returns 1.
int vokl_time(int *seconds, int *microseconds);

// The same split of the time stamp of the window message being handled.
int vokl_message_time(int *seconds, int *microseconds);

// Waits until the given time has passed, waking within about a millisecond of the deadline.
void vokl_sleep(int seconds, int microseconds);

struct VoklWindow;
// Handles pending window messages of the calling thread (only yields when the window has a
// thread of its own).
void vokl_pump_messages(VoklWindow *window);

struct VoklMutex;
// A recursive mutex; null when the system has none left.
VoklMutex *vokl_mutex_create(void);
void vokl_mutex_close(VoklMutex *mutex);
// Waits without limit; returns 1 when acquired.
int vokl_mutex_lock(VoklMutex *mutex);
void vokl_mutex_unlock(VoklMutex *mutex);

// Formats at most 1023 characters and shows them to the user: stderr and the log always, a
// dialog only when a display is present and the run is interactive. Never blocks a headless run.
void vokl_message_box(const char *title, const char *format, ...) VOKL_PRINTF(2, 3);

// Appends one element (zeroes the new slot when element is null), doubling a full block first
// (a capacity of 0 becomes 16). Returns 1, or 0 with the array unchanged when memory runs out.
int vokl_array_append(GrowArray *array, const void *element);
