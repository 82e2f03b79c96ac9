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

// Bytes this run may write to the log (prefixes included; 8 MB by default, 0 or less restores
// it). The entry that would pass it is replaced by one line saying the log stopped; every later
// entry is dropped.
void vokl_log_set_size_limit(long bytes);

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

// From this call on SIGTERM only notes a quit request (installed before the window, so SDL
// keeps its hands off it). Every loop that may run for more than a moment between frames
// asks vokl_quit_signalled and leaves early, so that the game reaches its normal shut-down
// within a second of the signal in any state. Clears a quit noted before.
void vokl_quit_signal_install(void);
// 1 once SIGTERM has arrived (after vokl_quit_signal_install), else 0.
int vokl_quit_signalled(void);

struct VoklWindow;
// Runs the window procedure over every pending system event and applies a requested mode
// change (main thread; the window argument is not needed: events go to the window they name).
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

// ==== window and OpenGL context ====

// What begin-frame hands out: for an OpenGL window pixels is null, pitch 0 and the size is
// the client area in pixels.
struct VoklSurface {
    void *pixels;
    int width, height;
    int pitch;
};

// A display mode; a mode list ends with an all-zero entry.
struct VoklDisplayMode {
    int width, height, bits;
};

enum {
    VOKL_WINDOW_FIXED = 0x100,      // fixed-style window (not used with OpenGL)
    VOKL_WINDOW_FULLSCREEN = 0x200, // open, or switch, in full screen
};

// Opens the game window with an OpenGL compatibility context made current on this thread.
// flags: the low byte is the colour depth (16, 24 or 32), VOKL_WINDOW_FULLSCREEN opens in full
// screen; width and height 0 mean the desktop size. Returns null after vokl_error when the
// window or its context cannot be made (nothing is left open).
VoklWindow *vokl_gl_window_open(const char *title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accumulation_bits);

// Deletes the context, closes the window's input devices and the window, frees the record.
void vokl_gl_window_close(VoklWindow *window);

// Starts a frame: returns the surface with the current client size and holds the window's
// state lock until vokl_gl_end_frame, or null (lock not held) when nothing can be drawn:
// hidden or minimised, in the middle of a size or mode change, or a client area 0 pixels wide
// or high.
VoklSurface *vokl_gl_begin_frame(VoklWindow *window);

// Swaps the buffers and releases the state lock. Returns 0 only when the window or its
// context is gone.
int vokl_gl_end_frame(VoklWindow *window);

// Asks for full screen at width x height (flags with VOKL_WINDOW_FULLSCREEN; 0 x 0 is the
// desktop size) or for a normal window of that client size. Applied by the next message pump.
// Returns 1.
int vokl_window_set_mode(VoklWindow *window, int width, int height, int flags);

// The display modes, built once per run after video is up: the desktop mode first (when its
// depth is usable), then every other listed mode of depth 8, 15, 16, 24 or 32; ended by an
// all-zero entry. Null when it cannot be allocated or video cannot start.
const VoklDisplayMode *vokl_display_modes(void);

// The names of every absolute device axis ("Joystick1 axis 0", ...), null-terminated; owned
// by the window.
const char *const *vokl_window_names(VoklWindow *window);

// The system window (an SDL_Window) for code that must speak to the system itself.
void *vokl_window_hwnd(VoklWindow *window);

// ==== input events, key names and aliases ====

// Event codes. Characters are 0..255 (press only); keys 0x1000 + the 9-bit set-1 scan code
// (0x100 = extended key); device buttons are a device id (bits 16-30) plus the button index.
enum {
    VOKL_KEY_BASE = 0x1000,
    VOKL_MOUSE_LEFT = 0x2000,
    VOKL_MOUSE_MIDDLE = 0x2001,
    VOKL_MOUSE_RIGHT = 0x2002,
    VOKL_CLOSE = 0xDEAD, // the window's close request (also SIGINT, SIGTERM, logout)
};

enum { VOKL_QUEUE_SLOTS = 256 };

// A window's events in time order: slots used as a ring from head. A slot's code has bit 31
// set when the event is a release.
struct VoklEventQueue {
    int head, count;
    struct {
        unsigned code;
        int seconds, microseconds;
    } slots[VOKL_QUEUE_SLOTS];
};

// Queue primitives (no locking: the window's readers and posters take its event lock).
// Insert places the event after every event stamped no later than it, so equal stamps keep
// their arrival order; a full queue drops it (returns 0).
int vokl_queue_insert(VoklEventQueue *queue, int code, int pressed, int seconds, int microseconds);
int vokl_queue_insert_now(VoklEventQueue *queue, int code, int pressed);
// Takes the oldest event with its stamp; 0 when the queue is empty.
int vokl_queue_pop_timed(VoklEventQueue *queue, int *code, int *pressed, int *seconds,
                         int *microseconds);
int vokl_queue_pop(VoklEventQueue *queue, int *code, int *pressed);
// Takes the oldest event only when it is stamped no later than (seconds, microseconds).
int vokl_queue_pop_before(VoklEventQueue *queue, int *code, int *pressed, int seconds,
                          int microseconds);

