// present_world.h -- a race on the generated hollowmere drawn as start-up sets the drawing up
//
// Header-only. Joins the race harness (the whole-race start-up of tests/race) with the drawing's
// own start-up: GL capabilities and shaders, the terrain's GL hooks, the texture and model
// hooks, the world frame's hooks, fonts, HUD pictures. The one test window is resized to the
// picture size asked for; g_screen_size follows it.
#pragma once

#include "tests/common/gl_test_context.h"
#include "tests/race/race_harness.h"

#include "foundation/font/font.h"
#include "foundation/gl/gl.h"
#include "foundation/model/model.h"
#include "foundation/texture/texture.h"
#include "foundation/ui/ui.h"
#include "frontend/startup_gl.h"
#include "frontend/startup_present.h"
#include "frontend/startup_textures.h"
#include "present/bikedraw.h"
#include "present/hud.h"
#include "present/render.h"

#include <SDL2/SDL.h>
#include <math.h>

#include <string>
#include <vector>

namespace presenttest
{

// The window at w x h pixels (the drawable may lag a resize by an event round trip).
inline void window_size(vltest::GlContext *gl, int w, int h)
{
    SDL_SetWindowSize(gl->window, w, h);
    SDL_PumpEvents();
    SDL_GL_SwapWindow(gl->window); // the driver takes the new drawable size at a swap
    SDL_GL_MakeCurrent(gl->window, gl->context);
    gl->width = w, gl->height = h;
    g_screen_size[0] = w, g_screen_size[1] = h;
    glViewport(0, 0, w, h);
}

// GL capabilities once per process; shaders built once, switched per test by g_use_shaders.
inline int shaders_available(void)
{
    static int built = (gl_detect_caps(), gl_build_shaders());
    return built;
}

// A row-major look-at camera rotation (columns right, up, back) from eye to target.
inline void look_at(const float eye[3], const float target[3], float rot[9])
{
    PVec f = pnorm(pv(target) - pv(eye), pv(0, 0, -1));
    PVec r = pnorm(pcross(f, pv(0, 1, 0)), pv(1, 0, 0));
    PVec u = pcross(r, f), b = f * -1;
    PVec cols[3] = {r, u, b};
    for (int c = 0; c < 3; c++) {
        rot[c] = (float)cols[c].x;
        rot[3 + c] = (float)cols[c].y;
        rot[6 + c] = (float)cols[c].z;
    }
}

// A chase view of a bike: the look-at point on the frame, the camera behind and above it.
inline void chase_camera(const Bike *bike, float distance, float height, float eye[3], float rot[9])
{
    PFrame f = pframe_of_body(bike_get_frame_body(bike));
    PVec p = pframe_point(f, pv(0, 2.52, 0.52));
    PVec back = pnorm(pv(f.axis[2].x, 0, f.axis[2].z), pv(0, 0, 1));
    PVec e = p + back * distance;
    double ground = terrain_height_at(g_terrain, (float)e.x, (float)e.z) + 5;
    e.y = fmax(p.y + height, ground);
    pstore(e, eye);
    float target[3];
    pstore(p, target);
    look_at(eye, target, rot);
}

// The test's own rider for every bike: throttle, and steering toward the next gate through the
// setters a player's input uses. A robot's controller, where it rides, sets its controls again
// in the tick, so robots keep to their lines.
inline void ride_to_gates(void)
{
    for (int s = 0; s < RIDER_SLOTS; s++) {
        Bike *b = g_bikes[s];
        if (!b) continue;
        float target[3];
        if (!autopilot_target_point(b, target, 0)) continue;
        PFrame f = pframe_of_body(bike_get_frame_body(b));
        PVec d = pv(target) - f.pos;
        double ahead = -pdot(d, f.axis[2]), right = pdot(d, f.axis[0]);
        double err = atan2(right, ahead);
        bike_set_auto_dab(b, 1);
        bike_set_auto_shift(b, 1);
        bike_set_arcade(b, 1);
        if (g_tick <= g_race_start_tick + 64) { // a bike leaning on its gate holds it up
            bike_set_throttle(b, 0);
            bike_set_front_brake(b, 1);
            continue;
        }
        bike_set_steer(b, (float)(err * 1.2));
        bike_set_throttle(b, bike_speed_mph(b) > 32 || fabs(err) > 0.6 ? 0.2f : 0.9f);
        bike_set_clutch(b, 1); // 1 = engaged
        bike_set_front_brake(b, 0);
        bike_set_rear_brake(b, 0);
        bike_set_dab(b, 0);
    }
}

struct DrawnRace {
    racetest::RaceHarness h;
    vltest::GlContext *gl = nullptr;
    int width = 0, height = 0;

