// audio_waveout.cpp -- the waveOut driver: an audio thread feeding mixed fragments to the device
//
// The device is one queued SDL output (platform/host). The thread mixes a fragment of 1/64 s,
// queues it, and keeps at most the in-flight number of fragments unplayed: a fragment counts
// as done once the queue holds no more than the fragments written after it. A device that
// stops playing is reset (its queue dropped) once a second with a log line. The mixer mutex is
// held while a block is mixed and around every sound call, so a call waits at most one mix.
#include "platform/audio_local.h"
#include "platform/host/host.h"
#include "platform/vokl.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>

enum {
    FRAGMENTS = 64,     // the ring of fragment buffers
    POLL_MS = 15,       // sleep between looks at the oldest fragment in flight
    TIMEOUT_MS = 1000,  // a fragment that long unplayed resets the device
    STATE_ERROR = 1,    // a queue failed
    STATE_STOP = 2,     // the closer asks the thread to end
    RATE_LOWEST = 8000, // "sound-rate" limits: below 64 Hz a block would hold no frames
    RATE_HIGHEST = 192000,
};

static struct {
    int open;
    HostAudio *device;
    std::atomic<int> written;       // fragments queued so far
    int in_flight;                  // fragments allowed unplayed
    int fragment_bytes;             // one mixer block
    int fragment_number[FRAGMENTS]; // which write filled each ring slot
    unsigned char *memory;          // FRAGMENTS fragments back to back
    int32_t *accumulators;          // left then right
    VoklMutex *mutex;
    VoklMixOutput out; // its output pointer moves to the fragment being filled
    std::thread thread;
    int thread_started;
    std::atomic<int> state; // STATE_*
} s_wave;

int vokl_waveout_fragments(int mixahead_ms)
{
    long long n = (long long)mixahead_ms * 64 / 1000;
    return n < 1 ? 1 : n > 32 ? 32 : (int)n;
}

int vokl_waveout_rate(int requested)
{
    return requested < RATE_LOWEST    ? RATE_LOWEST
           : requested > RATE_HIGHEST ? RATE_HIGHEST
                                      : requested;
}

int vokl_waveout_written(void)
{
    return s_wave.written.load();
}

void vokl_waveout_pause(int paused)
{
    if (s_wave.open) host_audio_pause(s_wave.device, paused);
}

// Waits until the fragment of write number `number` has played, or the stop flag is set.
static void wait_for_fragment(int number)
{
    uint32_t allowed = (uint32_t)(s_wave.written - number) * (uint32_t)s_wave.fragment_bytes;
    uint64_t since = host_time_ms();
    while (!(s_wave.state.load() & STATE_STOP)) {
        if (host_audio_queued(s_wave.device) <= allowed) return;
        host_sleep_ms(POLL_MS);
        if (host_time_ms() - since >= TIMEOUT_MS) {
            host_audio_clear(s_wave.device);
            vokl_log("Audio thread: Timeout on fragment %d\n", s_wave.written.load());
            since = host_time_ms();
        }
    }
}

static void vokl_waveout_thread(void)
{
    vokl_log("Audio thread begin\n");
    for (int i = 0; i < FRAGMENTS; i++)
        s_wave.fragment_number[i] = 0;
    for (int slot = 0; !(s_wave.state.load() & STATE_STOP); slot = (slot + 1) % FRAGMENTS) {
        s_wave.written++;
        s_wave.fragment_number[slot] = s_wave.written.load();
        unsigned char *fragment = s_wave.memory + (size_t)slot * (size_t)s_wave.fragment_bytes;
        vokl_mutex_lock(s_wave.mutex);
        s_wave.out.output = fragment;
        vokl_mixer_mix(&s_wave.out);
        vokl_mutex_unlock(s_wave.mutex);
        if (!host_audio_queue(s_wave.device, fragment, (uint32_t)s_wave.fragment_bytes)) {
            vokl_log("Audio thread: Write error\n");
            s_wave.state.fetch_or(STATE_ERROR);
        }
        if (s_wave.written >= s_wave.in_flight)
            wait_for_fragment(s_wave.written - s_wave.in_flight + 1);
    }
    vokl_log("Audio thread end\n");
    s_wave.state.fetch_and(~STATE_STOP); // tells the closer the thread is done
}

// Frees what open made, in reverse order; safe on a half-made state.
static void release(void)
{
    if (s_wave.thread_started) {
        s_wave.state.fetch_or(STATE_STOP);
        s_wave.thread.join();
        s_wave.thread_started = 0;
    }
    if (s_wave.mutex) vokl_mutex_close(s_wave.mutex);
    s_wave.mutex = nullptr;
    if (s_wave.device) host_audio_clear(s_wave.device);
    free(s_wave.memory);
    s_wave.memory = nullptr;
    host_audio_close(s_wave.device);
    s_wave.device = nullptr;
    free(s_wave.accumulators);
    s_wave.accumulators = nullptr;
    s_wave.open = 0;
}

