// console.cpp -- the console line: chat, commands, history and scrolling of the message log
//
// A line that begins with "/" or "\" is a command, matched against one table in order; any
// other line is chat for the race server, held to one message every two seconds of game
// time. A line that was handled is kept in the history and cleared; one that was not (an
// unknown command, chat held back) stays in the field to be corrected.
#include "frontend/console.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/rider_slots.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "frontend/cameras.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/menu_pages.h"
#include "present/engsnd.h"
#include "present/hud.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/net_state.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "world/track/track.h"

// The limits count characters without the terminator, so every buffer sized by LINE_CHARS adds
// one. CHAT_PAYLOAD_MAX matters only for callers that hand console_execute a longer line than the
// 119 characters the field holds.
enum {
    HISTORY_LINES = 100,
    LINE_CHARS = 119,
    SCROLL_MAX = 950,
    CHAT_PAYLOAD_MAX = 466,
    NAME_LIMIT = 1024,
};

static char s_line_text[LINE_CHARS + 1];
UiTextField g_console_line = {"> ", LINE_CHARS, s_line_text, 0, 1, {-1, -1, -1, -1}};
// Row 0 is the line still being typed and rows 1 and up are handled lines, newest first. The count
// includes row 0, which is why it starts at 1 and the position at 0.
char g_console_history[HISTORY_LINES][LINE_CHARS + 1];
int g_console_history_count = 1;
int g_console_history_pos;
int g_console_scroll;
// The value of g_now when chat last passed the rate test; console_execute both tests and updates
// it.
double g_chat_last_time;

// ---- helpers ----

static void toggle(int *flag, const char *what)
{
    *flag = *flag == 0 ? 1 : 0;
    msg_print(*flag ? "%.60s ON" : "%.60s OFF", what);
}

static const char *skip_blanks(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    return s;
}

// Cuts blanks at both ends but keeps those inside. The cast matters because isspace is undefined
// for a negative char, which a non-ASCII byte can be.
static std::string trimmed(const char *s)
{
    s = skip_blanks(s);
    std::string t(s);
    while (!t.empty() && isspace((unsigned char)t.back()))
        t.pop_back();
    return t;
}

// Null when the view slot is out of range or holds no bike, so callers need only one test before
// they use the bike or index by g_view_slot.
static Bike *viewed_bike(void)
{
    return g_view_slot >= 0 && g_view_slot < RIDER_SLOTS ? g_bikes[g_view_slot] : nullptr;
}

// ---- commands ----

static void save_track_info(void)
{
    if (!g_track_folder) return;
    std::string name = std::string("@") + g_track_folder + ".trackinfo";
    VFile *f = vfile_open(name.c_str(), "wb");
    if (!f) return;
    // The folder name stands in for the long name when the folder is not in the track list.
    const char *longname = g_track_folder;
    for (int i = 0; i < g_track_count; i++)
        if (strcmp(g_track_folders[i], g_track_folder) == 0) longname = g_track_long_names[i];
    vfile_printf(f, "dir=%s\n", g_track_folder);
    vfile_printf(f, "longname=%s\n", longname);
    vfile_printf(f, "firstlap=%d\n", g_first_lap_gates);
    vfile_printf(f, "normallap=%d\n", g_normal_lap_gates);
    vfile_printf(f, "gatecount=%d\n", g_start_gates.count);
    vfile_puts(f, "hash=");
    // Two hex digits per byte, with a leading zero, keep the text at a fixed length: a byte of 10
    // is written "0a".
    for (uint8_t b : g_track_hash)
        vfile_printf(f, "%02x", b);
    vfile_puts(f, "\n");
    // The file layer reports a failed save; only a file in place gets the success text.
    if (vfile_close(f)) msg_print("Track info saved to %s.trackinfo", g_track_folder);
}

// Returns 0 without a viewed bike that has an engine voice, which leaves the line in the field.
// The class picks the starting values: "250f" and "450f" get the longer pipe, any other class or
// none gets the short one.
static int pipe_command(const char *args)
{
    Bike *bike = viewed_bike();
    if (!bike || g_view_slot >= ENGSND_SLOTS) return 0;
    const char *cls = bike_get_class(bike);
    int four_stroke = cls && (strcmp(cls, "250f") == 0 || strcmp(cls, "450f") == 0);
    float length = four_stroke ? 5.0f : 1.75f, taper = four_stroke ? 0.9182072f : 0.3f;
    float gain = four_stroke ? -0.85f : -0.75f;
    int first = 0, last = 15;
    // sscanf stops at the first number it can't read and leaves the rest at their defaults. "pipe
    // 3" on a bike of another class thus gives length 3, taper 0.3, gain -0.75 and taps 0 to 15.
    sscanf(args, "%f %f %f %d %d", &length, &taper, &gain, &first, &last);
    // a NaN or an infinity would reach every sample of the engine's echo
    if (!isfinite(length) || !isfinite(taper) || !isfinite(gain)) {
        msg_print("Pipe not updated: the pipe takes finite numbers");
        return 1;
    }
    engsnd_pipe_taps(&g_engine_voices[g_view_slot], length, taper, gain, first, last);
    msg_print("Pipe updated");
    return 1;
}

