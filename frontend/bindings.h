// bindings.h -- the twenty control bindings, their mapping onto the nine control channels,
// binding them to event codes and axes, the per-tick key and axis steps and the capture
//
// A binding holds a key name (a keyboard key, mouse button or device button) or an axis name
// with a calibrated range, or neither. Twelve bindings feed the channels through
// g_control_table with a sign each; the other eight are commands the main loop checks. Names
// are interned (vokl_name_intern) and never freed; an open axis belongs to its binding.
#pragma once

#include "foundation/ui/ui.h"
#include "platform/vokl.h"

struct InputBinding {
    const char *label;     // as the "Customize Controls" page shows it
    const char *key_name;  // interned, null for an axis binding or none
    int key_code;          // event code, 0 when unbound (never matches an event)
    const char *axis_name; // interned, null for a key binding or none
    VoklAxis *axis;        // the opened axis, null when closed or unopened
    float range_min;       // raw fraction (raw / 32768) that maps to 0
    float range_max;       // raw fraction that maps to 1 (below min for a reversed axis)
    UiRect row;            // where the page drew the row
};

enum BindingIndex {
    BINDING_THROTTLE,
    BINDING_FRONT_BRAKE,
    BINDING_REAR_BRAKE,
    BINDING_LEFT,
    BINDING_RIGHT,
    BINDING_CLUTCH,
    BINDING_UPSHIFT,
    BINDING_DOWNSHIFT,
    BINDING_DAB,
    BINDING_BACK_UP,
    BINDING_LEAN_FORWARD,
    BINDING_LEAN_BACKWARD,
    BINDING_PAUSE,
    BINDING_STEP,
    BINDING_REWIND,
    BINDING_SKIP,
    BINDING_PREV_BIKE,
    BINDING_NEXT_BIKE,
    BINDING_CHAT,
    BINDING_SCREENSHOT,
    BINDING_COUNT
};

// In the order of the settings file and the "Customize Controls" page.
extern InputBinding g_bindings[BINDING_COUNT];
// Settings keys ("throttle_key", ...) and default key names ("x", ...), parallel to g_bindings.
extern const char *const g_binding_setting_keys[BINDING_COUNT];
extern const char *const g_binding_default_keys[BINDING_COUNT];

enum ControlChannel {
    CHANNEL_STEER, // left positive
    CHANNEL_THROTTLE,
    CHANNEL_FRONT_BRAKE,
    CHANNEL_REAR_BRAKE,
    CHANNEL_SHIFT,  // up positive
    CHANNEL_CLUTCH, // 1 = lever fully pulled
    CHANNEL_DAB,
    CHANNEL_BACK_UP,
    CHANNEL_LEAN, // backward positive
    CHANNEL_COUNT
};

struct ControlMapping {
    InputBinding *binding; // null ends a table
    int channel;           // ControlChannel
    float scale;           // +1 or -1
    float value;           // the binding's level, 0..1
};

enum { CONTROL_MAPPINGS = 12 };
// Left, Right, Throttle, Front Brake, Rear Brake, Upshift, Downshift, Clutch, Sit/Dab, Back up,
// Lean Forward, Lean Backward; then an entry with a null binding.
extern ControlMapping g_control_table[CONTROL_MAPPINGS + 1];

// Puts every binding back to its default key (no axis, range 0..1, code 0).
void bindings_set_defaults(void);

// Sets a binding from its settings text: "(min,max)axis name" gives an axis binding, anything
// else ("(k)name", "name", an invalid range) a key name. A range whose ends are equal or not
// finite is not a range. Always returns 1.
int config_parse_binding(InputBinding *binding, const char *text);

// Binds every binding's key name to its code (unknown names give 0) or opens its axis, and
// binds the named menu keys (g_menu_keys); mapping values start at 0. Start-up, once the
// window and its devices exist.
void bindings_bind_all(VoklWindow *window);
// Closes every open axis of a binding (shut-down, before the window closes).
void bindings_close_all(void);

// The key step for one event: every mapping whose binding holds code gets 1 when pressed, 0
// when released.
void bindings_key_event(ControlMapping *table, int code, int pressed);

// The axis value of a binding for a raw reading: clamp((raw / 32768 - min) / (max - min), 0, 1).
float bindings_axis_value(const InputBinding *binding, int raw);

// The axis and channel step: axis bindings replace their mappings' values, then the channels
// (CHANNEL_COUNT of them, zeroed here) get the sum of value x scale in table order.
void bindings_axis_step(ControlMapping *table, float *channels);

// ---- binding capture ("Customize Controls") ----

extern InputBinding *g_binding_capture; // the binding being captured, null when none

// Starts capturing into binding: every input name of the window is opened as a candidate
// axis; one reading beyond 0x4000 either way is not centred and is left out.
void binding_capture_start(VoklWindow *window, InputBinding *binding);
// A key press during the capture (after the key step): the menu's "esc" cancels, a code with a
// name becomes the binding, a code without one is ignored. Returns 1 when the capture ended.
int binding_capture_key(VoklWindow *window, int code);
// The axis check (once a tick while capturing): the candidate pushed furthest, beyond half way,
// becomes the binding with 1/16 of dead zone at each end.
void binding_capture_axes(void);
// Ends the capture: the remaining candidates are closed.
void binding_capture_end(void);