static VoklAudio *vokl_waveout_open(VoklWindow *)
{
    // 1.
    vokl_log("Opening waveOut audio...\n");
    if (s_wave.open) {
        vokl_log("Audio already open\n");
        return nullptr;
    }
    s_wave.written = 0;
    s_wave.state.store(0);
    // 2.
    char name[256];
    int channels = 1;
    if (!host_audio_probe(name, sizeof name, &channels)) {
        vokl_log("No audio device\n");
        return nullptr;
    }
    vokl_log("Found a %s\n", name);
    // 3.
    int budget = vokl_option_int("sound-channels", 16);
    int rate = vokl_waveout_rate(vokl_option_int("sound-rate", 22050));
    int block = rate / 64;
    s_wave.in_flight = vokl_waveout_fragments(vokl_option_int("sound-mixahead", 125));
    // 4.
    int stereo = channels == 2;
    vokl_log("Waveout rate: %d\n", rate);
    vokl_log("Waveout channels: %d\n", budget);
    vokl_log("Waveout mixahead: %d\n", s_wave.in_flight * 1000 / 64);
    // 5.
    s_wave.device = host_audio_open(rate, stereo ? 2 : 1, block);
    if (!s_wave.device) {
        vokl_log("Can't open waveOut\n");
        host_audio_close(nullptr);
        return nullptr;
    }
    s_wave.open = 1;
    // 6.
    s_wave.fragment_bytes = block * (stereo ? 2 : 1);
    s_wave.memory = (unsigned char *)calloc(FRAGMENTS, (size_t)s_wave.fragment_bytes);
    s_wave.accumulators = (int32_t *)malloc((size_t)block * sizeof(int32_t) * (stereo ? 2 : 1));
    if (!s_wave.memory || !s_wave.accumulators) {
        vokl_log("malloc() failed\n");
        release();
        return nullptr;
    }
    s_wave.out = VoklMixOutput{s_wave.memory,
                               s_wave.accumulators,
                               stereo ? s_wave.accumulators + block : nullptr,
                               budget,
                               stereo,
                               rate,
                               block,
                               0};
    s_wave.mutex = vokl_mutex_create();
    if (!s_wave.mutex) {
        vokl_log("Can't create mutex\n");
        release();
        return nullptr;
    }
    try {
        s_wave.thread = std::thread(vokl_waveout_thread);
    } catch (...) {
        vokl_log("Can't create thread\n");
        release();
        return nullptr;
    }
    s_wave.thread_started = 1;
    vokl_log("Audio opened!\n");
    return reinterpret_cast<VoklAudio *>(&s_wave);
}

static void vokl_waveout_close(VoklAudio *)
{
    if (!s_wave.open) {
        vokl_log("Can't close audio, not open\n");
        return;
    }
    vokl_log("Closing audio\n");
    release();
}

static int waveout_update(VoklAudio *)
{
    return 1;
}

static const unsigned char *waveout_readback(VoklAudio *)
{
    return nullptr;
}

static VoklAudio *waveout_open_readback(VoklWindow *, int, int)
{
    return nullptr;
}

// ---- sound calls: the mixer under the mutex ----

struct Locked { // holds the mixer mutex for one call
    Locked() { vokl_mutex_lock(s_wave.mutex); }
    ~Locked() { vokl_mutex_unlock(s_wave.mutex); }
};

static VoklSound *waveout_sound_create(VoklAudio *, int length, const unsigned char *data, int rate)
{
    Locked lock;
    return vokl_mixer_sound_create(&s_wave.out, length, data, rate);
}
static VoklSound *waveout_clone(VoklSound *sound)
{
    Locked lock;
    return vokl_mixer_sound_clone(sound);
}
static void waveout_free(VoklSound *sound)
{
    Locked lock;
    vokl_mixer_sound_free(sound);
}
static int waveout_play(VoklSound *sound)
{
    Locked lock;
    return vokl_mixer_play(sound);
}
static int waveout_stop(VoklSound *sound)
{
    Locked lock;
    return vokl_mixer_stop(sound);
}
static void waveout_set_rate(VoklSound *sound, int rate)
{
    Locked lock;
    vokl_mixer_set_rate(sound, rate);
}
static void waveout_set_volume(VoklSound *sound, int volume)
{
    Locked lock;
    vokl_mixer_set_volume(sound, volume);
}
static void waveout_set_pan(VoklSound *sound, int pan)
{
    Locked lock;
    vokl_mixer_set_pan(sound, pan);
}
static void waveout_set_loop(VoklSound *sound, int loop)
{
    Locked lock;
    vokl_mixer_set_loop(sound, loop);
}
static int waveout_position(VoklSound *sound)
{
    Locked lock;
    return vokl_mixer_position(sound);
}
static int waveout_write(VoklSound *sound, int length, const unsigned char *bytes, int position)
{
    Locked lock;
    return vokl_mixer_write(sound, length, bytes, position);
}

const VoklAudioDriver g_vokl_waveout_driver = {
    vokl_waveout_open, waveout_open_readback, vokl_waveout_close, waveout_update,
    waveout_readback,  waveout_sound_create,  waveout_clone,      waveout_free,
    waveout_play,      waveout_stop,          waveout_set_rate,   waveout_set_volume,
    waveout_set_pan,   waveout_set_loop,      waveout_position,   waveout_write,
};
