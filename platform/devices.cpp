// devices.cpp -- input devices: the cursor, joysticks and the relative mouse; axes by name
//
// Each device is a record with a table of operations in the window's list. Axes are opened by
// name into reference-counted handles and read as raw ints; a device's buttons are polled only
// once a binding has named them, and their presses go into the window's queue stamped with the
// device's own record time, corrected so that no event is stamped ahead of the clock.
// Joysticks and the mouse are SDL devices read the way buffered DirectInput devices were.
#include "platform/host/host.h"
#include "platform/platform_local.h"
#include "platform/vokl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    MAX_AXES = 100,
    MAX_BUTTONS = 500,
    DEVICE_NAME_CHARS = 63,
    DEVICE_RELATIVE = 2, // the axes report movement, not position
};

// A joystick or the mouse: SDL underneath, read as a buffered device.
struct BufferedDevice {
    VoklInputDevice base;
    HostJoystick *joystick;             // null for the mouse
    int flags;                          // DEVICE_RELATIVE
    int axes[MAX_AXES];                 // relative axes: movement not yet read
    unsigned char buttons[MAX_BUTTONS]; // last known states
    int adjustment_ms;                  // how far the device's clock ran ahead of ours
};

// ---- axes ----

static VoklInputDevice *device_named(VoklWindow *window, const char *name)
{
    for (VoklInputDevice *d = window->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

VoklAxis *vokl_axis_open(VoklWindow *window, const char *name)
{
    if (!window || !name) return nullptr;
    const char *target = vokl_alias_lookup(name);
    char device[DEVICE_NAME_CHARS + 1];
    int index;
    if (sscanf(target, "%63[^.].axis[%d]", device, &index) != 2 &&
        sscanf(target, "%63s axis %d", device, &index) != 2)
        return nullptr;
    VoklInputDevice *d = device_named(window, device);
    if (!d || index < 0 || index >= d->axis_count) return nullptr;
    if (d->axis_refs == 0 && !d->ops->open_axes(d)) return nullptr;
    VoklAxis *axis = (VoklAxis *)malloc(sizeof(VoklAxis));
    if (!axis) {
        if (d->axis_refs == 0) d->ops->close_axes(d);
        return nullptr;
    }
    axis->device = d;
    axis->index = index;
    d->axis_refs++;
    return axis;
}

void vokl_axis_close(VoklAxis *axis)
{
    if (!axis) return;
    VoklInputDevice *d = axis->device;
    if (d->axis_refs > 0 && --d->axis_refs == 0) d->ops->close_axes(d);
    free(axis);
}

int vokl_axis_read(VoklAxis *axis)
{
    return axis->device->ops->read_axis(axis->device, axis->index);
}

// ---- the device list ----

void vokl_device_add(VoklWindow *window, VoklInputDevice *device)
{
    device->window = window;
    device->next = window->devices;
    window->devices = device;
}

VoklInputDevice *vokl_window_devices(VoklWindow *window)
{
    return window->devices;
}

void vokl_devices_poll(VoklInputDevice *list)
{
    for (VoklInputDevice *d = list; d; d = d->next)
        if (d->buttons_open) d->ops->poll(d);
}

void vokl_devices_close_all(VoklWindow *window)
{
    while (window->devices) {
        VoklInputDevice *d = window->devices;
        window->devices = d->next;
        if (d->axis_refs) {
            d->axis_refs = 0;
            d->ops->close_axes(d);
        }
        d->ops->destroy(d);
    }
}

static int id_taken(VoklWindow *window, int id)
{
    for (VoklInputDevice *d = window->devices; d; d = d->next)
        if (d->id == id) return 1;
    return 0;
}

int vokl_device_id_from_name(VoklWindow *window, const char *name)
{
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        int b = (signed char)name[i];
        if (i & 1)
            odd += b;
        else
            even += b;
    }
    // bytes of 0x80 and above count negative: keep the remainder in 0..0x7FFF so the id stays
    // in bits 16-30 (bit 31 marks a release in the queue)
    int r = (odd * 256 + even) % 0x8000;
    if (r < 0) r += 0x8000;
    unsigned id = (unsigned)r << 16;
    for (int tries = 0; tries < 0xFFFF; tries++) {
        if (id != 0 && !id_taken(window, (int)id)) return (int)id;
        id = (id + 0x10000u) & 0x7FFFFFFFu;
    }
    return 0;
}

// ---- the cursor ----

static int cursor_ok(VoklInputDevice *)
{
    return 1;
}

static void cursor_nothing(VoklInputDevice *) {}

static int cursor_read_axis(VoklInputDevice *device, int index)
{
    int x = 0, y = 0;
    host_cursor_position(device->window->host, &x, &y);
    return index == 0 ? x : y;
}

static void cursor_destroy(VoklInputDevice *device)
{
    free(device);
}

static const VoklDeviceOps CURSOR_OPS = {
    cursor_ok, cursor_ok, cursor_nothing, cursor_read_axis, cursor_nothing, cursor_destroy,
};

void vokl_cursor_device_add(VoklWindow *window)
{
    VoklInputDevice *d = (VoklInputDevice *)calloc(1, sizeof(VoklInputDevice));
    if (!d) {
        vokl_log("Out of memory\n");
        return;
    }
    snprintf(d->name, sizeof d->name, "cursor");
    d->id = vokl_device_id_from_name(window, d->name);
    d->axis_count = 2;
    d->ops = &CURSOR_OPS;
    vokl_device_add(window, d);
    vokl_alias("cursor-x", "cursor.axis[0]");
    vokl_alias("cursor-y", "cursor.axis[1]");
}

// ---- joysticks and the mouse ----

static int buffered_acquire(VoklInputDevice *)
{
    return 1; // SDL devices need no acquiring
}

static void buffered_close_axes(VoklInputDevice *) {}

// Takes every buffered record: motion into the relative axes, button changes into the queue.
static void buffered_read(VoklInputDevice *device)
{
    BufferedDevice *b = (BufferedDevice *)device;
    if (b->flags & DEVICE_RELATIVE) {
        int dx, dy, wheel;
        host_mouse_motion_take(&dx, &dy, &wheel);
        b->axes[0] += dx;
        b->axes[1] += dy;
        b->axes[2] += wheel;
    }
    HostButtonRecord rec;
    while (b->joystick ? host_joystick_take(b->joystick, &rec) : host_mouse_take(&rec)) {
        if (rec.index < 0 || rec.index >= device->button_count) continue;
        unsigned char state = rec.pressed ? 0x80 : 0;
        if (b->buttons[rec.index] == state) continue;
        b->buttons[rec.index] = state;
        uint64_t now = host_time_ms();
        uint64_t stamp = rec.ms - (uint64_t)b->adjustment_ms;
        if (stamp > now) {
            // the device's clock runs ahead of ours: never stamp an event in the future
            b->adjustment_ms = (int)(rec.ms - now);
            stamp = now;
        }
        vokl_window_post_event(device->window, device->id + rec.index, rec.pressed,
                               (int)(stamp / 1000), (int)(stamp % 1000) * 1000);
    }
}

static int buffered_read_axis(VoklInputDevice *device, int index)
{
    BufferedDevice *b = (BufferedDevice *)device;
    buffered_read(device);
    if (b->flags & DEVICE_RELATIVE) {
        int v = b->axes[index];
        b->axes[index] = 0; // each read returns the movement since the previous one
        return v;
    }
    return host_joystick_axis(b->joystick, index);
}

static void buffered_destroy(VoklInputDevice *device)
{
    BufferedDevice *b = (BufferedDevice *)device;
    vokl_log("Killing %s\n", device->name);
    if (b->adjustment_ms > 0) vokl_log("Timestamp adjustment was %d\n", b->adjustment_ms);
    host_joystick_close(b->joystick);
    free(b);
}

static const VoklDeviceOps BUFFERED_OPS = {
    buffered_acquire,   buffered_acquire, buffered_close_axes,
    buffered_read_axis, buffered_read,    buffered_destroy,
};

// The instance name without spaces and dots, "#2", "#3", ... appended while another device of
// the window has it.
static void unique_device_name(VoklWindow *window, const char *instance, char *out, size_t size)
{
    char base[VOKL_DEVICE_NAME_BYTES];
    size_t n = 0;
    for (const char *p = instance; *p && n + 1 < sizeof base; p++)
        if (*p != ' ' && *p != '.') base[n++] = *p;
    base[n] = 0;
    snprintf(out, size, "%s", base);
    for (int k = 2; device_named(window, out); k++)
        snprintf(out, size, "%.200s#%d", base, k);
}

// Counts of axes and buttons past the device's limits are logged and cut.
static void clamp_counts(BufferedDevice *b)
{
    if (b->base.axis_count > MAX_AXES) {
        vokl_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called "
                 "\"%s %d\"\n",
                 "Axis", MAX_AXES);
        b->base.axis_count = MAX_AXES;
    }
    if (b->base.button_count > MAX_BUTTONS) {
        vokl_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called "
                 "\"%s %d\"\n",
                 "Button", MAX_BUTTONS);
        b->base.button_count = MAX_BUTTONS;
    }
}