// Loads the file into the shared setup records line by line, then passes them on to the viewed
// bike. Keys that setup_read_key doesn't know are skipped without a message, and settings the file
// doesn't name keep their values.
static void read_setup(const char *args)
{
    std::string name = "@setups/" + trimmed(args);
    VFile *f = vfile_open(name.c_str(), "rb");
    if (!f) {
        msg_print("Error reading setup");
        return;
    }
    char line[1100];
    while (vfile_gets(f, line, sizeof line)) {
        // strcspn gives the full length when there is no line end, so a last line without one is
        // left unchanged.
        line[strcspn(line, "\r\n")] = 0;
        char *eq = strchr(line, '=');
        // The split is at the first "=", so a value may itself contain one.
        if (!eq) continue;
        *eq = 0;
        setup_read_key(line, eq + 1);
    }
    vfile_close(f);
    g_rider_info_dirty = 1;
    Bike *bike = viewed_bike();
    // The records have changed even when this test fails; only the bike in view is then left as it
    // was.
    if (bike && g_bike_kinds[g_view_slot] == 0) race_apply_bike_setup(bike);
    msg_print("Setup updated");
}

static void write_setup(const char *args)
{
    std::string name = "@setups/" + trimmed(args);
    VFile *f = vfile_open(name.c_str(), "wb");
    int ok = f && setup_write(f);
    // vfile_close stands first so that the file is closed even after a failed write. Success needs
    // both the writes and the close.
    ok = f ? vfile_close(f) && ok : 0;
    msg_print(ok ? "Setup written" : "Error writing setup");
}

// Prints the eight buckets, labelled 128, 64, 32 down to 1, and empties them, so each call covers
// the time since the last one.
static void fps_histogram(void)
{
    char text[256];
    int n = 0;
    for (int k = 0; k < 8; k++) {
        // An entry takes at most 16 characters ("128=", an 11-character int and a blank), so eight
        // need at most 128 and n stays within the buffer.
        n += snprintf(text + n, sizeof text - (size_t)n, "%d=%d ", 128 >> k, g_fps_histogram[k]);
        g_fps_histogram[k] = 0;
    }
    msg_print("%s", text);
}

// Takes the first word only and returns 1 when the name was stored. "race" becomes "race.vldemo",
// while "race.vldemo" stays as it is.
int console_name_demo(const char *text)
{
    if (g_time_trial || !g_demo_record_file) {
        msg_print("Not currently recording a demo");
        return 0;
    }
    text = skip_blanks(text);
    size_t len = strcspn(text, " \t\r\n");
    // The 8 is the 7 characters of ".vldemo" plus the terminator.
    if (len + 8 > NAME_LIMIT) {
        msg_print("Name too long");
        return 0;
    }
    std::string name(text, len);
    if (name.size() < 7 || name.compare(name.size() - 7, 7, ".vldemo") != 0) name += ".vldemo";
    // A name that would not fit with its terminator is refused, since snprintf would cut off its
    // end and with it the extension.
    if (name.size() >= sizeof g_demo_save_name) {
        msg_print("Name too long");
        return 0;
    }
    snprintf(g_demo_save_name, sizeof g_demo_save_name, "%s", name.c_str());
    msg_print("Demo name updated");
    return 1;
}

// Opens a file from "@outgoing/" and asks the server to take it. The name is whatever follows the
// first "sendfile" in the line, so callers can pass the whole line.
void console_send_file(const char *line)
{
    const char *p = strstr(line, "sendfile");
    std::string name = trimmed(p ? p + 8 : "");
    // Slashes and inner blanks are refused, which keeps the name a single entry under
    // "@outgoing/". An empty name passes here and ends below at "Can't open file".
    for (char c : name)
        if (!isalnum((unsigned char)c) && c != '_' && c != '.') {
            msg_print("Filename may only contain alphanumeric characters, '_' or '.'");
            return;
        }
    // 10 is the length of "@outgoing/" and 1 the terminator.
    if (10 + name.size() + 1 > NAME_LIMIT) {
        msg_print("Filename too long");
        return;
    }
    // The old handle must be closed before it is replaced. A bare "sendfile" therefore also stops
    // a running transfer.
    if (g_net_send_file) {
        vfile_close(g_net_send_file);
        g_net_send_file = nullptr;
        msg_print("Stopping previous transfer");
    }
    g_net_send_file = name.empty() ? nullptr : vfile_open(("@outgoing/" + name).c_str(), "rb");
    if (!g_net_send_file) {
        g_net_namefile_text[0] = 0;
        msg_print("Can't open file");
        return;
    }
    // The name is kept apart from the request: the message queued below is just the 8 bytes of
    // "sendfile".
    snprintf(g_net_namefile_text, sizeof g_net_namefile_text, "namefile %s", name.c_str());
    if (g_net_socket == -1)
        msg_print("Not connected to server");
    else
        net_queue_reliable(NET_MSG_COMMAND, "sendfile", 8);
    msg_print("Sending file");
}

