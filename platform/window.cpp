// window.cpp -- the game window with its OpenGL context; the window procedure and its pump
//
// One window, windowed or full screen, whose procedure turns SDL's events into time-stamped
// input events. Drawing is bracketed by begin-frame and end-frame holding the state lock, so
// a size or mode change never lands inside a frame; mode changes are requests applied by the
// next pump. SDL's events are read on the main thread only: the "threaded" option is read and
// logged, but no message thread starts.
//
// Order of opening: mode list, options, the system window, input devices and their names,
// aliases; then the framebuffer and the context. Closing runs the other way.
#include "platform/host/host.h"
#include "platform/platform_local.h"
#include "platform/vokl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

enum { DEFAULT_WIDTH = 640, DEFAULT_HEIGHT = 480 };

static struct {
    VoklWindow *open;       // windows open now
    VoklDisplayMode *modes; // the cached mode list
    int modes_built;        // tried once
    int options_read;       // "Options:" logged
    int threaded;           // the "threaded" option
} s_window;

// A window or context that could not be made: the system's reason and the error go to the
// log, and both to standard error too, since the game ends before it has a window to say it
// in. text is one line without its line end (vokl_error adds it).
static void window_failed(const char *text)
{
    std::string why = host_error();
    vokl_log("%s\n", why.c_str());
    vokl_error(text);
    fprintf(stderr, "%s (%s)\n", text, why.empty() ? "no reason given" : why.c_str());
    fflush(stderr);
}

// ---- display modes ----

