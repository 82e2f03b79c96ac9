// cmdline.h -- the command-line options: matching, conversion, clamps and messages
//
// Options are tried in one fixed order against each argument; the first match acts. Messages
// go to the stream the caller gives (standard error in the game), since they may come before
// any window or log exists. Globals no other module declares are defined here; the server,
// password and fake network values are the race-server client's (race/net_client.h).
#pragma once

#include <stdio.h>

// What the command line asks of the loop and start-up, besides the globals below.
struct CmdlineOptions {
    int nosound;
    int warp;
    float lock_fps;           // frames a second, 0 = paced by real time
    const char *record_audio; // file name, null when not recording
    int record_video;
    int hidden_pause, hidden_hud;
    int depth;             // colour depth of the window: 16, 24 or 32
    float chase_center[3]; // the chase camera's look-at point in the bike frame, ft
    int glfinish;
};

extern int g_flat_shading;              // "--fugly" (defined by the drawing)
extern float g_max_detail_distance;     // "--max-detail-distance", ft (0 = the terrain's own)
extern float g_max_detail_distance_far; // its companion, the value + 5 ft
extern int g_rotate_lineup;             // "--rotate-lineup", slots
extern int g_editor_enabled;            // "--editor": Tab reaches the track editor
extern int g_accurate_skip;             // "--accurate-skip"
extern int g_print_orientation;         // "--print-orientation" (defined by the drawing)

// The parser's state over argv (argument 0, the program, is skipped).
struct CmdlineParser {
    int argc;
    char **argv;
    int next;         // index of the current argument
    int options_done; // "--" was seen
};

// An option as the player may give it: its name, and what its value is (null for a flag).
struct CmdlineOptionInfo {
    const char *name;
    const char *value;
};
// Every option, in the order they are tried; a bad option lists them, one a line.
extern const CmdlineOptionInfo g_cmdline_options[];
extern const int g_cmdline_option_count;

// Matches the current argument against one option. With value null the option is a flag: it
// matches the name exactly. With value: "--" ends the options (consumed, 0); the name alone
// takes the following argument (*value null when there is none); "name=..." takes the rest.
// 0 once options have ended or no argument is left.
int cmdline_match_option(CmdlineParser *parser, const char *name, const char **value);

// The defaults of the options record (depth 16, chase centre (0, 2.52, 0.52)).
void cmdline_defaults(CmdlineOptions *options);

// Parses the whole command line into the globals and options. Returns 1 to go on, 0 when the
// program is to end at once with status 0 ("--open-home"), -1 after a message on err for a
// bad command line (status 1); a bad option's message lists every option. A window size the
// display cannot show, and a whole-number option that is none, is refused with a message on
// err and in the message ring (config_say), the setting as it was, and the parse goes on.
int cmdline_parse(int argc, char **argv, CmdlineOptions *options, FILE *err);
