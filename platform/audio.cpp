// audio.cpp -- the audio front end, the readback driver and the absent DirectSound driver
//
// The game makes every sound call through g_vokl_audio_driver. The readback driver mixes one
// block each time it is pulled, on the caller's thread, for recording. DirectSound is a
// Windows service with no counterpart here: its open fails without a message, as it does on
// a machine without it, so "waveout" is tried next; its other slots are never reached.
#include "platform/audio_local.h"
#include "platform/vokl.h"

#include <stdint.h>
#include <stdlib.h>

const VoklAudioDriver *g_vokl_audio_driver;

static struct {
    VoklAudio *audio; // the current driver's handle
} s_front;

// ---- DirectSound ----

static VoklAudio *vokl_dsound_open(VoklWindow *)
{
    return nullptr;
}

// only the open slot is ever called: a driver becomes current only through its open
const VoklAudioDriver g_vokl_dsound_driver = {
    vokl_dsound_open, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- readback ----

static struct {
    int open;
    void *memory; // block x 10 bytes: left and right accumulators, then the output frames
    VoklMixOutput out;
} s_readback;

static VoklAudio *vokl_readback_open(VoklWindow *, int rate, int block)
{
    vokl_log("Opening readback audio...\n");
    if (s_readback.open || rate <= 0 || block <= 0 || block > INT32_MAX / 10) {
        vokl_log("Readback: can't mix %d frames at %d Hz\n", block, rate);
        return nullptr;
    }
    s_readback.memory = malloc((size_t)block * 10);
    if (!s_readback.memory) {
        vokl_log("Malloc failed\n");
        return nullptr;
    }
    int32_t *acc = (int32_t *)s_readback.memory;
    s_readback.out = VoklMixOutput{(unsigned char *)(acc + 2 * (size_t)block),
                                   acc,
                                   acc + block,
                                   vokl_option_int("sound-channels", 16),
                                   1,
                                   rate,
                                   block,
                                   0};
    s_readback.open = 1;
    vokl_log("Audio opened!\n");
    return reinterpret_cast<VoklAudio *>(&s_readback);
}

static void vokl_readback_close(VoklAudio *)
{
    free(s_readback.memory);
    s_readback.memory = nullptr;
    s_readback.open = 0;
}

static const unsigned char *vokl_readback_pull(VoklAudio *)
{
    if (!s_readback.open) return nullptr;
    vokl_mixer_mix(&s_readback.out);
    return s_readback.out.output;
}

static VoklAudio *readback_open(VoklWindow *)
{
    return nullptr;
}

static int readback_update(VoklAudio *)
{
    return 1;
}

static VoklSound *readback_sound_create(VoklAudio *, int length, const unsigned char *data,
                                        int rate)
{
    return vokl_mixer_sound_create(&s_readback.out, length, data, rate);
}

const VoklAudioDriver g_vokl_readback_driver = {
    readback_open,      vokl_readback_open,    vokl_readback_close,    readback_update,
    vokl_readback_pull, readback_sound_create, vokl_mixer_sound_clone, vokl_mixer_sound_free,
    vokl_mixer_play,    vokl_mixer_stop,       vokl_mixer_set_rate,    vokl_mixer_set_volume,
    vokl_mixer_set_pan, vokl_mixer_set_loop,   vokl_mixer_position,    vokl_mixer_write,
};

// ---- front end ----

static VoklAudio *try_driver(const VoklAudioDriver *driver, VoklWindow *window)
{
    VoklAudio *audio = driver->open(window);
    if (audio) {
        g_vokl_audio_driver = driver;
        s_front.audio = audio;
    }
    return audio;
}

VoklAudio *vokl_audio_open(VoklWindow *window)
{
    if (g_vokl_audio_driver) return nullptr;
    VoklAudio *audio = nullptr;
    if (vokl_option_bool("dsnd", 1)) audio = try_driver(&g_vokl_dsound_driver, window);
    if (!audio && vokl_option_bool("waveout", 1))
        audio = try_driver(&g_vokl_waveout_driver, window);
    return audio;
}

VoklAudio *vokl_audio_open_readback(VoklWindow *window, int rate, int block_frames)
{
    // a driver left running would mix the same voice lists on its own thread, unlocked
    if (g_vokl_audio_driver) vokl_audio_close(s_front.audio);
    VoklAudio *audio = g_vokl_readback_driver.open_readback(window, rate, block_frames);
    if (audio) {
        g_vokl_audio_driver = &g_vokl_readback_driver;
        s_front.audio = audio;
    }
    return audio;
}

void vokl_audio_close(VoklAudio *audio)
{
    if (!g_vokl_audio_driver) return;
    g_vokl_audio_driver->close(audio ? audio : s_front.audio);
    g_vokl_audio_driver = nullptr;
    s_front.audio = nullptr;
}

int vokl_audio_update(VoklAudio *audio)
{
    return g_vokl_audio_driver ? g_vokl_audio_driver->update(audio) : 0;
}

const unsigned char *vokl_audio_readback(VoklAudio *audio)
{
    return g_vokl_audio_driver ? g_vokl_audio_driver->readback(audio) : nullptr;
}

VoklSound *vokl_sound_create(VoklAudio *audio, int length, const unsigned char *samples, int rate)
{
    return g_vokl_audio_driver ? g_vokl_audio_driver->sound_create(audio, length, samples, rate)
                               : nullptr;
}

VoklSound *vokl_sound_clone(VoklSound *sound)
{
    return g_vokl_audio_driver && sound ? g_vokl_audio_driver->clone(sound) : nullptr;
}

void vokl_sound_free(VoklSound *sound)
{
    if (g_vokl_audio_driver && sound) g_vokl_audio_driver->free(sound);
}

int vokl_sound_play(VoklSound *sound)
{
    return g_vokl_audio_driver && sound ? g_vokl_audio_driver->play(sound) : 0;
}

int vokl_sound_stop(VoklSound *sound)
{
    return g_vokl_audio_driver && sound ? g_vokl_audio_driver->stop(sound) : 0;
}

void vokl_sound_set_rate(VoklSound *sound, int rate)
{
    if (g_vokl_audio_driver && sound) g_vokl_audio_driver->set_rate(sound, rate);
}

void vokl_sound_set_volume(VoklSound *sound, int volume)
{
    if (g_vokl_audio_driver && sound) g_vokl_audio_driver->set_volume(sound, volume);
}

void vokl_sound_set_pan(VoklSound *sound, int pan)
{
    if (g_vokl_audio_driver && sound) g_vokl_audio_driver->set_pan(sound, pan);
}

void vokl_sound_set_loop(VoklSound *sound, int loop)
{
    if (g_vokl_audio_driver && sound) g_vokl_audio_driver->set_loop(sound, loop);
}

int vokl_sound_position(VoklSound *sound)
{
    return g_vokl_audio_driver && sound ? g_vokl_audio_driver->position(sound) : 0;
}

int vokl_sound_write(VoklSound *sound, int length, const unsigned char *bytes, int position)
{
    return g_vokl_audio_driver && sound ? g_vokl_audio_driver->write(sound, length, bytes, position)
                                        : 0;
}
