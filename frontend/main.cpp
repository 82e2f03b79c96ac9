// main.cpp -- program entry: start-up, the main loop, shut-down
#include "editor/editor.h"
#include "editor/editor_local.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "frontend/startup.h"

int main(int argc, char **argv)
{
    static MainLoop loop;
    // The editor comes after the front end: the game reaches it through these.
    g_frontend_editor = {editor_install, editor_handle_key, editor_update, editor_render,
                         &g_editor_statues_draw};
    int status = startup_run(argc, argv, &loop);
    if (status >= 0) return status;
    mainloop_run(&loop);
    return shutdown_run(&loop);
}
