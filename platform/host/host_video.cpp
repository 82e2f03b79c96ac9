// host_video.cpp -- SDL video: the window with its OpenGL context, display modes, window events
//
// Everything here runs on the main thread, which owns SDL video. Window events are translated
// into HostEvents with stamps on host_time_ms; one SDL event may give several (a key and its
// control character, a text of several characters), so translated events wait in a small ring.
// Joystick and mouse-motion records go to their device buffers (host_input.cpp) instead.
#include "platform/host/host.h"
#include "platform/host/host_local.h"

#include <SDL.h>
#include <string.h>

enum { PENDING_EVENTS = 64, MAX_WINDOWS = 8 };

struct HostWindow {
    SDL_Window *sdl;
    SDL_GLContext gl; // null until host_gl_context_create
    Uint32 id;        // SDL's window id, to route events
};

static struct {
    int started;                       // SDL video is up
    HostEvent pending[PENDING_EVENTS]; // translated events not yet taken, a ring
    int head, count;                   // of pending
    HostWindow *windows[MAX_WINDOWS];  // open windows, for routing by id
    int64_t offset_ms;                 // host_time_ms - SDL_GetTicks64, the largest seen
    int offset_known;
} s_video;

int host_video_start(void)
{
    if (s_video.started) return 1;
    // a close box gives the window's close event; SDL would add a quit request of its own for
    // the last window, and the game must see one close request, not two
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // full-screen focus changes are handled by the window layer itself
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    SDL_DisableScreenSaver();
    SDL_StartTextInput();
    s_video.started = 1;
    return 1;
}

const char *host_error(void)
{
    return SDL_GetError();
}

static void mode_from_sdl(const SDL_DisplayMode *m, HostMode *out)
{
    out->width = m->w;
    out->height = m->h;
    out->bits = (int)SDL_BITSPERPIXEL(m->format);
    out->refresh = m->refresh_rate;
}

int host_desktop_mode(HostMode *mode)
{
    SDL_DisplayMode m;
    if (!s_video.started || SDL_GetDesktopDisplayMode(0, &m) != 0) return 0;
    mode_from_sdl(&m, mode);
    return 1;
}

int host_display_mode_count(void)
{
    if (!s_video.started) return 0;
    int n = SDL_GetNumDisplayModes(0);
    return n > 0 ? n : 0;
}

int host_display_mode(int i, HostMode *mode)
{
    SDL_DisplayMode m;
    if (!s_video.started || SDL_GetDisplayMode(0, i, &m) != 0) return 0;
    mode_from_sdl(&m, mode);
    return 1;
}

void host_gl_attributes(int colour_bits, int alpha, int depth, int stencil, int accumulation)
{
    int red = colour_bits > 16 ? 8 : 5, green = colour_bits > 16 ? 8 : 6;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    // the accumulation bits are a total over the four channels
    int accum = accumulation / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

static HostWindow *window_by_id(Uint32 id)
{
    for (HostWindow *w : s_video.windows)
        if (w && w->id == id) return w;
    return nullptr;
}

HostWindow *host_window_create(const char *title, int w, int h)
{
    if (!host_video_start()) return nullptr;
    int slot = 0;
    while (slot < MAX_WINDOWS && s_video.windows[slot])
        slot++;
    if (slot == MAX_WINDOWS) {
        SDL_SetError("too many windows");
        return nullptr;
    }
    HostWindow *win = (HostWindow *)SDL_calloc(1, sizeof(HostWindow));
    if (!win) {
        SDL_OutOfMemory();
        return nullptr;
    }
    win->sdl = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!win->sdl) {
        SDL_free(win);
        return nullptr;
    }
    win->id = SDL_GetWindowID(win->sdl);
    s_video.windows[slot] = win;
    return win;
}

void host_window_show(HostWindow *window)
{
    SDL_ShowWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
}

int host_window_pixel_format(HostWindow *window)
{
    return (int)SDL_GetWindowPixelFormat(window->sdl);
}

int host_gl_context_create(HostWindow *window)
{
    window->gl = SDL_GL_CreateContext(window->sdl);
    if (!window->gl) return 0;
    return SDL_GL_MakeCurrent(window->sdl, window->gl) == 0;
}

