// bindings.cpp -- control bindings, the channel mapping, the per-tick steps and the capture
#include "frontend/bindings.h"

#include "foundation/util.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Turns key presses and axis readings into the summed control channels, and lets the user rebind a
// control by using it. Defaults or parsed settings first put only names into the binding table;
// bindings_bind_all then resolves them against a window into key codes and open axes. From there
// key events write a mapping's value at once, while bindings_axis_step polls the axes and rebuilds
// the channels from those values. A capture watches candidate axes from inside that same step and
// also takes keys, and whichever arrives first replaces the binding.
static const float RAW_SCALE = 1.0f / 32768; // raw axis units to the fraction of full travel
// Half of 32768, matching the 0.5 deflection that binding_capture_axes asks for, so an accepted
// axis cannot win on its resting position.
static const int CENTRE_LIMIT = 0x4000;      // a candidate reading beyond this is not centred

InputBinding g_bindings[BINDING_COUNT] = {
    {"Throttle", 0, 0, 0, 0, 0, 1, {}},      {"Front Brake", 0, 0, 0, 0, 0, 1, {}},
    {"Rear Brake", 0, 0, 0, 0, 0, 1, {}},    {"Left", 0, 0, 0, 0, 0, 1, {}},
    {"Right", 0, 0, 0, 0, 0, 1, {}},         {"Clutch", 0, 0, 0, 0, 0, 1, {}},
    {"Upshift", 0, 0, 0, 0, 0, 1, {}},       {"Downshift", 0, 0, 0, 0, 0, 1, {}},
    {"Sit/Dab", 0, 0, 0, 0, 0, 1, {}},       {"Back up", 0, 0, 0, 0, 0, 1, {}},
    {"Lean Forward", 0, 0, 0, 0, 0, 1, {}},  {"Lean Backward", 0, 0, 0, 0, 0, 1, {}},
    {"Pause", 0, 0, 0, 0, 0, 1, {}},         {"Step", 0, 0, 0, 0, 0, 1, {}},
    {"Rewind", 0, 0, 0, 0, 0, 1, {}},        {"Skip", 0, 0, 0, 0, 0, 1, {}},
    {"Previous Bike", 0, 0, 0, 0, 0, 1, {}}, {"Next Bike", 0, 0, 0, 0, 0, 1, {}},
    {"Chat", 0, 0, 0, 0, 0, 1, {}},          {"Screenshot", 0, 0, 0, 0, 0, 1, {}},
};

const char *const g_binding_setting_keys[BINDING_COUNT] = {
    "throttle_key",     "front_brake_key",   "rear_brake_key", "left_key",    "right_key",
    "clutch_key",       "upshift_key",       "downshift_key",  "dab_key",     "back_up_key",
    "lean_forward_key", "lean_backward_key", "pause_key",      "step_key",    "rewind_key",
    "skip_key",         "prev_key",          "next_key",       "console_key", "screenshot_key",
};

// Matched to g_bindings by index in bindings_set_defaults, so both tables must keep the same
// order.
const char *const g_binding_default_keys[BINDING_COUNT] = {
    "x", "c", "v",     "left", "right", "z", "up", "down", "right ctrl", "b",
    "n", "m", "pause", ".",    "\\",    "/", "[",  "]",    "t",          "s",
};

// Rows that share a channel with opposite signs cancel: left and right both held give +1 - 1 = 0
// steer. The row with a null binding ends every walk over the table.
ControlMapping g_control_table[CONTROL_MAPPINGS + 1] = {
    {&g_bindings[BINDING_LEFT], CHANNEL_STEER, +1, 0},
    {&g_bindings[BINDING_RIGHT], CHANNEL_STEER, -1, 0},
    {&g_bindings[BINDING_THROTTLE], CHANNEL_THROTTLE, +1, 0},
    {&g_bindings[BINDING_FRONT_BRAKE], CHANNEL_FRONT_BRAKE, +1, 0},
    {&g_bindings[BINDING_REAR_BRAKE], CHANNEL_REAR_BRAKE, +1, 0},
    {&g_bindings[BINDING_UPSHIFT], CHANNEL_SHIFT, +1, 0},
    {&g_bindings[BINDING_DOWNSHIFT], CHANNEL_SHIFT, -1, 0},
    {&g_bindings[BINDING_CLUTCH], CHANNEL_CLUTCH, +1, 0},
    {&g_bindings[BINDING_DAB], CHANNEL_DAB, +1, 0},
    {&g_bindings[BINDING_BACK_UP], CHANNEL_BACK_UP, +1, 0},
    {&g_bindings[BINDING_LEAN_FORWARD], CHANNEL_LEAN, -1, 0},
    {&g_bindings[BINDING_LEAN_BACKWARD], CHANNEL_LEAN, +1, 0},
    {nullptr, 0, 0, 0},
};

