// config.cpp -- the settings records, "@config" and setup files, Stability and the presets
//
// One table of (key, kind, record) per group drives the reader and the writer, so a key is
// written where the table lists it and read wherever it comes in a file. The general table
// holds two groups inline: the setup keys (also a setup file of their own) and the bindings.
#include "frontend/config.h"

#include "bike/bike.h"
#include "foundation/files/files.h"
#include "foundation/files/vfile.h"
#include "foundation/util.h"
#include "frontend/bindings.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "world/track/track.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Holds the player's settings as menu records and moves them between memory and text files of
// key=value lines. A line read is matched against the setup table, the numbered keys, the bindings
// and the general table in turn, and the matching entry's kind decides how its text is converted;
// saving walks the same tables in order. The records are shared with the menus and, through hooks,
// with the race. The defaults have to be set before the first read or save, because they fill in
// the name lists that choices are looked up in. Refused values leave the setting as it was and
// usually say so.
enum {
    LINE_BYTES = 1024,
    BAD_COPIES = 10,   // "config.bad", then "config.bad.1" .. "config.bad.9"
    QUOTED_CHARS = 60, // of a refused value in a message
};
// Both names keep their leading "@", which the file layer resolves. Code that needs the plain name
// skips that one character with + 1 or substr(1), so a name without it would lose its first
// letter.
static const char CONFIG_NAME[] = "@config";
static const char BAD_NAME[] = "@config.bad";
static const char DEFAULT_SERVER[] = "localhost"; // nothing leaves the machine unasked
static const UiRect HIDDEN = {-1, -1, -1, -1};

// ---- the records ----

