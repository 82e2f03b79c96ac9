// host_mutex.cpp -- recursive mutexes on pthreads
#include "platform/host/host.h"

#include <pthread.h>
#include <stdlib.h>

// A heap-allocated pthread mutex that its owning thread may lock again; each successful lock needs
// its own unlock before another thread can enter.
struct HostMutex {
    pthread_mutex_t mutex;
};

HostMutex *host_mutex_create(void)
{
    HostMutex *m = (HostMutex *)malloc(sizeof(HostMutex));
    if (!m) return nullptr;
    pthread_mutexattr_t attr;
    int ok = pthread_mutexattr_init(&attr) == 0;
    if (ok) {
        ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
             pthread_mutex_init(&m->mutex, &attr) == 0;
        // The attributes matter only during initialisation, so they are destroyed whether or not
        // the mutex was made.
        pthread_mutexattr_destroy(&attr);
    }
    if (!ok) {
        free(m);
        return nullptr;
    }
    return m;
}

void host_mutex_close(HostMutex *mutex)
{
    // Null is accepted here, but not by lock or unlock.
    if (!mutex) return;
    pthread_mutex_destroy(&mutex->mutex);
    free(mutex);
}

int host_mutex_lock(HostMutex *mutex)
{
    return pthread_mutex_lock(&mutex->mutex) == 0;
}

void host_mutex_unlock(HostMutex *mutex)
{
    pthread_mutex_unlock(&mutex->mutex);
}
