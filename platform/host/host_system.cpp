// host_system.cpp -- message box and the executable and user-data folders
#include "platform/host/host.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Non-null and non-empty.
static int env_set(const char *name)
{
    const char *v = getenv(name);
    return v && v[0];
}

int host_interactive(void)
{
    int display = env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
    // A box waits for a click, so it needs a display, a terminal on stdin and no CI variable.
    return display && isatty(STDIN_FILENO) && !env_set("CI");
}

void host_message_box(const char *title, const char *text)
{
    // Written and flushed first, so the text is out before the box blocks.
    fprintf(stderr, "%s: %s\n", title, text);
    fflush(stderr);
    if (host_interactive()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

int host_executable_folder(char *buf, size_t size)
{
    if (size == 0) return 0;
    buf[0] = 0;
    ssize_t n = readlink("/proc/self/exe", buf, size);
    // readlink adds no terminator and cuts long paths silently. With size 16, a result of 16 may
    // be cut and leaves no room for the 0; 15 fits.
    if (n <= 0 || (size_t)n >= size) {
        buf[0] = 0;
        return 0;
    }
    buf[n] = 0;
    char *slash = strrchr(buf, '/');
    if (!slash) {
        buf[0] = 0;
        return 0;
    }
    // Keeps the slash: "/opt/game/bin" becomes "/opt/game/".
    slash[1] = 0;
    return 1;
}

int host_local_data_folder(char *buf, size_t size)
{
    if (size == 0) return 0;
    buf[0] = 0;
    int n;
    if (env_set("XDG_DATA_HOME"))
        n = snprintf(buf, size, "%s", getenv("XDG_DATA_HOME"));
    else if (env_set("HOME"))
        n = snprintf(buf, size, "%s/.local/share", getenv("HOME"));
    else
        return 0;
    // snprintf returns the length it needed, so a value of size or more means a cut path, which is
    // emptied rather than returned.
    if (n < 0 || (size_t)n >= size) {
        buf[0] = 0;
        return 0;
    }
    // keep the documented form: no trailing "/" (the root itself stays "/")
    while (n > 1 && buf[n - 1] == '/')
        buf[--n] = 0;
    return 1;
}
