// cmdline.cpp -- the command-line options in their fixed order
#include "frontend/cmdline.h"

#include "bike/wheel_effects.h"
#include "foundation/files/files.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "foundation/util.h"
#include "frontend/config.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/race.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

// Turns the argument list into settings, some kept in the caller's CmdlineOptions and the rest
// written straight into globals of other subsystems. cmdline_parse moves one cursor along argv and
// offers the current argument to a chain of cmdline_match_option calls, which consume what they
// recognise; what no call takes is a demo file or an error. Settings change as they are read, so a
// later option overrides an earlier one and a failed parse leaves the earlier changes in place.
// cmdline_defaults has to fill the record first, because parsing writes only the fields whose
// options were given.
float g_max_detail_distance = 0;
float g_max_detail_distance_far = 0;
int g_rotate_lineup = 0;
int g_editor_enabled = 0;
int g_accurate_skip = 0;

// Feeds the printed option list; the parser does not consult it. A new option therefore needs both
// a row here and a branch in cmdline_parse. A null second field marks a flag, other text describes
// the value it takes.
const CmdlineOptionInfo g_cmdline_options[] = {
    {"--fugly", nullptr},
    {"--nosound", nullptr},
    {"--novertexarrays", nullptr},
    {"--learn", nullptr},
    {"--nolearn", nullptr},
    {"--nommx", nullptr},
    {"--debug", nullptr},
    {"--super-debug", nullptr},
    {"--practice", nullptr},
    {"--warp", nullptr},
    {"--texture-detail", "0..4"},
    {"--ground-texture-detail", "0..4"},
    {"--roostfrequency", "0..1000"},
    {"--erode", "0..100"},
    {"--detail", "number above 0"},
    {"--max-detail-distance", "feet"},
    {"--lod-scale", "number"},
    {"--lod-bias", "number"},
    {"--lock-fps", "frames a second, 0 = off"},
    {"--fake-lag", "milliseconds"},
    {"--fake-loss", "percent"},
    {"--record-audio", "file"},
    {"--record-video", nullptr},
    {"--rotate-lineup", "slots"},
    {"--editor", nullptr},
    {"--hidden-pause", nullptr},
    {"--hidden-hud", nullptr},
    {"--bikes", "ignored"},
    {"--width", "pixels"},
    {"--height", "pixels"},
    {"--depth", "16, 24 or 32"},
    {"--draw-fps", "0 or 1"},
    {"--draw-time", "0 or 1"},
    {"--draw-ping", "0 or 1"},
    {"--draw-render-stats", "0 or 1"},
    {"--accurate-skip", nullptr},
    {"--track", "folder"},
    {"--connect", "server[:port]"},
    {"--password", "text"},
    {"--chase-center", "x,y,z"},
    {"--open-home", nullptr},
    {"--glfinish", nullptr},
    {"--print-orientation", nullptr},
};
const int g_cmdline_option_count = (int)(sizeof g_cmdline_options / sizeof g_cmdline_options[0]);

// "bad option" and then every option, so that a player who guessed wrong sees the right one.
static void list_options(FILE *err)
{
    // Rows with a value print as "  --width <pixels>", flags as the bare name.
    fprintf(err, "Valid options:\n");
    for (const CmdlineOptionInfo &o : g_cmdline_options)
        if (o.value)
            fprintf(err, "  %s <%s>\n", o.name, o.value);
        else
            fprintf(err, "  %s\n", o.name);
    // Written by hand because the demo file is a positional argument and has no row in the table.
    fprintf(err, "  [--] demo file\n");
}

