// events.cpp -- the time-ordered event queue, key names both ways, interning and aliases
//
// Every input reaches the game as a code with a pressed state and a stamp of the millisecond
// clock. The queue keeps a window's events in stamp order, so a button read late by a device
// poll still comes before a key pressed after it. Names: four special names, a fixed table of
// system names (one unique name per scan code, the built-in name where there is one, so a
// saved name binds the same key on every run), the built-in table and "0x%x" of a scan code.
// Name tables, interning and aliases are used from the main thread only and take no lock.
#include "platform/host/host.h"
#include "platform/platform_local.h"
#include "platform/vokl.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Turns posted input into stamped queue events and translates between event codes and key names.
// Posts and device polls insert into the window's ring buffer under its event lock. Reads take
// from the front and poll the devices only when the first try yields nothing. The name side shares
// s_names: binding resolves an alias, then tries key names, then a device's button, while
// vokl_key_name goes from code back to name. The system name table is filled on first use and must
// be filled before find_name walks it.
enum { SCAN_CODES = 512, DEVICE_NAME_CHARS = 63, MAX_BUTTON_INDEX = 255 };
// Bit 31 of a slot's code marks a release, so posted codes must fit in the lower 31 bits: a
// release of 0x12340003 is stored as 0x92340003 and popped as 0x12340003 with pressed 0.
static const unsigned RELEASED = 0x80000000u;

// N and M sit at 0x31 and 0x32 on every PC keyboard.
const VoklKeyName g_vokl_key_table[VOKL_KEY_TABLE_SIZE] = {
    {"Esc", 0x1},         {"0", 0xB},
    {"1", 0x2},           {"2", 0x3},
    {"3", 0x4},           {"4", 0x5},
    {"5", 0x6},           {"6", 0x7},
    {"7", 0x8},           {"8", 0x9},
    {"9", 0xA},           {"A", 0x1E},
    {"B", 0x30},          {"C", 0x2E},
    {"D", 0x20},          {"E", 0x12},
    {"F", 0x21},          {"G", 0x22},
    {"H", 0x23},          {"I", 0x17},
    {"J", 0x24},          {"K", 0x25},
    {"L", 0x26},          {"M", 0x32},
    {"N", 0x31},          {"O", 0x18},
    {"P", 0x19},          {"Q", 0x10},
    {"R", 0x13},          {"S", 0x1F},
    {"T", 0x14},          {"U", 0x16},
    {"V", 0x2F},          {"W", 0x11},
    {"X", 0x2D},          {"Y", 0x15},
    {"Z", 0x2C},          {"-", 0xC},
    {"=", 0xD},           {"[", 0x1A},
    {"]", 0x1B},          {";", 0x27},
    {"'", 0x28},          {"`", 0x29},
    {"\\", 0x2B},         {",", 0x33},
    {".", 0x34},          {"/", 0x35},
    {"Backspace", 0xE},   {"Tab", 0xF},
    {"Enter", 0x1C},      {"Left Ctrl", 0x1D},
    {"Left Shift", 0x2A}, {"Right Shift", 0x36},
    {"Space", 0x39},      {" ", 0x39},
    {"Caps Lock", 0x3A},  {"Right Ctrl", 0x11D},
    {"Insert", 0x152},    {"Delete", 0x153},
    {"Home", 0x147},      {"End", 0x14F},
    {"Page Up", 0x149},   {"Page Down", 0x151},
    {"Up", 0x148},        {"Down", 0x150},
    {"Left", 0x14B},      {"Right", 0x14D},
    {"F1", 0x3B},         {"F2", 0x3C},
    {"F3", 0x3D},         {"F4", 0x3E},
    {"F5", 0x3F},         {"F6", 0x40},
    {"F7", 0x41},         {"F8", 0x42},
    {"F9", 0x43},         {"F10", 0x44},
    {"F11", 0x57},        {"F12", 0x58},
    {"Pause", 0x45},      {"Num Lock", 0x145},
    {"Keypad /", 0x135},  {"Keypad *", 0x37},
    {"Keypad -", 0x4A},   {"Keypad 7", 0x47},
    {"Keypad 8", 0x48},   {"Keypad 9", 0x49},
    {"Keypad +", 0x4E},   {"Keypad 4", 0x4B},
    {"Keypad 5", 0x4C},   {"Keypad 6", 0x4D},
    {"Keypad 1", 0x4F},   {"Keypad 2", 0x50},
    {"Keypad 3", 0x51},   {"Keypad Enter", 0x11C},
    {"Keypad 0", 0x52},   {"Keypad .", 0x53},
};

