// startup_present.h -- start-up of the drawing: HUD and title pictures, hooks, the view drawing
#pragma once

struct MainLoop;

// The cameras of view modes 3 and 4, filled by their owner; a null one falls back to the
// rider's eye. Each draws the world (render_world) from its camera.
struct PresentCameraHooks {
    void (*chase_camera)(void); // view mode 3
    void (*free_camera)(void);  // view mode 4: the free camera or the keyframe path
};
extern PresentCameraHooks g_present_camera_hooks;

// Loads "!@tach.png", "!@shifter.png", "!@pitboard.png" and "!@title.ppm" into the HUD's and
// the loading screen's texture ids (start-up step 25; the GL context is current, the texture
// generation is still 0 so they stay for the whole run). A missing picture leaves its id 0.
void startup_present_load_textures(void);

// Points the drawing's settings at the settings file's records, gives the drawing's loading
// screen a frame of its own on g_window (g_render_window_hooks), makes
// startup_present_draw_view the frame's view drawing and gives the editor view its statues.
void startup_present_install(void);

// The frame's view (steps 5 to 7 of a frame): the projection, the view of the loop's mode
// (rider's eye, chase or free camera, the title picture) with the HUD, then the overlays.
// The editor's view (mode 2) is the frame's own; here it gets only the overlays.
void startup_present_draw_view(MainLoop *loop);