// Tests the argument under the cursor against one name and moves the cursor only when something is
// consumed. A null value pointer asks for a flag, which must match exactly, so "--fugly=1" is no
// match. Otherwise the value may follow as the next argument or after '='. A return of 1 with
// *value null means the option stood last without its value, which callers must handle.
int cmdline_match_option(CmdlineParser *p, const char *name, const char **value)
{
    // Once "--" has been seen every match fails, which sends all later arguments to the demo file
    // branch of cmdline_parse.
    if (p->options_done || p->next >= p->argc) return 0;
    const char *arg = p->argv[p->next];
    if (!value) {
        if (strcmp(arg, name) != 0) return 0;
        p->next++;
        return 1;
    }
    // Only value options look for "--". It passes the flags at the head of the chain unmatched,
    // and the first value option consumes it. The rest of the chain then fails, and the argument
    // after it is taken as a file in the same round; if "--" came last, the round simply ends.
    if (strcmp(arg, "--") == 0) {
        p->options_done = 1;
        p->next++;
        return 0;
    }
    size_t n = strlen(name);
    // The next argument is taken whatever it looks like: in "--width --height 600" the width's
    // value is "--height".
    if (strcmp(arg, name) == 0) {
        p->next++;
        *value = p->next < p->argc ? p->argv[p->next++] : nullptr;
        return 1;
    }
    // Equality over n characters proves arg has at least n, so arg[n] can be read. For
    // "--width=800" n is 7, arg[7] is '=' and the value is "800"; "--width=" gives an empty text,
    // not null.
    if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
        p->next++;
        *value = arg + n + 1;
        return 1;
    }
    return 0;
}

void cmdline_defaults(CmdlineOptions *o)
{
    // Zero stands for off or not given in the remaining fields, so only those with another default
    // are set below. Settings held in globals are not reset here.
    memset(o, 0, sizeof *o);
    o->depth = 16;
    o->chase_center[0] = 0;
    o->chase_center[1] = 2.52f;
    o->chase_center[2] = 0.52f;
}

// A whole decimal int (sign allowed), or 0.
static int to_int(const char *v, int *out)
{
    if (!v) return 0;
    char *end;
    long n = strtol(v, &end, 10);
    // Refuses text without digits (end did not move) and text with a tail, such as "12x" or "1.5".
    if (end == v || *end) return 0;
    // The range is symmetric, so -2147483648 is refused although an int could hold it.
    if (n > 0x7fffffff || n < -0x7fffffff) return 0;
    *out = (int)n;
    return 1;
}

