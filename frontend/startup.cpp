// startup.cpp -- start-up and shut-down in their fixed order
//
// The order matters: the settings file is read before the command line so that options win;
// the window exists before the audio driver and before any OpenGL call; the OpenGL
// capabilities decide whether shaders are used before any texture or program is made. Each
// step that makes something sets its mark in s_made, and shut-down releases only what is
// marked: a start-up that stops early (the window never ready, a failed swap) takes down
// exactly what it built.
#include "frontend/startup.h"
#include "frontend/tick_input.h"

#include <GL/gl.h>
#include <ode/ode.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/physics_world.h"
#include "bike/rider_slots.h"
#include "bike/wheel_effects.h"
#include "foundation/files/files.h"
#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "foundation/ui/ui.h"
#include "foundation/util.h"
#include "frontend/bindings.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "frontend/menu_pages.h"
#include "frontend/startup_audio.h"
#include "frontend/startup_present.h"
#include "frontend/tick_input.h"
#include "frontend/track_scan.h"
#include "frontend/wiring.h"
#include "platform/vokl.h"
#include "present/engsnd.h"
#include "race/demo.h"
#include "race/net_client.h"
#include "race/net_udp.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "race/race_tick.h"
#include "race/series.h"
#include "race/standings.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

enum {
    WINDOW_READY_TRIES = 161, // 1/16 s apart: about ten seconds
    FULLSCREEN_FLAG = 0x200,
};

VoklWindow *g_window;
int g_quit_requested;
VideoModeList g_video_modes;
int g_video_mode_index;

// What start-up made, so that shut-down releases that and nothing else.
static struct {
    int files;    // the data check passed: the log is open
    int settings; // "@config" was read: shut-down writes it back
    int lists;    // track list, series
    int window;   // g_window
    int audio;    // startup_audio_open ran
    int physics;  // g_ode_world and g_contact_group
    int race;     // the rider slots hold what the race reset made
} s_made;

static UiChoice
    s_video_choice_base; // the "Video Mode" choice before the mode list replaced its names

// ---- video modes ----

void video_modes_build(void)
{
    const VoklDisplayMode *modes = vokl_display_modes();
    int depth = modes && modes[0].width ? modes[0].bits : 0, listed = 0;
    // a mode smaller than the menus are laid out for is never offered
    auto offered = [&](int i) {
        return modes[i].bits == depth && modes[i].width >= WINDOW_MIN_WIDTH &&
               modes[i].height >= WINDOW_MIN_HEIGHT;
    };
    for (int i = 0; modes && modes[i].width; i++)
        if (offered(i)) listed++;
    int n = 2 + listed;
    // One block: the sizes, the name pointers, then the name texts ("%dx%d" fits in 24 bytes).
    size_t bytes = (size_t)n * sizeof(int[2]) + (size_t)n * sizeof(char *) + (size_t)n * 24;
    char *block = (char *)xmalloc(bytes);
    g_video_modes.sizes = (int(*)[2])block;
    g_video_modes.names = (const char **)(block + (size_t)n * sizeof(int[2]));
    char *text = block + (size_t)n * (sizeof(int[2]) + sizeof(char *));
    g_video_modes.count = n;
    g_video_modes.names[0] = "Default Fullscreen";
    g_video_modes.names[1] = "Windowed";
    g_video_modes.sizes[0][0] = g_video_modes.sizes[0][1] = 0;
    g_video_modes.sizes[1][0] = g_video_modes.sizes[1][1] = 0;
    int k = 2;
    for (int i = 0; modes && modes[i].width; i++) {
        if (!offered(i)) continue;
        snprintf(text, 24, "%dx%d", modes[i].width, modes[i].height);
        g_video_modes.names[k] = text;
        g_video_modes.sizes[k][0] = modes[i].width;
        g_video_modes.sizes[k][1] = modes[i].height;
        text += 24;
        k++;
    }
}

// Frees the mode list; the "Video Mode" choice goes back to its own names, so nothing points
// into the freed block (a later start-up in the same process builds the list again).
static void video_modes_free(void)
{
    if (g_video_mode_choice.names == g_video_modes.names && g_video_modes.names) {
        g_video_mode_choice.names = s_video_choice_base.names;
        g_video_mode_choice.count = s_video_choice_base.count;
        if (g_video_mode_choice.current >= g_video_mode_choice.count)
            g_video_mode_choice.current = 0;
    }
    free(g_video_modes.sizes);
    g_video_modes = VideoModeList{};
}

// ---- start-up steps ----