// Names of the keys the host can report that the built-in table does not name.
static const VoklKeyName EXTRA_SYSTEM_NAMES[] = {
    {"Left Alt", 0x38},      {"Right Alt", 0x138},
    {"Left Windows", 0x15B}, {"Right Windows", 0x15C},
    {"Application", 0x15D},  {"Print Screen", 0x137},
    {"Scroll Lock", 0x46},   {"Non US Backslash", 0x56},
    {"Keypad =", 0x59},      {"F13", 0x64},
    {"F14", 0x65},           {"F15", 0x66},
    {"F16", 0x67},           {"F17", 0x68},
    {"F18", 0x69},           {"F19", 0x6A},
    {"F20", 0x6B},           {"F21", 0x6C},
    {"F22", 0x6D},           {"F23", 0x6E},
    {"F24", 0x76},
};

// Searched before the scan-code tables in both directions, so these codes and names win over them.
static const struct {
    int code;
    const char *name;
} SPECIAL_NAMES[] = {
    {VOKL_CLOSE, "Close"},
    {VOKL_MOUSE_LEFT, "Mouse Left"},
    {VOKL_MOUSE_MIDDLE, "Mouse Middle"},
    {VOKL_MOUSE_RIGHT, "Mouse Right"},
};

// A node of the interned list. The text sits in the same allocation, so its pointer stays valid as
// long as the node does, and no node is freed here.
struct InternNode {
    InternNode *next;
    char text[1]; // allocated to the text's length
};

// Owns both strings, which are copies of what vokl_alias was given.
struct AliasNode {
    AliasNode *next;
    char *name, *target;
};

// Static storage starts zeroed: both lists are empty and the name table holds null pointers until
// system_names_fill runs.
static struct {
    const char *system_names[SCAN_CODES]; // interned; "" when the code has none
    int system_names_ready;
    InternNode *interned; // sorted by byte comparison
    AliasNode *aliases;   // newest first
} s_names;

// ---- queue ----

static int stamp_later(int s1, int us1, int s2, int us2)
{
    // Strictly later: equal stamps give 0. Insertion relies on this to keep events with the same
    // stamp in arrival order, and vokl_queue_pop_before to include an event stamped exactly at its
    // limit.
    return s1 > s2 || (s1 == s2 && us1 > us2);
}

// Insertion sort step on a ring: slots run from head for count entries, oldest first. Takes no
// lock itself; vokl_window_post_event holds the event lock around it.
int vokl_queue_insert(VoklEventQueue *queue, int code, int pressed, int seconds, int microseconds)
{
    // A full queue refuses the new event and keeps the old ones. This also guarantees the free
    // slot that the shifting below moves into.
    if (queue->count >= VOKL_QUEUE_SLOTS) return 0;
    // walk back over the events stamped later than this one and move each up a slot
    int i = queue->count;
    // With head 0 and stamps 1, 2, 3 s queued, a new event at 2 s moves the 3 s event from slot 2
    // to slot 3, stops at the equal stamp in slot 1 and lands in slot 2.
    while (i > 0) {
        auto &prev = queue->slots[(queue->head + i - 1) % VOKL_QUEUE_SLOTS];
        if (!stamp_later(prev.seconds, prev.microseconds, seconds, microseconds)) break;
        queue->slots[(queue->head + i) % VOKL_QUEUE_SLOTS] = prev;
        i--;
    }
    auto &slot = queue->slots[(queue->head + i) % VOKL_QUEUE_SLOTS];
    // Bit 31 is cleared from the incoming code first, so only pressed decides it.
    slot.code = ((unsigned)code & ~RELEASED) | (pressed ? 0 : RELEASED);
    slot.seconds = seconds;
    slot.microseconds = microseconds;
    queue->count++;
    return 1;
}

int vokl_queue_insert_now(VoklEventQueue *queue, int code, int pressed)
{
    int s, us;
    vokl_time(&s, &us);
    return vokl_queue_insert(queue, code, pressed, s, us);
}

