// wiring.cpp -- every forward call of the game, filled in one block at start-up
//
// The order of building puts the game's logic before the window, drawing, sound and menus, so
// the earlier subsystems reach the later ones through hook records. wiring_install is the one
// place that fills them: the answering subsystems in their order, then the front end's own
// parts in the order their wrappers need (the cameras and the capture wrap what the frame and
// the view drawing installed before them), the editor last.
#include "frontend/wiring.h"

#include "bike/bike.h"
#include "bike/bike_dynamics.h"
#include "bike/lap_progress.h"
#include "bike/physics_world.h"
#include "bike/wheel_effects.h"
#include "frontend/cameras.h"
#include "frontend/capture.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/demo_seek.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "frontend/menu.h"
#include "frontend/menu_pages.h"
#include "frontend/startup.h"
#include "frontend/startup_audio.h"
#include "frontend/startup_gl.h"
#include "frontend/startup_net.h"
#include "frontend/startup_present.h"
#include "frontend/startup_textures.h"
#include "frontend/tick_input.h"
#include "platform/vokl.h"
#include "present/render.h"
#include "race/net_client.h"
#include "race/race.h"
#include "race/race_reset.h"
#include "robot/autopilot.h"
#include "world/terrain/terrain.h"
#include "world/track/track.h"

// Why an entry may stay null in the game.
static const char EDITOR_ONLY[] = "only with --editor";
static const char RECORD_AUDIO_ONLY[] = "only with --record-audio";
static const char AT_TRACK_LOAD[] = "filled by each track load, before its terrain loads";
static const char TESTS_ONLY[] = "a stand-in for the protocol's tests: null runs the race reset";
static const char OTHER_LOOP[] = "read only by tick_input_install's event handling, which the "
                                 "game does not use (its frame asks g_frontend_page_hooks)";

// The Rewind and Skip bindings move a played demo by a second.
static void seek_by_binding(int direction)
{
    demo_seek((float)direction);
}

// The front end's own parts. The frame comes first: the controls of the cameras and the
// capture's view and swap wrap what is in place when they install.
static void frontend_install(MainLoop *loop, const CmdlineOptions *options)
{
    frame_install_hooks(loop); // the loop's frame, events and ticks
    // the engine voices each frame; a tick's mix to the file only with "--record-audio"
    startup_audio_install(loop, options->record_audio != nullptr);
    // The texture cache for the terrain, track, bikes and race reset; the terrain's three cache
    // entries get the same calls terrain_install gave them (it fills them for its own tests).
    startup_texture_hooks();
    startup_gl_model_hooks();  // the model cache and the shaders in use for the bikes and track
    startup_present_install(); // the loading screen's frame, the view, the editor's statues
    tick_input_connect_frame(loop); // the bound keys to the channels, commands and controls
    cameras_install(loop, options->chase_center); // the chase and free cameras
    capture_install(loop, options);               // screenshots, video, "Paused", warp
    g_menu_hooks.demo_seek = seek_by_binding;
    g_menu_hooks.screenshot_save = screenshot_save;
    config_install_race_hooks(); // the settings the race reset reads
    startup_net_install();       // the race-server client's questions
    menu_install();              // the page table and the frame's page hooks
}

void wiring_install(MainLoop *loop, const CmdlineOptions *options)
{
    terrain_install(); // the terrain's drawing half: ground textures, shading uploads
    robot_install();   // the track's line slots, the bike step's target, the physics tick's robots
    race_install();    // the track's shapes, statue grid and orientation; standings; thrown dirt
    present_install(); // loading screens and fog for the track and race reset; engine voices
    frontend_install(loop, options);
    // Without the editor the track loader must not start an editor on every track, and the
    // editor view cannot be reached: its hooks stay null.
    if (g_editor_enabled && g_frontend_editor.install) g_frontend_editor.install(g_window);
}

template <typename Fn> static WiringEntry hook(const char *name, Fn entry, const char *why)
{
    return {name, entry != nullptr, why};
}
#define HOOK(record, entry, why) hook(#record "." #entry, (record).entry, why)