// "camangle yaw pitch" (degrees) aims the free camera; only finite angles, wrapped into one
// turn by remainder (a huge value would never wrap by steps, infinity gives no angle at all).
static int camera_angle(const char *args)
{
    if (g_view_slot < 0 || g_view_slot >= RIDER_SLOTS || !g_bikes[g_view_slot]) return 0;
    float yaw, pitch;
    if (sscanf(args, "%f %f", &yaw, &pitch) != 2 || !isfinite(yaw) || !isfinite(pitch)) {
        msg_print("Usage: camangle <yaw> <pitch>");
        return 1;
    }
    g_freecam_yaw_rate = 0;
    g_freecam_pitch_rate = 0;
    // fmod keeps the sign, so 725 degrees becomes 5 (about 0.087 radians) and -370 becomes -10.
    g_freecam_yaw = camera_wrap_angle((float)(fmod(yaw, 360.0) * M_PI / 180));
    g_freecam_pitch = (float)(fmod(pitch, 360.0) * M_PI / 180);
    msg_print("Camera aimed");
    return 1;
}

static void list_keys(void)
{
    for (int i = 0; i < g_keyframes.count; i++) {
        const CameraKeyframe *k = (const CameraKeyframe *)grow_array_at(&g_keyframes, i);
        msg_print("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
                  k->pos[0], k->pos[1], k->pos[2], k->rot[0], k->rot[1], k->rot[2], k->rot[3],
                  k->tick * g_timestep);
    }
}

// The command word at the start of text: exact (the whole rest) or a prefix (arguments
// follow); *args gets what follows a prefix.
static int is_command(const char *text, const char *word, int exact, const char **args)
{
    // A prefix match needs no blank after the word: "fov 90" and "fov90" both match. An exact word
    // fails on anything after it, even a trailing blank.
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0) return 0;
    if (exact && text[n] != 0) return 0;
    *args = text + n;
    return 1;
}

// Returns 1 when the line is done with, even if the command refused its arguments, and 0 to keep
// it in the field. The first match wins, so a new prefix command must not stand before a longer
// word that begins with it.
static int run_command(const char *cmd, const char *line)
{
    const char *a = nullptr;
    if (is_command(cmd, "savetrackinfo", 1, &a)) return save_track_info(), 1;
    if (is_command(cmd, "renderstats", 1, &a)) {
        g_draw_render_stats = 1;
        memset(g_render_stat_max, 0, sizeof g_render_stat_max); // the maxima start over
        return 1;
    }
    if (is_command(cmd, "togglespy", 1, &a)) return toggle(&g_spy_mode, "Spy mode"), 1;
    if (is_command(cmd, "bbopt", 0, &a)) {
        // Without a number the setting is left alone, so a bare "bbopt" reports the current value.
        sscanf(a, "%d", &g_billboard_lookahead);
        msg_print("Billboard optimization window is now %d", g_billboard_lookahead);
        return 1;
    }
    if (is_command(cmd, "pipe", 0, &a)) return pipe_command(a);
    if (is_command(cmd, "namedemo", 0, &a)) return console_name_demo(a), 1;
    if (is_command(cmd, "camangle", 0, &a)) return camera_angle(a);
    if (is_command(cmd, "fov", 0, &a)) {
        // v serves only to check the number; the slider reads the text itself.
        float v;
        // Only a finite number of degrees: the slider clamps it to its range.
        if (sscanf(a, "%f", &v) == 1 && isfinite(v) && ui_slider_set(&g_fov_slider, a))
            msg_print("fov set");
        else
            msg_print("Usage: fov <degrees>");
        return 1;
    }
    if (is_command(cmd, "fpshist", 0, &a)) return fps_histogram(), 1;
    if (is_command(cmd, "forcereload", 1, &a)) {
        g_force_track_reload = 1;
        msg_print("Track will be reloaded on next restart");
        return 1;
    }
    if (is_command(cmd, "readsetup", 0, &a)) return read_setup(a), 1;
    if (is_command(cmd, "writesetup", 0, &a)) return write_setup(a), 1;
    if (is_command(cmd, "addkey", 1, &a)) {
        keycam_add_key();
        msg_print("Keyframe added");
        return 1;
    }
    if (is_command(cmd, "deletekey", 1, &a) || is_command(cmd, "rmkey", 1, &a)) {
        keycam_delete_key();
        msg_print("Keyframe deleted");
        return 1;
    }
    if (is_command(cmd, "clearkeys", 1, &a)) {
        keycam_clear();
        msg_print("Keyframes cleared");
        return 1;
    }
    if (is_command(cmd, "listkeys", 1, &a)) return list_keys(), 1;
    if (is_command(cmd, "togglekeycam", 1, &a)) return toggle(&g_keycam_enabled, "Keycam mode"), 1;
    if (is_command(cmd, "togglefps", 1, &a)) return toggle(&g_draw_fps, "FPS display"), 1;
    if (is_command(cmd, "toggletime", 1, &a)) return toggle(&g_draw_time, "Time display"), 1;
    if (is_command(cmd, "toggleping", 1, &a)) return toggle(&g_draw_ping, "Ping display"), 1;
    // Unlike the table's words, this one may have blanks before it and must end at a blank or the
    // end of the line, so "sendfilex" is unknown.
    const char *s = skip_blanks(cmd);
    if (strncmp(s, "sendfile", 8) == 0 && (s[8] == 0 || isspace((unsigned char)s[8])))
        return console_send_file(line), 1;
    // the line stays in the field to be corrected; the player is told why nothing happened
    msg_print("No such command: %.100s", cmd);
    return 0;
}

