// startup_audio.cpp -- opening and closing the sound, and the main loop's two sound hooks
#include "frontend/startup_audio.h"

#include "bike/rider_slots.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "frontend/config.h"
#include "frontend/mainloop.h"
#include "present/engsnd.h"

// Opens either a readback driver that mixes for a recording file or a live output driver, and
// gives the main loop the hooks that feed it. The frame hook updates the engine voices first and
// the driver after them; the tick hook pulls one mixed block and appends it to the file. Both
// hooks and the close share the two handles here, and a null handle turns its part of the work
// off.
VoklAudio *g_audio;
VFile *g_record_audio_file;

float frame_volume(MainLoop *loop)
{
    float factor;
    // Pause and the editor are tested first, so they silence the engines whatever page is open. An
    // unset menu_page_open hook counts as no page open.
    if (loop->paused || loop->view_mode == VIEW_EDITOR)
        factor = 0;
    else if (!loop->hooks.menu_page_open || !loop->hooks.menu_page_open(loop))
        factor = 1;
    else
        factor = loop->local_view ? 0.0f : 0.25f;
    // With the slider at 8 and a menu open over another rider this gives 8 x 0.25 x 0.1 = 0.2.
    return (float)g_volume_slider.value * factor * 0.1f;
}

static void update_sound(MainLoop *loop)
{
    if (!g_audio) return;
    float volume = frame_volume(loop);
    for (int slot = 0; slot < RIDER_SLOTS; slot++)
        if (g_bikes[slot] && g_engine_voices[slot].stream)
            engsnd_update(g_bikes[slot], &g_engine_voices[slot], volume);
    vokl_audio_update(g_audio);
}

// One tick of the recording: the tick's 690 mixed frames into the file.
static void record_audio(MainLoop *)
{
    if (!g_audio) return;
    const unsigned char *block = vokl_audio_readback(g_audio);
    // A stereo frame is two one-byte samples, so a tick writes 2 x 690 = 1380 bytes.
    if (block && g_record_audio_file)
        vfile_write(g_record_audio_file, block, 2 * RECORD_AUDIO_BLOCK);
}

void startup_audio_open(VoklWindow *window, const char *record_file, int nosound)
{
    if (record_file) {
        g_record_audio_file = vfile_open(record_file, "wb");
        if (!g_record_audio_file)
            msg_print("Can't open '%.512s' for the recorded audio", record_file);
        // Recording takes precedence over nosound, and the readback driver is opened even when the
        // file could not be.
        g_audio = vokl_audio_open_readback(window, RECORD_AUDIO_RATE, RECORD_AUDIO_BLOCK);
    } else {
        g_audio = nosound ? nullptr : vokl_audio_open(window);
    }
}

void startup_audio_install(MainLoop *loop, int recording)
{
    if (recording) loop->hooks.record_audio = record_audio;
    loop->hooks.update_sound = update_sound;
}

void startup_audio_close(void)
{
    // Each handle is nulled once closed, so a repeated call does not close it twice.
    if (g_audio) vokl_audio_close(g_audio);
    g_audio = nullptr;
    if (g_record_audio_file) vfile_close(g_record_audio_file);
    g_record_audio_file = nullptr;
    engsnd_free_tables();
}