// Removes the oldest event. On an empty queue it returns 0 and leaves the outputs untouched;
// seconds and microseconds may be null, code and pressed may not.
int vokl_queue_pop_timed(VoklEventQueue *queue, int *code, int *pressed, int *seconds,
                         int *microseconds)
{
    if (queue->count <= 0) return 0;
    const auto &slot = queue->slots[queue->head];
    *code = (int)(slot.code & ~RELEASED);
    *pressed = (slot.code & RELEASED) == 0;
    if (seconds) *seconds = slot.seconds;
    if (microseconds) *microseconds = slot.microseconds;
    queue->head = (queue->head + 1) % VOKL_QUEUE_SLOTS;
    queue->count--;
    return 1;
}

int vokl_queue_pop(VoklEventQueue *queue, int *code, int *pressed)
{
    return vokl_queue_pop_timed(queue, code, pressed, nullptr, nullptr);
}

// Takes the oldest event unless it is stamped after the limit. With a limit of 5 s 0 us, an event
// at 5 s 0 us is taken and one at 5 s 1 us stays. Looking at the head alone is enough because the
// queue is sorted.
int vokl_queue_pop_before(VoklEventQueue *queue, int *code, int *pressed, int seconds,
                          int microseconds)
{
    if (queue->count <= 0) return 0;
    const auto &slot = queue->slots[queue->head];
    if (stamp_later(slot.seconds, slot.microseconds, seconds, microseconds)) return 0;
    return vokl_queue_pop(queue, code, pressed);
}

// ---- posting and reading under the event lock ----

void vokl_window_post_event(VoklWindow *window, int code, int pressed, int seconds,
                            int microseconds)
{
    // The insert's result is dropped, so an event posted to a full queue is lost without notice to
    // the caller.
    vokl_mutex_lock(window->event_lock);
    vokl_queue_insert(&window->queue, code, pressed, seconds, microseconds);
    vokl_mutex_unlock(window->event_lock);
}

void vokl_window_post_event_now(VoklWindow *window, int code, int pressed)
{
    // The stamp is read before waiting for the lock, so a wait does not make the event look later
    // than it was.
    int s, us;
    vokl_time(&s, &us);
    vokl_window_post_event(window, code, pressed, s, us);
}

// One locked take: before (s, us) when before is set, else the oldest.
static int take_locked(VoklWindow *window, int *code, int *pressed, int before, int *s, int *us)
{
    // s and us are the limit to read when before is set, and outputs otherwise. The look at the
    // head and its removal happen under one lock, so no other post or take comes between them.
    vokl_mutex_lock(window->event_lock);
    int got = before ? vokl_queue_pop_before(&window->queue, code, pressed, *s, *us)
                     : vokl_queue_pop_timed(&window->queue, code, pressed, s, us);
    vokl_mutex_unlock(window->event_lock);
    return got;
}

// Tries the queue, then polls the devices and tries once more; 0 means that both tries found
// nothing eligible.
static int read_event(VoklWindow *window, int *code, int *pressed, int before, int *s, int *us)
{
    // Without WINDOW_THREADED the caller must pump messages itself, or events waiting in the
    // system would not reach the queue before the first take.
    if (!(window->flags & WINDOW_THREADED)) vokl_pump_messages(window);
    if (take_locked(window, code, pressed, before, s, us)) return 1;
    // Runs with the lock released by take_locked, since the polled devices post through
    // vokl_window_post_event, which takes it again.
    vokl_devices_poll(window->devices);
    return take_locked(window, code, pressed, before, s, us);
}

int vokl_event_next_before(VoklWindow *window, int *code, int *pressed, int seconds,
                           int microseconds)
{
    // The limit is passed by address only to fit read_event; these are local copies and are not
    // written.
    return read_event(window, code, pressed, 1, &seconds, &microseconds);
}

int vokl_event_next_timed(VoklWindow *window, int *code, int *pressed, int *seconds,
                          int *microseconds)
{
    int s, us;
    int got = read_event(window, code, pressed, 0, &s, &us);
    // s and us are set only when an event was taken, so they must not be copied out otherwise.
    if (got) {
        if (seconds) *seconds = s;
        if (microseconds) *microseconds = us;
    }
    return got;
}

int vokl_event_next(VoklWindow *window, int *code, int *pressed)
{
    return vokl_event_next_timed(window, code, pressed, nullptr, nullptr);
}

// ---- interning and comparison ----