// Steps 19 and 21: the window, then up to ten seconds for it to give a surface. The window
// is left with its first frame begun (the caller's OpenGL set-up runs inside it).
static int open_window(int width, int height, int flags)
{
    g_window = vokl_gl_window_open("Velloran", width, height, flags, 0, 16, 0, 0);
    if (!g_window) return 0;
    s_made.window = 1;
    return 1;
}

static int wait_for_window(void)
{
    for (int i = 0; i < WINDOW_READY_TRIES && !vokl_quit_signalled(); i++) {
        if (vokl_gl_begin_frame(g_window)) return 1;
        vokl_sleep(0, 62500);
    }
    return 0;
}

// Steps 22-24: capabilities, shaders, the fixed OpenGL state.
static void set_up_gl(int use_shaders_setting, int terrain_method)
{
    gl_detect_caps();
    vokl_log("GL_VENDOR: %s\n", (const char *)glGetString(GL_VENDOR));
    vokl_log("GL_RENDERER: %s\n", (const char *)glGetString(GL_RENDERER));
    vokl_log("GL_VERSION: %s\n", (const char *)glGetString(GL_VERSION));
    vokl_log("GL_EXTENSIONS: %s\n", (const char *)glGetString(GL_EXTENSIONS));
    int available = g_gl_has_fragment_shader && g_gl_texture_units >= 4;
    g_use_shaders = use_shaders_setting && available ? gl_build_shaders() : 0;
    g_terrain_shaders = g_use_shaders && (terrain_method == 3 || terrain_method == 4);
    glClearColor(50.0f / 255, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// Step 31: empty slots, no standings; the first slot asks for a robot unless a demo plays.
static void clear_slots(int *lineup, int demo)
{
    for (int s = 0; s < RIDER_SLOTS; s++) {
        g_bikes[s] = nullptr;
        g_bike_kinds[s] = RIDER_REMOTE;
        lineup[s] = 0;
    }
    g_standing_count = 0;
    if (!demo) lineup[0] = 2;
}

static CmdlineOptions s_options; // what the command line asked for

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Step 13: the render values the detail settings stand for (options may override them).
static void derive_render_values(void)
{
    g_ground_detail = 0.125f / (float)g_ground_detail_slider.value;
    g_ground_texture_skip = (int)clampf(10 - (float)g_ground_texture_levels_slider.value, 0, 10);
    g_ground_texture_size = 32 << g_ground_texture_dim_choice.current;
    float model = (float)g_model_detail_slider.value;
    g_lod_scale = 0.02f * clampf(100 - model, 0, 100);
    if (g_lod_scale > 1) g_lod_scale = g_lod_scale * g_lod_scale * g_lod_scale;
    g_lod_bias = 50 - 50 * clampf((model - 10) * 0.05f, 0, 1);
    g_model_texture_skip = (int)clampf(10 - (float)g_model_texture_detail_slider.value, 0, 10);
    g_texture_compress = g_texture_compress_choice.current;
    g_roost_frequency = (int)g_roost_density_slider.value;
    g_reflections = g_reflections_choice.current;
}

// Step 16: every "demos/....vldemo" data name, in data-name order, shown by its base name.
const char **g_demo_files;
const char **g_demo_names;
int g_demo_count;

static void demo_scan(void)
{
    char **names = files_list_names();
    GrowArray files, shown;
    grow_array_init(&files, sizeof(const char *));
    grow_array_init(&shown, sizeof(const char *));
    for (int i = 0; names && names[i]; i++) {
        const char *n = names[i];
        size_t len = strlen(n);
        if (strncmp(n, "demos/", 6) != 0 || len < 7 || strcmp(n + len - 7, ".vldemo") != 0)
            continue;
        const char *base = strrchr(n, '/') + 1;
        const char *dot = strrchr(base, '.');
        std::string display(base, dot ? (size_t)(dot - base) : strlen(base));
        const char *file = string_intern((std::string("@") + n).c_str());
        const char *name = string_intern(display.c_str());
        grow_array_append(&files, &file);
        grow_array_append(&shown, &name);
        if (g_verbosity) vokl_log("%s -> %s\n", file, name);
    }
    // names belongs to the file layer: the series scan reads it next
    g_demo_files = (const char **)files.data;
    g_demo_names = (const char **)shown.data;
    g_demo_count = files.count;
}

static void demo_list_free(void)
{
    free(g_demo_files); // the names themselves are interned
    free(g_demo_names);
    g_demo_files = g_demo_names = nullptr;
    g_demo_count = 0;
}

// Step 18: the "Track" choice names the tracks and starts on the asked-for one.
static void choose_track(void)
{
    g_track_choice.names = g_track_long_names;
    g_track_choice.count = g_track_count;
    const char *want = g_track_folder ? g_track_folder : g_start_track;
    int i = track_scan_find(want);
    if (i >= 0)
        ui_choice_set(&g_track_choice, g_track_long_names[i]);
    else if (want && g_track_choice.current >= 0 && g_track_choice.current < g_track_count)
        config_say(nullptr, "No track \"%.60s\" is installed: %.60s is used", want,
                   g_track_long_names[g_track_choice.current]);
}

// Step 19: the window in the "Video Mode" asked for.
static int open_game_window(void)
{
    int index = g_video_mode_choice.current;
    if (index < 0 || index >= g_video_modes.count) index = 1;
    int depth = s_options.depth ? s_options.depth : 16;
    int ok = index == 1 ? open_window(g_xres, g_yres, depth)
                        : open_window(g_video_modes.sizes[index][0], g_video_modes.sizes[index][1],
                                      depth | FULLSCREEN_FLAG);
    g_video_mode_index = index;
    return ok;
}

// A start-up that ends early says why in the log and on standard error: the player may have
// started the game from a terminal and sees no window.
static void startup_failed(const char *why)
{
    vokl_log("%s\n", why);
    fprintf(stderr, "%s\n", why);
}

int (*g_startup_step_hook)(int step);

// 1 when the test seam asks start-up to stop after this step.
static int stop_after(int step)
{
    return g_startup_step_hook && !g_startup_step_hook(step);
}

// Out of memory ends the game: the sound stops and the window goes before the message shows.
static void fatal_cleanup(void)
{
    if (g_audio) vokl_audio_close(g_audio);
    g_audio = nullptr;
    if (g_window) vokl_gl_window_close(g_window);
    g_window = nullptr;
}

int startup_run(int argc, char **argv, MainLoop *loop)
{
    (void)argc;
    (void)argv;
    signal(SIGPIPE, SIG_IGN);   // a closed video pipe ends the recording, not the game
    vokl_quit_signal_install(); // SIGTERM now ends the game through the shut-down below
    g_fatal_cleanup = fatal_cleanup;

    if (!files_startup_check()) { // step 3
        vokl_message_box("Problem starting Velloran", "Can't find game data\n");
        return 0;
    }
    s_made.files = 1;
    if (stop_after(3)) return shutdown_run(loop);
    msg_ring_clear(); // step 4
    for (auto &entry : g_server_history)
        entry[0] = 0;
    if (stop_after(4)) return shutdown_run(loop);
    video_modes_build(); // step 5
    config_set_window_limits(vokl_display_modes());
    s_video_choice_base = g_video_mode_choice;
    g_video_mode_choice.names = g_video_modes.names;
    g_video_mode_choice.count = g_video_modes.count;
    if (stop_after(5)) return shutdown_run(loop);
    cpu_detect_mmx(); // step 6
    if (stop_after(6)) return shutdown_run(loop);
    files_build_index();   // the skin lists below read the data names
    config_set_defaults(); // steps 7-10: Stability, the Compatibility preset, skin lists
    if (stop_after(10)) return shutdown_run(loop);
    config_read(); // step 11
    s_made.settings = 1;
    if (stop_after(11)) return shutdown_run(loop);
    g_track_folder = nullptr; // step 12
    g_track_long_name = nullptr;
    if (stop_after(12)) return shutdown_run(loop);
    derive_render_values(); // step 13
    if (stop_after(13)) return shutdown_run(loop);
    cmdline_defaults(&s_options); // step 14
    int parsed = cmdline_parse(argc, argv, &s_options, stderr);
    if (parsed <= 0) {
        shutdown_run(loop);
        return parsed < 0 ? 1 : 0;
    }
    if (g_connect_host) g_track_folder = nullptr;
    if (stop_after(14)) return shutdown_run(loop);

    if (!track_scan()) { // step 15
        fprintf(stderr, "No tracks found\n");
        shutdown_run(loop);
        return 1;
    }
    s_made.lists = 1;
    if (stop_after(15)) return shutdown_run(loop);
    demo_scan(); // step 16
    if (stop_after(16)) return shutdown_run(loop);
    series_load_all(); // step 17
    if (stop_after(17)) return shutdown_run(loop);
    choose_track(); // step 18
    if (stop_after(18)) return shutdown_run(loop);

    if (!open_game_window()) return 1; // step 19: the process ends with status 1

    mainloop_init(loop, nullptr);
    loop->warp = s_options.warp;
    loop->lock_fps = s_options.lock_fps;
    loop->show_hud = !s_options.hidden_hud;
    if (stop_after(19)) return shutdown_run(loop);
    startup_audio_open(g_window, s_options.record_audio, s_options.nosound); // step 20
    s_made.audio = 1;
    if (stop_after(20)) return shutdown_run(loop);

    if (!wait_for_window()) { // step 21
        if (!vokl_quit_signalled()) startup_failed("The game window never became ready to draw");
        return shutdown_run(loop);
    }
    if (!g_ground_mipmaps_choice.current) g_ground_mipmaps = 0;
    g_terrain_render_method = g_render_texture_choice.current;
    set_up_gl(g_use_shader_choice.current, g_terrain_render_method); // steps 22-24
    if (g_flat_shading) glShadeModel(GL_FLAT);
    fonts_load(); // step 25: fonts, HUD pictures, the title
    startup_present_load_textures();
    if (!vokl_gl_end_frame(g_window)) { // step 26
        startup_failed("The game window's first frame could not be shown");
        return shutdown_run(loop);
    }
    if (stop_after(26)) return shutdown_run(loop);

    frame_open_cursor_axes(g_window); // step 27
    bindings_bind_all(g_window);
    if (stop_after(27)) return shutdown_run(loop);
    if (stop_after(28)) return shutdown_run(loop);
    physics_world_create(); // step 29
    s_made.physics = 1;
    // Every hook at once, now that the window, the bindings and the world are there and before
    // the first race; "--debug" lists what stayed null.
    wiring_install(loop, &s_options);
    if (g_verbosity) wiring_log_unset(loop);
    if (stop_after(29)) return shutdown_run(loop);

    int demo = 0; // step 30
    if (g_demo_play_path && demo_play_start()) {
        demo = 1;
        g_track_folder = g_demo_track_name;
        demo_play_close(); // the race reset opens it again
    } else if (g_demo_play_path) {
        demo_report_unplayable(g_demo_play_path);
    }
    if (stop_after(30)) return shutdown_run(loop);
    clear_slots(g_lineup, demo); // step 31
    s_made.race = 1;
    if (stop_after(31)) return shutdown_run(loop);
    if (g_track_folder) { // step 32: a race to watch, or the demo's playback
        g_track_folder = nullptr;
        race_reset(g_lineup, demo, 0, 0, 1000, g_skill_choice.current);
    }
    if (stop_after(32)) return shutdown_run(loop);
    g_demo_play_path = nullptr; // step 33
    g_screen_size[0] = g_xres;
    g_screen_size[1] = g_yres;
    g_menu_page = g_connect_host ? -1 : 0;
    if (stop_after(33)) return shutdown_run(loop);
    loop->prev_real = loop->clock.now(loop->clock.user); // step 34
    return -1;
}

// ---- shut-down ----

int shutdown_run(MainLoop *loop)
{
    (void)loop;
    net_leave_server(); // steps 1 and 2: the server is told, the client is offline again
    if (s_made.race) {  // steps 3 and 4
        series_record_result();
        if (g_lines_skill >= 0 && g_lines_skill < LINES_SKILLS)
            lines_file_write(g_lines_file_names[g_lines_skill]);
        vokl_log("Deallocating bikes\n");
        for (int s = 0; s < RIDER_SLOTS; s++) {
            if (s < ENGSND_SLOTS) engsnd_free(&g_engine_voices[s]);
            if (g_bikes[s]) bike_destroy(g_bikes[s]);
            g_bikes[s] = nullptr;
        }
        g_standing_count = 0;
        vokl_log("Finished deallocating bikes\n");
        demo_play_close(); // step 5
        demo_record_stop();
        s_made.race = 0;
    }
    track_free();
    if (s_made.physics) {
        physics_world_destroy();
        s_made.physics = 0;
    }
    if (s_made.audio) { // steps 8 and 9
        startup_audio_close();
        s_made.audio = 0;
    }
    frame_close_cursor_axes(); // step 7
    bindings_close_all();
    if (s_made.window) {
        vokl_gl_window_close(g_window);
        g_window = nullptr;
        s_made.window = 0;
    }
    if (s_made.lists) {
        series_free_all();
        demo_list_free();
        track_scan_free();
        s_made.lists = 0;
    }
    // Step 10: a file that was never read is not overwritten with settings never set up.
    if (s_made.settings) {
        config_write(); // "video_mode" is written by its name in the mode list: free it after
        s_made.settings = 0;
    }
    int pause = s_made.files;
    if (s_made.files) { // step 11
        vokl_log(nullptr);
        s_made.files = 0;
    }
    video_modes_free();
    net_udp_cleanup();
    g_fatal_cleanup = nullptr;
    // A last second for the sound device and the window system to let go before the process
    // ends; a start-up that never found its data has nothing to wait for.
    if (pause) vokl_sleep(1, 0);
    return 0;
}
