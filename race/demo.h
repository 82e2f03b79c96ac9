// demo.h -- demo recordings ".vldemo", their playback, and the per-slot state history
//
// A demo is a text header (format, riders, time limit, laps, start tick; the track folder;
// per rider its bike and skins, then its number) followed by one frame per tick: one bike
// state record per recorded rider in slot order, 39 bytes (format 5, written) or 26 bytes
// (format 4, read only). Frames carry no headers, so seeking is an offset computation from
// g_demo_frames_offset. Recorded riders: offline every local and robot rider; online while
// racing every rider; online while spectating every remote and robot rider.
//
// Online, frames are written 127 ticks late from the state history: per slot a ring of the
// 128 newest received states with their ticks, which the race-server client fills.
#pragma once

#include <stdint.h>

#include "bike/bike_state.h"
#include "bike/rider_slots.h"

struct VFile;

enum {
    DEMO_VERSION = 5,
    DEMO_LINE_MAX = 1024,          // bytes of a header line, newline and NUL included
    DEMO_NUMBER_CHARS = 3,         // a rider number as a demo carries it
    DEMO_MAX_START_TICK = 1 << 30, // header numbers beyond these are refused
    DEMO_MAX_LAPS = 1000,
    STATE_HISTORY_LEN = 128,
    STATE_HISTORY_DELAY = 127, // ticks the online recorder and the spectator view lag behind
    SAVE_NAME_MAX = 256,
};

// One rider of the demo being played (texts interned; a skin null for none).
struct DemoRider {
    const char *bike;
    char number[DEMO_NUMBER_CHARS + 1];
    const char *gear, *bike_graphics, *wheel_graphics, *helmet;
};

extern VFile *g_demo_record_file;     // open while recording
extern VFile *g_demo_play_file;       // open while playing
extern int g_demo_rider_count;        // riders of the played demo, 0 when none
extern int g_demo_version;            // 4 or 5
extern const char *g_demo_track_name; // track folder of the played demo (one of g_track_folders)
extern int g_demo_frames_offset;      // bytes of the played demo's header
extern DemoRider g_demo_riders[RIDER_SLOTS];
extern const char *g_demo_play_path;         // the demo chosen for playback, null = the default one
extern char g_demo_save_name[SAVE_NAME_MAX]; // "namedemo": the next stop renames the recording

// Opens the recording ("@demos/default.vldemo", in a time trial the track's "lastlap.vldemo")
// and writes its header. No recording when it cannot be created.
void demo_record_start(void);
// Closes the recording; with a save name set, renames the default recording to "@demos/" +
// the name ("Can't save demo as %s" when that fails, e.g. the name is taken) and empties it.
void demo_record_stop(void);
// Opens the demo to play (g_demo_play_path, else the time trial's "fastlap.vldemo", else the
// default) and reads its header; on success the race's time limit, laps and start tick become
// the demo's and 1 is returned. 0 when it cannot be opened or its header is bad (nothing of the
// race changed, no demo open).
int demo_play_start(void);
// Closes the played demo (if any) and forgets its riders.
void demo_play_close(void);
// Reads one tick of frames and applies them to the replayed riders (kind 1) in slot order;
// a rider whose record is cut short stays where it was, its voice told the frame is missing.
void demo_play_frame(void);
// Writes one offline frame: every local and robot bike's state in slot order, then flushes.
void demo_record_frame(void);
// Writes one online frame from the state history, 127 ticks late (nothing before tick 127).
void demo_record_frame_delayed(void);

// The two names as the header writer stores them: text cut at its first "|" or control
// character, into out (size bytes).
void demo_header_text(const char *text, char *out, int size);

// ---- the state history ----

struct StateHistoryEntry {
    uint8_t state[BIKE_STATE_BYTES];
    int tick; // -1 = empty
};
struct StateHistory {
    StateHistoryEntry entries[STATE_HISTORY_LEN];
    int head; // the newest entry
};
extern StateHistory g_state_history[RIDER_SLOTS];

// Empties every slot's history (a new race).
void net_state_history_clear(void);
// Stores a received state of a slot at tick, at head + 1, unless the head already holds that
// tick. A slot outside 0..159 is ignored.
void net_state_history_add(int slot, int tick, const uint8_t state[BIKE_STATE_BYTES]);
// The slot's state at tick t: the newest entry when t is past them all, the interpolation of
// the two entries around t, or the older one; the live bike's encoded state when the history
// has nothing older (all zeros without a bike). States from the history have byte 18's low
// bit cleared.
void net_state_history_sample(int slot, uint8_t out[BIKE_STATE_BYTES], int t);
// A state between a (f = 0) and b (f = 1), field by field: positions, orientations along the
// shorter way, angles across zero, the gear nibble kept from a.
void net_state_lerp(uint8_t out[BIKE_STATE_BYTES], const uint8_t a[BIKE_STATE_BYTES],
                    const uint8_t b[BIKE_STATE_BYTES], float f);
