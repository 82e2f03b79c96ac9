// host_input.cpp -- SDL joysticks and the relative mouse, read as buffered devices
//
// Button changes arrive as SDL events in the window pump; each device keeps them in a ring of
// records until its reader takes them, the way a buffered input device would. Axis values are
// SDL's current state. Runs on the main thread only.
#include "platform/host/host.h"
#include "platform/host/host_local.h"

#include <SDL.h>

enum { RECORDS = 64, MAX_JOYSTICKS = 16 };

struct RecordRing {
    HostButtonRecord slots[RECORDS];
    int head, count;
};

struct HostJoystick {
    SDL_Joystick *sdl;
    SDL_JoystickID id; // instance id, to route SDL's events
    RecordRing records;
};

static struct {
    HostJoystick *open[MAX_JOYSTICKS]; // joysticks opened by host_joystick_open
    int mouse_on;                      // host_mouse_start was called
    int dx, dy, wheel;                 // mouse motion not yet taken
    RecordRing mouse;                  // mouse button records
} s_input;

// A full ring drops the newest record, as a device buffer that overflows would.
static void ring_put(RecordRing *r, int index, int pressed, uint64_t ms)
{
    if (r->count == RECORDS) return;
    HostButtonRecord *rec = &r->slots[(r->head + r->count) % RECORDS];
    rec->index = index;
    rec->pressed = pressed;
    rec->ms = ms;
    r->count++;
}

static int ring_take(RecordRing *r, HostButtonRecord *out)
{
    if (!r->count) return 0;
    *out = r->slots[r->head];
    r->head = (r->head + 1) % RECORDS;
    r->count--;
    return 1;
}

int host_joystick_count(void)
{
    // without a window manager the window may never have the focus; read sticks anyway
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    int n = SDL_NumJoysticks();
    return n > 0 ? n : 0;
}

HostJoystick *host_joystick_open(int i)
{
    int slot = 0;
    while (slot < MAX_JOYSTICKS && s_input.open[slot])
        slot++;
    if (slot == MAX_JOYSTICKS) {
        SDL_SetError("too many joysticks");
        return nullptr;
    }
    SDL_Joystick *sdl = SDL_JoystickOpen(i);
    if (!sdl) return nullptr;
    HostJoystick *j = (HostJoystick *)SDL_calloc(1, sizeof(HostJoystick));
    if (!j) {
        SDL_JoystickClose(sdl);
        SDL_OutOfMemory();
        return nullptr;
    }
    j->sdl = sdl;
    j->id = SDL_JoystickInstanceID(sdl);
    s_input.open[slot] = j;
    return j;
}

void host_joystick_close(HostJoystick *joystick)
{
    if (!joystick) return;
    for (HostJoystick *&j : s_input.open)
        if (j == joystick) j = nullptr;
    SDL_JoystickClose(joystick->sdl);
    SDL_free(joystick);
}

const char *host_joystick_product(HostJoystick *joystick)
{
    const char *name = SDL_JoystickName(joystick->sdl);
    return name ? name : "Joystick";
}

int host_joystick_axes(HostJoystick *joystick)
{
    int n = SDL_JoystickNumAxes(joystick->sdl);
    return n > 0 ? n : 0;
}

int host_joystick_buttons(HostJoystick *joystick)
{
    int n = SDL_JoystickNumButtons(joystick->sdl);
    return n > 0 ? n : 0;
}

int host_joystick_axis(HostJoystick *joystick, int axis)
{
    if (!SDL_JoystickGetAttached(joystick->sdl)) return 0;
    int v = SDL_JoystickGetAxis(joystick->sdl, axis);
    return v < -32767 ? -32767 : v; // the range is symmetric
}

int host_joystick_take(HostJoystick *joystick, HostButtonRecord *record)
{
    return ring_take(&joystick->records, record);
}

void host_joystick_note_button(const SDL_JoyButtonEvent *event)
{
    for (HostJoystick *j : s_input.open)
        if (j && j->id == event->which) {
            ring_put(&j->records, event->button, event->state == SDL_PRESSED,
                     host_event_ms(event->timestamp));
            return;
        }
}

void host_mouse_start(void)
{
    s_input.mouse_on = 1;
}

void host_mouse_motion_take(int *dx, int *dy, int *wheel)
{
    *dx = s_input.dx;
    *dy = s_input.dy;
    *wheel = s_input.wheel;
    s_input.dx = s_input.dy = s_input.wheel = 0;
}

int host_mouse_take(HostButtonRecord *record)
{
    return ring_take(&s_input.mouse, record);
}

void host_mouse_note_motion(const SDL_MouseMotionEvent *event)
{
    if (!s_input.mouse_on) return;
    s_input.dx += event->xrel;
    s_input.dy += event->yrel;
}

void host_mouse_note_wheel(const SDL_MouseWheelEvent *event)
{
    if (!s_input.mouse_on) return;
    s_input.wheel += event->direction == SDL_MOUSEWHEEL_FLIPPED ? -event->y : event->y;
}

void host_mouse_note_button(const SDL_MouseButtonEvent *event)
{
    if (!s_input.mouse_on) return;
    // the mouse device numbers its buttons left, right, middle
    int index = event->button == SDL_BUTTON_LEFT     ? 0
                : event->button == SDL_BUTTON_RIGHT  ? 1
                : event->button == SDL_BUTTON_MIDDLE ? 2
                                                     : -1;
    if (index >= 0)
        ring_put(&s_input.mouse, index, event->state == SDL_PRESSED,
                 host_event_ms(event->timestamp));
}
