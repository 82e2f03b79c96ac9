// host.h -- the operating-system services under the platform library (POSIX and SDL2)
//
// A narrow layer with the semantics the platform library was written against: a millisecond
// clock that works before SDL starts, a sleep whose 0 means "yield", recursive mutexes, a
// message box that never blocks a headless run, and the two folders the file layer asks for.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Milliseconds of the monotonic system clock (arbitrary origin, never goes back).
uint64_t host_time_ms(void);

// Sleeps for ms milliseconds; 0 only gives up the rest of the time slice.
void host_sleep_ms(unsigned ms);

struct HostMutex;
// A recursive mutex (the owner may lock it again); null when the system has none left.
HostMutex *host_mutex_create(void);
// Releases an unlocked mutex; null is ignored.
void host_mutex_close(HostMutex *mutex);
// Waits without limit; returns 1 when acquired, 0 on a system failure.
int host_mutex_lock(HostMutex *mutex);
void host_mutex_unlock(HostMutex *mutex);

// Whether a dialog may be shown: a display is present, stdin is a terminal and the run is not
// under CI (the CI variable is set). A dialog would otherwise wait for nobody.
int host_interactive(void);

// Writes "title: text" to stderr and, when host_interactive, shows a modal dialog with an OK
// button. Does not log (the caller does).
void host_message_box(const char *title, const char *text);

// The folder of the running executable with a trailing "/", into buf of size bytes.
// Returns 0 (buf empty) when it cannot be found or does not fit.
int host_executable_folder(char *buf, size_t size);

// The per-user data folder, ${XDG_DATA_HOME:-$HOME/.local/share}, without a trailing "/".
// Returns 0 (buf empty) when neither variable is usable or the result does not fit.
int host_local_data_folder(char *buf, size_t size);

// ---- audio output (SDL audio) ----

struct HostAudio;
// Starts the audio system and describes the default output: its name into name (size bytes)
// and its channel count (2 only when the system reports two, else 1). 0 when there is no
// audio system to open.
int host_audio_probe(char *name, size_t size, int *channels);
// Opens the default output for unsigned 8-bit samples at rate Hz on 1 or 2 channels, with
// frames per system buffer, exactly that format or nothing; fed only by host_audio_queue, and
// playing at once. Null on failure (the audio system stays started; host_audio_close(null)
// stops it).
HostAudio *host_audio_open(int rate, int channels, int frames);
// Appends bytes to the device's queue. 1 on success.
int host_audio_queue(HostAudio *audio, const void *bytes, uint32_t length);
// Bytes queued and not yet played.
uint32_t host_audio_queued(HostAudio *audio);
// Drops everything queued.
void host_audio_clear(HostAudio *audio);
// Stops (1) or resumes (0) playing; a paused device keeps its queue.
void host_audio_pause(HostAudio *audio, int paused);
// Closes the device (when not null) and stops the audio system host_audio_probe started.
void host_audio_close(HostAudio *audio);

// ---- video, window and OpenGL context (SDL video on the main thread) ----

struct HostWindow; // an SDL window with its OpenGL context

// A display mode: pixels and bits per pixel; refresh in Hz (0 when unknown).
struct HostMode {
    int width, height, bits, refresh;
};

// Starts SDL video once per run (screen saver off, text input on, the last window's close not
// turned into a second quit request). Returns 0 with host_error set when there is no display.
int host_video_start(void);
// SDL's text for the last failure.
const char *host_error(void);

// The desktop mode of the first display; 0 when it cannot be read (video must be started).
int host_desktop_mode(HostMode *mode);
// The number of modes the first display lists, and mode i of them (0 when it cannot be read).
int host_display_mode_count(void);
int host_display_mode(int i, HostMode *mode);

// Framebuffer wishes for the next window: colour bits as channel minimums (16 -> 5/6/5, 24 or
// 32 -> 8/8/8), alpha, depth, stencil and accumulation bits, double buffered, compatibility
// profile.
void host_gl_attributes(int colour_bits, int alpha, int depth, int stencil, int accumulation);

