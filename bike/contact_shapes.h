// contact_shapes.h -- shape contacts: sphere pairs, shapes against shapes, wheels and the ground
//
// A placed shape is a CollisionShape copy whose spheres hold world centres: rotation (nine
// floats, row by row) times the cached body-frame centre plus position. Modes: 0 creates
// contact joints in g_contact_group, -1 only tests for overlap, any other value applies a
// clamped spring-damper force pair instead of a joint.
#pragma once

#include "bike/bike.h"

struct CollisionShape;
struct ShapeSphere;
struct TerrainField;

enum { CONTACT_MODE_JOINT = 0, CONTACT_MODE_TEST = -1, CONTACT_MODE_FORCE = 1 };

// Writes the world centres of shape's spheres (shape must be a copy).
void shape_place(CollisionShape *shape, const float position[3], const float rotation[9]);

// 1 when the spheres overlap; with a body given, resolves the contact in the mode and fills
// record (may be null).
int contact_sphere_pair(const ShapeSphere *s1, dBodyID b1, const ShapeSphere *s2, dBodyID b2,
                        int mode, ContactRecord *record);
// 1 when any sphere of shape 1 overlaps any of shape 2 (both copies; placed here).
int collide_shapes(CollisionShape *shape1, dBodyID body1, const float position1[3],
                   const float rotation1[9], CollisionShape *shape2, dBodyID body2,
                   const float position2[3], const float rotation2[9], int mode);
// 1 when any sphere of the shape overlaps the wheel's tube; may update the wheel's contact.
int collide_shape_wheel(CollisionShape *shape, dBodyID body, const float position[3],
                        const float rotation[9], WheelContact *wheel, int mode);
// 1 when any sphere touches the ground; with a body it creates the ground contacts.
int collide_shape_terrain(CollisionShape *shape, dBodyID body, const float position[3],
                          const float rotation[9], const TerrainField *terrain);
