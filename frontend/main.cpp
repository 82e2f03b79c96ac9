// main.cpp -- program entry
//
// Start-up joins here as its pieces land (file layer, settings, window, audio); until then the
// program announces itself and ends without running a frame.
#include "foundation/util.h"
#include "frontend/mainloop.h"

#include <stdio.h>

int main(int, char **)
{
    msg_ring_clear();
    printf("Velloran: start-up is not complete yet; nothing to run.\n");
    return 0;
}