static int usable_depth(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

static int mode_listed(const VoklDisplayMode *list, int n, const HostMode *m)
{
    for (int i = 0; i < n; i++)
        if (list[i].width == m->width && list[i].height == m->height && list[i].bits == m->bits)
            return 1;
    return 0;
}

VoklDisplayMode *vokl_display_modes_build(const HostMode *desktop, const HostMode *modes, int count)
{
    if (count < 0) count = 0;
    // the desktop entry, every listed mode and the terminator
    VoklDisplayMode *list = (VoklDisplayMode *)calloc((size_t)count + 2, sizeof(VoklDisplayMode));
    if (!list) return nullptr;
    int n = 0;
    if (desktop) {
        if (usable_depth(desktop->bits)) {
            vokl_log("Registry mode is %dx%dx%d@%dhz\n", desktop->width, desktop->height,
                     desktop->bits, desktop->refresh);
            list[n++] = {desktop->width, desktop->height, desktop->bits};
        } else {
            vokl_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop->width, desktop->height,
                     desktop->bits, desktop->refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const HostMode *m = &modes[i];
        if (!usable_depth(m->bits)) {
            vokl_log("Found mode %dx%dx%d@%dhz (ignored)\n", m->width, m->height, m->bits,
                     m->refresh);
            continue;
        }
        if (mode_listed(list, n, m)) continue;
        vokl_log("Found mode %dx%dx%d@%dhz\n", m->width, m->height, m->bits, m->refresh);
        list[n++] = {m->width, m->height, m->bits};
    }
    return list; // list[n] is the zero entry
}

const VoklDisplayMode *vokl_display_modes(void)
{
    if (s_window.modes_built) return s_window.modes;
    if (!host_video_start()) {
        vokl_log("Can't start video: %s\n", host_error());
        return nullptr; // tried again once video can start
    }
    s_window.modes_built = 1;
    HostMode desktop;
    int have_desktop = host_desktop_mode(&desktop);
    int count = host_display_mode_count();
    HostMode *modes = (HostMode *)calloc((size_t)count + 1, sizeof(HostMode));
    if (!modes) return nullptr;
    int n = 0;
    for (int i = 0; i < count; i++)
        if (host_display_mode(i, &modes[n])) n++;
    s_window.modes = vokl_display_modes_build(have_desktop ? &desktop : nullptr, modes, n);
    free(modes);
    return s_window.modes;
}

// The desktop size; 640 x 480 when it cannot be read.
static int desktop_size(int *w, int *h)
{
    HostMode m;
    if (host_desktop_mode(&m) && m.width > 0 && m.height > 0) {
        *w = m.width;
        *h = m.height;
        return 1;
    }
    *w = DEFAULT_WIDTH;
    *h = DEFAULT_HEIGHT;
    return 0;
}

void vokl_fullscreen_choose(const VoklDisplayMode *modes, int desktop_width, int desktop_height,
                            int w, int h, int *out_width, int *out_height)
{
    *out_width = desktop_width;
    *out_height = desktop_height;
    if (w <= 0 || h <= 0 || !modes) return;
    long best = -1;
    for (const VoklDisplayMode *m = modes; m->width || m->height || m->bits; m++) {
        if (m->width < w || m->height < h) continue;
        long extra = (long)(m->width + m->height) - (w + h);
        if (best < 0 || extra < best) {
            best = extra;
            *out_width = m->width;
            *out_height = m->height;
        }
    }
}

// Chooses the full-screen size for w x h and switches to it: the display mode changes only
// when the size differs from the desktop's. Returns whether the switch worked.
static int fullscreen_mode_set(VoklWindow *window, int w, int h)
{
    int dw, dh;
    int have_desktop = desktop_size(&dw, &dh);
    int cw, ch;
    vokl_fullscreen_choose(vokl_display_modes(), dw, dh, w, h, &cw, &ch);
    window->fullscreen_width = cw;
    window->fullscreen_height = ch;
    int switch_mode = !have_desktop || cw != dw || ch != dh;
    return host_window_fullscreen(window->host, cw, ch, switch_mode);
}

static void set_sizing(VoklWindow *window, int on)
{
    vokl_mutex_lock(window->state_lock);
    window->sizing = on;
    vokl_mutex_unlock(window->state_lock);
}

// Reads the client size after a change the system made for us.
static void refresh_client_size(VoklWindow *window)
{
    int w, h;
    if (!host_window_drawable_size(window->host, &w, &h)) return;
    vokl_mutex_lock(window->state_lock);
    window->client_width = w;
    window->client_height = h;
    vokl_mutex_unlock(window->state_lock);
}

static void go_fullscreen(VoklWindow *window, int w, int h)
{
    if (!(window->flags & WINDOW_RESTYLABLE)) return;
    window->flags &= ~WINDOW_FULLSCREEN;
    fullscreen_mode_set(window, w, h);
    window->flags |= WINDOW_FULLSCREEN;
    refresh_client_size(window);
}

static void go_windowed(VoklWindow *window, int w, int h)
{
    window->flags &= ~WINDOW_FULLSCREEN;
    if (!(window->flags & WINDOW_RESTYLABLE)) return;
    if (w <= 0 || h <= 0) desktop_size(&w, &h);
    host_window_windowed(window->host, w, h);
    refresh_client_size(window);
}

// ---- the window procedure ----

static void post_stamped(VoklWindow *window, int code, int pressed)
{
    int s, us;
    vokl_message_time(&s, &us);
    vokl_window_post_event(window, code, pressed, s, us);
}

void vokl_window_proc(VoklWindow *window, const HostEvent *e)
{
    if (window->closing) return;
    switch (e->type) {
    case HOST_EVENT_KEY:
        post_stamped(window, VOKL_KEY_BASE + (e->key & 0x1FF), e->pressed);
        break;
    case HOST_EVENT_CHAR:
        post_stamped(window, e->key & 0xFF, 1);
        break;
    case HOST_EVENT_BUTTON:
        post_stamped(window, VOKL_MOUSE_LEFT + e->key, e->pressed);
        break;
    case HOST_EVENT_CLOSE:
        vokl_window_post_event_now(window, VOKL_CLOSE, 1);
        break; // game decides
    case HOST_EVENT_SIZE:
        if (window->has_gl) {
            vokl_mutex_lock(window->state_lock);
            window->client_width = e->key;
            window->client_height = e->pressed;
            vokl_mutex_unlock(window->state_lock);
        }
        vokl_log("WM_SIZE message %dx%d\n", e->key, e->pressed);
        break;
    case HOST_EVENT_FOCUS:
        if (!(window->flags & WINDOW_FULLSCREEN)) break;
        // alt-tab away from full screen gives the desktop back; returning takes it again
        if (!e->pressed && !window->focus_lost) {
            set_sizing(window, 1);
            window->focus_lost = 1;
            host_window_windowed(window->host, window->fullscreen_width, window->fullscreen_height);
            host_window_minimize(window->host);
            set_sizing(window, 0);
        } else if (e->pressed && window->focus_lost) {
            set_sizing(window, 1);
            window->focus_lost = 0;
            go_fullscreen(window, window->fullscreen_width, window->fullscreen_height);
            set_sizing(window, 0);
        }
        break;
    default:
        break;
    }
}

// Applies a vokl_window_set_mode request, as the window's own thread would.
static void apply_mode_request(VoklWindow *window)
{
    vokl_mutex_lock(window->state_lock);
    int pending = window->mode_pending, w = window->mode_width, h = window->mode_height;
    int full = window->mode_fullscreen;
    window->mode_pending = 0;
    window->sizing = pending ? 1 : window->sizing;
    vokl_mutex_unlock(window->state_lock);
    if (!pending) return;
    window->focus_lost = 0;
    if (full) {
        go_fullscreen(window, w, h);
        window->flags |= WINDOW_FULLSCREEN;
    } else {
        go_windowed(window, w, h);
    }
    set_sizing(window, 0);
}

void vokl_pump_messages(VoklWindow *)
{
    for (VoklWindow *w = s_window.open; w; w = w->next_open)
        apply_mode_request(w);
    HostEvent e;
    while (host_event_next(&e)) {
        vokl_note_message_time(e.ms);
        for (VoklWindow *w = s_window.open; w; w = w->next_open)
            if (!e.window || e.window == w->host) vokl_window_proc(w, &e);
    }
}

int vokl_window_set_mode(VoklWindow *window, int width, int height, int flags)
{
    vokl_mutex_lock(window->state_lock);
    window->mode_pending = 1;
    window->mode_width = width;
    window->mode_height = height;
    window->mode_fullscreen = (flags & VOKL_WINDOW_FULLSCREEN) != 0;
    vokl_mutex_unlock(window->state_lock);
    return 1;
}

// ---- opening and closing ----

void vokl_window_add_input_name(VoklWindow *window, const char *name)
{
    const char *stored = vokl_name_intern(name);
    if (!stored) return;
    const char **grown = (const char **)realloc(
        window->input_names, sizeof(char *) * (size_t)(window->input_name_count + 2));
    if (!grown) return;
    grown[window->input_name_count++] = stored;
    grown[window->input_name_count] = nullptr;
    window->input_names = grown;
}

static void unlink_open(VoklWindow *window)
{
    for (VoklWindow **link = &s_window.open; *link; link = &(*link)->next_open)
        if (*link == window) {
            *link = window->next_open;
            return;
        }
}

// Releases everything vokl_window_open made; the record itself too.
static void window_destroy(VoklWindow *window)
{
    unlink_open(window);
    if (window->devices) {
        vokl_log("Closing input devices\n");
        vokl_devices_close_all(window);
    }
    free(window->input_names);
    if (window->host) {
        vokl_log("Destroying window\n");
        host_window_destroy(window->host); // leaving full screen gives the desktop mode back
    }
    vokl_mutex_close(window->state_lock);
    vokl_mutex_close(window->event_lock);
    vokl_log("Window shutdown complete\n");
    free(window->title);
    free(window);
}

static void read_options(void)
{
    if (s_window.options_read) return;
    s_window.options_read = 1;
    vokl_option_bool("fullscreen", 0); // read but not used, as it always was
    s_window.threaded = vokl_option_bool("threaded", 0);
    vokl_log("Options:\n");
    vokl_log("%10s [%s]\n", "threaded:", s_window.threaded ? "on" : "off");
    if (s_window.threaded) vokl_log("Window messages stay on the main thread\n");
}

// Creates the system window (steps of creation in order). 0 after vokl_error.
static int window_create(VoklWindow *window, int fullscreen)
{
    if (!host_video_start()) {
        window_failed("Can't register window class");
        return 0;
    }
    if (window->client_width == 0 || window->client_height == 0)
        desktop_size(&window->client_width, &window->client_height);
    vokl_log("Creating window\n");
    window->host = host_window_create(window->title, window->client_width, window->client_height);
    if (!window->host) {
        window_failed("Can't create window!");
        return 0;
    }
    window->state_lock = vokl_mutex_create();
    window->event_lock = vokl_mutex_create();
    if (!window->state_lock || !window->event_lock) {
        vokl_error("Can't create window!");
        return 0;
    }
    if (fullscreen) {
        fullscreen_mode_set(window, window->client_width, window->client_height);
        window->flags |= WINDOW_FULLSCREEN;
    }
    host_window_show(window->host);
    refresh_client_size(window);
    return 1;
}

// Opens the window and its input devices; null (everything released) on failure.
static VoklWindow *window_open(const char *title, int width, int height, int flags)
{
    VoklWindow *window = (VoklWindow *)calloc(1, sizeof(VoklWindow));
    char *copy = strdup(title ? title : "");
    if (!window || !copy) {
        free(window);
        free(copy);
        vokl_error("Out of memory");
        return nullptr;
    }
    window->title = copy;
    vokl_display_modes();
    read_options();
    window->client_width = width;
    window->client_height = height;
    window->colour_bits = flags & 0xFF;
    window->flags = flags & VOKL_WINDOW_FIXED ? 0 : WINDOW_RESTYLABLE;
    window->next_open = s_window.open;
    s_window.open = window;
    if (!window_create(window, (flags & VOKL_WINDOW_FULLSCREEN) != 0)) {
        window_destroy(window);
        return nullptr;
    }
    vokl_dinput_init(window);
    vokl_cursor_device_add(window);
    vokl_alias("cursor-left", "Mouse Left");
    vokl_alias("cursor-middle", "Mouse Middle");
    vokl_alias("cursor-right", "Mouse Right");
    return window;
}

VoklWindow *vokl_gl_window_open(const char *title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accumulation_bits)
{
    // SDL fixes the framebuffer when it makes the window, so the wishes go first
    if (!host_video_start()) {
        window_failed("Can't register window class");
        return nullptr;
    }
    host_gl_attributes(flags & 0xFF, alpha_bits, depth_bits, stencil_bits, accumulation_bits);
    VoklWindow *window = window_open(title, width, height, flags & ~VOKL_WINDOW_FIXED);
    if (!window) return nullptr;
    vokl_log("Choosing pixel format\n");
    vokl_log("Setting pixel format %d\n", host_window_pixel_format(window->host));
    vokl_log("Creating OpenGL context\n");
    if (!host_gl_context_create(window->host)) {
        window_failed("Couldn't create OpenGL context");
        window_destroy(window);
        return nullptr;
    }
    window->has_gl = 1;
    return window;
}

void vokl_gl_window_close(VoklWindow *window)
{
    if (!window) return;
    if (window->has_gl) vokl_log("Deleting OpenGL context\n"); // host_window_destroy deletes it
    window->closing = 1;
    window_destroy(window);
}

VoklSurface *vokl_gl_begin_frame(VoklWindow *window)
{
    if (!window->has_gl || !host_window_visible(window->host)) return nullptr;
    vokl_mutex_lock(window->state_lock);
    if (window->sizing) {
        vokl_mutex_unlock(window->state_lock);
        return nullptr;
    }
    VoklSurface *s = &window->surface;
    s->pixels = nullptr;
    s->pitch = 0;
    s->width = window->client_width;
    s->height = window->client_height;
    int w, h;
    if (host_window_drawable_size(window->host, &w, &h)) {
        s->width = w;
        s->height = h;
    }
    // an empty client area would reach the projection's division by its height
    if (s->width <= 0 || s->height <= 0) {
        vokl_mutex_unlock(window->state_lock);
        return nullptr;
    }
    host_gl_make_current(window->host);
    return s;
}

int vokl_gl_end_frame(VoklWindow *window)
{
    if (!window->has_gl) return 0;
    int ok = host_gl_swap(window->host);
    vokl_mutex_unlock(window->state_lock);
    return ok;
}

const char *const *vokl_window_names(VoklWindow *window)
{
    static const char *const none[] = {nullptr};
    return window->input_names ? window->input_names : none;
}

void *vokl_window_hwnd(VoklWindow *window)
{
    return host_window_system_handle(window->host);
}
