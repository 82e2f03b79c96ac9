// config.h -- the settings: the widget records the menus show, the file "@config", bike setup
// files, the Stability interpolation, the graphics presets and the skin lists
//
// Every setting is a widget record (foundation/ui/ui.h) or a plain int; one table of (key,
// record, kind) drives reading and writing, so the file's order is the table's. Start-up calls
// config_set_defaults, then config_read, then applies the command line; shut-down calls
// config_write after the window has closed.
#pragma once

#include "foundation/ui/ui.h"
#include "platform/vokl.h"

#include <stdio.h>

struct VFile;

enum {
    GATE_SLOTS = 40,
    SERVER_HISTORY = 16,
    SERVER_NAME_CHARS = 127,
    STABILITY_SLIDERS = 15,
    GRAPHICS_PRESET_SETTINGS = 12,
    GRAPHICS_PRESETS = 4, // Compatibility, High FPS, Normal, High Detail
    SETUP_SLIDERS = 4,
    SUSPENSION_SLIDERS = 16,
    WINDOW_MIN_WIDTH = 320, // the smallest window the menus and the HUD are laid out for
    WINDOW_MIN_HEIGHT = 200,
};

// ---- general settings ----
extern int g_xres, g_yres; // the window's size when "Windowed"
extern int g_draw_fps, g_draw_time, g_draw_ping, g_draw_render_stats;
extern int g_spy_mode;
extern int g_billboard_lookahead;
extern const char *g_start_track; // "track": the folder to select at start-up (interned)
extern UiChoice g_track_choice;   // "Track": long names parallel to g_track_folders
extern UiChoice g_record_demo_choice, g_skill_choice;
extern UiSlider g_minutes_slider, g_laps_slider;
extern UiChoice g_gate_choices[GATE_SLOTS]; // "Gate 1" .. "Gate 40"
extern UiSlider g_ghost_fade_slider;
extern UiChoice g_time_trial_abort_choice;
extern UiChoice g_video_mode_choice; // "Default Fullscreen", "Windowed", then "%dx%d" modes
extern UiTextField g_server_field;
extern char g_server_history[SERVER_HISTORY][SERVER_NAME_CHARS + 1];
extern UiSlider g_ground_detail_slider, g_ground_texture_levels_slider;
extern UiChoice g_ground_texture_dim_choice, g_ground_mipmaps_choice, g_texture_compress_choice;
extern UiChoice g_render_texture_choice, g_use_shader_choice, g_use_fbo_choice;
extern UiSlider g_roost_density_slider;
extern UiChoice g_lens_flare_choice, g_reflections_choice, g_hide_rider_choice,
    g_rigid_camera_choice;
extern UiSlider g_model_detail_slider, g_model_texture_detail_slider;
extern UiSlider g_fov_slider, g_first_person_height_slider, g_first_person_angle_slider;
extern UiSlider g_third_person_height_slider, g_third_person_distance_slider, g_volume_slider;
extern UiChoice g_playback_mode_choice;

// ---- bike setup ----
extern UiChoice g_bike_choice;
extern UiTextField g_name_field, g_number_field;
extern UiChoice g_gear_choice, g_helmet_choice, g_bike_graphics_choice, g_wheel_graphics_choice;
extern UiSlider g_stability_slider;
// The fifteen sliders Stability drives, in the order of the setup file.
extern UiSlider *const g_stability_sliders[STABILITY_SLIDERS];
// "Auto Clutch RPMs", "Braking Torque (Front)", "Braking Torque (Rear)", "Max Dab Speed (MPH)".
extern UiSlider *const g_setup_sliders[SETUP_SLIDERS];
// Fork (5), shock (4), sprockets (2), rider springs and damping (4), "Rider Mass Distribution":
// the "Suspension and Gearing" page's rows 1..16.
extern UiSlider *const g_suspension_sliders[SUSPENSION_SLIDERS];
extern UiChoice g_arcade_choice, g_front_brake_choice, g_rear_brake_choice, g_stop_wheelies_choice;
extern UiChoice g_auto_shift_choice, g_auto_dab_choice, g_sticky_dab_choice;
extern UiChoice g_reverse_steering_choice, g_lean_indicator_choice;