InputBinding *g_binding_capture = nullptr;

// Both arrays are allocated by binding_capture_start and released by binding_capture_end; they are
// null between captures.
static struct {
    const char **names; // candidate axis names, parallel to axes
    VoklAxis **axes;    // null where an axis was left out or was taken
    int count;
} s_capture;

// Closes an open axis before dropping it and leaves the binding unbound, with key code 0 and range
// 0 to 1. The label stays.
static void clear_binding(InputBinding *b)
{
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    if (b->axis) vokl_axis_close(b->axis);
    b->axis = nullptr;
    b->range_min = 0;
    b->range_max = 1;
}

// Sets names only; the keys have code 0 until bindings_bind_all looks them up.
void bindings_set_defaults(void)
{
    for (int i = 0; i < BINDING_COUNT; i++) {
        clear_binding(&g_bindings[i]);
        g_bindings[i].key_name = vokl_name_intern(g_binding_default_keys[i]);
    }
}

// "(%f,%f)" at the start of text, both numbers finite and apart. Returns the text after the
// first ")", or null when text does not start with such a range.
static const char *read_range(const char *text, float *lo, float *hi)
{
    if (text[0] != '(') return nullptr;
    // sscanf counts just the two numbers and would not report a missing bracket, so it is looked
    // for here.
    const char *close = strchr(text, ')');
    if (!close) return nullptr;
    float a, b;
    if (sscanf(text, "(%f,%f)", &a, &b) != 2) return nullptr;
    // equal ends would divide by zero in the axis step, and a NaN would stay in the channels
    if (!isfinite(a) || !isfinite(b) || a == b) return nullptr;
    *lo = a;
    *hi = b;
    return close + 1;
}

// "(0.0625,0.9375)name" becomes an axis with that range, while "(k)x" and plain "x" both become
// the key "x". The old binding is cleared first, and the new one has no code or open axis until
// bindings_bind_all runs.
int config_parse_binding(InputBinding *binding, const char *text)
{
    // The cast matters because isspace is undefined for negative char values.
    while (isspace((unsigned char)*text))
        text++;
    clear_binding(binding);
    float lo, hi;
    const char *axis = read_range(text, &lo, &hi);
    if (axis) {
        binding->range_min = lo;
        binding->range_max = hi;
        binding->axis_name = vokl_name_intern(axis);
    }
    if (!binding->axis_name) {
        if (strncmp(text, "(k)", 3) == 0) text += 3;
        binding->key_name = vokl_name_intern(text);
    }
    return 1;
}

// Can be run again: key codes are looked up afresh, but an axis already open is kept. A key name
// takes precedence over an axis name.
void bindings_bind_all(VoklWindow *window)
{
    for (InputBinding &b : g_bindings) {
        b.key_code = 0;
        if (b.key_name) {
            if (!vokl_bind_key(window, &b.key_code, b.key_name)) b.key_code = 0;
        } else if (b.axis_name && !b.axis) {
            b.axis = vokl_axis_open(window, b.axis_name);
        }
    }
    // A key held across the rebinding would otherwise leave its old value in the channels until
    // another event for it.
    for (ControlMapping *m = g_control_table; m->binding; m++)
        m->value = 0;
    for (MenuKey &k : g_menu_keys)
        if (!k.name || !vokl_bind_key(window, &k.code, k.name)) k.code = 0;
}

// The axis names stay, so a later bindings_bind_all can open the axes again.
void bindings_close_all(void)
{
    for (InputBinding &b : g_bindings)
        if (b.axis) {
            vokl_axis_close(b.axis);
            b.axis = nullptr;
        }
}

// The value lasts until the matching release. Code 0 is refused because every unbound or axis
// binding carries it.
void bindings_key_event(ControlMapping *table, int code, int pressed)
{
    for (ControlMapping *m = table; m->binding; m++)
        if (m->binding->key_code == code && code != 0) m->value = pressed ? 1.0f : 0.0f;
}

// With range 1/16 to 15/16, raw 16384 is 0.5 and gives 0.4375 / 0.875 = 0.5. A negative range
// works too, as both differences change sign.
float bindings_axis_value(const InputBinding *binding, int raw)
{
    float r = (float)raw * RAW_SCALE;
    float v = (r - binding->range_min) / (binding->range_max - binding->range_min);
    if (!(v > 0)) return 0; // also a NaN from a degenerate range
    return v < 1 ? v : 1;
}

