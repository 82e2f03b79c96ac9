// msg_ring.h -- the newest lines of the game's message ring, as the tests read them
#pragma once

#include "foundation/util.h"

#include <string>

namespace vltest
{

// The line `back` lines before the newest one in g_msg_ring (0: the newest), without its line
// ending.
inline std::string newest_message(int back = 0)
{
    int i = (g_msg_ring.next + 2 * MSG_RING_LINES - 1 - back) % MSG_RING_LINES;
    std::string s = g_msg_ring.lines[i];
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

} // namespace vltest
