// vokl_audio.h -- the platform library's audio: driver tables, the front end and sound calls
//
// One table of 16 operations per output driver; g_vokl_audio_driver points at the current one
// and every vokl_sound_* call forwards to it. Sounds are 8-bit unsigned mono samples (128 is
// silence); a sound's volume runs 0..0x7fff and its pan -0x8000 (left) .. 0x7fff (right).
// The waveOut driver mixes on an audio thread of its own (SDL audio underneath) and takes the
// mixer mutex around every sound call; the readback driver mixes on the caller's thread when
// pulled and takes no lock. DirectSound does not exist here: its open fails and "waveout" is
// tried next.
#pragma once

struct VoklWindow;
struct VoklAudio; // a driver's open state; the handle the game keeps in g_audio
struct VoklSound; // one voice of the current driver

// The 16 slots in their fixed order.
struct VoklAudioDriver {
    VoklAudio *(*open)(VoklWindow *window);
    VoklAudio *(*open_readback)(VoklWindow *window, int rate, int block_frames);
    void (*close)(VoklAudio *audio);
    int (*update)(VoklAudio *audio);
    const unsigned char *(*readback)(VoklAudio *audio);
    VoklSound *(*sound_create)(VoklAudio *audio, int length, const unsigned char *samples,
                               int rate);
    VoklSound *(*clone)(VoklSound *sound);
    void (*free)(VoklSound *sound);
    int (*play)(VoklSound *sound);
    int (*stop)(VoklSound *sound);
    void (*set_rate)(VoklSound *sound, int rate);
    void (*set_volume)(VoklSound *sound, int volume);
    void (*set_pan)(VoklSound *sound, int pan);
    void (*set_loop)(VoklSound *sound, int loop);
    int (*position)(VoklSound *sound);
    int (*write)(VoklSound *sound, int length, const unsigned char *bytes, int position);
};

// The current driver, null while no audio is open.
extern const VoklAudioDriver *g_vokl_audio_driver;

// The driver tables themselves (tests open them directly).
extern const VoklAudioDriver g_vokl_waveout_driver;
extern const VoklAudioDriver g_vokl_dsound_driver;
extern const VoklAudioDriver g_vokl_readback_driver;

// ---- front end ----

// Opens the best output: DirectSound when "dsnd" is on (never here), else waveOut when
// "waveout" is on. Null with no driver current when neither opens, and null when a driver is
// already current (that one stays).
VoklAudio *vokl_audio_open(VoklWindow *window);

// Opens the readback driver (stereo 8-bit blocks of block_frames at rate Hz, mixed when
// pulled) and makes it current. A driver that was current is closed first. Null on failure
// (then no driver is current).
VoklAudio *vokl_audio_open_readback(VoklWindow *window, int rate, int block_frames);

// Closes the current driver and clears g_vokl_audio_driver; sounds must have been freed.
void vokl_audio_close(VoklAudio *audio);

// Once per frame; 1 (0 with no driver).
int vokl_audio_update(VoklAudio *audio);

// Readback only: mixes one block and returns block_frames interleaved left/right unsigned
// 8-bit frames, owned by the driver and valid until the next pull or the close. Null under
// any other driver.
const unsigned char *vokl_audio_readback(VoklAudio *audio);

// ---- sounds of the current driver (each 0 or null when no driver is current) ----

// A sound of length bytes (8-bit unsigned) at the source rate in Hz (0 = the output rate),
// resampled to the output rate; not playing, not looping, volume 0x7fff, pan 0, playback rate
// the output rate. Null for an empty sound or one that resamples to nothing.
VoklSound *vokl_sound_create(VoklAudio *audio, int length, const unsigned char *samples, int rate);
// A second sound sharing the first one's samples (writes show in both), with its settings,
// not playing. Null on failure.
VoklSound *vokl_sound_clone(VoklSound *sound);
// Stops and frees a sound (safe while it plays); the samples go with the last sharer.
void vokl_sound_free(VoklSound *sound);
// (Re)starts from the beginning at the next mixed block; 1.
int vokl_sound_play(VoklSound *sound);
// Ends the sound after the next mixed block; 1.
int vokl_sound_stop(VoklSound *sound);
// Playback rate in Hz (the output rate plays the samples as made); negative counts as 0.
void vokl_sound_set_rate(VoklSound *sound, int rate);
// 0..0x7fff (clamped); a playing sound changes loudness at its next zero crossing.
void vokl_sound_set_volume(VoklSound *sound, int volume);
// -0x8000 (left) .. 0x7fff (right), clamped; mono output puts everything on the one channel.
void vokl_sound_set_pan(VoklSound *sound, int pan);
void vokl_sound_set_loop(VoklSound *sound, int loop);
// The byte position being played, 0 when not playing or about to restart.
int vokl_sound_position(VoklSound *sound);
// Copies length bytes into the samples from byte position on, wrapping at the end; of data
// longer than the samples only the last sample-length bytes are written (the start moves on
// by the excess). 1.
int vokl_sound_write(VoklSound *sound, int length, const unsigned char *bytes, int position);