static const char *const NO_YES[] = {"No", "Yes"};
// The entry names in these lists are also file format: a choice is saved as its current name and
// looked up by that name when read. Renaming an entry orphans the value in existing files, while
// reordering affects only the numeric defaults and code that uses the index.
static const char *const SKILLS[] = {"Novice", "Amateur", "Expert"};
// The default grid in config_set_defaults uses these by index: 0 is an empty gate, 1 the human and
// 2 a plain robot. The count 5 is repeated there and has to follow this list.
static const char *const SLOT_KINDS[] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                         "Robot (4 stroke)"};
static const char *const DIMS[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char *const COMPRESS[] = {"No", "Yes", "Always"};
// These names are also spelled out in PRESETS and in the handling of the older "use_fbo" key, so a
// change here has to be made in all three places.
static const char *const METHODS[] = {"Software", "Hardware/Copy", "Hardware/Direct",
                                      "Shaders/Copy", "Shaders/Direct"};
static const char *const PLAYBACK[] = {"Playback Only", "Race Against"};
static const char *const BRAKES[] = {"Normal", "Antilock"};
static const char *const WHEELIES[] = {"No", "Yes", "Front Only"};
static const char *const VIDEO_BASE[] = {"Default Fullscreen", "Windowed"};
static const char *const GATE_LABELS[GATE_SLOTS] = {
    "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
    "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
    "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
    "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
    "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40",
};
// The pointers are null until config_set_defaults has run. Until then hook_local_rider returns 0
// and the bike graphics prefix is a bare "-".
static const char *s_bike_names[BIKEDEF_COUNT]; // filled from g_bike_defs

// The entry count comes from sizeof, so names has to be a true array; a pointer would compile and
// give a wrong count. Choices whose lists are built at run time are therefore written out by hand
// with a null list and a count of 0.
#define CHOICE(label, names, current)                                                              \
    {                                                                                              \
        label, names, (int)(sizeof names / sizeof names[0]), current, HIDDEN                       \
    }
// The arguments are the starting value, the step, then the two ends: the "Laps" slider starts at
// 5, moves by 1 and runs from 0 to 50.
#define SLIDER(label, value, step, lo, hi)                                                         \
    {                                                                                              \
        label, value, step, lo, hi, HIDDEN, 0, 0                                                   \
    }

// A size from a file goes through config_window_size_set, which also records it in s_window.good.
// The window may change these directly as well, so write_entry checks them again before saving.
int g_xres = 640, g_yres = 480;

// What the display can show and the sizes last seen inside it, per axis (width, height).
static struct {
    // The two axes are tracked apart, so the pair need not be a mode that exists: modes of
    // 1920x1080 and 1280x1440 give 1920 and 1440.
    int max[2];  // the largest listed mode's width and height; 0 = not known, no limit
    int good[2]; // the last accepted size: written when the current one is outside the range
} s_window = {{0, 0}, {640, 480}};
int g_spy_mode = 0;
// This is the folder name as read from the file. It is also what gets saved again for as long as
// no track list is loaded or the track choice points outside it.
const char *g_start_track = "hollowmere";
UiChoice g_track_choice = {"Track", nullptr, 0, 0, HIDDEN};
UiChoice g_record_demo_choice = CHOICE("Record Demo", NO_YES, 0);
UiChoice g_skill_choice = CHOICE("Robot Skill", SKILLS, 0);
UiSlider g_minutes_slider = SLIDER("Minutes", 0, 1, 0, 60);
UiSlider g_laps_slider = SLIDER("Laps", 5, 1, 0, 50);
// There is no initializer here: config_set_defaults gives each gate its label and its list of
// kinds. Saving reads names[current] without a null check, so the defaults have to come first.
UiChoice g_gate_choices[GATE_SLOTS];
UiSlider g_ghost_fade_slider = SLIDER("Ghost Fade Distance", 10, 1, 0, 40);
UiChoice g_time_trial_abort_choice = CHOICE("Backing Up Aborts Attempt", NO_YES, 1);
UiChoice g_video_mode_choice = CHOICE("Video Mode", VIDEO_BASE, 0);
// One byte more than the field's character limit, for the terminator; the history rows below are
// sized the same way.
static char s_server_text[SERVER_NAME_CHARS + 1];
UiTextField g_server_field = {"Server", SERVER_NAME_CHARS, s_server_text, 0, 1, HIDDEN};
char g_server_history[SERVER_HISTORY][SERVER_NAME_CHARS + 1];
// The starting values of the twelve detail settings last only until config_set_defaults applies
// preset 0. This slider, for one, goes from 50 to 70 there.
UiSlider g_ground_detail_slider = SLIDER("Ground Geometric Detail", 50, 1, 0, 100);
UiSlider g_ground_texture_levels_slider = SLIDER("Ground Texture Levels", 9, 1, 0, 10);
UiChoice g_ground_texture_dim_choice = CHOICE("Ground Texture Resolution", DIMS, 2);
UiChoice g_ground_mipmaps_choice = CHOICE("Enable Ground Mipmaps", NO_YES, 1);
UiChoice g_texture_compress_choice = CHOICE("Compress Textures", COMPRESS, 1);
UiChoice g_render_texture_choice = CHOICE("Terrain Rendering Method", METHODS, 2);
UiChoice g_use_shader_choice = CHOICE("Use Shader Programs", NO_YES, 1);
// This is set from "use_fbo" in older files but is never saved, since write_entry has no output
// for that kind. What it meant lives on in the terrain rendering method, which the same key also
// sets.
UiChoice g_use_fbo_choice = CHOICE("Use Framebuffer Objects", NO_YES, 1);
UiSlider g_roost_density_slider = SLIDER("Roost Density", 250, 10, 0, 1000);
UiChoice g_lens_flare_choice = CHOICE("Enable Lens Flares", NO_YES, 1);
UiChoice g_reflections_choice = CHOICE("Enable Reflections", NO_YES, 1);
UiChoice g_hide_rider_choice = CHOICE("Hide 1st Person Rider", NO_YES, 0);
UiChoice g_rigid_camera_choice = CHOICE("Rigid 3rd person camera", NO_YES, 0);
UiSlider g_model_detail_slider = SLIDER("Model Geometric Detail", 50, 1, 0, 100);
UiSlider g_model_texture_detail_slider = SLIDER("Model Texture Detail", 9, 1, 0, 10);
UiSlider g_fov_slider = SLIDER("Field Of View", 110, 1, 10, 170);
UiSlider g_first_person_height_slider = SLIDER("1st Person Height", 0, 0.03125, 0, 1);
UiSlider g_first_person_angle_slider = SLIDER("1st Person Angle", 0, 1, 0, 40);
UiSlider g_third_person_height_slider = SLIDER("3rd Person Height", 5, 1, 0, 20);
UiSlider g_third_person_distance_slider = SLIDER("3rd Person Distance", 10, 1, 5, 40);
UiSlider g_volume_slider = SLIDER("Volume", 10, 1, 0, 10);
UiChoice g_playback_mode_choice = CHOICE("Playback Mode", PLAYBACK, 0);

UiChoice g_bike_choice = {"Bike", s_bike_names, BIKEDEF_COUNT, 0, HIDDEN};
// The sizes are the character limits given in the two fields below plus a terminator: 63 + 1 and 3
// + 1. The default number "999" fills its buffer completely.
static char s_name_text[64], s_number_text[4];
UiTextField g_name_field = {"Name", 63, s_name_text, 0, 1, HIDDEN};
UiTextField g_number_field = {"Number", 3, s_number_text, 0, 0, HIDDEN}; // overwrite mode
// The four skin choices have no list until skin_list_build gives them one. Before that their count
// is 0, and write_entry then saves an empty name instead of indexing a null list.
UiChoice g_gear_choice = {"Riding Gear", nullptr, 0, 0, HIDDEN};
UiChoice g_helmet_choice = {"Helmet", nullptr, 0, 0, HIDDEN};
UiChoice g_bike_graphics_choice = {"Bike Graphics", nullptr, 0, 0, HIDDEN};
UiChoice g_wheel_graphics_choice = {"Wheel Graphics", nullptr, 0, 0, HIDDEN};
SkinList g_gear_skins, g_helmet_skins, g_bike_skins, g_wheel_skins;
// Reading or resetting this value overwrites all the sliders in g_stability_sliders. It works as a
// master control, not as one more independent setting.
UiSlider g_stability_slider = SLIDER("Stability", 100, 1, 0, 100);
static UiSlider s_leveling = SLIDER("Leveling", 20, 1, 0, 100);
static UiSlider s_roll_damping = SLIDER("Roll Damping", 80, 1, 0, 100);
static UiSlider s_roll_limit_angle = SLIDER("Roll Limit Angle", 35, 1, 0, 180);
static UiSlider s_roll_limit_factor = SLIDER("Roll Limit Factor", 32, 1, 0, 64);
static UiSlider s_steering_damping = SLIDER("Steering Damping", 45, 1, 0, 100);
static UiSlider s_steering_strength = SLIDER("Steering Strength", 75, 1, 0, 100);
static UiSlider s_max_steering_force = SLIDER("Max Steering Force", 400, 5, 0, 1000);
static UiSlider s_direct_steering = SLIDER("Direct Steering", 0, 0.125, 0, 1);
static UiSlider s_slow_damping_speed = SLIDER("Slow Damping Speed", 40, 1, 0, 100);
static UiSlider s_slow_damping_factor = SLIDER("Slow Damping Factor", 2, 0.25, 1, 10);
static UiSlider s_land_damping_falloff = SLIDER("Landing Damping Falloff", 0.25, 0.0625, 0, 0.5);
static UiSlider s_land_damping_factor = SLIDER("Landing Damping Factor", 2, 0.25, 1, 3);
static UiSlider s_full_lock_speed = SLIDER("Full Lock Speed", 10, 1, 1, 100);
static UiSlider s_restricted_lock_speed = SLIDER("Restricted Lock Speed", 50, 1, 1, 100);
static UiSlider s_restricted_lock = SLIDER("Restricted Lock Angle", 5, 0.125, 0, 45);
// The position in this list is the row number in STABILITY_TABLE: setup_apply_stability pairs the
// two by index alone. Inserting or moving a slider without doing the same to the table would give
// it another slider's values.
UiSlider *const g_stability_sliders[STABILITY_SLIDERS] = {
    &s_leveling,
    &s_roll_damping,
    &s_roll_limit_angle,
    &s_roll_limit_factor,
    &s_steering_damping,
    &s_steering_strength,
    &s_max_steering_force,
    &s_direct_steering,
    &s_slow_damping_speed,
    &s_slow_damping_factor,
    &s_land_damping_falloff,
    &s_land_damping_factor,
    &s_full_lock_speed,
    &s_restricted_lock_speed,
    &s_restricted_lock,
};
UiChoice g_arcade_choice = CHOICE("Arcade Physics", NO_YES, 1);
UiChoice g_front_brake_choice = CHOICE("Front Brake", BRAKES, 1);
UiChoice g_rear_brake_choice = CHOICE("Rear Brake", BRAKES, 0);
UiChoice g_stop_wheelies_choice = CHOICE("Stop Wheelies", WHEELIES, 0);
UiChoice g_auto_shift_choice = CHOICE("Automatic Shifting", NO_YES, 1);
UiChoice g_auto_dab_choice = CHOICE("Dab When Stopped", NO_YES, 1);
UiChoice g_sticky_dab_choice = CHOICE("Sticky Sit/Dab", NO_YES, 0);
UiChoice g_reverse_steering_choice = CHOICE("Reversed Steering", NO_YES, 1);
UiChoice g_lean_indicator_choice = CHOICE("Lean Indicator", NO_YES, 1);
static UiSlider s_auto_clutch = SLIDER("Auto Clutch RPMs", 5000, 100, 0, 5000);
static UiSlider s_brake_torque = SLIDER("Braking Torque (Front)", 250, 10, 0, 500);
static UiSlider s_rear_brake_torque = SLIDER("Braking Torque (Rear)", 250, 10, 0, 500);
static UiSlider s_max_dab_speed = SLIDER("Max Dab Speed (MPH)", 20, 1, 5, 20);
static UiSlider s_front_sprocket = SLIDER("Countershaft Sprocket", 0, 1, -2, 2);
static UiSlider s_rear_sprocket = SLIDER("Rear Sprocket", 0, 1, -2, 2);
// The elements are told apart by index only. SETUP ties each index to a file key and
// g_suspension_sliders lists them again, so a change of order here has to be followed in both.
static UiSlider s_fork[5] = {
    SLIDER("Fork Compression Damping", 50, 1, 0, 100),
    SLIDER("Fork Rebound Damping", 50, 1, 0, 100),
    SLIDER("Fork Spring Rate", 50, 1, 0, 100),
    SLIDER("Fork Preload", 50, 1, 0, 100),
    SLIDER("Fork Oil Level", 50, 1, 0, 100),
};
static UiSlider s_shock[4] = {
    SLIDER("Shock Compression Damping", 50, 1, 0, 100),
    SLIDER("Shock Rebound Damping", 50, 1, 0, 100),
    SLIDER("Shock Spring Rate", 50, 1, 0, 100),
    SLIDER("Shock Preload", 50, 1, 0, 100),
};
static UiSlider s_rider[4] = {
    SLIDER("Rider Vertical Spring", 50, 1, 0, 100),
    SLIDER("Rider Vertical Damping", 50, 1, 0, 100),
    SLIDER("Rider Forward Spring", 50, 1, 0, 100),
    SLIDER("Rider Forward Damping", 50, 1, 0, 100),
};
static UiSlider s_mass_distribution = SLIDER("Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5);
// This list and the next point at the same records as the SETUP table, so a value changed through
// either of them is the one setup_write saves.
UiSlider *const g_setup_sliders[SETUP_SLIDERS] = {&s_auto_clutch, &s_brake_torque,
                                                  &s_rear_brake_torque, &s_max_dab_speed};
UiSlider *const g_suspension_sliders[SUSPENSION_SLIDERS] = {
    &s_fork[0],  &s_fork[1],  &s_fork[2],  &s_fork[3],           &s_fork[4],       &s_shock[0],
    &s_shock[1], &s_shock[2], &s_shock[3], &s_front_sprocket,    &s_rear_sprocket, &s_rider[0],
    &s_rider[1], &s_rider[2], &s_rider[3], &s_mass_distribution,
};

// ---- the tables ----

enum Kind {
    K_INT,           // int, "%d"
    K_CHOICE,        // UiChoice, its current name
    K_SLIDER,        // UiSlider, "%f"
    K_TEXT,          // UiTextField
    K_TRACK,         // the start-up track
    K_SLOTS,         // the forty gate choices, "slot%02d"
    K_HISTORY,       // "server_name_hist%02d"
    // The kind has no key of its own. In GENERAL it marks the place where write_entry calls
    // setup_write, which puts the whole setup group into the middle of the settings file.
    K_SETUP,         // the setup group goes here
    K_BINDINGS,      // the twenty bindings go here
    K_BIKE,          // "bike": aliases and the bike graphics list
    K_STABILITY,     // "stability": the slider, then the table
    K_USE_FBO,       // read only: the choice, then the rendering method
    K_IGNORED,       // read only: nothing
    K_WINDOW_WIDTH,  // "xres": only sizes the display can show
    K_WINDOW_HEIGHT, // "yres"
};

// The kind is the only record of what type the untyped pointer has, and it is cast without a
// check, so the two must agree. The pointer is null for kinds whose code goes to its globals
// directly.
struct Entry {
    const char *key;
    Kind kind;
    void *record;
};

// Two entries have an empty key because they stand for whole groups when writing; config_read_line
// skips them, or a line beginning with "=" would match one. The two older keys at the end are
// accepted from a file but produce no line when saving.
static const Entry GENERAL[] = {
    {"xres", K_WINDOW_WIDTH, &g_xres},
    {"yres", K_WINDOW_HEIGHT, &g_yres},
    {"draw_fps", K_INT, &g_draw_fps},
    {"draw_time", K_INT, &g_draw_time},
    {"draw_ping", K_INT, &g_draw_ping},
    {"spy", K_INT, &g_spy_mode},
    {"track", K_TRACK, nullptr},
    {"record", K_CHOICE, &g_record_demo_choice},
    {"skill", K_CHOICE, &g_skill_choice},
    {"minutes", K_SLIDER, &g_minutes_slider},
    {"laps", K_SLIDER, &g_laps_slider},
    {"slot", K_SLOTS, nullptr},
    {"ghost_fade_distance", K_SLIDER, &g_ghost_fade_slider},
    {"time_trial_abort", K_CHOICE, &g_time_trial_abort_choice},
    {"", K_SETUP, nullptr},
    {"video_mode", K_CHOICE, &g_video_mode_choice},
    {"server_name", K_TEXT, &g_server_field},
    {"server_name_hist", K_HISTORY, nullptr},
    {"ground_detail", K_SLIDER, &g_ground_detail_slider},
    {"ground_texture_detail", K_SLIDER, &g_ground_texture_levels_slider},
    {"ground_texture_dim", K_CHOICE, &g_ground_texture_dim_choice},
    {"ground_mipmaps", K_CHOICE, &g_ground_mipmaps_choice},
    {"texture_compress", K_CHOICE, &g_texture_compress_choice},
    {"render_texture", K_CHOICE, &g_render_texture_choice},
    {"use_shader", K_CHOICE, &g_use_shader_choice},
    {"roost_density", K_SLIDER, &g_roost_density_slider},
    {"lens_flare", K_CHOICE, &g_lens_flare_choice},
    {"reflections", K_CHOICE, &g_reflections_choice},
    {"hide_rider", K_CHOICE, &g_hide_rider_choice},
    {"rigid_camera", K_CHOICE, &g_rigid_camera_choice},
    {"model_detail", K_SLIDER, &g_model_detail_slider},
    {"model_texture_detail", K_SLIDER, &g_model_texture_detail_slider},
    {"fov", K_SLIDER, &g_fov_slider},
    {"first_person_height", K_SLIDER, &g_first_person_height_slider},
    {"first_person_angle", K_SLIDER, &g_first_person_angle_slider},
    {"third_person_height", K_SLIDER, &g_third_person_height_slider},
    {"third_person_distance", K_SLIDER, &g_third_person_distance_slider},
    {"volume", K_SLIDER, &g_volume_slider},
    {"playback_mode", K_CHOICE, &g_playback_mode_choice},
    {"billboard_optimize_lookahead", K_INT, &g_billboard_lookahead},
    {"", K_BINDINGS, nullptr},
    // older files
    {"ground_texture_distance", K_IGNORED, nullptr},
    {"use_fbo", K_USE_FBO, &g_use_fbo_choice},
};

// The order matters for what is written first. "bike" rebuilds the bike graphics list and resets
// its choice, so it has to come before "bike_texture". "stability" overwrites its fifteen
// dependent sliders, so it has to come before them, or values tuned by hand would be lost on the
// next read.
static const Entry SETUP[] = {
    {"bike", K_BIKE, &g_bike_choice},
    {"name", K_TEXT, &g_name_field},
    {"number", K_TEXT, &g_number_field},
    {"rider_texture", K_CHOICE, &g_gear_choice},
    {"head_texture", K_CHOICE, &g_helmet_choice},
    {"bike_texture", K_CHOICE, &g_bike_graphics_choice},
    {"wheel_texture", K_CHOICE, &g_wheel_graphics_choice},
    {"stability", K_STABILITY, &g_stability_slider},
    {"leveling", K_SLIDER, &s_leveling},
    {"roll_damping", K_SLIDER, &s_roll_damping},
    {"roll_limit_angle", K_SLIDER, &s_roll_limit_angle},
    {"roll_limit_factor", K_SLIDER, &s_roll_limit_factor},
    {"steering_damping", K_SLIDER, &s_steering_damping},
    {"steering_strength", K_SLIDER, &s_steering_strength},
    {"max_steering_force", K_SLIDER, &s_max_steering_force},
    {"direct_steering", K_SLIDER, &s_direct_steering},
    {"slow_damping_speed", K_SLIDER, &s_slow_damping_speed},
    {"slow_damping_factor", K_SLIDER, &s_slow_damping_factor},
    {"land_damping_falloff", K_SLIDER, &s_land_damping_falloff},
    {"land_damping_factor", K_SLIDER, &s_land_damping_factor},
    {"full_lock_speed", K_SLIDER, &s_full_lock_speed},
    {"restricted_lock_speed", K_SLIDER, &s_restricted_lock_speed},
    {"restricted_lock", K_SLIDER, &s_restricted_lock},
    {"arcade", K_CHOICE, &g_arcade_choice},
    {"front_brake", K_CHOICE, &g_front_brake_choice},
    {"rear_brake", K_CHOICE, &g_rear_brake_choice},
    {"stop_wheelies", K_CHOICE, &g_stop_wheelies_choice},
    {"auto_shift", K_CHOICE, &g_auto_shift_choice},
    {"auto_dab", K_CHOICE, &g_auto_dab_choice},
    {"sticky_dab", K_CHOICE, &g_sticky_dab_choice},
    {"reverse_steering", K_CHOICE, &g_reverse_steering_choice},
    {"lean_indicator", K_CHOICE, &g_lean_indicator_choice},
    {"auto_clutch_rpms", K_SLIDER, &s_auto_clutch},
    {"brake_torque", K_SLIDER, &s_brake_torque},
    {"rear_brake_torque", K_SLIDER, &s_rear_brake_torque},
    {"max_dab_speed", K_SLIDER, &s_max_dab_speed},
    {"front_sprocket_adjustment", K_SLIDER, &s_front_sprocket},
    {"rear_sprocket_adjustment", K_SLIDER, &s_rear_sprocket},
    {"fork_compression_adjustment", K_SLIDER, &s_fork[0]},
    {"fork_rebound_adjustment", K_SLIDER, &s_fork[1]},
    {"fork_spring_rate_adjustment", K_SLIDER, &s_fork[2]},
    {"fork_preload_adjustment", K_SLIDER, &s_fork[3]},
    {"fork_oil_level_adjustment", K_SLIDER, &s_fork[4]},
    {"shock_compression_adjustment", K_SLIDER, &s_shock[0]},
    {"shock_rebound_adjustment", K_SLIDER, &s_shock[1]},
    {"shock_spring_rate_adjustment", K_SLIDER, &s_shock[2]},
    {"shock_preload_adjustment", K_SLIDER, &s_shock[3]},
    {"rider_yspring", K_SLIDER, &s_rider[0]},
    {"rider_ydamping", K_SLIDER, &s_rider[1]},
    {"rider_zspring", K_SLIDER, &s_rider[2]},
    {"rider_zdamping", K_SLIDER, &s_rider[3]},
    {"rider_mass_distribution", K_SLIDER, &s_mass_distribution},
};

// Stability table: each dependent slider's values at levels 0..5, in g_stability_sliders order.
static const float STABILITY_TABLE[STABILITY_SLIDERS][6] = {
    {20, 20, 20, 20, 20, 20},                // Leveling
    {40, 50, 60, 70, 75, 80},                // Roll Damping
    {90, 45, 45, 40, 35, 35},                // Roll Limit Angle
    {0, 5, 10, 32, 32, 32},                  // Roll Limit Factor
    {45, 45, 45, 45, 45, 45},                // Steering Damping
    {75, 75, 75, 75, 75, 75},                // Steering Strength
    {400, 400, 400, 400, 400, 400},          // Max Steering Force
    {1, 1, 1, 1, 1, 0},                      // Direct Steering
    {40, 40, 40, 40, 40, 40},                // Slow Damping Speed
    {1, 1, 1.5f, 2, 2, 2},                   // Slow Damping Factor
    {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}, // Landing Damping Falloff
    {1, 1.5f, 2, 2, 2, 2},                   // Landing Damping Factor
    {10, 10, 10, 10, 10, 10},                // Full Lock Speed
    {50, 50, 50, 50, 50, 50},                // Restricted Lock Speed
    {45, 15, 10, 5, 5, 5},                   // Restricted Lock Angle
};

// The twelve detail settings and their four preset columns (Compatibility, High FPS, Normal,
// High Detail): slider values, or a choice's entry name.
struct PresetRow {
    // In every row of PRESETS one of these two pointers is set and the other is null. The set one
    // decides which array below counts: values for a slider, names for a choice.
    UiSlider *slider;
    UiChoice *choice;
    double values[GRAPHICS_PRESETS];
    // Presets store names and not indices, so they survive a reordering of a choice's list but not
    // a renaming of its entries.
    const char *names[GRAPHICS_PRESETS];
};
// The column number is the preset number that config_apply_preset takes and config_current_preset
// returns, so column 0 is also what a reset of all settings gives.
static const PresetRow PRESETS[GRAPHICS_PRESET_SETTINGS] = {
    {&g_ground_detail_slider, nullptr, {70, 50, 70, 90}, {}},
    {nullptr, &g_ground_texture_dim_choice, {}, {"64x64", "64x64", "128x128", "256x256"}},
    {&g_ground_texture_levels_slider, nullptr, {9, 7, 9, 10}, {}},
    {nullptr, &g_ground_mipmaps_choice, {}, {"Yes", "Yes", "Yes", "Yes"}},
    {&g_model_detail_slider, nullptr, {50, 25, 50, 75}, {}},
    {nullptr, &g_texture_compress_choice, {}, {"No", "Yes", "Yes", "No"}},
    {&g_model_texture_detail_slider, nullptr, {9, 7, 9, 10}, {}},
    {nullptr,
     &g_render_texture_choice,
     {},
     {"Software", "Hardware/Direct", "Shaders/Direct", "Shaders/Direct"}},
    {nullptr, &g_use_shader_choice, {}, {"Yes", "No", "Yes", "Yes"}},
    {nullptr, &g_lens_flare_choice, {}, {"Yes", "No", "Yes", "Yes"}},
    {nullptr, &g_reflections_choice, {}, {"Yes", "No", "Yes", "Yes"}},
    {&g_roost_density_slider, nullptr, {1000, 0, 1000, 1000}, {}},
};

// ---- skin lists ----

static int ends_with(const char *s, const char *tail)
{
    // The length test has to come first: with a string shorter than the tail, s + n - t would
    // point before its start.
    size_t n = strlen(s), t = strlen(tail);
    return n >= t && strcmp(s + n - t, tail) == 0;
}

// Rebuilds the two parallel arrays from the data index and hands the names to the choice. The same
// index picks the name shown and the file behind it, so each append to one array needs its partner
// in the other. The selection is kept by index, not by name.
void skin_list_build(SkinList *list, const char *prefix, UiChoice *choice)
{
    // An element size of 0 marks a list that was never set up, which works because the lists are
    // zeroed globals. Later calls only clear the arrays and fill them again.
    if (list->names.element_size == 0) {
        grow_array_init(&list->names, sizeof(const char *));
        grow_array_init(&list->paths, sizeof(const char *));
    }
    grow_array_clear(&list->names);
    grow_array_clear(&list->paths);
    // Entry 0 is "default" with a null path. It is present even when no file matches, so a built
    // list is never empty and index 0 is a valid fallback.
    const char *none = nullptr, *def = "default";
    grow_array_append(&list->paths, &none);
    grow_array_append(&list->names, &def);
    char **names = g_data_index.count ? files_list_names() : nullptr;
    size_t plen = strlen(prefix);
    for (char **n = names; n && *n; n++) {
        // Images ending in "_norm.png" or "_spec.png" share the prefix of the skin they go with,
        // and without this test they would show up as skins of their own.
        if (!ends_with(*n, ".png") || ends_with(*n, "_norm.png") || ends_with(*n, "_spec.png"))
            continue;
        const char *slash = strrchr(*n, '/');
        const char *base = slash ? slash + 1 : *n;
        if (strncmp(base, prefix, plen) != 0) continue;
        std::string path = std::string("@") + *n;
        // The 4 is the length of ".png". With prefix "rider_body-", a file "rider_body-red.png" is
        // shown as "red". The prefixes passed in end in "-", so prefix and extension cannot
        // overlap and the length cannot go below 0.
        std::string shown(base + plen, strlen(base + plen) - 4);
        // Both std::string objects die at the end of this pass of the loop, so the arrays must
        // hold the interned pointers and not c_str() itself.
        const char *p = string_intern(path.c_str()), *s = string_intern(shown.c_str());
        grow_array_append(&list->paths, &p);
        grow_array_append(&list->names, &s);
    }
    // This has to wait until the last append, because a growing array may move its data and leave
    // an earlier pointer dangling.
    choice->names = (const char *const *)list->names.data;
    choice->count = list->names.count;
    if (choice->current < 0 || choice->current >= choice->count) choice->current = 0;
}

// Needs the bike names, so config_set_defaults has to have filled them. It has to be called again
// whenever the bike choice changes, since each bike has its own prefix.
void skin_list_build_bike(void)
{
    const char *name = s_bike_names[g_bike_choice.current];
    std::string prefix = std::string(name ? name : "") + "-";
    skin_list_build(&g_bike_skins, prefix.c_str(), &g_bike_graphics_choice);
    // An index kept from the previous bike's list would select an unrelated skin in this one, so
    // the choice goes back to "default" even when the index is still in range.
    g_bike_graphics_choice.current = 0;
}

// ---- Stability and presets ----

void setup_apply_stability(double stability)
{
    double level = stability * 5 * 0.01;
    if (!(level > 0)) level = 0; // a NaN too
    if (level > 5) level = 5;
    int i = (int)floor(level);
    // At full stability the level is exactly 5, and t[i + 1] would lie past the end of the row.
    // With i held at 4, f becomes 1 and the result is still the last column, so Direct Steering
    // gives 1 + (0 - 1) * 1 = 0.
    if (i > 4) i = 4;
    double f = level - i;
    for (int k = 0; k < STABILITY_SLIDERS; k++) {
        const float *t = STABILITY_TABLE[k];
        g_stability_sliders[k]->value = t[i] + (t[i + 1] - t[i]) * f;
    }
}

// Sets all twelve detail settings from one column. A number outside the table is ignored, so the
// -1 that config_current_preset returns for custom settings may be passed on without effect.
void config_apply_preset(int preset)
{
    if (preset < 0 || preset >= GRAPHICS_PRESETS) return;
    for (const PresetRow &r : PRESETS) {
        if (r.slider) r.slider->value = r.values[preset];
        if (r.choice) ui_choice_set(r.choice, r.names[preset]);
    }
}

// Finds the preset whose column agrees with every detail setting, or -1 as soon as one of them
// differs. The result is worked out afresh on each call, so no stored preset number can go stale
// when a single slider is moved.
int config_current_preset(void)
{
    int found = -1;
    for (int p = 0; p < GRAPHICS_PRESETS; p++) {
        int all = 1;
        for (const PresetRow &r : PRESETS) {
            // Exact comparison works here because the preset values are whole numbers, which a
            // double holds exactly and which come back unchanged from the "%f" text in the file.
            if (r.slider && r.slider->value != r.values[p]) all = 0;
            if (r.choice && strcmp(r.choice->names[r.choice->current], r.names[p]) != 0) all = 0;
        }
        if (all) found = p;
    }
    return found;
}

// ---- defaults ----

struct ChoiceDefault {
    UiChoice *choice;
    int current;
};

// Puts every setting back, in an order that matters: bike names come before the bike's skin list,
// and the stability value before the sliders derived from it. It has to run before config_read,
// which replaces only the settings its file mentions.
void config_set_defaults(void)
{
    for (int i = 0; i < BIKEDEF_COUNT; i++)
        s_bike_names[i] = g_bike_defs[i] ? g_bike_defs[i]->name : "";
    // The fallback size is reset together with the current one, or a later refusal could bring
    // back a size from before the reset.
    g_xres = s_window.good[0] = 640;
    g_yres = s_window.good[1] = 480;
    g_draw_fps = 0, g_draw_time = 0, g_draw_ping = 1, g_spy_mode = 0;
    g_billboard_lookahead = 8;
    g_start_track = "hollowmere";
    for (int i = 0; i < GATE_SLOTS; i++) {
        // Index 19, labelled "Gate 20" and saved as "slot19", is the human. The five robots take
        // indices 17, 18, 20, 21 and 22 around it, and the other gates are empty.
        int kind = i == 19 ? 1 : (i == 17 || i == 18 || i == 20 || i == 21 || i == 22) ? 2 : 0;
        g_gate_choices[i] = {GATE_LABELS[i], SLOT_KINDS, 5, kind, HIDDEN};
    }
    // The detail choices are left out here because preset 0 sets them further down; the track
    // choice is not reset at all.
    static const ChoiceDefault choices[] = {
        {&g_record_demo_choice, 0},
        {&g_skill_choice, 0},
        {&g_time_trial_abort_choice, 1},
        {&g_video_mode_choice, 0},
        {&g_hide_rider_choice, 0},
        {&g_rigid_camera_choice, 0},
        {&g_playback_mode_choice, 0},
        {&g_bike_choice, 0},
        {&g_arcade_choice, 1},
        {&g_front_brake_choice, 1},
        {&g_rear_brake_choice, 0},
        {&g_stop_wheelies_choice, 0},
        {&g_auto_shift_choice, 1},
        {&g_auto_dab_choice, 1},
        {&g_sticky_dab_choice, 0},
        {&g_reverse_steering_choice, 1},
        {&g_lean_indicator_choice, 1},
        {&g_use_fbo_choice, 1},
        {&g_gear_choice, 0},
        {&g_helmet_choice, 0},
        {&g_bike_graphics_choice, 0},
        {&g_wheel_graphics_choice, 0},
    };
    for (const ChoiceDefault &c : choices)
        c.choice->current = c.current;
    g_minutes_slider.value = 0;
    g_laps_slider.value = 5;
    g_ghost_fade_slider.value = 10;
    g_fov_slider.value = 110;
    g_first_person_height_slider.value = 0;
    g_first_person_angle_slider.value = 0;
    g_third_person_height_slider.value = 5;
    g_third_person_distance_slider.value = 10;
    g_volume_slider.value = 10;
    ui_text_set(&g_server_field, DEFAULT_SERVER);
    memset(g_server_history, 0, sizeof g_server_history);
    ui_text_set(&g_name_field, "Ned Berm");
    ui_text_set(&g_number_field, "999");
    g_stability_slider.value = 100;
    static const struct {
        UiSlider *s;
        double v;
    } setup[] = {
        {&s_auto_clutch, 5000},       {&s_brake_torque, 250}, {&s_rear_brake_torque, 250},
        {&s_max_dab_speed, 20},       {&s_front_sprocket, 0}, {&s_rear_sprocket, 0},
        {&s_mass_distribution, 0.33},
    };
    for (const auto &d : setup)
        d.s->value = d.v;
    for (UiSlider &s : s_fork)
        s.value = 50;
    for (UiSlider &s : s_shock)
        s.value = 50;
    for (UiSlider &s : s_rider)
        s.value = 50;
    // This fills the fifteen dependent sliders, which is why they are absent from the list above.
    // At 100 it takes the table's last column, for example Roll Damping 80 and Restricted Lock
    // Angle 5.
    setup_apply_stability((int)g_stability_slider.value);
    config_apply_preset(0);
    bindings_set_defaults();
    skin_list_build(&g_gear_skins, "rider_body-", &g_gear_choice);
    skin_list_build(&g_helmet_skins, "rider_head-", &g_helmet_choice);
    skin_list_build_bike();
    skin_list_build(&g_wheel_skins, "wheels-", &g_wheel_graphics_choice);
}

// ---- messages and window sizes ----

void config_say(FILE *err, const char *format, ...)
{
    char text[512]; // the ring keeps the first 127 characters, standard error all of them
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text may quote a value from the file, so it is passed as an argument and not as the
    // format: a "%" in it must not be interpreted a second time.
    msg_print("%s", text);
    fprintf(err ? err : stderr, "%s\n", text);
    fflush(err ? err : stderr);
}

// Takes the largest width and the largest height over a list that ends at an entry with zero
// width, height and bits. The limits are cleared first, so a null or empty list means no upper
// limit. Sizes already set are not checked again here.
void config_set_window_limits(const VoklDisplayMode *modes)
{
    s_window.max[0] = s_window.max[1] = 0;
    for (const VoklDisplayMode *m = modes; m && (m->width || m->height || m->bits); m++) {
        if (m->width > s_window.max[0]) s_window.max[0] = m->width;
        if (m->height > s_window.max[1]) s_window.max[1] = m->height;
    }
}

static int window_min(int axis)
{
    return axis == 0 ? WINDOW_MIN_WIDTH : WINDOW_MIN_HEIGHT;
}

// The largest size of an axis: the listed modes', never below the smallest size.
static int window_max(int axis)
{
    // A display reporting less than the smallest allowed size would otherwise leave a range no
    // value fits. A 0 passes through unchanged, since it means the limit is unknown.
    int max = s_window.max[axis];
    return max > 0 && max < window_min(axis) ? window_min(axis) : max;
}

int config_window_size_ok(int axis, long value)
{
    int max = window_max(axis);
    return value >= window_min(axis) && (max == 0 || value <= max);
}

// A whole decimal number, white space around it allowed; 0 for anything else.
static int whole_number(const char *text, long *out)
{
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    char *end;
    long v = strtol(text, &end, 10);
    if (end == text || errno == ERANGE) return 0;
    // strtol skips white space in front but not behind. With this loop "800 " is accepted, while
    // "800x" still stops at the x and is refused.
    while (isspace((unsigned char)*end))
        end++;
    if (*end) return 0;
    *out = v;
    return 1;
}

// Returns 1 when the text was taken as the new size and 0 when it was refused, including for a
// null text. The source is printed directly before the value, so it brings its own separator, as
// in "xres=".
int config_window_size_set(int axis, const char *text, const char *source, FILE *err)
{
    int *field = axis == 0 ? &g_xres : &g_yres;
    long v;
    if (text && whole_number(text, &v) && config_window_size_ok(axis, v)) {
        *field = s_window.good[axis] = (int)v;
        return 1;
    }
    // a size dragged outside the range meanwhile is not kept either
    if (!config_window_size_ok(axis, *field)) *field = s_window.good[axis];
    const char *what = axis == 0 ? "width" : "height";
    // The field is already restored at this point, so the size the message reports as kept is the
    // one really in force. Without a known display limit only the lower bound is given.
    int max = window_max(axis);
    if (max > 0)
        config_say(err, "%s%.*s refused: the window %s must be %d .. %d; %d kept", source,
                   QUOTED_CHARS, text ? text : "", what, window_min(axis), max, *field);
    else
        config_say(err, "%s%.*s refused: the window %s must be at least %d; %d kept", source,
                   QUOTED_CHARS, text ? text : "", what, window_min(axis), *field);
    return 0;
}

// ---- reading ----

// "prefix" + exactly two digits below limit: the number, else -1.
static int numbered_key(const char *key, const char *prefix, int limit)
{
    size_t n = strlen(prefix);
    if (strncmp(key, prefix, n) != 0) return -1;
    const char *d = key + n;
    // The tests run left to right and stop at the first failure, so a short key is never read past
    // its terminator. "slot07" gives 7, while "slot7" and "slot007" give -1.
    if (!isdigit((unsigned char)d[0]) || !isdigit((unsigned char)d[1]) || d[2]) return -1;
    int v = (d[0] - '0') * 10 + (d[1] - '0');
    return v < limit ? v : -1;
}

// More lenient than whole_number: anything after the digits is ignored, so "12abc" gives 12, and a
// number too large is held at the int range. It fails only when there is no number at all, and
// then leaves *out alone.
static int read_int(const char *value, int *out)
{
    char *end;
    long v = strtol(value, &end, 10);
    if (end == value) return 0;
    if (v > 0x7fffffff) v = 0x7fffffff;
    if (v < -0x7fffffff) v = -0x7fffffff;
    *out = (int)v;
    return 1;
}

// A slider's value: a finite number, clamped to its range (with a word when it had to be).
// 0 when the value is no number: the slider stays as it was.
static int read_slider(const char *key, UiSlider *slider, const char *value)
{
    float f;
    if (sscanf(value, "%f", &f) != 1 || !isfinite(f)) {
        config_say(nullptr, "%s=%.*s refused: not a number; %g kept", key, QUOTED_CHARS, value,
                   slider->value);
        return 0;
    }
    // the same single-precision ends the slider clamps to, so a value it wrote reads back quiet
    float lo = (float)slider->min, hi = (float)slider->max;
    ui_slider_set(slider, value);
    if (f < lo || f > hi)
        config_say(nullptr, "%s=%.*s is outside %g .. %g: %g used", key, QUOTED_CHARS, value,
                   (double)lo, (double)hi, slider->value);
    return 1;
}

// Applies an entry whose key matched. 1 when handled.
static int apply(const Entry &e, const char *value)
{
    // The result says whether the key was known, not whether its value was good. A refused value
    // still returns 1, so config_read counts the line and does not take the file for one without
    // settings.
    switch (e.kind) {
    case K_INT:
        if (!read_int(value, (int *)e.record))
            config_say(nullptr, "%s=%.*s refused: not a whole number; %d kept", e.key, QUOTED_CHARS,
                       value, *(int *)e.record);
        return 1;
    case K_WINDOW_WIDTH:
    case K_WINDOW_HEIGHT: {
        std::string source = std::string(e.key) + "=";
        config_window_size_set(e.kind == K_WINDOW_WIDTH ? 0 : 1, value, source.c_str(), nullptr);
        return 1;
    }
    case K_CHOICE:
        ui_choice_set((UiChoice *)e.record, value);
        return 1;
    case K_SLIDER:
        read_slider(e.key, (UiSlider *)e.record, value);
        return 1;
    case K_TEXT:
        ui_text_set((UiTextField *)e.record, value);
        return 1;
    case K_TRACK:
        // The value points into the reader's line buffer, which the next line overwrites, so the
        // pointer itself cannot be stored.
        g_start_track = string_intern(value);
        return 1;
    case K_BIKE:
        ui_choice_set(&g_bike_choice, race_bike_alias(value));
        // The list has to follow the new bike at once: a "bike_texture" line coming later in the
        // file is looked up in it.
        skin_list_build_bike();
        return 1;
    case K_STABILITY:
        // the slider's clamped value: a huge number in the file never reaches the table
        if (read_slider(e.key, &g_stability_slider, value))
            setup_apply_stability((int)g_stability_slider.value);
        return 1;
    case K_USE_FBO:
        // The rendering method is touched only when the value named a valid choice: "Yes" selects
        // "Hardware/Direct" and "No" selects "Hardware/Copy".
        if (ui_choice_set(&g_use_fbo_choice, value))
            ui_choice_set(&g_render_texture_choice,
                          g_use_fbo_choice.current ? "Hardware/Direct" : "Hardware/Copy");
        return 1;
    case K_IGNORED:
        return 1;
    default:
        return 0;
    }
}

// 1 when a binding's settings text binds something: "(k)" and a key name, a range of two
// finite, different numbers and an axis name, or a key name that does not start with "(".
// What else the binding reader would take (an empty name, "(nan,nan)foo" as a key name, a
// range without an axis) binds nothing any event or axis could ever match.
static int binding_text_binds(const char *text)
{
    // Examples: "(k)a" and "a" bind a key, and "(-1,1)x" binds an axis. "(k)" has no key name,
    // "(0,0)x" has an empty range and "(-1,1)" has no axis name, so these three are refused.
    while (isspace((unsigned char)*text))
        text++;
    if (strncmp(text, "(k)", 3) == 0) return text[3] != 0;
    if (text[0] != '(') return text[0] != 0;
    const char *close = strchr(text, ')');
    float lo, hi;
    return close && close[1] && sscanf(text, "(%f,%f)", &lo, &hi) == 2 && isfinite(lo) &&
           isfinite(hi) && lo != hi;
}

// Checks the text before the binding is touched, so a refused value leaves the control on its
// present key or axis, which the message names. That case returns 1 because the key itself was
// recognised.
static int read_binding(int index, const char *value)
{
    InputBinding *b = &g_bindings[index];
    if (binding_text_binds(value)) return config_parse_binding(b, value);
    const char *now = b->key_name ? b->key_name : b->axis_name ? b->axis_name : "nothing";
    config_say(nullptr, "%s=%.*s refused: not a key or axis; %s stays on %s",
               g_binding_setting_keys[index], QUOTED_CHARS, value, b->label, now);
    return 1;
}

// Handles the setup keys alone, which lets a setup file be read without touching general settings.
// The result is 1 for a known key, even if its value was refused.
int setup_read_key(const char *key, const char *value)
{
    for (const Entry &e : SETUP)
        if (strcmp(e.key, key) == 0) return apply(e, value);
    return 0;
}

// Offers the line to each group of keys and returns 0 when none knows it, which config_read uses
// to tell a settings file from something else. Numbered keys and bindings need their own tests
// because GENERAL lists them only as groups.
int config_read_line(const char *key, const char *value)
{
    if (setup_read_key(key, value)) return 1;
    int n;
    if ((n = numbered_key(key, "slot", GATE_SLOTS)) >= 0) {
        ui_choice_set(&g_gate_choices[n], value);
        return 1;
    }
    if ((n = numbered_key(key, "server_name_hist", SERVER_HISTORY)) >= 0) {
        if (strlen(value) + 1 <= SERVER_NAME_CHARS)
            snprintf(g_server_history[n], sizeof g_server_history[n], "%s", value);
        return 1;
    }
    for (int i = 0; i < BINDING_COUNT; i++)
        if (strcmp(g_binding_setting_keys[i], key) == 0) return read_binding(i, value);
    for (const Entry &e : GENERAL)
        if (e.key[0] && strcmp(e.key, key) == 0) return apply(e, value);
    return 0;
}

// The home folder's settings file ("@config" writes there), or "" when there is no home.
static std::string home_config_path(void)
{
    const char *home = files_search_folder(0);
    // Skips the "@" and joins the rest directly to the folder, so the folder string has to end in
    // its own separator.
    return home ? std::string(home) + (CONFIG_NAME + 1) : std::string();
}

// Moves an unreadable settings file out of the way of the defaults: "config.bad", or the
// first free "config.bad.N"; when all are taken, "config.bad" is replaced.
static void keep_bad_file(const std::string &path, const char *why)
{
    std::string kept;
    // The first pass tries "@config.bad" and the later ones "@config.bad.1" to "@config.bad.9";
    // the loop ends at the first rename that succeeds.
    for (int n = 0; n < BAD_COPIES && kept.empty(); n++) {
        std::string name = BAD_NAME;
        if (n > 0) name += "." + std::to_string(n);
        if (vfile_rename(CONFIG_NAME, name.c_str())) kept = name.substr(1);
    }
    // Plain rename replaces an existing target on POSIX systems, which is why this is the last
    // resort. If it fails too, its errno is what the message below reports.
    if (kept.empty() && rename(path.c_str(), (path + ".bad").c_str()) == 0) kept = "config.bad";
    if (kept.empty())
        config_say(nullptr, "Settings file %s %s and could not be kept: %s", path.c_str(), why,
                   strerror(errno));
    else
        config_say(nullptr, "Settings file %s %s: kept as %s, the defaults are used", path.c_str(),
                   why, kept.c_str());
}

// Any byte that is not white space: a file of blank lines holds nothing to keep.
static int has_text(const char *line)
{
    for (; *line; line++)
        if (!isspace((unsigned char)*line)) return 1;
    return 0;
}

// Applies the settings file on top of what is already set, so keys it lacks keep their present
// values. Afterwards the player's own file is moved aside if it could not be read or held text but
// no known key, since the next config_write would otherwise replace it.
void config_read(void)
{
    std::string path = home_config_path();
    struct stat st;
    int there = !path.empty() && stat(path.c_str(), &st) == 0;
    // the home folder's own file when it is there: one it cannot open is not stood in for by
    // a file of the same name in a data folder
    VFile *f = vfile_open(there ? path.c_str() : CONFIG_NAME, "rb");
    if (!f) { // a first run has no settings yet
        if (there) keep_bad_file(path, "can't be read");
        return;
    }
    // a line of 1024 bytes, its CR LF and the terminator fit; a longer one is skipped whole,
    // its rest never read as a line of its own
    char line[LINE_BYTES + 3];
    int skipping = 0, text = 0, known = 0;
    while (vfile_gets(f, line, sizeof line)) {
        size_t n = strlen(line);
        // A chunk without a newline is either the start of a line too long for the buffer or the
        // last line of a file that ends without one. The buffer being full tells the two apart,
        // and a short last line is still read.
        int whole = n > 0 && line[n - 1] == '\n';
        text |= has_text(line);
        if (skipping) {
            skipping = !whole;
            continue;
        }
        if (!whole && n + 1 >= sizeof line) {
            skipping = 1;
            continue;
        }
        // Strips both characters, so files with CR LF line ends read the same as those with LF; a
        // CR left behind would become part of the value and no choice name would match it.
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        // The split is at the first "=", so a value may contain more of them. Spaces are not
        // trimmed from the key: "fov =90" matches nothing.
        char *eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        known += config_read_line(line, eq + 1);
    }
    // The error state belongs to the open file, so it has to be taken before the close.
    int failed = vfile_failed(f) || (f->file && ferror(f->file));
    vfile_close(f);
    // only the home folder's own file is moved: one in a data folder is not the player's
    if (there && (failed || (text && !known)))
        keep_bad_file(path, failed ? "can't be read" : "holds no settings");
}

// ---- writing ----

static int write_entry(VFile *f, const Entry &e)
{
    switch (e.kind) {
    case K_INT:
        return vfile_printf(f, "%s=%d\n", e.key, *(int *)e.record) > 0;
    case K_WINDOW_WIDTH:
    case K_WINDOW_HEIGHT: {
        // a size the display cannot show (a window squeezed by the window system) is not kept
        int axis = e.kind == K_WINDOW_WIDTH ? 0 : 1, v = *(int *)e.record;
        // A good current size becomes the new fallback, while a bad one is replaced by the
        // fallback in the file only: the global keeps the window's real size.
        if (config_window_size_ok(axis, v))
            s_window.good[axis] = v;
        else
            v = s_window.good[axis];
        return vfile_printf(f, "%s=%d\n", e.key, v) > 0;
    }
    case K_BIKE:
    case K_CHOICE: {
        const UiChoice *c = (const UiChoice *)e.record;
        // An empty or out-of-range choice is written as an empty name, so the key still gets its
        // line.
        const char *name =
            c->count > 0 && c->current >= 0 && c->current < c->count ? c->names[c->current] : "";
        return vfile_printf(f, "%s=%s\n", e.key, name) > 0;
    }
    case K_STABILITY:
    case K_SLIDER:
        // Six decimals are enough for the finest slider step: 0.03125 is written as 0.031250 and
        // reads back exactly.
        return vfile_printf(f, "%s=%f\n", e.key, ((const UiSlider *)e.record)->value) > 0;
    case K_TEXT:
        return vfile_printf(f, "%s=%s\n", e.key, ((const UiTextField *)e.record)->text) > 0;
    case K_TRACK: {
        // The track picked in the menu wins once the track list is loaded. Before that the name
        // read from the file is written back, so saving early does not lose the player's track.
        const char *folder = g_start_track;
        if (g_track_count > 0 && g_track_choice.current >= 0 &&
            g_track_choice.current < g_track_count)
            folder = g_track_folders[g_track_choice.current];
        return vfile_printf(f, "track=%s\n", folder ? folder : "") > 0;
    }
    case K_SLOTS: {
        int ok = 1;
        for (int i = 0; i < GATE_SLOTS; i++)
            ok &= vfile_printf(f, "slot%02d=%s\n", i,
                               g_gate_choices[i].names[g_gate_choices[i].current]) > 0;
        return ok;
    }
    case K_HISTORY: {
        int ok = 1;
        for (int i = 0; i < SERVER_HISTORY; i++)
            ok &= vfile_printf(f, "server_name_hist%02d=%s\n", i, g_server_history[i]) > 0;
        return ok;
    }
    case K_SETUP:
        return setup_write(f);
    case K_BINDINGS: {
        int ok = 1;
        for (int i = 0; i < BINDING_COUNT; i++) {
            const InputBinding &b = g_bindings[i];
            // The two forms are the ones binding_text_binds accepts: "(k)" and a key name, or a
            // range and an axis name. A control with neither gets no line.
            if (b.key_name)
                ok &= vfile_printf(f, "%s=(k)%s\n", g_binding_setting_keys[i], b.key_name) > 0;
            else if (b.axis_name)
                ok &= vfile_printf(f, "%s=(%f,%f)%s\n", g_binding_setting_keys[i], b.range_min,
                                   b.range_max, b.axis_name) > 0;
        }
        return ok;
    }
    default:
        return 1; // read-only keys
    }
}

// Serves both a setup file of its own and the setup group inside "@config", where write_entry
// calls it. The mutual recursion ends at one level because SETUP has no entry of kind K_SETUP.
int setup_write(VFile *file)
{
    int ok = 1;
    // With &= every entry is still attempted after a failure and the failure is remembered; a
    // short-circuiting && would stop writing at the first one.
    for (const Entry &e : SETUP)
        ok &= write_entry(file, e);
    return ok;
}

// Returns 1 only when every line was written and the close succeeded. In any other case the player
// is told, in the log and on standard error.
int config_write(void)
{
    VFile *f = vfile_open(CONFIG_NAME, "wb");
    if (!f) {
        vokl_log("Can't write settings file \"%s\"\n", CONFIG_NAME);
        fprintf(stderr, "Can't write settings file \"%s\"\n", CONFIG_NAME);
        return 0;
    }
    int ok = 1;
    for (const Entry &e : GENERAL)
        ok &= write_entry(f, e);
    if (!ok) vfile_mark_failed(f, 5); // EIO: the close keeps the old file
    // The close is the first operand so that it runs even when a write has failed; with the
    // operands swapped the file would stay open in that case.
    if (!vfile_close(f) || !ok) {
        vokl_log("Settings not saved: \"%s\" kept as it was\n", CONFIG_NAME);
        fprintf(stderr, "Settings not saved: \"%s\" kept as it was\n", CONFIG_NAME);
        return 0;
    }
    return 1;
}

// ---- the race's settings hooks ----

static int choice_or_slider(const Entry &e, const char *label, double *value)
{
    // These kinds have a UiChoice as their record, so the cast is valid for them alone, and the
    // value returned is the index of the entry. Other kinds, such as plain integers and text
    // fields, cannot be looked up by label.
    if (e.kind == K_CHOICE || e.kind == K_BIKE || e.kind == K_USE_FBO) {
        const UiChoice *c = (const UiChoice *)e.record;
        if (c && strcmp(c->label, label) == 0) {
            *value = c->current;
            return 1;
        }
    }
    if (e.kind == K_SLIDER || e.kind == K_STABILITY) {
        const UiSlider *s = (const UiSlider *)e.record;
        if (strcmp(s->label, label) == 0) {
            *value = s->value;
            return 1;
        }
    }
    return 0;
}

// Finds a setting by its menu label, not its file key: "Laps" gives 5 and "Arcade Physics" gives 1
// after a reset. Changing a label therefore breaks any lookup that uses it. An unknown label
// returns 0 and leaves *value untouched.
int config_setting_value(const char *label, double *value)
{
    for (const Entry &e : SETUP)
        if (choice_or_slider(e, label, value)) return 1;
    for (const Entry &e : GENERAL)
        if (choice_or_slider(e, label, value)) return 1;
    return 0;
}

static int hook_track_index(void)
{
    return g_track_choice.current;
}

static const char *skin_path(const SkinList *list, const UiChoice *choice)
{
    const char **paths = (const char **)list->paths.data;
    // The result is null for "default", whose stored path is null, as well as for a list not yet
    // built or an index outside it, so callers need to handle only one case.
    return paths && choice->current >= 0 && choice->current < list->paths.count
               ? paths[choice->current]
               : nullptr;
}

// Hands out pointers to live data, not copies: the number is the text field's own buffer and
// changes with it. The four skins come in a fixed order of gear, helmet, bike and wheels, and a
// null among them means the default.
static int hook_local_rider(const char **bike, const char **number, const char *skins[4])
{
    *bike = s_bike_names[g_bike_choice.current];
    *number = g_number_field.text;
    skins[0] = skin_path(&g_gear_skins, &g_gear_choice);
    skins[1] = skin_path(&g_helmet_skins, &g_helmet_choice);
    skins[2] = skin_path(&g_bike_skins, &g_bike_graphics_choice);
    skins[3] = skin_path(&g_wheel_skins, &g_wheel_graphics_choice);
    return *bike != nullptr;
}

static int hook_record_demo(void)
{
    return g_record_demo_choice.current;
}

// The race reads these settings through function pointers, so each call sees the values of that
// moment and the hooks need installing only once.
void config_install_race_hooks(void)
{
    g_race_hooks.track_index = hook_track_index;
    g_race_hooks.local_rider = hook_local_rider;
    g_race_hooks.setting = config_setting_value;
    g_race_hooks.record_demo = hook_record_demo;
}