// A skin choice's two parallel lists: display names (entry 0 "default") and "@" data paths
// (entry 0 null), GrowArrays of const char *.
struct SkinList {
    GrowArray names, paths;
};
extern SkinList g_gear_skins, g_helmet_skins, g_bike_skins, g_wheel_skins;

// Fills a skin list from the data index: "default" first, then every ".png" (not "_norm.png"
// or "_spec.png") whose base name starts with prefix, sorted by data name; display names lose
// the prefix and ".png". The choice's names then point at the list.
void skin_list_build(SkinList *list, const char *prefix, UiChoice *choice);
// Rebuilds the "Bike Graphics" list for the current "Bike" with "default" selected.
void skin_list_build_bike(void);

// ---- window sizes ----

// The largest window the display can show: the widest and the tallest of the listed modes
// (the list ends with an all-zero entry). Null or an empty list: no upper limit is known.
void config_set_window_limits(const VoklDisplayMode *modes);
// 1 when value is a window width (axis 0) or height (axis 1) the display can show: at least
// WINDOW_MIN_WIDTH x WINDOW_MIN_HEIGHT, at most the limit of config_set_window_limits.
int config_window_size_ok(int axis, long value);
// Sets "xres" (axis 0) or "yres" (axis 1) from text, a whole decimal number the display can
// show. Otherwise the setting keeps its last good value and 0 is returned after a message
// naming source (e.g. "xres=" or "--width "), the text and the range (the message ring, the
// log and err).
int config_window_size_set(int axis, const char *text, const char *source, FILE *err);

// A refused or corrected value: the text goes to the message ring and the log (msg_print)
// and to err (standard error when null), so a player at a terminal sees it too.
void config_say(FILE *err, const char *format, ...) VOKL_PRINTF(2, 3);

// ---- the file ----

// Every setting at its start-up default: the records' initial values, Stability 100 applied,
// the Compatibility preset, the bindings' default keys. The skin lists are built too when a
// data index exists.
void config_set_defaults(void);

// Reads "@config" when it exists (lines of "key=value"; unknown keys, lines without "=",
// values that name nothing and whole lines over 1024 bytes change nothing). A number that is
// not one (or not finite), a window size the display cannot show and a binding text that
// binds nothing are refused with a message (config_say), the setting as it was; a slider
// value outside its range is clamped with a message. A file that is there but cannot be read,
// or holds not one setting, is renamed "config.bad" (or "config.bad.N") with a message, so
// that the defaults written at shut-down replace nothing the player could still look at.
void config_read(void);
// Writes "@config" by the safe save; 0 after a message (log and standard error) when it could
// not be written, the old file then left whole. A window size the display cannot show is
// written as the last good one.
int config_write(void);
// Reads one line's key and value (CR and LF already cut); 1 when the key was known.
int config_read_line(const char *key, const char *value);

// Applies one setup key; 1 when key is a setup key (also when its value was refused).
int setup_read_key(const char *key, const char *value);
// Writes the setup keys in order; 1 when every write succeeded.
int setup_write(VFile *file);

// Sets the fifteen dependent sliders from the Stability table for stability 0..100 (values
// outside are held at the ends), directly, without clamping or stepping.
void setup_apply_stability(double stability);

// Copies a preset column (0 Compatibility .. 3 High Detail) into the twelve detail settings.
void config_apply_preset(int preset);
// The preset whose column all twelve settings equal (the last match), -1 for none (Custom).
int config_current_preset(void);

// Fills the settings entries of g_race_hooks (track index, the local rider, named setup
// settings, "Record Demo").
void config_install_race_hooks(void);

// A named setting: a slider's value or a choice's index. 0 when there is none by that label.
int config_setting_value(const char *label, double *value);