// Event reads: pump the window's messages, take under the event lock, and when nothing was
// there poll the devices with open buttons and take again. Return 1 with an event, else 0.
int vokl_event_next_before(VoklWindow *window, int *code, int *pressed, int seconds,
                           int microseconds);
int vokl_event_next_timed(VoklWindow *window, int *code, int *pressed, int *seconds,
                          int *microseconds);
int vokl_event_next(VoklWindow *window, int *code, int *pressed);

// Posts an event under the event lock (the second stamps it with vokl_time).
void vokl_window_post_event(VoklWindow *window, int code, int pressed, int seconds,
                            int microseconds);
void vokl_window_post_event_now(VoklWindow *window, int code, int pressed);

// The built-in key names, searched in order: name and set-1 scan code.
struct VoklKeyName {
    const char *name;
    int scan;
};
enum { VOKL_KEY_TABLE_SIZE = 98 };
extern const VoklKeyName g_vokl_key_table[VOKL_KEY_TABLE_SIZE];

// The code of a key, mouse-button or close name: exact names first, then vokl_name_compare,
// then "0x%x" of a scan code 0..0x1FF. Returns 1 with *code, 0 when unknown.
int vokl_key_code_from_name(int *code, const char *name);

// Resolves an alias, then a key name or a device button ("Joystick1.key[0]", "Joystick1
// button 0", index 0..255, below the device's count), opening that device's buttons. Returns 1
// with *code, 0 (code untouched) when unknown.
int vokl_bind_key(VoklWindow *window, int *code, const char *name);

// The display name of a code, interned; null for characters and unknown codes.
const char *vokl_key_name(VoklWindow *window, int code);

struct VoklInputDevice;
// "<device name> button <index>", interned.
const char *vokl_device_button_name(VoklInputDevice *device, int code);

// Registers name as an alias of target. The first alias of a name holds: a second one is
// logged and ignored (returns 0). Returns 1 when registered.
int vokl_alias(const char *name, const char *target);
// The alias target of name, or name itself.
const char *vokl_alias_lookup(const char *name);

// The one stored copy of text (process-wide, never freed); null when memory runs out.
const char *vokl_name_intern(const char *text);
// Compares names ignoring case, with white space and "_" as one space each: 0 when they match.
int vokl_name_compare(const char *a, const char *b);

// ==== input devices: cursor, joysticks, mouse ====

// A device's operations. Open buttons and open axes return 1 when the device can deliver them;
// read axis returns a raw value (joysticks -32767..32767, the cursor in client pixels,
// relative axes the movement since the last read); poll posts the device's button events.
struct VoklDeviceOps {
    int (*open_buttons)(VoklInputDevice *device);
    int (*open_axes)(VoklInputDevice *device);
    void (*close_axes)(VoklInputDevice *device);
    int (*read_axis)(VoklInputDevice *device, int index);
    void (*poll)(VoklInputDevice *device);
    void (*destroy)(VoklInputDevice *device); // frees the record
};

enum { VOKL_DEVICE_NAME_BYTES = 256 };

struct VoklInputDevice {
    VoklInputDevice *next;
    VoklWindow *window;
    char name[VOKL_DEVICE_NAME_BYTES]; // no spaces or dots; unique per window
    int id;                            // bits 16-30: the high half of its button codes
    int axis_refs;                     // open VoklAxis handles
    int buttons_open;                  // polled for button events
    int button_count, axis_count;
    const VoklDeviceOps *ops;
};

// An open axis as the game holds it.
struct VoklAxis {
    VoklInputDevice *device;
    int index;
};

// Opens an axis by name ("cursor-x", "Joystick1.axis[0]", "Joystick1 axis 0"), counting a
// reference on its device (the first one runs the device's open axes). Null when unknown.
VoklAxis *vokl_axis_open(VoklWindow *window, const char *name);
// Drops the reference (the last one closes the device's axes) and frees the handle.
void vokl_axis_close(VoklAxis *axis);
int vokl_axis_read(VoklAxis *axis);

// Links a device at the front of the window's list (id and name already set).
void vokl_device_add(VoklWindow *window, VoklInputDevice *device);
VoklInputDevice *vokl_window_devices(VoklWindow *window);
// Runs poll of every device of the list whose buttons are open.
void vokl_devices_poll(VoklInputDevice *list);
// Closes the open axes of every device and destroys it; the list is empty afterwards.
void vokl_devices_close_all(VoklWindow *window);

// A device id for name: bits 16-30 from the name's bytes, moved on past 0 and past the ids of
// the window's other devices; 0 when none is free.
int vokl_device_id_from_name(VoklWindow *window, const char *name);

// The "cursor" device (2 axes: the pointer in client pixels) and its aliases.
void vokl_cursor_device_add(VoklWindow *window);
// Joysticks ("Joystick1", "Joystick2", ...; with the option "dinputsticksonly" off also the
// relative "Mouse") and their aliases. The option "dinput" off adds none.
void vokl_dinput_init(VoklWindow *window);
