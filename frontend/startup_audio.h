// startup_audio.h -- start-up and shut-down of the sound: the driver, recording, the loop's hooks
#pragma once

#include "platform/vokl.h"

struct MainLoop;
struct VFile;

extern VoklAudio *g_audio;         // the open driver's handle, null without sound
extern VFile *g_record_audio_file; // "--record-audio" output, null when not recording

// The engine volume of this frame: the "Volume" setting (0..10) x 0.1, silent while paused or
// in the editor view, and behind a menu page silent over the player's own view and a quarter
// of it over another rider's.
float frame_volume(MainLoop *loop);

enum {
    RECORD_AUDIO_RATE = 88320, // Hz: 690 frames a tick at 128 ticks a second
    RECORD_AUDIO_BLOCK = 690,  // stereo frames of 8-bit samples a tick
};

// Opens the audio as start-up does after the window: with record_file (the "--record-audio"
// name) the file is opened for writing and the readback driver mixes for it; else, unless
// nosound, the best output driver. No sound is not a failure: g_audio stays null and the game
// runs silent. A recording file that cannot be opened is reported (msg_print) and not written.
void startup_audio_open(VoklWindow *window, const char *record_file, int nosound);

// Fills the loop's update_sound hook (the engine voices and the driver, every frame) and, only
// when recording (the sound was opened with a record_file), its record_audio hook: without
// "--record-audio" there is no readback driver to pull a tick's mix from.
void startup_audio_install(MainLoop *loop, int recording);

// Closes the driver and the recording (shut-down step 8) and frees the engine-sound tables
// (step 9). The engine voices' sounds must have been freed with their bikes.
void startup_audio_close(void);