void bindings_axis_step(ControlMapping *table, float *channels)
{
    // Runs before the polling, so an axis captured now is already read through its new binding in
    // this step.
    if (g_binding_capture) binding_capture_axes();
    for (ControlMapping *m = table; m->binding; m++)
        if (m->binding->axis)
            m->value = bindings_axis_value(m->binding, vokl_axis_read(m->binding->axis));
    for (int c = 0; c < CHANNEL_COUNT; c++)
        channels[c] = 0;
    // Sums are not clamped here, and key mappings contribute the value left by their last event.
    for (ControlMapping *m = table; m->binding; m++)
        if (m->channel >= 0 && m->channel < CHANNEL_COUNT)
            channels[m->channel] += m->value * m->scale;
}

// ---- capture ----

void binding_capture_start(VoklWindow *window, InputBinding *binding)
{
    // An earlier capture must release its axes and arrays before the pointers to them are
    // overwritten.
    binding_capture_end();
    g_binding_capture = binding;
    if (g_verbosity >= 1) vokl_log("Watching pots\n");
    const char *const *names = vokl_window_names(window);
    int n = 0;
    while (names[n])
        n++;
    s_capture.names = (const char **)xmalloc(sizeof(char *) * (size_t)(n + 1));
    s_capture.axes = (VoklAxis **)xmalloc(sizeof(VoklAxis *) * (size_t)(n + 1));
    s_capture.count = n;
    for (int i = 0; i < n; i++) {
        s_capture.names[i] = names[i];
        VoklAxis *a = vokl_axis_open(window, names[i]);
        if (a) {
            // An axis resting far from zero would look like a deliberate movement, so it is left
            // out of the candidates.
            int raw = vokl_axis_read(a);
            if (raw > CENTRE_LIMIT || raw < -CENTRE_LIMIT) {
                if (g_verbosity >= 1) vokl_log("\t%s Ignored (not centered)\n", names[i]);
                vokl_axis_close(a);
                a = nullptr;
                s_capture.names[i] = nullptr;
                s_capture.axes[i] = nullptr;
                continue;
            }
        }
        if (g_verbosity >= 1) vokl_log("\t%s %s\n", names[i], a ? "Ok" : "Failed");
        s_capture.axes[i] = a;
    }
    s_capture.names[n] = nullptr;
    s_capture.axes[n] = nullptr;
}

void binding_capture_end(void)
{
    // Lets binding_capture_start call this when no capture is running.
    if (!g_binding_capture && !s_capture.axes) return;
    g_binding_capture = nullptr;
    for (int i = 0; i < s_capture.count; i++)
        if (s_capture.axes[i]) vokl_axis_close(s_capture.axes[i]);
    free(s_capture.axes);
    free(s_capture.names);
    s_capture.axes = nullptr;
    s_capture.names = nullptr;
    s_capture.count = 0;
    if (g_verbosity) vokl_log("Done watching pots\n");
}

// Returns 1 when the capture used up the key. Esc ends it with the binding unchanged, unless esc
// itself has no code.
int binding_capture_key(VoklWindow *window, int code)
{
    if (!g_binding_capture) return 0;
    int esc = g_menu_keys[MENU_KEY_ESC].code;
    if (esc != 0 && code == esc) {
        binding_capture_end();
        return 1;
    }
    const char *name = vokl_key_name(window, code);
    if (!name) return 0; // characters and the like: the capture goes on
    InputBinding *b = g_binding_capture;
    clear_binding(b);
    b->key_name = name;
    // The code is known already, so this binding works without another bindings_bind_all.
    b->key_code = code;
    binding_capture_end();
    return 1;
}

void binding_capture_axes(void)
{
    if (!g_binding_capture) return;
    int best = -1;
    float best_v = 0;
    for (int i = 0; i < s_capture.count; i++) {
        if (!s_capture.axes[i]) continue;
        float v = (float)vokl_axis_read(s_capture.axes[i]) * RAW_SCALE;
        // Strictly greater, so of two equally deflected axes the earlier one is kept.
        if (best < 0 || fabsf(v) > fabsf(best_v)) {
            best = i;
            best_v = v;
        }
    }
    if (best < 0 || !(fabsf(best_v) > 0.5f)) return;
    InputBinding *b = g_binding_capture;
    // Has to come before the new axis is stored, since it closes whatever axis the binding holds.
    clear_binding(b);
    b->axis_name = s_capture.names[best];
    b->axis = s_capture.axes[best];
    s_capture.axes[best] = nullptr; // the binding owns it now
    // The sign follows the direction moved, leaving a dead sixteenth at each end. At -0.75 the
    // range is -1/16 to -15/16, which reads as 0.6875 / 0.875, about 0.79.
    b->range_min = best_v > 0 ? 1.0f / 16 : -1.0f / 16;
    b->range_max = best_v > 0 ? 15.0f / 16 : -15.0f / 16;
    binding_capture_end();
}
