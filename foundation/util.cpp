// util.cpp -- allocation, growable arrays, heapsort, the message ring and interned strings
#include "foundation/util.h"

#include <assert.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

enum {
    GROW_ARRAY_START = 16, // capacity of a new array
    MSG_SHOWN_MAX = 5,     // lines overlaid on screen at most
};
static const double MSG_FIRST_HOLD = 2.0; // seconds a new message keeps the overlay full
static const double MSG_NEXT_HOLD = 5.0;  // seconds between retiring the older lines

void (*g_fatal_cleanup)(void) = nullptr;
MsgRing g_msg_ring;
double g_now = 0;
int g_fps_histogram[8];
double g_frame_time_min = 1;
double g_frame_time_max = 0;

static struct {
    GrowArray strings; // const char *, every interned text in order of first use
    int created;       // strings has been set up
} s_intern;

[[noreturn]] static void out_of_memory(void)
{
    if (g_fatal_cleanup) g_fatal_cleanup();
    vokl_message_box("Error", "Out of virtual memory");
    exit(1);
}

void *xmalloc(size_t size)
{
    void *p = malloc(size ? size : 1);
    if (!p) out_of_memory();
    return p;
}

// Bytes of capacity elements; a size that does not fit is as fatal as a failed allocation.
static size_t array_bytes(int capacity, int element_size)
{
    assert(capacity >= 0 && element_size > 0);
    if ((size_t)capacity > SIZE_MAX / (size_t)element_size) out_of_memory();
    return (size_t)capacity * (size_t)element_size;
}

void grow_array_init(GrowArray *array, int element_size)
{
    array->data = xmalloc(array_bytes(GROW_ARRAY_START, element_size));
    array->capacity = GROW_ARRAY_START;
    array->count = 0;
    array->element_size = element_size;
}

int grow_array_append(GrowArray *array, const void *element)
{
    assert(element && array->element_size > 0);
    if (array->count >= array->capacity) {
        if (array->capacity > INT32_MAX / 2) out_of_memory();
        int capacity = array->capacity > 0 ? array->capacity * 2 : GROW_ARRAY_START;
        void *data = realloc(array->data, array_bytes(capacity, array->element_size));
        if (!data) out_of_memory(); // dropping the element would lose it from later saves
        array->data = data;
        array->capacity = capacity;
    }
    int index = array->count++;
    memcpy((char *)array->data + (size_t)index * (size_t)array->element_size, element,
           (size_t)array->element_size);
    return index;
}

void *grow_array_at(const GrowArray *array, int index)
{
    if (index < 0 || index >= array->count) return nullptr;
    return (char *)array->data + (size_t)index * (size_t)array->element_size;
}

void grow_array_clear(GrowArray *array)
{
    array->count = 0;
}

void grow_array_free(GrowArray *array)
{
    free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}

// ---- heapsort ----

static void swap_records(char *a, char *b, int size)
{
    for (int i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Sifts record i down within the first m records. The right child wins only when it is
// strictly greater, which fixes where equal keys end up.
static void sift_down(char *base, int i, int m, int size, int (*cmp)(const void *, const void *))
{
    for (;;) {
        int child = 2 * i + 1;
        if (child >= m) return;
        char *left = base + (size_t)child * size;
        if (child + 1 < m && cmp(left + size, left) > 0) child++;
        char *c = base + (size_t)child * size;
        char *p = base + (size_t)i * size;
        if (cmp(c, p) <= 0) return;
        swap_records(c, p, size);
        i = child;
    }
}

void heapsort_records(void *base, int n, int size, int (*cmp)(const void *a, const void *b))
{
    char *b = (char *)base;
    for (int i = n / 2 - 1; i >= 0; i--)
        sift_down(b, i, n, size, cmp);
    for (int m = n; m >= 1; m--) {
        swap_records(b, b + (size_t)(m - 1) * size, size);
        sift_down(b, 0, m - 1, size, cmp);
    }
}

// ---- messages ----

void msg_print(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> text((size_t)(n > 0 ? n : 0) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    va_end(again);

    size_t len = strlen(text.data());
    vokl_log(len > 0 && text[len - 1] == '\n' ? "%s" : "%s\n", text.data());

    char *line = g_msg_ring.lines[g_msg_ring.next];
    g_msg_ring.next = (g_msg_ring.next + 1) % MSG_RING_LINES;
    snprintf(line, MSG_LINE_BYTES, "%s", text.data());
    if (g_msg_ring.shown < MSG_SHOWN_MAX) g_msg_ring.shown++;
    g_msg_ring.display_end = g_now + MSG_FIRST_HOLD;
}

void msg_ring_clear(void)
{
    memset(&g_msg_ring, 0, sizeof g_msg_ring);
}

void msg_ring_update(double now)
{
    if (now > g_msg_ring.display_end && g_msg_ring.shown > 0) {
        g_msg_ring.shown--;
        g_msg_ring.display_end = now + MSG_NEXT_HOLD;
    }
}

// ---- interned strings ----

const char *string_intern(const char *text)
{
    if (!s_intern.created) {
        grow_array_init(&s_intern.strings, sizeof(const char *));
        s_intern.created = 1;
    }
    const char **stored = (const char **)s_intern.strings.data;
    for (int i = 0; i < s_intern.strings.count; i++)
        if (strcmp(stored[i], text) == 0) return stored[i];
    size_t len = strlen(text);
    char *copy = (char *)xmalloc(len + 1);
    memcpy(copy, text, len + 1);
    const char *p = copy;
    grow_array_append(&s_intern.strings, &p);
    return copy;
}
