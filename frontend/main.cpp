// main.cpp -- program entry: start-up, the main loop, shut-down
#include "editor/editor.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "frontend/startup.h"

int main(int argc, char **argv)
{
    static MainLoop loop;
    // The editor comes after the front end, so start-up cannot call its install itself: the
    // executable, which links both, hands it over; the wiring calls it with "--editor".
    g_frontend_editor.install = editor_install;
    int status = startup_run(argc, argv, &loop);
    if (status >= 0) return status;
    mainloop_run(&loop);
    return shutdown_run(&loop);
}
