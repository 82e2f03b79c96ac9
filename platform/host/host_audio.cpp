// host_audio.cpp -- one queued SDL audio device in place of the wave-out device
#include "platform/host/host.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

// Plays sound by pushing: the caller queues blocks of bytes and SDL drains them, with no callback
// into the program. The probe starts SDL's audio subsystem and must succeed before a device is
// opened, since opening does not start it. Closing gives that start back, so each successful probe
// pairs with one close, even when the open failed and the handle is null.
struct HostAudio {
    SDL_AudioDeviceID device;
};

int host_audio_probe(char *name, size_t size, int *channels)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    char *info_name = nullptr;
    SDL_AudioSpec spec;
    *channels = 1;
    // SDL allocates the name, so it is copied out before being freed.
    if (SDL_GetDefaultAudioInfo(&info_name, &spec, 0) == 0) {
        // Only exactly 2 channels counts as stereo; a 6-channel default still reports 1.
        if (spec.channels == 2) *channels = 2;
        snprintf(name, size, "%s", info_name ? info_name : "default output");
        SDL_free(info_name);
        return 1;
    }
    // drivers without default-device information (disk, dummy, ALSA) still open a default
    const char *driver = SDL_GetCurrentAudioDriver();
    const char *device = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    snprintf(name, size, "%s (%s)", device ? device : "default output", driver ? driver : "?");
    return 1;
}

HostAudio *host_audio_open(int rate, int channels, int frames)
{
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)channels;
    // The field is 16 bits wide: unclamped, 70000 frames would wrap to 4464.
    want.samples = (Uint16)(frames < 1 ? 1 : frames > 65535 ? 65535 : frames);
    want.callback = nullptr; // fed by SDL_QueueAudio
    HostAudio *audio = (HostAudio *)malloc(sizeof(HostAudio));
    if (!audio) return nullptr;
    // With no changes allowed (the last 0), SDL converts to the hardware's format itself, so
    // queued bytes stay in the format asked for.
    audio->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio->device == 0) {
        free(audio);
        return nullptr;
    }
    // SDL opens devices paused; without this the queue would fill and never play.
    SDL_PauseAudioDevice(audio->device, 0);
    return audio;
}

int host_audio_queue(HostAudio *audio, const void *bytes, uint32_t length)
{
    // SDL copies the bytes, so the caller may reuse its buffer at once.
    return SDL_QueueAudio(audio->device, bytes, length) == 0;
}

uint32_t host_audio_queued(HostAudio *audio)
{
    return SDL_GetQueuedAudioSize(audio->device);
}

void host_audio_clear(HostAudio *audio)
{
    SDL_ClearQueuedAudio(audio->device);
}

void host_audio_pause(HostAudio *audio, int paused)
{
    SDL_PauseAudioDevice(audio->device, paused);
}

void host_audio_close(HostAudio *audio)
{
    if (audio) {
        SDL_CloseAudioDevice(audio->device);
        free(audio);
    }
    // Outside the null test, so a failed open can still release the probe's start.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