// A finite float, or 0 ("nan" would pass every clamp).
static int to_float(const char *v, float *out)
{
    if (!v) return 0;
    char *end;
    float f = strtof(v, &end);
    // strtof turns a number too large for a float into infinity, which isfinite refuses along with
    // a typed "inf".
    if (end == v || *end || !isfinite(f)) return 0;
    *out = f;
    return 1;
}

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Returns 1 when all arguments were read, 0 when an option did its whole job here and -1 after an
// error written to err. Each round consumes at least one argument or returns, which is what ends
// the loop.
int cmdline_parse(int argc, char **argv, CmdlineOptions *o, FILE *err)
{
    // The cursor starts at 1 because argv[0] is the program's name.
    CmdlineParser p = {argc, argv, 1, 0};
    // Yields the error result, so that a branch can report and leave with a single return.
    auto bad = [&](const char *option) {
        fprintf(err, "Bad arg for %s\n", option);
        return -1;
    };
    // A whole-number option that is given something else: said, and the value stays.
    auto whole = [&](const char *option, const char *v, int *out) {
        int i;
        if (!v) return; // the last argument without a value: as if not given
        if (to_int(v, &i))
            *out = i;
        else
            config_say(err, "%s %.60s refused: not a whole number; %d kept", option, v, *out);
    };
    while (p.next < p.argc) {
        // Cleared each round, so a null v after a match can only mean a missing value.
        const char *v = nullptr;
        int i;
        float f;
        // flags, then value options, in the table's order; the first match acts
        if (cmdline_match_option(&p, "--fugly", nullptr))
            g_flat_shading = 1;
        else if (cmdline_match_option(&p, "--nosound", nullptr))
            o->nosound = 1;
        else if (cmdline_match_option(&p, "--novertexarrays", nullptr))
            g_no_vertex_arrays = 1;
        else if (cmdline_match_option(&p, "--learn", nullptr))
            g_learn_lines = 1;
        else if (cmdline_match_option(&p, "--nolearn", nullptr))
            g_learn_lines = 0;
        else if (cmdline_match_option(&p, "--nommx", nullptr)) {
            if (g_have_mmx) vokl_log("Ignoring MMX\n");
            g_have_mmx = 0;
        } else if (cmdline_match_option(&p, "--debug", nullptr))
            g_verbosity = 1;
        else if (cmdline_match_option(&p, "--super-debug", nullptr))
            g_verbosity = 2;
        else if (cmdline_match_option(&p, "--practice", nullptr))
            g_practice_mode = 1;
        else if (cmdline_match_option(&p, "--warp", nullptr))
            o->warp = 1;
        else if (cmdline_match_option(&p, "--texture-detail", &v)) {
            // to_int refuses null, so here a missing value is an error too, unlike in the options
            // that go through whole.
            if (!to_int(v, &i)) return bad("--texture-detail");
            // Sets both skips, so a separate ground value must come later on the command line:
            // "--ground-texture-detail 1 --texture-detail 3" leaves both at 3.
            g_model_texture_skip = g_ground_texture_skip = clampi(i, 0, 4);
        } else if (cmdline_match_option(&p, "--ground-texture-detail", &v)) {
            if (!to_int(v, &i)) return bad("--ground-texture-detail");
            g_ground_texture_skip = clampi(i, 0, 4);
        } else if (cmdline_match_option(&p, "--roostfrequency", &v)) {
            if (!to_int(v, &i)) return bad("--roostfrequency");
            g_roost_frequency = clampi(i, 0, 1000);
        } else if (cmdline_match_option(&p, "--erode", &v)) {
            if (!to_float(v, &f)) return bad("--erode");
            g_erode_amount = clampf(f, 0, 100);
        } else if (cmdline_match_option(&p, "--detail", &v)) {
            // the terrain divides its metric by the detail: 0 or less has no meaning
            if (!to_float(v, &f) || f <= 0) return bad("--detail");
            g_ground_detail = f;
        } else if (cmdline_match_option(&p, "--max-detail-distance", &v)) {
            if (!to_float(v, &f)) return bad("--max-detail-distance");
            g_max_detail_distance = f;
            // The far distance stays 5 above the near one: 100 gives 105.
            g_max_detail_distance_far = f + 5;
        } else if (cmdline_match_option(&p, "--lod-scale", &v)) {
            if (!to_float(v, &f)) return bad("--lod-scale");
            // The lower bound keeps the scale above zero, so 0 becomes 0.000001.
            g_lod_scale = clampf(f, 0.000001f, 1000000);
        } else if (cmdline_match_option(&p, "--lod-bias", &v)) {
            if (!to_float(v, &f)) return bad("--lod-bias");
            g_lod_bias = f;
        } else if (cmdline_match_option(&p, "--lock-fps", &v)) {
            // Zero or less turns the lock off, 0.5 is raised to 1 and 60 stays 60.
            if (!to_float(v, &f)) return bad("--lock-fps");
            // below one frame a second a frame would run billions of ticks
            o->lock_fps = f <= 0 ? 0 : f < 1 ? 1 : f;
        } else if (cmdline_match_option(&p, "--fake-lag", &v)) {
            if (!to_float(v, &f)) return bad("--fake-lag");
            // Milliseconds become seconds before the clamp: 250 gives 0.25, and 5000 is cut to 1.
            g_fake_lag = clampf(f * 0.001f, 0, 1);
        } else if (cmdline_match_option(&p, "--fake-loss", &v)) {
            if (!to_int(v, &i)) return bad("--fake-loss");
            g_fake_loss = clampi(i, 0, 100);
        } else if (cmdline_match_option(&p, "--record-audio", &v)) {
            // Keeps a pointer into argv rather than a copy, so argv must live as long as the
            // record is used.
            if (v) o->record_audio = v;
        } else if (cmdline_match_option(&p, "--record-video", nullptr))
            o->record_video = 1;
        else if (cmdline_match_option(&p, "--rotate-lineup", &v))
            whole("--rotate-lineup", v, &g_rotate_lineup);
        else if (cmdline_match_option(&p, "--editor", nullptr))
            g_editor_enabled = 1;
        else if (cmdline_match_option(&p, "--hidden-pause", nullptr))
            o->hidden_pause = 1;
        else if (cmdline_match_option(&p, "--hidden-hud", nullptr))
            o->hidden_hud = 1;
        else if (cmdline_match_option(&p, "--bikes", &v))
            fprintf(err, "--bikes doesn't do anything anymore\n");
        else if (cmdline_match_option(&p, "--width", &v)) {
            // The text is handed over unparsed and the call's outcome is not looked at here, so
            // parsing goes on either way. The first argument is 0 for the width and 1 for the
            // height.
            if (v) config_window_size_set(0, v, "--width ", err);
        } else if (cmdline_match_option(&p, "--height", &v)) {
            if (v) config_window_size_set(1, v, "--height ", err);
        } else if (cmdline_match_option(&p, "--depth", &v)) {
            // other depths would spill into the window's flag bits (512 is full screen)
            if (v && to_int(v, &i) && (i == 16 || i == 24 || i == 32))
                o->depth = i;
            else if (v)
                config_say(err,
                           "--depth %.60s refused: the colour depth must be 16, 24 or 32; %d kept",
                           v, o->depth);
        } else if (cmdline_match_option(&p, "--draw-fps", &v))
            whole("--draw-fps", v, &g_draw_fps);
        else if (cmdline_match_option(&p, "--draw-time", &v))
            whole("--draw-time", v, &g_draw_time);
        else if (cmdline_match_option(&p, "--draw-ping", &v))
            whole("--draw-ping", v, &g_draw_ping);
        else if (cmdline_match_option(&p, "--draw-render-stats", &v))
            whole("--draw-render-stats", v, &g_draw_render_stats);
        else if (cmdline_match_option(&p, "--accurate-skip", nullptr))
            g_accurate_skip = 1;
        else if (cmdline_match_option(&p, "--track", &v)) {
            // The null test is needed because string_intern compares and measures its text at
            // once.
            if (v) g_track_folder = string_intern(v);
        } else if (cmdline_match_option(&p, "--connect", &v)) {
            // One leading "velloran:" (9 characters) is dropped, so "velloran:host:1234" is stored
            // as "host:1234".
            if (v) g_connect_host = string_intern(strncmp(v, "velloran:", 9) == 0 ? v + 9 : v);
        } else if (cmdline_match_option(&p, "--password", &v)) {
            if (v) g_password = string_intern(v);
        } else if (cmdline_match_option(&p, "--chase-center", &v)) {
            float c[3];
            // All three numbers must be read, so "1,2" is refused. The isfinite tests are needed
            // because %f also accepts "nan" and "inf".
            if (!v || sscanf(v, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3 || !isfinite(c[0]) ||
                !isfinite(c[1]) || !isfinite(c[2]))
                return bad("--chase-center");
            memcpy(o->chase_center, c, sizeof c);
        } else if (cmdline_match_option(&p, "--open-home", nullptr)) {
            files_open_home_folder();
            // Ends the parse at once; arguments after this one are never looked at.
            return 0;
        } else if (cmdline_match_option(&p, "--glfinish", nullptr))
            o->glfinish = 1;
        else if (cmdline_match_option(&p, "--print-orientation", nullptr))
            g_print_orientation = 1;
        else if (p.next < p.argc) {
            const char *arg = p.argv[p.next++];
            // After "--" a name beginning with '-' is accepted as a file; before it, even a lone
            // "-" is a bad option.
            if (arg[0] == '-' && !p.options_done) {
                fprintf(err, "bad option '%s'\n", arg);
                list_options(err);
                return -1;
            }
            // The path doubles as the record that a file was already given, so a second one is an
            // error.
            if (g_demo_play_path) {
                fprintf(err, "Too many files!\n");
                return -1;
            }
            g_demo_play_path = string_intern(arg);
        }
    }
    return 1;
}
