// host.h -- the operating-system services under the platform library (POSIX and SDL2)
//
// A narrow layer with the semantics the platform library was written against: a millisecond
// clock that works before SDL starts, a sleep whose 0 means "yield", recursive mutexes, a
// message box that never blocks a headless run, and the two folders the file layer asks for.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Milliseconds of the monotonic system clock (arbitrary origin, never goes back).
uint64_t host_time_ms(void);

// Sleeps for ms milliseconds; 0 only gives up the rest of the time slice.
void host_sleep_ms(unsigned ms);

struct HostMutex;
// A recursive mutex (the owner may lock it again); null when the system has none left.
HostMutex *host_mutex_create(void);
// Releases an unlocked mutex; null is ignored.
void host_mutex_close(HostMutex *mutex);
// Waits without limit; returns 1 when acquired, 0 on a system failure.
int host_mutex_lock(HostMutex *mutex);
void host_mutex_unlock(HostMutex *mutex);

// Whether a dialog may be shown: a display is present, stdin is a terminal and the run is not
// under CI (the CI variable is set). A dialog would otherwise wait for nobody.
int host_interactive(void);

// Writes "title: text" to stderr and, when host_interactive, shows a modal dialog with an OK
// button. Does not log (the caller does).
void host_message_box(const char *title, const char *text);

// The folder of the running executable with a trailing "/", into buf of size bytes.
// Returns 0 (buf empty) when it cannot be found or does not fit.
int host_executable_folder(char *buf, size_t size);

// The per-user data folder, ${XDG_DATA_HOME:-$HOME/.local/share}, without a trailing "/".
// Returns 0 (buf empty) when neither variable is usable or the result does not fit.
int host_local_data_folder(char *buf, size_t size);

// ---- audio output (SDL audio) ----

struct HostAudio;
// Starts the audio system and describes the default output: its name into name (size bytes)
// and its channel count (2 only when the system reports two, else 1). 0 when there is no
// audio system to open.
int host_audio_probe(char *name, size_t size, int *channels);
// Opens the default output for unsigned 8-bit samples at rate Hz on 1 or 2 channels, with
// frames per system buffer, exactly that format or nothing; fed only by host_audio_queue, and
// playing at once. Null on failure (the audio system stays started; host_audio_close(null)
// stops it).
HostAudio *host_audio_open(int rate, int channels, int frames);
// Appends bytes to the device's queue. 1 on success.
int host_audio_queue(HostAudio *audio, const void *bytes, uint32_t length);
// Bytes queued and not yet played.
uint32_t host_audio_queued(HostAudio *audio);
// Drops everything queued.
void host_audio_clear(HostAudio *audio);
// Stops (1) or resumes (0) playing; a paused device keeps its queue.
void host_audio_pause(HostAudio *audio, int paused);
// Closes the device (when not null) and stops the audio system host_audio_probe started.
void host_audio_close(HostAudio *audio);
