// engsnd.h -- engine sound: definitions (".braap", "SOUNDTABLE") and per-bike synthesis
//
// Every engine is synthesised: at each firing of the cylinder one recorded cycle is picked from
// a sample table arranged by engine speed (rows, rpm) and load (columns, 0..1), four cells are
// blended bilinearly, and the sum runs through a feedback comb of up to 16 echo taps that
// models the exhaust pipe. The result goes as 8-bit samples into a looping 32768-byte stream
// of the audio driver, kept 0.1 s ahead of the play position; the stream's rate, volume and
// pan follow the listener (g_listener): Doppler, distance, stereo.
// Call order: engsnd_load when a rider's bike is made (the race flow, through its hooks), then
// engsnd_update once per displayed frame, engsnd_free with the bike. Main thread only.
#pragma once

#include "platform/vokl.h"

struct Bike;
struct VFile;

enum {
    ENGSND_RATE = 44100,          // Hz the synthesis runs at
    ENGSND_RING = 32768,          // samples in the ring and bytes in the stream
    ENGSND_LEAD = 4410,           // samples kept ahead of the play position (0.1 s)
    ENGSND_WRITE_START = 11025,   // a new voice's first write position (0.25 s in)
    ENGSND_MAX_BATCH = 8820,      // most samples one update makes (0.2 s)
    ENGSND_TAPS = 16,             // echo taps
    ENGSND_LIST_MAX = 100,        // bias and scale values
    ENGSND_TABLE_MAX = 1024,      // rows and columns of a sample table
    ENGSND_SAMPLES_MAX = 1 << 21, // samples of one sample file (phase x 1024 stays an int)
    ENGSND_SLOTS = 160,           // rider slots
};

// One cell of a sample table: cycles recorded at one engine speed and load.
struct SoundCell {
    const float *samples; // -1..1, shared through the sample cache
    int count;            // samples, >= 1
    int cycles;           // firing cycles in the samples, >= 1
    int *remap;           // firing number -> cycle, each 0..cycles - 1; null when none
    int remap_count;
    float row_value;    // engine speed, rpm
    float column_value; // load 0..1
};

struct SoundTable {
    SoundTable *next;  // the table cache, newest first
    const char *name;  // owned
    SoundCell *cells;  // rows x columns, row by row; owned
    int rows, columns; // 1..1024 each
};

// What a ".braap" file or a built-in preset decides about an engine.
struct EngineSoundDef {
    SoundTable *table;
    float firings_per_rev;       // 0.5 four-stroke, 1 two-stroke
    float low_torque;            // ft*lbf heard as load 0
    float high_torque;           // ft*lbf heard as load 1
    float min_rpm;               // the firing speed never falls below it
    int tap_offset[ENGSND_TAPS]; // ring offset of each echo: 32768 - delay, delay 1..32767
    float tap_gain[ENGSND_TAPS];
    float bias[ENGSND_LIST_MAX];  // per firing, added to the rpm
    float scale[ENGSND_LIST_MAX]; // per firing, multiplying the rpm
    int bias_count, scale_count;  // 1..100
};

// One of the four bilinear cells being played.
struct EngineTableVoice {
    const float *samples;
    int count; // samples readable (reads are clamped to the cell)
    float gain;
    long long phase; // samples x 1024
    int step;        // samples x 1024 per output sample
};

struct EngineVoice {
    VoklSound *stream; // looping 32768-byte 8-bit stream; null without audio
    EngineSoundDef def;
    float ring[ENGSND_RING]; // the synthesised signal, -16..16
    float firing_rate;       // Hz, 5..44100
    float presence;          // 1, or 0 for a replayed rider whose demo frame is missing
    float prev_rpm;          // engine speed at the last update
    int write_pos;           // next ring index
    int firing_phase;        // 24-bit fraction of a firing period
    unsigned firing_counter; // firings so far (wraps)
    EngineTableVoice voices[4];
};

// One per rider slot.
extern EngineVoice g_engine_voices[ENGSND_SLOTS];

// ---- definitions (engsnd_def.cpp) ----

// Sets the voice up for a bike: a new looping silent stream of the current audio driver (null
// without audio; a stream the voice had is freed first), the synthesis state, the preset of
// the bike's class (four-stroke without a bike), then the definition file found from path (or
// the bike's graphics skin when path is null): "x-y-z.png" tries "x-y-z.braap", "x-y.braap",
// "x.braap", then the class's default. Names are data names; one that fails the data-name
// check is not opened. Problems in the file are shown (msg_print); the preset stays for what
// the file does not set.
void engsnd_load(EngineVoice *voice, const Bike *bike, const char *path);

// Sets taps first .. last (clamped to 0..15, last >= first) to a pipe of length ft tapering by
// up to taper ft, sharing gain; other taps keep their settings.
void engsnd_pipe_taps(EngineVoice *voice, float length, float taper, float gain, int first,
                      int last);

// The class's default definition file ("@default250f.braap" and so on), opened, or null.
VFile *engsnd_open_default(const Bike *bike);

// The table of that name from the cache, or loaded from the data name and cached; null with
// messages when the file is missing or broken.
SoundTable *engsnd_table_get(const char *name);

// Stops and frees the voice's stream; the voice stays set up but silent.
void engsnd_free(EngineVoice *voice);

// Frees every cached table and sample file (shut-down). Voices must not play afterwards.
void engsnd_free_tables(void);

// Fills the race flow's engine-voice hooks (g_race_hooks): set-up, free and demo presence by
// rider slot. Called once at start-up.
void engsnd_install_race_hooks(void);

// ---- synthesis (engsnd_synth.cpp) ----

// One frame of a bike's engine sound: synthesis from its engine speed and torque, then rate,
// volume and pan from its frame body and g_listener. volume: the engine-volume factor, 0..1.
void engsnd_update(const Bike *bike, EngineVoice *voice, float volume);

// The same from given values: rpm, torque (ft*lbf), the source's position (ft) and velocity
// (ft/s). Non-finite values play nothing this frame (rate 44100, volume 0).
void engsnd_update_values(EngineVoice *voice, float rpm, float torque, const float position[3],
                          const float velocity[3], float volume);