// Adds one device; returns 0 when memory ran out (the roll call ends).
static int buffered_device_add(VoklWindow *window, const char *instance, const char *product,
                               HostJoystick *joystick, int axes, int buttons, int relative)
{
    vokl_log("%s (%s)\n", instance, product);
    if (axes == 0 && buttons == 0) {
        vokl_log("Ignoring Dunsel device\n");
        host_joystick_close(joystick);
        return 1;
    }
    BufferedDevice *b = (BufferedDevice *)calloc(1, sizeof(BufferedDevice));
    if (!b) {
        vokl_log("Out of memory\n");
        host_joystick_close(joystick);
        return 0;
    }
    unique_device_name(window, instance, b->base.name, sizeof b->base.name);
    b->base.axis_count = axes;
    b->base.button_count = buttons;
    b->base.ops = &BUFFERED_OPS;
    b->joystick = joystick;
    b->flags = relative ? DEVICE_RELATIVE : 0;
    vokl_log("%d axes, %d keys\n", axes, buttons);
    clamp_counts(b);
    for (int j = 0; j < b->base.axis_count; j++)
        vokl_log("axis %d is %s\n", j, relative ? "relative" : "absolute");
    if (!relative)
        for (int j = 0; j < b->base.axis_count; j++) {
            char name[VOKL_DEVICE_NAME_BYTES + 16];
            snprintf(name, sizeof name, "%.200s axis %d", b->base.name, j);
            vokl_log("Adding axis \"%s\"\n", name);
            vokl_window_add_input_name(window, name);
        }
    b->base.id = vokl_device_id_from_name(window, b->base.name);
    vokl_device_add(window, &b->base);
    return 1;
}

