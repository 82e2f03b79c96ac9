// startup_present.cpp -- the drawing's start-up: pictures, loading-screen hooks, the frame hook
#include "frontend/startup_present.h"

#include "bike/bike.h"
#include "bike/rider_slots.h"
#include "foundation/gl/gl.h"
#include "foundation/texture/texture.h"
#include "frontend/config.h"
#include "frontend/mainloop.h"
#include "present/hud.h"
#include "present/render.h"
#include "race/race.h"

PresentFrameHooks g_present_frame_hooks;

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
    return g_view_slot >= 0 && g_view_slot < RIDER_SLOTS ? g_bikes[g_view_slot] : nullptr;
}

static void rider_eye(void)
{
    Bike *bike = viewed_bike();
    if (bike) render_world_first_person(bike_get_rider_body(bike), g_view_slot);
}

void startup_present_draw_frame(MainLoop *loop)
{
    const PresentFrameHooks *h = &g_present_frame_hooks;
    render_set_projection((float)g_screen_size[0], (float)g_screen_size[1],
                          (float)g_render_settings.fov->value);
    switch (loop->view_mode) {
    case VIEW_RIDER:
        rider_eye();
        if (loop->show_hud) hud_draw(g_view_slot);
        break;
    case VIEW_EDITOR:
        if (h->editor_render) h->editor_render();
        break;
    case VIEW_CHASE:
        if (h->chase_camera)
            h->chase_camera();
        else
            rider_eye();
        if (loop->show_hud) hud_draw(g_view_slot);
        break;
    case VIEW_FREE:
        if (h->free_camera)
            h->free_camera();
        else
            rider_eye();
        break;
    default:
        render_loading_screen("");
        break;
    }
    if (loop->show_hud) hud_overlay_draw(g_view_slot);
    if (h->after_overlays) h->after_overlays(loop);
}

void startup_present_install(MainLoop *loop, int (*begin_frame)(void), void (*end_frame)(void),
                             void (**editor_statues_draw)(void))
{
    RenderSettings *r = &g_render_settings; // the drawing reads the settings file's records
    r->fov = &g_fov_slider;
    r->first_person_height = &g_first_person_height_slider;
    r->first_person_angle = &g_first_person_angle_slider;
    r->hide_rider = &g_hide_rider_choice;
    r->ghost_fade = &g_ghost_fade_slider;
    r->model_detail = &g_model_detail_slider;
    r->lens_flares = &g_lens_flare_choice;
    r->lean_indicator = &g_lean_indicator_choice;
    g_render_window_hooks.begin_frame = begin_frame;
    g_render_window_hooks.end_frame = end_frame;
    render_install_hooks();
    if (loop) loop->hooks.draw_frame = startup_present_draw_frame;
    if (editor_statues_draw) *editor_statues_draw = editor_statues;
}