// Commands skip the chat rate limit. The result tells the caller whether to store and clear the
// line.
int console_execute(const char *line)
{
    if (line[0] == '/' || line[0] == '\\') return run_command(line + 1, line + 1);
    // Exactly two seconds is still too soon: after chat at 10, a line at 12 is refused and one at
    // 12.01 passes.
    if (!(g_now > g_chat_last_time + 2)) {
        msg_print("No one likes a spammer");
        return 0;
    }
    // Set before the connection test, so a line typed while offline also starts the wait.
    g_chat_last_time = g_now;
    if (g_net_socket == -1) {
        msg_print("Not connected to server");
        return 1;
    }
    int length = (int)strlen(line);
    net_queue_reliable(NET_MSG_CHAT, line, length < CHAT_PAYLOAD_MAX ? length : CHAT_PAYLOAD_MAX);
    return 1;
}

// ---- the page's keys ----

static void show_history(void)
{
    ui_text_set(&g_console_line, g_console_history[g_console_history_pos]);
    // Measured on the field after the copy, so the cursor lands at the end of the text it holds.
    g_console_line.cursor = (int)strlen(g_console_line.text);
}

void menu_keys_console(int key)
{
    if (menu_key_is(MENU_KEY_ENTER, key) || menu_key_is(MENU_KEY_KEYPAD_ENTER, key)) {
        if (!console_execute(g_console_line.text)) return;
        // The handled line replaces the draft in row 0, then everything moves down one. With rows
        // (draft, b, a), entering c gives (c, c, b, a), and emptying row 0 leaves ("", c, b, a).
        snprintf(g_console_history[0], sizeof g_console_history[0], "%s", g_console_line.text);
        if (g_console_history_count < HISTORY_LINES) g_console_history_count++;
        // Runs from the last row up so that each row is copied before it is overwritten. Once all
        // 100 rows are in use, the oldest line drops out.
        for (int i = g_console_history_count - 1; i >= 1; i--)
            memcpy(g_console_history[i], g_console_history[i - 1], sizeof g_console_history[i]);
        g_console_history[0][0] = 0;
        g_console_history_pos = 0;
        ui_text_set(&g_console_line, "");
        g_console_line.cursor = 0;
    } else if (menu_key_is(MENU_KEY_UP, key) || menu_key_is(MENU_KEY_DOWN, key)) {
        // Saves the field into its row before moving, so an unfinished draft or an edited old line
        // is there on return.
        snprintf(g_console_history[g_console_history_pos], LINE_CHARS + 1, "%s",
                 g_console_line.text);
        int up = menu_key_is(MENU_KEY_UP, key);
        int pos = g_console_history_pos + (up ? 1 : -1);
        // The position stops at both ends instead of wrapping round.
        if (pos > g_console_history_count - 1) pos = g_console_history_count - 1;
        if (pos < 0) pos = 0;
        g_console_history_pos = pos;
        show_history();
    } else if (menu_key_is(MENU_KEY_PAGE_UP, key)) {
        if (g_console_scroll < SCROLL_MAX) g_console_scroll++;
    } else if (menu_key_is(MENU_KEY_PAGE_DOWN, key)) {
        if (g_console_scroll > 0) g_console_scroll--;
    } else {
        ui_text_input(&g_console_line, key);
    }
}