int wiring_entries(const MainLoop *loop, WiringEntry *out, int max)
{
    const WiringEntry all[] = {
        HOOK(g_terrain_hooks, light, AT_TRACK_LOAD),
        HOOK(g_terrain_hooks, texture_load, nullptr),
        HOOK(g_terrain_hooks, image_load, nullptr),
        HOOK(g_terrain_hooks, texture_memory, nullptr),
        HOOK(g_terrain_hooks, choose_mode, nullptr),
        HOOK(g_terrain_hooks, create_textures, nullptr),
        HOOK(g_terrain_hooks, upload_shading, nullptr),
        HOOK(g_terrain_hooks, release_textures, nullptr),
        HOOK(g_track_hooks, texture_load, nullptr),
        HOOK(g_track_hooks, texture_memory, nullptr),
        HOOK(g_track_hooks, shaders_in_use, nullptr),
        HOOK(g_track_hooks, model_load, nullptr),
        HOOK(g_track_hooks, shape_instance_new, nullptr),
        HOOK(g_track_hooks, orient_on_terrain, nullptr),
        HOOK(g_track_hooks, statue_grid_rebuild, nullptr),
        HOOK(g_track_hooks, loading_screen, nullptr),
        HOOK(g_track_hooks, editor_track_init, EDITOR_ONLY),
        HOOK(g_track_hooks, editor_track_shutdown, EDITOR_ONLY),
        HOOK(g_track_hooks, line_slots_alloc, nullptr),
        HOOK(g_track_hooks, line_slots_free, nullptr),
        HOOK(g_track_hooks, fog_apply, nullptr),
        HOOK(g_bike_asset_hooks, model_get, nullptr),
        HOOK(g_bike_asset_hooks, texture_load, nullptr),
        HOOK(g_bike_asset_hooks, texture_info, nullptr),
        HOOK(g_bike_asset_hooks, texture_from_text, nullptr),
        HOOK(g_bike_asset_hooks, texture_release, nullptr),
        HOOK(g_bike_asset_hooks, shaders_in_use, nullptr),
        HOOK(g_bike_step_hooks, target_point, nullptr),
        HOOK(g_physics_world_hooks, robot_step, nullptr),
        HOOK(g_physics_world_hooks, learn_step, nullptr),
        HOOK(g_bike_hooks, texture_name, nullptr),
        HOOK(g_wheelfx_hooks, roost_particle_add, nullptr),
        HOOK(g_lap_hooks, leader, nullptr),
        HOOK(g_lap_hooks, standing, nullptr),
        HOOK(g_lap_hooks, update_standings, nullptr),
        HOOK(g_race_hooks, loading_screen, nullptr),
        HOOK(g_race_hooks, engine_voice_load, nullptr),
        HOOK(g_race_hooks, engine_voice_free, nullptr),
        HOOK(g_race_hooks, engine_voice_demo_frame, nullptr),
        HOOK(g_race_hooks, cache_new_generation, nullptr),
        HOOK(g_race_hooks, texture_memory, nullptr),
        HOOK(g_race_hooks, texture_purge_old, nullptr),
        HOOK(g_race_hooks, model_evict_unused, nullptr),
        HOOK(g_race_hooks, free_camera_place, nullptr),
        HOOK(g_race_hooks, track_index, nullptr),
        HOOK(g_race_hooks, local_rider, nullptr),
        HOOK(g_race_hooks, setting, nullptr),
        HOOK(g_race_hooks, record_demo, nullptr),
        HOOK(g_net_client_hooks, race_reset, TESTS_ONLY),
        HOOK(g_net_client_hooks, rider_name, nullptr),
        HOOK(g_net_client_hooks, menu_page, nullptr),
        HOOK(g_net_client_hooks, arcade_physics, nullptr),
        HOOK(g_render_window_hooks, begin_frame, nullptr),
        HOOK(g_render_window_hooks, end_frame, nullptr),
        HOOK(g_present_camera_hooks, chase_camera, nullptr),
        HOOK(g_present_camera_hooks, free_camera, nullptr),
        HOOK(loop->hooks, quit_requested, nullptr),
        HOOK(loop->hooks, view_is_local, nullptr),
        HOOK(loop->hooks, menu_page_open, nullptr),
        HOOK(loop->hooks, connect_requested, nullptr),
        HOOK(loop->hooks, server_ticks, nullptr),
        HOOK(loop->hooks, fix_view_mode, nullptr),
        HOOK(loop->hooks, begin_frame, nullptr),
        HOOK(loop->hooks, draw_frame, nullptr),
        HOOK(loop->hooks, end_frame, nullptr),
        HOOK(loop->hooks, update_sound, nullptr),
        HOOK(loop->hooks, read_mouse, nullptr),
        HOOK(loop->hooks, read_events, nullptr),
        HOOK(loop->hooks, read_axes, nullptr),
        HOOK(loop->hooks, update_editor, nullptr),
        HOOK(loop->hooks, apply_controls, nullptr),
        HOOK(loop->hooks, network_tick, nullptr),
        HOOK(loop->hooks, race_may_tick, nullptr),
        HOOK(loop->hooks, race_tick, nullptr),
        HOOK(loop->hooks, record_audio, RECORD_AUDIO_ONLY),
        HOOK(loop->hooks, warp_restart, nullptr),
        HOOK(loop->hooks, terrain_step, nullptr),
        HOOK(g_frontend_page_hooks, clear_channels, nullptr),
        HOOK(g_frontend_page_hooks, binding_event, nullptr),
        HOOK(g_frontend_page_hooks, capture_event, nullptr),
        HOOK(g_frontend_page_hooks, handle_key, nullptr),
        HOOK(g_frontend_page_hooks, draw_page, nullptr),
        HOOK(g_frontend_page_hooks, hover_mouse, nullptr),
        HOOK(g_frontend_page_hooks, draw_view, nullptr),
        HOOK(g_frontend_page_hooks, special_key, nullptr),
        HOOK(g_menu_hooks, handle_key, OTHER_LOOP),
        HOOK(g_menu_hooks, editor_handle_key, OTHER_LOOP),
        HOOK(g_menu_hooks, demo_seek, nullptr),
        HOOK(g_menu_hooks, screenshot_save, nullptr),
        HOOK(g_frontend_editor, install, nullptr),
        HOOK(g_frontend_editor, handle_key, EDITOR_ONLY),
        HOOK(g_frontend_editor, update, EDITOR_ONLY),
        HOOK(g_frontend_editor, render, EDITOR_ONLY),
        HOOK(g_frontend_editor, statues_draw, nullptr),
    };
    int n = 0;
    for (const WiringEntry &e : all)
        if (n < max) out[n++] = e;
    return n;
}

int wiring_log_unset(const MainLoop *loop)
{
    WiringEntry entries[WIRING_ENTRIES_MAX];
    int n = wiring_entries(loop, entries, WIRING_ENTRIES_MAX), needed = 0;
    for (int i = 0; i < n; i++) {
        if (entries[i].set) continue;
        if (entries[i].may_be_null) {
            vokl_log("Hook %s not set: %s\n", entries[i].name, entries[i].may_be_null);
        } else {
            vokl_log("Hook %s not set\n", entries[i].name);
            needed++;
        }
    }
    return needed;
}
