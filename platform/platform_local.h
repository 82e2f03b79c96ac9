// platform_local.h -- helpers shared inside the platform library only
#pragma once

#include <stdint.h>

// Records the time stamp (host_time_ms) of the window message being handled, for
// vokl_message_time. The window layer calls it as it takes each message.
void vokl_note_message_time(uint64_t ms);