const char *vokl_name_intern(const char *text)
{
    // link points at the pointer leading to the current node, so inserting at the front, middle or
    // end is the same store. Equal texts yield the same pointer.
    InternNode **link = &s_names.interned;
    for (; *link; link = &(*link)->next) {
        int c = strcmp((*link)->text, text);
        if (c == 0) return (*link)->text;
        // The list is sorted, so the first greater text proves that this one is absent and marks
        // where it belongs.
        if (c > 0) break;
    }
    size_t n = strlen(text);
    // text[1] inside the struct already has room for the terminator, so n more bytes are enough.
    InternNode *node = (InternNode *)malloc(sizeof(InternNode) + n);
    if (!node) return nullptr;
    memcpy(node->text, text, n + 1);
    node->next = *link;
    *link = node;
    return node->text;
}

static int fold(unsigned char c)
{
    // Makes "left_shift" match "Left Shift". Characters are folded one for one, so two spaces do
    // not match one.
    if (isspace(c) || c == '_') return ' ';
    return tolower(c);
}

int vokl_name_compare(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    while (*p && *q && fold(*p) == fold(*q)) {
        p++;
        q++;
    }
    // At the end of a string the terminator folds to 0, so a prefix sorts first: "F1" against
    // "F10" gives 0 - 48.
    return fold(*p) - fold(*q);
}

// ---- key names ----

static const char *builtin_name(int scan)
{
    // The first entry wins where a code is listed twice: 0x39 yields "Space", not " ".
    for (const VoklKeyName &k : g_vokl_key_table)
        if (k.scan == scan) return k.name;
    return nullptr;
}

// Must run before system_names is read, since the entries are null until then. Afterwards each
// entry is a string, with "" for no name.
static void system_names_fill(void)
{
    if (s_names.system_names_ready) return;
    s_names.system_names_ready = 1;
    for (int scan = 0; scan < SCAN_CODES; scan++) {
        const char *name = builtin_name(scan);
        // The !name test gives the built-in name priority and keeps the first extra match.
        for (const VoklKeyName &k : EXTRA_SYSTEM_NAMES)
            if (!name && k.scan == scan) name = k.name;
        const char *stored = name ? vokl_name_intern(name) : nullptr;
        s_names.system_names[scan] = stored ? stored : "";
    }
}

// "0x" and 1..3 hex digits of a value up to 0x1FF, nothing else (no sign, no spaces).
static int hex_scan_code(const char *name, int *scan)
{
    if (name[0] != '0' || (name[1] != 'x' && name[1] != 'X')) return 0;
    const char *p = name + 2;
    int v = 0, digits = 0;
    for (; *p; p++, digits++) {
        // The digit limit bounds how many leading zeros are accepted.
        if (!isxdigit((unsigned char)*p) || digits >= 8) return 0;
        v = v * 16 + (isdigit((unsigned char)*p) ? *p - '0' : tolower(*p) - 'a' + 10);
        // Checked after each digit, so v never grows far enough to overflow: "0x1ff" goes 1, 31,
        // 511 and passes, while "0x200" reaches 512 and is refused.
        if (v > 0x1FF) return 0;
    }
    if (!digits) return 0;
    *scan = v;
    return 1;
}

// One pass over the three name lists with the given comparison (0 = match).
static int find_name(const char *name, int (*cmp)(const char *, const char *), int *code)
{
    for (const auto &s : SPECIAL_NAMES)
        if (cmp(s.name, name) == 0) {
            *code = s.code;
            return 1;
        }
    for (int scan = 0; scan < SCAN_CODES; scan++)
        if (s_names.system_names[scan][0] && cmp(s_names.system_names[scan], name) == 0) {
            *code = VOKL_KEY_BASE + scan;
            return 1;
        }
    // Reaches built-in names that the system table lacks, such as " ", the second name of 0x39.
    for (const VoklKeyName &k : g_vokl_key_table)
        if (cmp(k.name, name) == 0) {
            *code = VOKL_KEY_BASE + k.scan;
            return 1;
        }
    return 0;
}

int vokl_key_code_from_name(int *code, const char *name)
{
    if (!name) return 0;
    system_names_fill();
    int scan;
    // The exact pass covers all three lists before the folded one starts, so an exact match in a
    // later list beats a loose match in an earlier one.
    if (find_name(name, strcmp, code) || find_name(name, vokl_name_compare, code)) return 1;
    if (hex_scan_code(name, &scan)) {
        *code = VOKL_KEY_BASE + scan;
        return 1;
    }
    return 0;
}

