// system.cpp -- time, sleep, message pump, mutexes, message box and the library's array append
#include "platform/host/host.h"
#include "platform/platform_local.h"
#include "platform/vokl.h"

#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MESSAGE_BOX_CHARS = 1023 };

struct VoklMutex {
    HostMutex *host;
};

static struct {
    uint64_t message_ms; // time stamp of the window message being handled
    int have_message;    // a message has been handled yet
} s_system;

static volatile sig_atomic_t s_quit_signalled; // set by the SIGTERM handler, never cleared

static void split_ms(uint64_t ms, int *seconds, int *microseconds)
{
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
}

void vokl_note_message_time(uint64_t ms)
{
    s_system.message_ms = ms;
    s_system.have_message = 1;
}

int vokl_time(int *seconds, int *microseconds)
{
    split_ms(host_time_ms(), seconds, microseconds);
    return 1;
}

int vokl_message_time(int *seconds, int *microseconds)
{
    // before the first message the clock itself is the best stamp there is
    split_ms(s_system.have_message ? s_system.message_ms : host_time_ms(), seconds, microseconds);
    return 1;
}

// Whether (s1, us1) has reached (s2, us2).
static int time_reached(int s1, int us1, int s2, int us2)
{
    return s1 > s2 || (s1 == s2 && us1 >= us2);
}

static void note_quit_signal(int)
{
    s_quit_signalled = 1;
}

void vokl_quit_signal_install(void)
{
    s_quit_signalled = 0; // a second start-up in one process begins without a quit
    struct sigaction action = {};
    action.sa_handler = note_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // reads and writes go on; only the long loops look at the flag
    sigaction(SIGTERM, &action, nullptr);
}

int vokl_quit_signalled(void)
{
    return s_quit_signalled != 0;
}

void vokl_sleep(int seconds, int microseconds)
{
    // a negative wait would become an endless system sleep; (0, 0) still yields once
    if ((long long)seconds * 1000000 + microseconds < 0) return;
    int now_s, now_us;
    vokl_time(&now_s, &now_us);
    long long d = (long long)seconds * 1000 + microseconds / 1000;
    // the system sleep tends to oversleep: ask for a millisecond less, then yield to the deadline
    host_sleep_ms((unsigned)(d > 1 ? d - 1 : d));
    long long end_us = (long long)now_us + microseconds;
    int end_s = now_s + seconds + (int)(end_us / 1000000);
    int end_frac = (int)(end_us % 1000000);
    for (;;) {
        vokl_time(&now_s, &now_us);
        if (time_reached(now_s, now_us, end_s, end_frac)) return;
        host_sleep_ms(0);
    }
}

VoklMutex *vokl_mutex_create(void)
{
    VoklMutex *m = (VoklMutex *)malloc(sizeof(VoklMutex));
    if (!m) return nullptr;
    m->host = host_mutex_create();
    if (!m->host) {
        free(m);
        return nullptr;
    }
    return m;
}

void vokl_mutex_close(VoklMutex *mutex)
{
    if (!mutex) return;
    host_mutex_close(mutex->host);
    free(mutex);
}

int vokl_mutex_lock(VoklMutex *mutex)
{
    return host_mutex_lock(mutex->host);
}

void vokl_mutex_unlock(VoklMutex *mutex)
{
    host_mutex_unlock(mutex->host);
}

void vokl_message_box(const char *title, const char *format, ...)
{
    char text[MESSAGE_BOX_CHARS + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // the box shows the text as given; the log gets it as one line with a single line end
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') n--;
    vokl_log("%s: %.*s\n", title, (int)n, text);
    host_message_box(title, text);
}

int vokl_array_append(GrowArray *array, const void *element)
{
    if (array->count >= array->capacity) {
        // an empty block would double to nothing; start it at 16 elements
        int capacity = array->capacity > 0 ? array->capacity : 8;
        if (capacity > INT32_MAX / 2 || array->element_size <= 0) return 0;
        capacity *= 2;
        size_t bytes = (size_t)capacity * (size_t)array->element_size;
        if (bytes / (size_t)array->element_size != (size_t)capacity) return 0;
        void *data = realloc(array->data, bytes);
        if (!data) return 0;
        array->data = data;
        array->capacity = capacity;
    }
    char *slot = (char *)array->data + (size_t)array->count * (size_t)array->element_size;
    if (element)
        memcpy(slot, element, (size_t)array->element_size);
    else
        memset(slot, 0, (size_t)array->element_size);
    array->count++;
    return 1;
}
