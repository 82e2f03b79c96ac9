// audio_local.h -- the software mixer and the drivers' shared pieces (platform library only)
//
// The mixer plays any number of voices into one output block at a time. Voices sit in 32 level
// lists per side (level = the loudness that side hears, 0..31); a block is mixed from the
// loudest list down, spending the channel budget on the first nodes reached and only advancing
// the rest. A level change waits for the voice's next zero crossing so that it never clicks.
// The mixer takes no lock: the waveOut driver holds its mutex around every call.
#pragma once

#include "platform/vokl_audio.h"

#include <stdint.h>

enum {
    VOKL_SOUND_LOOP = 1,
    VOKL_SOUND_PLAYING = 2, // linked into the level lists
    VOKL_SOUND_STEREO = 4,  // the output was stereo when the sound was made
    VOKL_SOUND_RESTART = 8, // play asked for; the next block starts from sample 0
    VOKL_SOUND_ENDED = 0x10,
    VOKL_MIXER_LEVELS = 32,
};

// The samples, shared by a sound and its clones; freed with the last of them.
struct VoklSampleBlock {
    int references;
    uint32_t length; // bytes, at least 1
    unsigned char samples[1];
};

// One side of a voice in a level list. The right node follows the left one: after each block
// the left node's position is copied into it.
struct VoklMixNode {
    VoklSound *owner;
    VoklMixNode *next, *prev;
    uint32_t position; // byte offset into the samples, below their length
    uint32_t fraction; // 2^-32 bytes
    int level;         // 0..31, what the side hears now
    int last_level;    // the level mixed in the previous block
};

struct VoklSound {
    VoklMixNode node[2]; // left, right
    int output_rate;     // Hz
    int rate;            // playback rate, Hz, >= 0
    int volume;          // 0..0x7fff
    int pan;             // -0x8000..0x7fff
    int flags;           // VOKL_SOUND_*
    VoklSampleBlock *block;
};

// The output of one driver: where a block goes and how it is made.
struct VoklMixOutput {
    unsigned char *output; // block_frames x (stereo ? 2 : 1) bytes (x 2 for 16-bit)
    int32_t *left;         // accumulators, block_frames each
    int32_t *right;        // null in mono
    int channels;          // the budget of audibly mixed nodes per block
    int stereo;
    int rate;         // Hz
    int block_frames; // frames per block
    int sixteen_bit;  // 0 in every driver here
};

// A sound of length bytes at source rate (0 = the output's rate), resampled nearest-lower to
// the output rate. Null when the length is not positive, the result would be empty or larger
// than 2^31 - 1 bytes, or memory runs out.
VoklSound *vokl_mixer_sound_create(VoklMixOutput *out, int length, const unsigned char *data,
                                   int rate);
VoklSound *vokl_mixer_sound_clone(VoklSound *sound);
// Takes a playing sound out of the lists first.
void vokl_mixer_sound_free(VoklSound *sound);
int vokl_mixer_play(VoklSound *sound);
int vokl_mixer_stop(VoklSound *sound);
void vokl_mixer_set_rate(VoklSound *sound, int rate);
void vokl_mixer_set_volume(VoklSound *sound, int volume);
void vokl_mixer_set_pan(VoklSound *sound, int pan);
void vokl_mixer_set_loop(VoklSound *sound, int loop);
int vokl_mixer_position(VoklSound *sound);
int vokl_mixer_write(VoklSound *sound, int length, const unsigned char *bytes, int position);
// Mixes one block of every playing voice into out->output.
void vokl_mixer_mix(VoklMixOutput *out);

// ---- the waveOut driver's insides, for tests ----

// Fragments kept in flight for a mix-ahead in milliseconds: ms x 64 / 1000, within 1..32.
int vokl_waveout_fragments(int mixahead_ms);
// The output rate the driver uses for a "sound-rate" value: clamped to 8000..192000 Hz.
int vokl_waveout_rate(int requested);
// Pauses (1) or resumes (0) the open device, so that tests can make its queue stop draining.
void vokl_waveout_pause(int paused);
// Fragments the audio thread has queued since the open.
int vokl_waveout_written(void);
