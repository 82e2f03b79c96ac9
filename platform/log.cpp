// log.cpp -- the run's log file, the last error and the VOKL_OPTIONS switches
//
// The log file is chosen once, by the first entry of the run: VOKL_LOGFILE when set, else the
// name given by vokl_log_set_file or by a first entry "VOKL_LOGFILE=%s" (the name formatted as
// an argument, never taken as a format). When the first entry is anything else and the variable
// is unset, the run has no log. Entries come mostly from the
// main thread; each entry is written and flushed under the stream's own lock so that entries
// from the window and audio threads do not mix inside a line.
//
// The format is the game's own text and is written as given; what its conversions produce
// (chat and names from the server, error texts, paths) gets its control bytes written as
// "\xNN", so outside text can neither forge a line nor ring the terminal. A run writes at most
// the size limit (8 MB) of entries, then one line saying the log stopped.
#include "platform/vokl.h"

#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

static const char LOG_NAME_PREFIX[] = "VOKL_LOGFILE=";
enum { OPTION_NAME_MAX = 60, ERROR_TEXT_BYTES = 1024, LOG_NAME_BYTES = 4096 };

int g_verbosity = 0;

static const long LOG_SIZE_LIMIT_DEFAULT = 8L << 20; // bytes a run may write

static struct {
    FILE *file;                          // the open log, or null
    int started;                         // the file has been chosen (once per run)
    long written;                        // bytes written by this run
    long limit = LOG_SIZE_LIMIT_DEFAULT; // bytes this run may write before it stops
    int full;                            // the stop line is written; entries are dropped
    char last_error[ERROR_TEXT_BYTES];   // text of the last vokl_error, "" before the first
    const char *options;                 // copy of VOKL_OPTIONS, null until first queried
} s_log;

// Appends text to out with control bytes (below 32, and 127) as "\xNN"; with ends_entry a
// final line end stays one (msg_print passes its whole line through "%s").
static void append_escaped(std::string *out, const char *text, size_t length, int ends_entry)
{
    int line_end = ends_entry && length > 0 && text[length - 1] == '\n';
    if (line_end) length--;
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 32 && c != 127) {
            *out += (char)c;
            continue;
        }
        char e[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
        out->append(e, 4);
    }
    if (line_end) *out += '\n';
}

// Formats one conversion spec (the "%..." text in spec) with its argument(s) from args and
// appends the result escaped (ends_entry: nothing of the format follows it).
static void format_one(std::string *out, const std::string &spec, va_list *args, int ends_entry)
{
    int stars[2] = {0, 0}, nstars = 0;
    for (char c : spec)
        if (c == '*' && nstars < 2) stars[nstars++] = va_arg(*args, int);
    size_t k = spec.find_first_of("hljztL");
    std::string length = k == std::string::npos ? "" : spec.substr(k, spec.size() - 1 - k);
    std::string text;
    // sized twice: once to measure, once to write (a string argument may be long)
    auto put = [&](auto value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        auto print = [&](char *buffer, size_t size) {
            return nstars == 2   ? snprintf(buffer, size, spec.c_str(), stars[0], stars[1], value)
                   : nstars == 1 ? snprintf(buffer, size, spec.c_str(), stars[0], value)
                                 : snprintf(buffer, size, spec.c_str(), value);
        };
#pragma GCC diagnostic pop
        int n = print(nullptr, 0);
        if (n <= 0) return;
        text.resize((size_t)n + 1);
        print(&text[0], text.size());
        text.resize((size_t)n);
    };
    switch (spec.back()) {
    case 'd':
    case 'i':
    case 'c':
        if (length == "l")
            put(va_arg(*args, long));
        else if (length == "ll" || length == "j")
            put(va_arg(*args, long long));
        else if (length == "z" || length == "t")
            put(va_arg(*args, ptrdiff_t));
        else
            put(va_arg(*args, int));
        break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (length == "l")
            put(va_arg(*args, unsigned long));
        else if (length == "ll" || length == "j")
            put(va_arg(*args, unsigned long long));
        else if (length == "z" || length == "t")
            put(va_arg(*args, size_t));
        else
            put(va_arg(*args, unsigned));
        break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (length == "L")
            put(va_arg(*args, long double));
        else
            put(va_arg(*args, double));
        break;
    case 'p':
        put(va_arg(*args, void *));
        break;
    case 's': {
        const char *arg = va_arg(*args, const char *);
        put(arg ? arg : "(null)");
        break;
    }
    default:
        return; // %n and unknown letters write nothing
    }
    append_escaped(out, text.data(), text.size(), ends_entry);
}

// The entry's text: the format's own bytes as they are, its conversions escaped.
static std::string format_entry(const char *format, va_list args)
{
    std::string out;
    va_list ap;
    va_copy(ap, args);
    for (const char *p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        const char *q = p + 1;
        while (*q && strchr("-+ #0'", *q))
            q++;
        while (*q && (strchr("0123456789.*", *q)))
            q++;
        while (*q && strchr("hljztL", *q))
            q++;
        if (!*q) break; // a format ending inside a conversion: the rest is dropped
        format_one(&out, std::string(p, (size_t)(q - p + 1)), &ap, q[1] == 0);
        p = q + 1;
    }
    va_end(ap);
    return out;
}

static void write_text(const char *text, size_t length)
{
    int seconds, microseconds;
    vokl_time(&seconds, &microseconds);
    char prefix[64];
    int p = snprintf(prefix, sizeof prefix, "[%d:%02d:%02d.%02d] ", seconds / 3600,
                     seconds / 60 % 60, seconds % 60, microseconds / 10000);
    fwrite(prefix, 1, (size_t)p, s_log.file);
    fwrite(text, 1, length, s_log.file);
    s_log.written += p + (long)length;
}

static void write_entry(const char *format, va_list args)
{
    std::string text = format_entry(format, args);
    flockfile(s_log.file);
    if (!s_log.full) {
        if (s_log.written + (long)text.size() + 64 > s_log.limit) {
            s_log.full = 1;
            char stop[96];
            int n = snprintf(stop, sizeof stop,
                             "Log size limit of %ld bytes reached; nothing more is logged\n",
                             s_log.limit);
            write_text(stop, (size_t)n);
        } else {
            write_text(text.data(), text.size());
        }
        fflush(s_log.file);
    }
    funlockfile(s_log.file);
}

void vokl_log_set_size_limit(long bytes)
{
    s_log.limit = bytes > 0 ? bytes : LOG_SIZE_LIMIT_DEFAULT;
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
