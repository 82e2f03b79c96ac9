// cameras.h -- the chase camera (view mode 3), the free camera (view mode 4) and its keyframe
// path
//
// Units: feet, seconds, radians (the keyframes' field of view in degrees). The free camera
// heading 0 looks along +z, pitch is positive up. Main thread only.
#pragma once

#include "platform/vokl.h"

struct MainLoop;
struct TerrainField;

// One key of the free camera's path: position, rotation as a unit quaternion stored x, y, z, w,
// field of view (degrees) and the tick it belongs to.
struct CameraKeyframe {
    float pos[3];
    float rot[4];
    float fov;
    int tick;
};

extern float g_freecam_pos[3];
extern float g_freecam_yaw, g_freecam_pitch;           // radians
extern float g_freecam_yaw_rate, g_freecam_pitch_rate; // radians a second
extern float g_freecam_speed;                          // ft/s, -100 .. 100
extern GrowArray g_keyframes;                          // CameraKeyframe, sorted by tick
extern int g_keycam_enabled;                           // the free camera follows the keyframes

// The chase camera's own state for viewing other riders, and its look-at point in the bike
// frame's coordinates.
struct ChaseCamera {
    float yaw;      // radians
    float distance; // ft
    float height;   // ft
    float center[3];
    float last_dir[3]; // the last usable horizontal direction from the bike to the camera
};
extern ChaseCamera g_chase_camera;

// Adds a keyframe at g_tick from the free camera, after any keys of the same tick.
void keycam_add_key(void);
// Removes the key nearest in time to g_tick among the two around it (the earlier on a tie);
// with fewer than two keys all are removed.
void keycam_delete_key(void);
// Empties the path.
void keycam_clear(void);

// The free camera's pose at g_tick on the keyframe path: position, row-major camera rotation
// (the renderer's convention) and field of view. 0 when there are no keys.
int keycam_pose(float pos[3], float rotation[9], float *fov);

// The chase camera of the viewed bike: position and rotation as drawn this frame (also for the
// tests). local: the bike is the local rider's (its own heading and the settings' distance and
// height). 0 without a viewed bike.
int chase_camera_pose(int local, float pos[3], float rotation[9]);

// One tick of camera control from the control channels (the loop's view mode 3 or 4 while
// another rider is viewed).
void chase_camera_control(const float *channels);
void free_camera_control(const float *channels, int paused);

// Gives the drawing its chase and free cameras, places the free camera after a race reset, and
// chains the camera controls after the loop's own controls. center: "--chase-center".
void cameras_install(MainLoop *loop, const float center[3]);

// An angle brought into -pi .. pi.
float camera_wrap_angle(float a);
