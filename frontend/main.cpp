// main.cpp -- program entry: start-up, the main loop, shut-down
#include "frontend/mainloop.h"
#include "frontend/startup.h"

int main(int argc, char **argv)
{
    static MainLoop loop;
    int status = startup_run(argc, argv, &loop);
    if (status >= 0) return status;
    mainloop_run(&loop);
    return shutdown_run(&loop);
}
