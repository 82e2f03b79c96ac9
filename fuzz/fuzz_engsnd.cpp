// fuzz_engsnd.cpp -- engine-sound definitions: a ".braap" file "t.braap" with the "SOUNDTABLE"
// files and raw sample files it names, as one bundle, then a few frames of synthesis
#include "fuzz/fuzz_common.h"

#include "foundation/gl/gl.h"
#include "platform/vokl.h"
#include "present/engsnd.h"

#include <math.h>

// Turns one bundle into files under data/, loads an engine voice from them and runs six frames of
// synthesis, checking the loaded definition before the frames and the sound ring after them.
// check_voice comes first because its ranges keep cell, remap and echo lookups inside their
// arrays. The readback audio is opened once and kept for later inputs, while the files, the voice
// and the tables are renewed for each input.
static void check_voice(const EngineVoice *v)
{
    const EngineSoundDef &d = v->def;
    fuzz_check(d.table && d.table->rows >= 1 && d.table->rows <= ENGSND_TABLE_MAX);
    fuzz_check(d.table->columns >= 1 && d.table->columns <= ENGSND_TABLE_MAX);
    for (int i = 0; i < d.table->rows * d.table->columns; i++) {
        const SoundCell &c = d.table->cells[i];
        fuzz_check(c.samples && c.count >= 1 && c.count <= ENGSND_SAMPLES_MAX && c.cycles >= 1);
        for (int k = 0; k < c.remap_count; k++)
            fuzz_check(c.remap[k] >= 0 && c.remap[k] < c.cycles);
    }
    for (int i = 0; i < ENGSND_TAPS; i++) // every echo reads inside the ring
        fuzz_check(d.tap_offset[i] >= 1 && d.tap_offset[i] <= ENGSND_RING - 1);
    fuzz_check(d.bias_count >= 1 && d.bias_count <= ENGSND_LIST_MAX);
    fuzz_check(d.scale_count >= 1 && d.scale_count <= ENGSND_LIST_MAX);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static VoklAudio *audio = (fuzz_root(), vokl_audio_open_readback(nullptr, ENGSND_RATE, 441));
    // Files left by the previous input could otherwise still be found, and a result would depend
    // on the order of runs.
    fuzz_remove("data");
    for (const FuzzFile &f : fuzz_bundle_split(data, size))
        fuzz_put("data/" + f.name, f.bytes);
    EngineVoice *v = &g_engine_voices[0];
    engsnd_load(v, nullptr, "t.png");
    check_voice(v);
    static const float here[3] = {0, 0, 0}, there[3] = {30, 2, -40}, moving[3] = {0, 0, 90};
    float rpm = 800;
    // The rpm goes 800, 1840, 4232 and on to about 51500, and odd frames jump to the second
    // position.
    for (int frame = 0; frame < 6; frame++, rpm *= 2.3f) {
        engsnd_update_values(v, rpm, frame * 7.0f - 10, frame % 2 ? there : here, moving, 1.0f);
        vokl_audio_readback(audio);
    }
    for (int i = 0; i < ENGSND_RING; i++)
        fuzz_check(isfinite(v->ring[i]) && fabsf(v->ring[i]) <= 16);
    fuzz_check(v->firing_rate >= 5 && v->firing_rate <= ENGSND_RATE);
    // The voice goes before the tables because its definition points at one.
    engsnd_free(v);
    engsnd_free_tables();
    return 0;
}
