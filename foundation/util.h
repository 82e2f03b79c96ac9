// util.h -- allocation, growable arrays, sorting, user messages and interned strings
#pragma once

#include "platform/vokl.h"

#include <stddef.h>

// ---- allocation ----

// malloc that never returns null: on failure the fatal hook runs (audio and window closed),
// "Error" / "Out of virtual memory" is shown and the program ends with status 1.
void *xmalloc(size_t size);

// Set by later subsystems at start-up: closes the audio driver and the window before a fatal
// exit. May be null.
extern void (*g_fatal_cleanup)(void);

// ---- GrowArray (the record is in platform/vokl.h) ----

// Starts an empty array of capacity 16.
void grow_array_init(GrowArray *array, int element_size);
// Copies one element to the end, doubling the block when full. Growth failure is fatal like
// xmalloc (an element is never dropped). Returns the new element's index.
int grow_array_append(GrowArray *array, const void *element);
// Element i, or null when i is negative or not below count.
void *grow_array_at(const GrowArray *array, int index);
// Count 0, block kept.
void grow_array_clear(GrowArray *array);
// Releases the block; the array is left empty with capacity 0.
void grow_array_free(GrowArray *array);

// ---- sorting ----

// Sorts n records of size bytes in place with the classic binary max-heap sort, so that
// cmp(a, b) <= 0 for every a before b. Not stable: the order of equal keys is the heap's.
void heapsort_records(void *base, int n, int size, int (*cmp)(const void *a, const void *b));

// ---- user messages ----

enum { MSG_RING_LINES = 1000, MSG_LINE_BYTES = 128 };

struct MsgRing {
    char lines[MSG_RING_LINES][MSG_LINE_BYTES]; // NUL-terminated, at most 127 characters
    int next;                                   // index of the next line to write
    int shown;                                  // lines overlaid on screen, 0..5
    double display_end;                         // g_now seconds when the overlay next shrinks
};
extern MsgRing g_msg_ring;

// ---- the game clock (advanced by the main loop, read by every subsystem) ----

// Seconds of game time since the start of the run: the sum of the frames' final deltas (after
// the cap, the locked rate, warp and the online dilation), not the real clock.
extern double g_now;

// Seconds of simulation per tick: the race runs 128 ticks a second.
inline constexpr double g_timestep = 1.0 / 128.0;

// Frame statistics of the main loop, shown and reset by the HUD and the console:
// g_fps_histogram[k] counts frames whose real duration was first below g_timestep * 2^k
// (k = 0..6), [7] the slower ones; the extremes are of the final frame delta in seconds.
extern int g_fps_histogram[8];
extern double g_frame_time_min; // starts at 1
extern double g_frame_time_max; // starts at 0

// Shows a message to the user (the ring) and logs it. Outside text goes through "%s".
void msg_print(const char *format, ...) VOKL_PRINTF(1, 2);
// Empties the ring (start-up).
void msg_ring_clear(void);
// Retires one shown line when g_now is past the display end (called by the main loop).
void msg_ring_update(double now);

// ---- interned strings ----

// The one stored copy of a text; never freed or modified.
const char *string_intern(const char *text);
