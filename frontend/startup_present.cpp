// startup_present.cpp -- the drawing's start-up: pictures, loading-screen hooks, the view drawing
#include "frontend/startup_present.h"

#include "bike/bike.h"
#include "bike/rider_slots.h"
#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "frontend/config.h"
#include "frontend/frame.h"
#include "frontend/mainloop.h"
#include "frontend/startup.h"
#include "platform/vokl.h"
#include "present/hud.h"
#include "present/render.h"
#include "race/race.h"

// Connects the drawing to the front end: it loads the HUD and title pictures, points the render
// settings at the configuration records and fills the hooks through which frames are drawn. Each
// frame then comes through the view drawing, which sets the projection, draws the world from the
// eye that the loop's view mode selects and lays the HUD and overlays over it. The loading screen
// gets separate begin and end hooks, and both paths share the screen size.
PresentCameraHooks g_present_camera_hooks;

void startup_present_load_textures(void)
{
    g_hud_tach_texture = texture_load("!@tach.png");
    g_hud_shifter_texture = texture_load("!@shifter.png");
    g_hud_pitboard_texture = texture_load("!@pitboard.png");
    g_title_texture = texture_load("!@title.ppm");
}

// The editor's statue pass: the statues seen from the editor's camera (the listener).
static void editor_statues(void)
{
    render_statues(g_listener.position);
}

static Bike *viewed_bike(void)
{
    // The range test comes before the array access, so a view slot outside the table gives null,
    // just as an empty slot does.
    return g_view_slot >= 0 && g_view_slot < RIDER_SLOTS ? g_bikes[g_view_slot] : nullptr;
}

static void rider_eye(void)
{
    Bike *bike = viewed_bike();
    // With no bike in the viewed slot no world is drawn, and the caller still goes on to the HUD.
    if (bike) render_world_first_person(bike_get_rider_body(bike), g_view_slot);
}

static void camera_or_rider_eye(void (*camera)(void))
{
    if (camera)
        camera();
    else
        rider_eye();
}

void startup_present_draw_view(MainLoop *loop)
{
    // Set ahead of the switch, so every mode gets it, the editor included.
    render_set_projection((float)g_screen_size[0], (float)g_screen_size[1],
                          (float)g_render_settings.fov->value);
    switch (loop->view_mode) {
    case VIEW_RIDER:
        rider_eye();
        if (loop->show_hud) hud_draw(g_view_slot);
        break;
    case VIEW_EDITOR:
        break; // drawn by the frame itself
    case VIEW_CHASE:
        camera_or_rider_eye(g_present_camera_hooks.chase_camera);
        if (loop->show_hud) hud_draw(g_view_slot);
        break;
    case VIEW_FREE:
        camera_or_rider_eye(g_present_camera_hooks.free_camera);
        break;
    default:
        render_loading_screen("");
        break;
    }
    // Outside the switch, so the overlays also come over the title, free and editor views, while
    // hud_draw belongs to the rider and chase views.
    if (loop->show_hud) hud_overlay_draw(g_view_slot);
}

// The loading screen's own frame on the game window.
static int loading_begin(void)
{
    // Without a window or a surface the answer is 0 and the stored screen size stays as it was.
    if (!g_window) return 0;
    VoklSurface *surface = vokl_gl_begin_frame(g_window);
    if (!surface) return 0;
    // The size is taken anew from each frame's surface, so a resized window is followed.
    g_screen_size[0] = surface->width;
    g_screen_size[1] = surface->height;
    return 1;
}

static void loading_end(void)
{
    vokl_gl_end_frame(g_window);
}

void startup_present_install(void)
{
    // Pointers to the records are stored, not their values, so a setting changed later is seen at
    // the next read without installing again.
    RenderSettings *r = &g_render_settings; // the drawing reads the settings file's records
    r->fov = &g_fov_slider;
    r->first_person_height = &g_first_person_height_slider;
    r->first_person_angle = &g_first_person_angle_slider;
    r->hide_rider = &g_hide_rider_choice;
    r->ghost_fade = &g_ghost_fade_slider;
    r->model_detail = &g_model_detail_slider;
    r->lens_flares = &g_lens_flare_choice;
    r->lean_indicator = &g_lean_indicator_choice;
    g_render_window_hooks.begin_frame = loading_begin;
    g_render_window_hooks.end_frame = loading_end;
    g_frontend_page_hooks.draw_view = startup_present_draw_view;
    g_frontend_editor.statues_draw = editor_statues;
}
