// bench_sound.cpp -- engine-sound synthesis per displayed frame, and the mixer's second
//
// The synthesis goal: 20 voices' engsnd_update in under 1 ms of a 60 Hz frame. Voices use the
// built-in four-stroke preset (16 echo taps, four table cells), output through readback.
#include "foundation/gl/gl.h"
#include "platform/audio_local.h"
#include "platform/vokl.h"
#include "present/engsnd.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

// One 60 Hz frame of `voices` engines: each voice updated once, then 1/60 s mixed.
void BM_EngineFrame(benchmark::State &state)
{
    int n = (int)state.range(0);
    VoklAudio *audio = vokl_audio_open_readback(nullptr, 44100, 735);
    g_listener = Listener{{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    for (int i = 0; i < n; i++)
        engsnd_load(&g_engine_voices[i], nullptr, nullptr);
    float rpm = 3000;
    int frame = 0;
    for (auto _ : state) {
        rpm = 3000 + (float)(frame++ % 600) * 15; // a sweep up to 12000
        for (int i = 0; i < n; i++) {
            float pos[3] = {(float)i * 10, 0, -40}, vel[3] = {0, 0, 30};
            engsnd_update_values(&g_engine_voices[i], rpm + (float)i * 37, 1.0f, pos, vel, 1.0f);
        }
        state.PauseTiming();
        vokl_audio_readback(audio);
        state.ResumeTiming();
    }
    for (int i = 0; i < n; i++)
        engsnd_free(&g_engine_voices[i]);
    vokl_audio_close(audio);
    state.SetLabel("per frame, goal < 1 ms for 20");
}
BENCHMARK(BM_EngineFrame)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

// One second of output at 22050 Hz (64 blocks of 1/64 s) of 40 looping voices, budget 16.
void BM_MixSecond(benchmark::State &state)
{
    std::vector<int32_t> acc(2 * 344);
    std::vector<unsigned char> out(2 * 344);
    VoklMixOutput mix{out.data(), acc.data(), acc.data() + 344, 16, 1, 22050, 344, 0};
    std::vector<unsigned char> wave(32768);
    for (size_t i = 0; i < wave.size(); i++)
        wave[i] = (unsigned char)(128 + (int)((i * 7) % 200) - 100);
    std::vector<VoklSound *> voices;
    for (int i = 0; i < 40; i++) {
        VoklSound *s = vokl_mixer_sound_create(&mix, (int)wave.size(), wave.data(), 44100);
        vokl_mixer_set_loop(s, 1);
        vokl_mixer_set_rate(s, 30000 + i * 1500);
        vokl_mixer_set_volume(s, 800 * (i + 1));
        vokl_mixer_set_pan(s, -0x8000 + i * 1600);
        vokl_mixer_play(s);
        voices.push_back(s);
    }
    for (auto _ : state)
        for (int b = 0; b < 64; b++)
            vokl_mixer_mix(&mix);
    for (VoklSound *s : voices)
        vokl_mixer_sound_free(s);
    state.SetLabel("one second, 40 voices, budget 16");
}
BENCHMARK(BM_MixSecond)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
