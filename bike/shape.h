// shape.h -- collision shapes: sphere sets read from ".shp" files, cached by name, copied per user
#pragma once

// One sphere of a shape. Positions in feet; in a cached shape the centre is in the owning
// body's frame, in a copy it is the world position of the last collision test.
struct ShapeSphere {
    float centre[3]; // ft
    float radius;    // ft, > 0
    float friction;  // Coulomb coefficient of the sphere's surface
    float stiffness; // lbf/ft, >= 0
    float damping;   // lbf*s/ft, >= 0
};

// One allocation: this header, then sphere_count spheres, then the zero-terminated name.
// A copy is laid out the same way; its pointers point into its own block.
struct CollisionShape {
    const char *name;
    int sphere_count;             // 0..SHAPE_MAX_SPHERES
    ShapeSphere *spheres;         // right behind the header
    const CollisionShape *source; // the cached shape a copy came from; null in a cached shape
    float bounding_radius;        // ft: the largest |centre| + radius, 0 without spheres
    // A copy's last placement (position, then rotation row by row): shape_place skips the
    // work when called again with the same bytes, as the pair tests of one tick do.
    int placed;            // 0 until the first placement
    float placed_pose[12]; // valid when placed
};

// A ".shp" file announcing more spheres than this is refused.
enum { SHAPE_MAX_SPHERES = 4096 };

// The cached shape of that name (exact, case-sensitive), reading the file (through the file
// layer, so "@" names are data names) on the first request. Null when the file cannot be
// opened, is malformed or holds values outside their ranges; nothing is cached then, so a
// later request reads the file again. Cached shapes live until shape_cache_free; do not free
// them one by one.
const CollisionShape *shape_file_load(const char *name);

// A new copy of the cached shape of that name, or null as shape_file_load. The caller owns
// the copy and releases it with free() as one block.
CollisionShape *shape_instance_new(const char *name);

// Releases every cached shape (shut-down, tests, fuzzing); copies must be freed before, as
// they point at their cached shape. The next request reads the file again.
void shape_cache_free(void);

// The shape's name, owned by the shape.
const char *shape_name(const CollisionShape *shape);

// Feet: every sphere lies within this distance of the body's origin.
float shape_bounding_radius(const CollisionShape *shape);