void vokl_mouse_device_add(VoklWindow *window)
{
    host_mouse_start();
    // x, y and the wheel; left, right and middle buttons
    buffered_device_add(window, "Mouse", "System mouse", nullptr, 3, 3, 1);
}

void vokl_dinput_init(VoklWindow *window)
{
    if (!vokl_option_bool("dinput", 1)) {
        vokl_log("DirectInput disabled\n");
        return;
    }
    int sticks_only = vokl_option_bool("dinputsticksonly", 1);
    vokl_log("DirectInput roll call...\n");
    int n = host_joystick_count();
    for (int i = 0; i < n; i++) {
        char instance[32];
        snprintf(instance, sizeof instance, "Joystick %d", i + 1);
        HostJoystick *j = host_joystick_open(i);
        if (!j) {
            vokl_log("Can't create \"%s\"\n", instance);
            continue;
        }
        if (!buffered_device_add(window, instance, host_joystick_product(j), j,
                                 host_joystick_axes(j), host_joystick_buttons(j), 0))
            break;
    }
    if (!sticks_only) vokl_mouse_device_add(window);
    vokl_log("End of DirectInput roll call\n");
    vokl_alias("mouse-x", "Mouse.axis[0]");
    vokl_alias("mouse-y", "Mouse.axis[1]");
    vokl_alias("mouse-left", "Mouse.key[0]");
    vokl_alias("mouse-right", "Mouse.key[1]");
    vokl_alias("mouse-middle", "Mouse.key[2]");
    vokl_alias("joystick-a-x", "Joystick1.axis[0]");
    vokl_alias("joystick-a-y", "Joystick1.axis[1]");
    vokl_alias("joystick-a-1", "Joystick1.key[0]");
    vokl_alias("joystick-a-2", "Joystick1.key[1]");
    vokl_alias("joystick-b-x", "Joystick2.axis[0]");
    vokl_alias("joystick-b-y", "Joystick2.axis[1]");
    vokl_alias("joystick-b-1", "Joystick2.key[0]");
    vokl_alias("joystick-b-2", "Joystick2.key[1]");
}