void host_gl_make_current(HostWindow *window)
{
    if (window->gl && SDL_GL_GetCurrentWindow() != window->sdl)
        SDL_GL_MakeCurrent(window->sdl, window->gl);
}

void host_window_destroy(HostWindow *window)
{
    if (!window) return;
    for (HostWindow *&w : s_video.windows)
        if (w == window) w = nullptr;
    // events still waiting for this window would name a freed record
    for (int i = 0; i < s_video.count; i++) {
        HostEvent *e = &s_video.pending[(s_video.head + i) % PENDING_EVENTS];
        if (e->window == window) e->type = 0;
    }
    if (window->gl) {
        if (SDL_GL_GetCurrentContext() == window->gl) SDL_GL_MakeCurrent(window->sdl, nullptr);
        SDL_GL_DeleteContext(window->gl);
    }
    SDL_DestroyWindow(window->sdl);
    SDL_free(window);
}

int host_gl_swap(HostWindow *window)
{
    if (!window || !window->sdl || !window->gl) return 0;
    host_gl_make_current(window);
    SDL_GL_SwapWindow(window->sdl);
    return 1;
}

int host_window_drawable_size(HostWindow *window, int *w, int *h)
{
    SDL_GL_GetDrawableSize(window->sdl, w, h);
    return 1;
}

int host_window_visible(HostWindow *window)
{
    Uint32 flags = SDL_GetWindowFlags(window->sdl);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

int host_window_fullscreen(HostWindow *window, int w, int h, int switch_mode)
{
    if (!switch_mode)
        return SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode mode;
    SDL_zero(mode);
    mode.w = w;
    mode.h = h;
    // only the size is asked for; SDL keeps the desktop's format and rate
    if (SDL_SetWindowDisplayMode(window->sdl, &mode) != 0) return 0;
    return SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) == 0;
}

void host_window_windowed(HostWindow *window, int w, int h)
{
    SDL_SetWindowFullscreen(window->sdl, 0);
    SDL_SetWindowSize(window->sdl, w, h);
    SDL_ShowWindow(window->sdl);
}

void host_window_minimize(HostWindow *window)
{
    SDL_MinimizeWindow(window->sdl);
}

void *host_window_system_handle(HostWindow *window)
{
    return window ? window->sdl : nullptr;
}

int host_cursor_position(HostWindow *window, int *x, int *y)
{
    // the global pointer less the window's place: right whether or not the window has the
    // mouse focus (no window manager gives it one under Xvfb)
    int gx, gy, wx, wy;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(window->sdl, &wx, &wy);
    *x = gx - wx;
    *y = gy - wy;
    return 1;
}

// ---- events ----

uint64_t host_event_ms(Uint32 sdl_timestamp)
{
    // Both clocks are CLOCK_MONOTONIC cut to whole milliseconds from different origins, so a
    // reading of their difference is the true one or one less. The largest reading seen never
    // stamps an event before the moment it happened; it only grows, so stamps keep SDL's order.
    uint64_t now = host_time_ms();
    Uint64 ticks = SDL_GetTicks64();
    int64_t offset = (int64_t)now - (int64_t)ticks;
    if (!s_video.offset_known || offset > s_video.offset_ms) s_video.offset_ms = offset;
    s_video.offset_known = 1;
    // SDL's 32-bit stamp, widened against its 64-bit tick
    Uint64 stamp = ticks - (Uint32)((Uint32)ticks - sdl_timestamp);
    int64_t ms = (int64_t)stamp + s_video.offset_ms;
    if (ms < 0) ms = 0;
    return (uint64_t)ms < now ? (uint64_t)ms : now; // never later than the moment it is taken
}

static void push(int type, HostWindow *window, int key, int pressed, uint64_t ms)
{
    if (s_video.count == PENDING_EVENTS) return; // taken far too slowly: drop the newest
    HostEvent *e = &s_video.pending[(s_video.head + s_video.count) % PENDING_EVENTS];
    e->type = type;
    e->window = window;
    e->key = key;
    e->pressed = pressed;
    e->ms = ms;
    s_video.count++;
}

