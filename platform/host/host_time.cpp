// host_time.cpp -- monotonic millisecond clock and sleep
#include "platform/host/host.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

uint64_t host_time_ms(void)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void host_sleep_ms(unsigned ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec left = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // a signal cuts the sleep short; carry on with what is left
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
