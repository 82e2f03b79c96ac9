// log.cpp -- the run's log file, the last error and the VOKL_OPTIONS switches
//
// The log file is chosen once, by the first entry of the run: VOKL_LOGFILE when set, else the
// name given by vokl_log_set_file or by a first entry "VOKL_LOGFILE=%s" (the name formatted as
// an argument, never taken as a format). When the first entry is anything else and the variable
// is unset, the run has no log. Entries come mostly from the
// main thread; each entry is written and flushed under the stream's own lock so that entries
// from the window and audio threads do not mix inside a line.
#include "platform/vokl.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char LOG_NAME_PREFIX[] = "VOKL_LOGFILE=";
enum { OPTION_NAME_MAX = 60, ERROR_TEXT_BYTES = 1024, LOG_NAME_BYTES = 4096 };

int g_verbosity = 0;

static struct {
    FILE *file;                        // the open log, or null
    int started;                       // the file has been chosen (once per run)
    char last_error[ERROR_TEXT_BYTES]; // text of the last vokl_error, "" before the first
    const char *options;               // copy of VOKL_OPTIONS, null until first queried
} s_log;

static void write_entry(const char *format, va_list args)
{
    int seconds, microseconds;
    vokl_time(&seconds, &microseconds);
    flockfile(s_log.file);
    fprintf(s_log.file, "[%d:%02d:%02d.%02d] ", seconds / 3600, seconds / 60 % 60, seconds % 60,
            microseconds / 10000);
    vfprintf(s_log.file, format, args);
    fflush(s_log.file);
    funlockfile(s_log.file);
}

static void log_line(const char *format, ...) VOKL_PRINTF(1, 2);
static void log_line(const char *format, ...)
{
    if (!s_log.file) return;
    va_list args;
    va_start(args, format);
    write_entry(format, args);
    va_end(args);
}

// Chooses and opens the file: ">>name" appends, ">name" and "name" truncate. The environment
// wins over the game's own choice. A file that cannot be opened leaves the run without a log.
static void start_log(const char *game_name)
{
    s_log.started = 1;
    const char *r = getenv("VOKL_LOGFILE");
    if (!r) r = game_name;
    if (!r) return;
    const char *path = r;
    const char *mode = "w";
    if (strncmp(path, ">>", 2) == 0) {
        path += 2;
        mode = "a";
    } else if (path[0] == '>') {
        path += 1;
    }
    s_log.file = fopen(path, mode);
    log_line("Logfile \"%s\" opened\n", path);
    log_line("VOKL 0.31\n");
}

void vokl_log_set_file(const char *name)
{
    if (!s_log.started) start_log(name);
}

void vokl_log(const char *format, ...)
{
    if (!format) {
        vokl_log_close();
        return;
    }
    if (!s_log.started) {
        if (strncmp(format, LOG_NAME_PREFIX, sizeof LOG_NAME_PREFIX - 1) == 0) {
            // the name is formatted like any entry ("VOKL_LOGFILE=%s", path), so a "%" in a
            // home path is only text; the naming entry itself is not written
            char name[LOG_NAME_BYTES];
            va_list args;
            va_start(args, format);
            int n = vsnprintf(name, sizeof name, format + sizeof LOG_NAME_PREFIX - 1, args);
            va_end(args);
            // a name that does not fit would open some other, shorter path: no log instead
            start_log(n >= 0 && (size_t)n < sizeof name ? name : nullptr);
            return;
        }
        start_log(nullptr);
    }
    if (!s_log.file) return;
    va_list args;
    va_start(args, format);
    write_entry(format, args);
    va_end(args);
}

void vokl_log_close(void)
{
    s_log.started = 1; // a closed log is never chosen again, even before its first entry
    if (s_log.file) fclose(s_log.file);
    s_log.file = nullptr;
}

void vokl_error(const char *text)
{
    if (!text) text = "(null)";
    vokl_log("Error: %s\n", text);
    snprintf(s_log.last_error, sizeof s_log.last_error, "%s", text);
}

const char *vokl_last_error(void)
{
    return s_log.last_error[0] ? s_log.last_error : "Unknown";
}

// The value text of option name ("[name:" found anywhere), or null when absent.
static const char *option_value(const char *name)
{
    if (!s_log.options) {
        const char *env = getenv("VOKL_OPTIONS");
        char *copy = strdup(env ? env : "");
        s_log.options = copy ? copy : "";
    }
    char query[OPTION_NAME_MAX + 3];
    snprintf(query, sizeof query, "[%.*s:", (int)OPTION_NAME_MAX, name);
    const char *at = strstr(s_log.options, query);
    return at ? at + strlen(query) : nullptr;
}

int vokl_option_bool(const char *name, int default_value)
{
    const char *v = option_value(name);
    if (!v) return default_value;
    if (strncmp(v, "yes]", 4) == 0 || strncmp(v, "on]", 3) == 0) return 1;
    if (strncmp(v, "no]", 3) == 0 || strncmp(v, "off]", 4) == 0) return 0;
    vokl_log("unrecognized setting for %s\n", name);
    return default_value;
}

int vokl_option_int(const char *name, int default_value)
{
    const char *v = option_value(name);
    if (!v) return default_value;
    const char *digits = v + (*v == '+' || *v == '-');
    if (*digits < '0' || *digits > '9') {
        vokl_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    // out-of-range numbers saturate rather than overflow
    long n = strtol(v, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return (int)n;
}