// Creates a hidden, resizable window with an OpenGL surface of w x h client pixels at the
// default position, with the framebuffer of the last host_gl_attributes. Null on failure
// (host_error).
HostWindow *host_window_create(const char *title, int w, int h);
// Shows the window and brings it to the front.
void host_window_show(HostWindow *window);
// SDL's number for the window's pixel format.
int host_window_pixel_format(HostWindow *window);
// Makes the window's OpenGL context and makes it current; 0 on failure (host_error).
int host_gl_context_create(HostWindow *window);
// Makes the window's context current when another one is.
void host_gl_make_current(HostWindow *window);
// Deletes the context (when there is one) and the window; null is ignored.
void host_window_destroy(HostWindow *window);
// Swaps the buffers; 0 when the window or its context is gone.
int host_gl_swap(HostWindow *window);
// Drawable size in pixels; 0 when it cannot be read.
int host_window_drawable_size(HostWindow *window, int *w, int *h);
// Whether anything of the window can be seen (shown and not minimised).
int host_window_visible(HostWindow *window);
// Full screen at w x h: switch the display to that mode when switch_mode, else cover the
// desktop as it is. Returns 0 when the switch failed.
int host_window_fullscreen(HostWindow *window, int w, int h, int switch_mode);
// Back to a normal window with the given client size, the desktop mode restored.
void host_window_windowed(HostWindow *window, int w, int h);
void host_window_minimize(HostWindow *window);
// The SDL_Window underneath, for code that must speak to SDL or X itself.
void *host_window_system_handle(HostWindow *window);

// ---- window events ----

enum HostEventType {
    HOST_EVENT_KEY = 1, // key: 9-bit set-1 scan code (0x100 = extended), pressed
    HOST_EVENT_CHAR,    // key: the character code 0..255 (always a press)
    HOST_EVENT_BUTTON,  // key: 0 left, 1 middle, 2 right; pressed
    HOST_EVENT_CLOSE,   // a close request: the window's, or a quit signal (window null)
    HOST_EVENT_SIZE,    // key, pressed: the new client width and height
    HOST_EVENT_FOCUS,   // pressed: 1 gained, 0 lost
};

struct HostEvent {
    int type;           // HostEventType
    HostWindow *window; // the window it is for; null when it is for every window
    int key;
    int pressed;
    uint64_t ms; // host_time_ms when it happened, never later than the moment it was taken
};

// Takes the next window event, fetching from SDL as needed. Joystick and mouse-motion records
// go to the device buffers below and are not returned. Returns 0 when none is pending.
int host_event_next(HostEvent *event);

// The set-1 scan code (0x100 = extended) of an SDL scancode, 0 for keys the game has no code
// for (they post nothing).
int host_key_from_scancode(int sdl_scancode);

// The pointer in the window's client pixels; 0 when it cannot be read.
int host_cursor_position(HostWindow *window, int *x, int *y);

// ---- joysticks and the relative mouse ----

struct HostJoystick;

// One buffered button record of a device: index, pressed, and the time SDL gave it shifted to
// host_time_ms (the reader still guards against stamps ahead of its clock).
struct HostButtonRecord {
    int index, pressed;
    uint64_t ms;
};

// Starts SDL's joystick support; the number of joysticks attached (0 on failure).
int host_joystick_count(void);
// Opens joystick i of the count; null on failure (host_error).
HostJoystick *host_joystick_open(int i);
void host_joystick_close(HostJoystick *joystick);
const char *host_joystick_product(HostJoystick *joystick);
int host_joystick_axes(HostJoystick *joystick);
int host_joystick_buttons(HostJoystick *joystick);
// Axis value in -32767 .. 32767; 0 once the device is unplugged.
int host_joystick_axis(HostJoystick *joystick, int axis);
// Takes the oldest buffered button record; 0 when none is left (or the device is gone).
int host_joystick_take(HostJoystick *joystick, HostButtonRecord *record);

// Starts gathering relative mouse motion and mouse button records for the "Mouse" device.
void host_mouse_start(void);
// Motion since the previous call, in mouse units (x right, y down, wheel steps up).
void host_mouse_motion_take(int *dx, int *dy, int *wheel);
// Takes the oldest mouse button record (0 left, 1 right, 2 middle as the mouse numbers them).
int host_mouse_take(HostButtonRecord *record);
