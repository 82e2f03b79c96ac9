// render.h -- the world frame: projection, cameras, the rider's eye, statues, loading screen
//
// render_world draws one 3-D frame of the race from a camera in a fixed order (statistics,
// start board and flaggers, texture animation, listener, projection, sky, fog, light, ground,
// opaque riders, statues, billboards, fading riders, racing lines, lens flares) and leaves the
// projection loaded for the 2-D layers drawn after it. Camera convention: a position (ft) and a
// row-major 3 x 3 rotation whose columns are the camera's right, up and back axes in world
// coordinates; the camera looks along minus its back axis. Main thread, GL context current.
#pragma once

#include "foundation/ui/ui.h"

#include <ode/ode.h>

struct TrackStatue;

// ---- settings read by the drawing ----
//
// The drawing reads its settings through these pointers. Each starts at a record owned here
// with the setting's range and default; start-up points them at the settings file's records,
// so the menus and "@config" reach the drawing.
struct RenderSettings {
    UiSlider *fov;                 // "Field Of View", 10..170 degrees, step 1, 110
    UiSlider *first_person_height; // "1st Person Height", 0..1, step 1/32, 0
    UiSlider *first_person_angle;  // "1st Person Angle", 0..40 degrees, step 1, 0
    UiChoice *hide_rider;          // "Hide 1st Person Rider", "No"/"Yes", "No"
    UiSlider *ghost_fade;          // "Ghost Fade Distance", 0..40 ft, step 1, 10
    UiSlider *model_detail;        // "Model Geometric Detail", 0..100, step 1, 50
    UiChoice *lens_flares;         // "Enable Lens Flares", "No"/"Yes", "Yes"
    UiChoice *lean_indicator;      // "Lean Indicator", "No"/"Yes", "Yes"
};
extern RenderSettings g_render_settings;

extern int g_flat_shading;      // clear to a flat colour in place of the sky box
extern int g_print_orientation; // the rider's eye prints its pose each frame ("t=%f ...")

// ---- shared drawing state ----

// Alpha of the rider and statue material colour: 1 except while a fading rider is drawn.
extern float g_rider_alpha;
// The title picture "!@title.ppm" of the loading screen, 0 until start-up loads it.
extern unsigned g_title_texture;

// Render statistics, reset at the start of every world frame (with g_drawn_vertices,
// g_drawn_triangles and g_shader_switches of the model and GL modules).
extern int g_stat_billboards;      // billboards drawn
extern int g_stat_texture_changes; // texture binds of the billboard and statue passes

// ---- projection and cameras ----

// Viewport over the whole window, the perspective of a horizontal field of view fov (degrees)
// defined for a 4:3 screen (wider screens keep its vertical extent), near and far from
// g_lighting (far kept above near); stores g_view_half_extent; model-view left identity.
void render_set_projection(float width, float height, float fov);

// Camera rotation from pitch and heading (radians); the camera looks along
// (sin h cos p, sin p, cos h cos p).
void render_camera_from_angles(float out[9], float pitch, float heading);

// The rotation of a unit quaternion, row-major.
void render_matrix_from_quaternion(float out[9], float w, float x, float y, float z);

// The rider's eye on a body: the eye point set by "1st Person Height", the body's rotation
// pitched down by "1st Person Angle", the listener velocity the body's; then render_world.
void render_world_first_person(dBodyID body, int viewed_slot);

// The eye position and camera rotation render_world_first_person uses (also for tests).
void render_first_person_camera(dBodyID body, float eye[3], float rotation[9]);

// One world frame from the camera (position ft, rotation as above), fov in degrees; viewed
// slot is the rider slot the camera belongs to (-1 none). Writes g_listener's position and
// orientation, the billboards of the start board and flaggers, the checkpoints' yellow words
// and camera-facing statue rotations.
void render_world(const float position[3], const float rotation[9], float fov, int viewed_slot);

// The per-frame bookkeeping of the start board, global flagger and yellow flags (steps 2 of
// the world frame), on its own for tests.
void render_update_flaggers(void);

// The fade of every rider slot (1 opaque, 0 hidden) as the first rider pass computes it.
void render_rider_fades(float fade[160]);

// ---- statues ----

// Draws every statue with a model and a texture: the lit pass, then the additive reflection
// pass. camera: ft.
void render_statues(const float camera[3]);
// The first, lit pass of statues and riders: lighting and light 0 on, the material's ambient
// and diffuse (1, 1, 1, g_rider_alpha), alpha blending, textures modulated by the lighting.
void render_lit_pass_state(void);
// One statue, lit meshes or (reflective != 0) reflective ones; may turn a camera-facing
// statue's stored rotation toward the camera.
void render_statue(TrackStatue *statue, const float camera[3], int reflective);

// ---- the loading screen ----

// The title picture on black with the message (logged "%s\n" when not empty) and the version
// line; the caller swaps buffers. The projection must be set.
void render_loading_screen(const char *message);

// Calls into the window for the loading screen's own frame, set at start-up: begin returns 0
// when there is no surface to draw on (g_screen_size is then left alone); end swaps.
struct RenderWindowHooks {
    int (*begin_frame)(void);
    void (*end_frame)(void);
};
extern RenderWindowHooks g_render_window_hooks;

// Fills g_track_hooks.loading_screen, g_track_hooks.fog_apply and g_race_hooks.loading_screen
// (the drawing tests' fixture calls it alone).
void render_install_hooks(void);

// Fills every hook the presentation answers: the drawing's (render_install_hooks) and the engine
// voices' (engsnd_install_race_hooks). Start-up calls it once in its wiring block.
void present_install(void);

// Applies g_fog_color and g_fog_density to GL fog (exponential); density 0 when off, which the
// lit shader programs read too.
void render_fog_apply(void);