// Exact and case-sensitive, unlike key names; null when no device has the name.
static VoklInputDevice *device_named(VoklWindow *window, const char *name)
{
    for (VoklInputDevice *d = window->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

int vokl_bind_key(VoklWindow *window, int *code, const char *name)
{
    if (!name) return 0;
    // One level only: the target is not looked up as an alias again. "mouse-left" becomes
    // "Mouse.key[0]", which then parses as device "Mouse", index 0.
    const char *target = vokl_alias_lookup(name);
    if (vokl_key_code_from_name(code, target)) return 1;
    char device[DEVICE_NAME_CHARS + 1];
    int index;
    // Two spellings are accepted, "Joystick1.key[2]" and "Joystick1 button 2". The width 63 leaves
    // room for the terminator in device.
    if (sscanf(target, "%63[^.].key[%d]", device, &index) != 2 &&
        sscanf(target, "%63s button %d", device, &index) != 2)
        return 0;
    // vokl_device_button_name recovers the index from the low 8 bits of the code, so a larger
    // index could not be named back.
    if (index < 0 || index > MAX_BUTTON_INDEX) return 0;
    VoklInputDevice *d = device_named(window, device);
    if (!d || d->button_count <= index) return 0;
    // A nonzero buttons_open is what makes vokl_devices_poll include this device.
    d->buttons_open = d->ops->open_buttons(d);
    *code = d->id + index;
    return 1;
}

const char *vokl_device_button_name(VoklInputDevice *device, int code)
{
    char text[1100];
    // Produces the "button" spelling that vokl_bind_key parses, so the name can be bound again.
    // Code 0x12340003 on "Joystick1" gives "Joystick1 button 3".
    snprintf(text, sizeof text, "%.1000s button %d", device->name, code & 0xFF);
    return vokl_name_intern(text);
}

const char *vokl_key_name(VoklWindow *window, int code)
{
    for (const auto &s : SPECIAL_NAMES)
        if (s.code == code) return s.name;
    if (code >= VOKL_KEY_BASE && code < VOKL_KEY_BASE + SCAN_CODES) {
        system_names_fill();
        int scan = code - VOKL_KEY_BASE;
        if (s_names.system_names[scan][0]) return s_names.system_names[scan];
        // Reached with a built-in name only if interning it failed when the table was filled.
        const char *name = builtin_name(scan);
        if (name) return name;
        char hex[16];
        // Same form as hex_scan_code reads, so an unnamed key such as 0x54 still round-trips as
        // "0x54". Interning lets the text outlive the local buffer.
        snprintf(hex, sizeof hex, "0x%x", scan);
        return vokl_name_intern(hex);
    }
    if (!window) return nullptr;
    // Device ids occupy bits 16 to 30 and the button index lies below them, so masking the low 16
    // bits recovers the id. Id 0 is excluded because it is what vokl_device_id_from_name returns
    // when it finds no free id.
    int id = (int)((unsigned)code & 0xFFFF0000u);
    for (VoklInputDevice *d = window->devices; d; d = d->next)
        if (d->id == id && id != 0) return vokl_device_button_name(d, code);
    return nullptr;
}

// ---- aliases ----

static AliasNode *alias_find(const char *name)
{
    for (AliasNode *a = s_names.aliases; a; a = a->next)
        if (strcmp(a->name, name) == 0) return a;
    return nullptr;
}

int vokl_alias(const char *name, const char *target)
{
    // The first definition stays: to take precedence over a default alias, another must be
    // registered before it.
    if (alias_find(name)) {
        vokl_log("Second alias for '%s' ('%s') ignored\n", name, target);
        return 0;
    }
    AliasNode *a = (AliasNode *)malloc(sizeof(AliasNode));
    char *n = strdup(name), *t = strdup(target);
    // The three allocations are checked together; free ignores null, so whichever succeeded are
    // released.
    if (!a || !n || !t) {
        free(a);
        free(n);
        free(t);
        vokl_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    a->name = n;
    a->target = t;
    a->next = s_names.aliases;
    s_names.aliases = a;
    return 1;
}

// Without an alias the caller's own pointer comes back, so callers can use the result without a
// null test, but it lives only as long as name does.
const char *vokl_alias_lookup(const char *name)
{
    AliasNode *a = alias_find(name);
    return a ? a->target : name;
}