// The character a key press makes besides text input, as Windows would give it: Backspace 8
// (127 with Ctrl), Tab 9, Enter 13, Esc 27, Delete 127 and Ctrl+A..Z 1..26. 0 for none.
static int control_character(const SDL_Keysym *k)
{
    int ctrl = (k->mod & KMOD_CTRL) != 0, alt = (k->mod & KMOD_ALT) != 0;
    switch (k->scancode) {
    case SDL_SCANCODE_BACKSPACE:
        return ctrl ? 127 : 8;
    case SDL_SCANCODE_TAB:
        return ctrl || alt ? 0 : 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return ctrl || alt ? 0 : 13;
    case SDL_SCANCODE_ESCAPE:
        return 27;
    case SDL_SCANCODE_DELETE:
        return 127;
    default:
        break;
    }
    if (ctrl && !alt && k->sym >= SDLK_a && k->sym <= SDLK_z) return k->sym - SDLK_a + 1;
    return 0;
}

// Code points of a UTF-8 text up to 255 (the game's characters are Latin-1); others skipped.
static void push_text(HostWindow *window, const char *text, uint64_t ms)
{
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        unsigned c = *p++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0) continue; // a stray continuation byte
        unsigned cp = extra ? c & (0x3F >> extra) : c;
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; i++)
            cp = (cp << 6) | (*p++ & 0x3F);
        if (cp <= 255) push(HOST_EVENT_CHAR, window, (int)cp, 1, ms);
    }
}

static void translate(const SDL_Event *e)
{
    uint64_t ms = host_event_ms(e->common.timestamp);
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        HostWindow *w = window_by_id(e->key.windowID);
        int key = host_key_from_scancode(e->key.keysym.scancode);
        int down = e->type == SDL_KEYDOWN;
        if (key) push(HOST_EVENT_KEY, w, key, down, ms);
        int ch = down ? control_character(&e->key.keysym) : 0;
        if (ch) push(HOST_EVENT_CHAR, w, ch, 1, ms);
        break;
    }
    case SDL_TEXTINPUT:
        push_text(window_by_id(e->text.windowID), e->text.text, ms);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        host_mouse_note_button(&e->button);
        int b = e->button.button == SDL_BUTTON_LEFT     ? 0
                : e->button.button == SDL_BUTTON_MIDDLE ? 1
                : e->button.button == SDL_BUTTON_RIGHT  ? 2
                                                        : -1;
        if (b >= 0)
            push(HOST_EVENT_BUTTON, window_by_id(e->button.windowID), b,
                 e->type == SDL_MOUSEBUTTONDOWN, ms);
        break;
    }
    case SDL_MOUSEMOTION:
        host_mouse_note_motion(&e->motion);
        break;
    case SDL_MOUSEWHEEL:
        host_mouse_note_wheel(&e->wheel);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        host_joystick_note_button(&e->jbutton);
        break;
    case SDL_QUIT:
        push(HOST_EVENT_CLOSE, nullptr, 0, 1, ms);
        break; // SIGINT, SIGTERM, logout
    case SDL_WINDOWEVENT: {
        HostWindow *w = window_by_id(e->window.windowID);
        if (!w) break; // a window that is not ours (or already gone)
        switch (e->window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            push(HOST_EVENT_CLOSE, w, 0, 1, ms);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            int dw, dh;
            SDL_GL_GetDrawableSize(w->sdl, &dw, &dh);
            push(HOST_EVENT_SIZE, w, dw, dh, ms);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            push(HOST_EVENT_FOCUS, w, 0, 1, ms);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            push(HOST_EVENT_FOCUS, w, 0, 0, ms);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

int host_event_next(HostEvent *event)
{
    if (!s_video.started) return 0;
    for (;;) {
        while (s_video.count) {
            *event = s_video.pending[s_video.head];
            s_video.head = (s_video.head + 1) % PENDING_EVENTS;
            s_video.count--;
            if (event->type) return 1; // 0: its window was destroyed meanwhile
        }
        SDL_Event e;
        if (!SDL_PollEvent(&e)) return 0;
        translate(&e);
    }
}
