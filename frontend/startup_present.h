// startup_present.h -- start-up of the drawing: HUD and title pictures, hooks, the frame hook
#pragma once

struct MainLoop;

// What the frame drawing reaches outside the drawing code, filled by their owners; each may
// be null (a null camera view falls back to the rider's eye, a null editor draws nothing).
struct PresentFrameHooks {
    void (*editor_render)(void); // view mode 2
    void (*chase_camera)(void);  // view mode 3: draws the world from the chase camera
    void (*free_camera)(void);   // view mode 4: the free camera or the keyframe path
    // After the HUD overlays: the video frame, "Paused", the warm-up line and the menu page.
    void (*after_overlays)(MainLoop *loop);
};
extern PresentFrameHooks g_present_frame_hooks;

// Loads "!@tach.png", "!@shifter.png", "!@pitboard.png" and "!@title.ppm" into the HUD's and
// the loading screen's texture ids (start-up step 25; the GL context is current, the texture
// generation is still 0 so they stay for the whole run). A missing picture leaves its id 0.
void startup_present_load_textures(void);

// Points the drawing's settings at the settings file's records and sets the loop's draw_frame
// hook, the loading screens of track loading and the race reset
// (begin_frame: 0 when there is nothing to draw on; end_frame swaps), and the fog hook. When
// editor_statues_draw is given, the editor's statue drawing slot is pointed at the statues.
void startup_present_install(MainLoop *loop, int (*begin_frame)(void), void (*end_frame)(void),
                             void (**editor_statues_draw)(void));

// The loop's draw_frame hook: projection, the view of the loop's mode, HUD and overlays.
void startup_present_draw_frame(MainLoop *loop);
