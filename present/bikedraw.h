// bikedraw.h -- one rider slot drawn: bike parts on their bodies, the skinned rider posed by
// inverse kinematics, the head turned toward travel, the plates and the reflection pass
//
// Nothing here changes the race: the lean-back correction of a rider reaching far for the
// grips is computed as a drawing-only frame and never set on the physics body (a rotation set
// through the physics library would not come back bit for bit and would change the race and
// its demos). Every pose is finite: degenerate reaches, cross products and look vectors fall
// back to the rider body's own axes.
#pragma once

#include "foundation/util.h"
#include "bike/rider_pose.h"
#include "present/present_local.h"

struct Bike;

enum {
    BIKEDRAW_MODE_OUTSIDE = 0,      // any rider seen from outside
    BIKEDRAW_MODE_HIDDEN_RIDER = 1, // the viewed rider, "Hide 1st Person Rider" Yes
    BIKEDRAW_MODE_FIRST_PERSON = 2, // the viewed rider, first-person body
};

// Draws the bike in the slot's draw mode (above) seen from camera (ft), in one rider's order.
void bikedraw_bike(Bike *bike, int mode, const float camera[3]);
// Draws count opaque riders (g_rider_alpha 1) with their draw modes: the same picture as
// bikedraw_bike for each in turn, with the parts of all of them grouped by texture and program
// inside each step, so that riders sharing a skin share its bindings. Leaves the state
// bikedraw_bike leaves.
void bikedraw_riders(Bike *const *bikes, const int *modes, int count, const float camera[3]);

// Pushes the model-view matrix and multiplies in the body's pose; position and row-major
// rotation come back as floats for the model call. The caller pops.
void bikedraw_push_body_transform(dBodyID body, float position[3], float rotation[9]);

// Texture units and programs for a material triple (see the world frame's shader slots).
void bikedraw_bind_material_textures(unsigned colour, unsigned normal, unsigned specular);
void bikedraw_bind_second_texture(unsigned normal);

// The rider body's frame as drawn: its physics pose with the lean-back correction applied
// when the grips are near the shoulders.
PFrame bikedraw_rider_frame(const Bike *bike);

// Poses in world coordinates for the drawn rider frame. Head: position and row-major rotation.
void bikedraw_head_pose(const Bike *bike, const PFrame &rider, float position[3],
                        float rotation[9]);
// The whole skeleton posed for the drawn rider frame (rider_pose_build with the bike's grips,
// feet and throttle).
void bikedraw_rider_pose(const Bike *bike, const PFrame &rider, RiderPose *pose);

// A racing-line point's marker (inside a GL_QUADS batch).
void bikedraw_line_marker(const float point[3], const float colour[3], float size);