    // Start-up with the drawing at w x h; method: "Terrain Rendering Method" (0..4).
    int start_up(int w, int h_px, int method, int shaders)
    {
        gl = vltest::gl_test_context();
        if (!gl) return 0;
        width = w, height = h_px;
        window_size(gl, w, h_px);
        int have = shaders_available();
        g_use_shaders = shaders && have;
        g_terrain_shaders = g_use_shaders && method >= 3;
        g_terrain_render_method = method;
        if (!h.start_up()) return 0;
        terrain_install();
        startup_texture_hooks();
        startup_gl_model_hooks();
        render_install_hooks();
        startup_present_install();
        g_texture_generation = 0; // start-up's pictures are permanent
        fonts_load();
        startup_present_load_textures();
        return 1;
    }
    void race(uint32_t seed, const std::vector<int> &lineup, int laps)
    {
        h.reset(seed, lineup, 0, 0, laps);
        startup_gl_model_ambients();
    }
    // One frame as the main loop draws it (ground budget, world, HUD, overlays).
    void frame(const float eye[3], const float rot[9], int viewed, int hud_slot)
    {
        if (g_terrain) terrain_update_step(g_terrain);
        render_set_projection((float)width, (float)height, (float)g_render_settings.fov->value);
        render_world(eye, rot, (float)g_render_settings.fov->value, viewed);
        if (hud_slot >= 0) {
            hud_draw(hud_slot);
            hud_overlay_draw(hud_slot);
        }
    }
    void first_person_frame(int slot, int hud)
    {
        if (g_terrain) terrain_update_step(g_terrain);
        render_set_projection((float)width, (float)height, (float)g_render_settings.fov->value);
        render_world_first_person(bike_get_rider_body(g_bikes[slot]), slot);
        if (hud) {
            hud_draw(slot);
            hud_overlay_draw(slot);
        }
    }
    // Ticks with the test's riders at the controls.
    void ride(int ticks)
    {
        for (int k = 0; k < ticks; k++) {
            ride_to_gates();
            h.ticks(1);
        }
    }
    std::vector<unsigned char> pixels() { return vltest::gl_read_pixels(width, height); }
    void save(const std::string &name)
    {
        vltest::gl_write_ppm(std::string(VL_BINARY_DIR "/") + name + ".ppm", pixels(), width,
                             height);
    }
    void shut_down()
    {
        if (!gl) return;
        h.shut_down();
        texture_cache_shutdown();
        // the pictures start-up loaded are gone with the cache: a later HUD must not bind
        // their names (deleted, they draw as plain white squares over the dials)
        g_hud_tach_texture = g_hud_shifter_texture = g_hud_pitboard_texture = 0;
        g_title_texture = 0;
        fonts_free();
        g_use_shaders = 0;
        g_terrain_shaders = 0;
        g_terrain_render_method = 0;
        g_track_hooks = TrackHooks{};
        g_terrain_hooks = TerrainHooks{};
        window_size(gl, 256, 256);
        gl = nullptr;
    }
    ~DrawnRace() { shut_down(); }
};

} // namespace presenttest
